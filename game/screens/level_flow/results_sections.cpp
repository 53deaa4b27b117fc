// Results sections
// Below the status lines of the results screen stand up to six sections, each a heading and one
// line at a time: the entries the played one made available (with the next group), the bonus
// entries gained, the progress flags gained, special gains, rank gains and a note for six fixed
// entries. At set-up the counters count each section's lines in the level's award list and give
// it its starting state; each frame the draw routines draw at the text cursor and move it down. A
// section with several lines shows them one after another, moving on at the end of each cycle of
// the shared fade; a section with one line shows it still; an empty one is not drawn.
#include <algorithm>
#include <iterator>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/math/rect.h"
#include "game/object_framework/progress_awards.h"
#include "game/render_front_end/text.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/scratch_string.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "runtime/guest_cpu.h"

namespace {

enum SectionIndex { NEW_ENTRIES = 0, BONUS = 1, FLAGS = 2, SPECIAL = 3, RANKS = 4, NOTE = 6 };

constexpr uint32_t HEADING_COLOUR = RESULTS_LINE_COLOUR, STILL_COLOUR = 0xFF000000u | RESULTS_VALUE_RGB;
constexpr int32_t FIRST_BONUS_ENTRY = 59, LEVEL_RANK = 18;
constexpr int32_t SPECIAL_RANKS[3] = {5, 15, 9};
constexpr uint32_t SPECIAL_RANK_TEXT[3] = {0x359, 0x35C, 0x35E};
constexpr int32_t SPECIAL_ENTRY[2] = {29, 35};
constexpr uint32_t SPECIAL_ENTRY_TEXT[2] = {0x35B, 0x35D};
constexpr uint32_t NEXT_GROUP_ENTRIES[6] = {4, 15, 26, 29, 41, 43};
constexpr int32_t NOTE_ENTRIES[6] = {4, 15, 27, 41, 45, 49};
constexpr int32_t CATALOGUE_SCAN = 50;
constexpr uint32_t NEW_ENTRIES_HEADING = 0x7AD, NEXT_GROUP_TEXT = 0x6D1, BONUS_HEADING = 0x6D2;
constexpr uint32_t FLAGS_HEADING = 0x6D3, FIRST_FLAG_TEXT = 0x4F7, SPECIAL_HEADING = 0x6D4;
constexpr uint32_t RANKS_HEADING = 0x6D5, LEVEL_RANK_HEADING = 0x7AE, LEVEL_LINE_TEXT = 0x6D6, FIRST_LEVEL_TEXT = 0x5AC;
constexpr uint32_t NOTE_HEADING_A = 0x7B3, NOTE_HEADING_B = 0x348, FIRST_NOTE_TEXT = 0x754;
constexpr int32_t LINE_HEIGHT = 18;

int32_t starting_state(int32_t count) { return count == 0 ? SECTION_EMPTY : count == 1 ? SECTION_STILL : SECTION_FIRST; }

bool fade_cycle_ends() {
  const ResultsPulseFade& f = results_pulse_fade();
  return f.fade_alpha == 0 && f.fade_hold == 0;
}

bool level_won() { return level_result_flag() != 0; }
bool first_play() { return played_entry_was_done() == 0; }

// The level's award records (none without the list); a damaged count reads as the records there are.
struct Awards {
  const AwardRecord* records = nullptr;
  int32_t count = 0;
};
Awards awards() {
  const uint32_t list = award_list();
  if (!list) return {};
  const AwardList& l = guest_ref<AwardList>(list);
  return {l.awards, std::clamp(l.count, 0, AWARD_MAX)};
}

bool is_bonus(const AwardRecord& r) { return r.bonus != -1 && r.bonus >= FIRST_BONUS_ENTRY; }
bool has_flag(const AwardRecord& r) { return r.flag != -1; }
bool is_rank_line(const AwardRecord& r) { return r.rank < LEVEL_RANK; }
bool has_rank(int32_t rank) {
  const Awards a = awards();
  for (int32_t k = 0; k < a.count; ++k)
    if (a.records[k].rank == rank) return true;
  return false;
}

template <class Qualifies>
int32_t count_awards(Qualifies q) {
  const Awards a = awards();
  int32_t n = 0;
  for (int32_t k = 0; k < a.count; ++k) n += q(a.records[k]) ? 1 : 0;
  return n;
}

void set_count(int section, int32_t count) {
  results_section_count(section) = count;
  results_section_state(section) = starting_state(count);
}

// One section's drawing frame: its heading at the text cursor, then its lines one row below in
// one rectangle, and the gap after it.
class SectionFrame {
 public:
  SectionFrame(int section, uint32_t heading_advance)
      : state_(results_section_state(section)), count_(results_section_count(section)), advance_(heading_advance) {
    rect_ = frame_.alloc(16, 4);
    if (rect_) results_cursor_rect(rect_, LINE_HEIGHT);
  }
  bool ok() const { return rect_ != 0; }
  // The heading: the text alone for at most one line, else with the section's count.
  void heading(uint32_t text_index) {
    const uint32_t text = current_table_entry(text_index);
    if (count_ <= 1) format_scratch_string(text, {});
    else format_scratch_string(RESULTS_COUNT_HEADING_FORMAT_ADDR, {text, static_cast<uint32_t>(count_)});
    print_heading();
  }
  // A heading already formatted into the scratch text.
  void print_heading() {
    text_set_param(16.0f);
    text_print_wrapped(rect_, HEADING_COLOUR, current_scratch_string(), 7, 0.0f);
    offset_rect(rect_, 0, LINE_HEIGHT);
    results_advance_cursor(advance_);
  }
  void line(uint32_t text) {
    text_set_param(14.0f);
    const uint32_t colour =
        state_ == SECTION_STILL ? STILL_COLOUR : static_cast<uint32_t>(results_pulse_fade().fade_alpha) << 24 | RESULTS_VALUE_RGB;
    text_print_wrapped(rect_, colour, text, 3, 0.0f);
  }
  void gap() { results_advance_cursor(RESULTS_SECTION_GAP_ADDR); }
  int32_t& state() { return state_; }

 private:
  GuestStackFrame frame_;
  uint32_t rect_ = 0;
  int32_t& state_;
  int32_t count_;
  uint32_t advance_;
};

// The lines of the qualifying items 0..n-1, one at a time: the shown item gives way to the next
// qualifying one in the frame where a fade cycle ends (that one drawn at alpha 0 in that frame);
// after the last the state stays at the first-line state, and the next frame starts again. A
// still section draws every qualifying line.
template <class Qualifies, class Draw>
void cycle_lines(int32_t& state, int32_t n, Qualifies qualifies, Draw draw) {
  const bool ends = fade_cycle_ends();
  for (int32_t k = 0; k < n; ++k) {
    if (!qualifies(k)) continue;
    if (state == SECTION_FIRST) state = k;
    else if (state == k) {
      if (ends) state = SECTION_FIRST;
    } else if (state != SECTION_STILL) {
      continue;
    }
    draw(k);
  }
}

// The name line of a catalogue entry, 0 when there is no such entry.
uint32_t entry_name(int32_t index) {
  const uint32_t entry = catalogue_entry(index);
  return entry ? current_table_entry(guest_ref<CatalogueEntry>(entry).text_id) : 0;
}

void draw_entry_name(SectionFrame& s, int32_t index) {
  if (catalogue_entry(index)) s.line(entry_name(index));
}

}  // namespace

// ---------------------------------------------------------------- counters

void screen22_count_bonus_entries(uint32_t) { set_count(BONUS, count_awards(is_bonus)); }

void screen22_count_flag_gains(uint32_t) { set_count(FLAGS, count_awards(has_flag)); }

void screen22_count_special_gains(uint32_t body) {
  int32_t n = count_awards([](const AwardRecord& r) { return r.rank == 5 || r.rank == 9 || r.rank == 15; });
  const int32_t entry = guest_ref<ResultsScreenBody>(body).entry_index;
  if (entry == SPECIAL_ENTRY[0] || entry == SPECIAL_ENTRY[1]) ++n;
  set_count(SPECIAL, n);
}

void screen22_count_rank_gains(uint32_t) {
  set_count(RANKS, count_awards([](const AwardRecord& r) { return r.rank <= LEVEL_RANK; }));
}

void screen22_collect_new_entries(uint32_t body) {
  results_section_count(NEW_ENTRIES) = 0;
  results_new_entry_count() = 0;
  results_next_group() = 0;
  if (!first_play()) return;
  const int32_t index = guest_ref<ResultsScreenBody>(body).entry_index;
  const int32_t group = guest_ref<ResultsScreenBody>(body).entry_group;
  if (catalogue_group_done_check(group)) {
    for (uint32_t e : NEXT_GROUP_ENTRIES)
      if (static_cast<uint32_t>(index) == e) results_next_group() = group + 1;
  }
  for (int32_t i = 0; i < CATALOGUE_SCAN && results_new_entry_count() < RESULTS_NEW_ENTRIES_MAX; ++i) {
    if (i == index || catalogue_entry_done(i)) continue;
    const uint32_t entry = catalogue_entry(i);
    if (!entry) continue;
    const CatalogueEntry& e = guest_ref<CatalogueEntry>(entry);
    if (e.group != group && e.group != group + 1) continue;
    const bool follows = e.prerequisite_a == index || e.prerequisite_b == index;
    if ((follows || (e.flags & CATALOGUE_BY_GROUP)) && catalogue_entry_available(i) == 1)
      results_new_entry(results_new_entry_count()++) = i;
  }
  set_count(NEW_ENTRIES, results_new_entry_count() + (results_next_group() ? 1 : 0));
}

// ---------------------------------------------------------------- draw routines

void screen22_draw_new_entries(uint32_t) {
  if (!first_play() || !level_won() || results_section_count(NEW_ENTRIES) == 0) return;
  SectionFrame s(NEW_ENTRIES, RESULTS_HEADING_ADVANCE_ADDR);
  if (!s.ok()) return;
  int32_t& state = s.state();
  const bool ends = fade_cycle_ends();
  s.heading(NEW_ENTRIES_HEADING);
  bool switched = false;
  if (results_next_group() > 0) {
    if (state == SECTION_EXTRA || state == SECTION_FIRST) state = SECTION_EXTRA;
    if (state == SECTION_EXTRA || state == SECTION_STILL) {
      format_scratch_string(current_table_entry(NEXT_GROUP_TEXT), {static_cast<uint32_t>(results_next_group() + 1)});
      s.line(current_scratch_string());
      // The next-group line gives way to the entries at the end of its own fade cycle.
      if (ends && state == SECTION_EXTRA) {
        state = SECTION_FIRST;
        switched = true;
      }
    }
  }
  const int32_t listed = std::clamp(results_new_entry_count(), 0, RESULTS_NEW_ENTRIES_MAX);
  if (listed != 0 && state != SECTION_EXTRA) {
    if (state == SECTION_FIRST) state = 0;
    const int32_t shown = state == SECTION_STILL ? 0 : state;
    if (shown >= 0 && shown < listed) draw_entry_name(s, results_new_entry(shown));
    if (ends && state != SECTION_STILL && !switched) {
      ++state;
      if (state >= listed) state = SECTION_FIRST;
    }
  }
  s.gap();
}

void screen22_draw_bonus_entries(uint32_t) {
  if (!level_won() || results_section_state(BONUS) == SECTION_EMPTY) return;
  SectionFrame s(BONUS, RESULTS_HEADING_ADVANCE_ADDR);
  if (!s.ok()) return;
  s.heading(BONUS_HEADING);
  const Awards a = awards();
  cycle_lines(s.state(), a.count, [&](int32_t k) { return is_bonus(a.records[k]); },
              [&](int32_t k) { draw_entry_name(s, a.records[k].bonus); });
  s.gap();
}

void screen22_draw_flag_gains(uint32_t) {
  if (results_section_state(FLAGS) == SECTION_EMPTY) return;
  SectionFrame s(FLAGS, LIST_MENU_STRIP_INSET_ADDR);
  if (!s.ok()) return;
  s.heading(FLAGS_HEADING);
  const Awards a = awards();
  cycle_lines(s.state(), a.count, [&](int32_t k) { return has_flag(a.records[k]); },
              [&](int32_t k) { s.line(current_table_entry(FIRST_FLAG_TEXT + static_cast<uint32_t>(a.records[k].flag))); });
  s.gap();
}

void screen22_draw_special_gains(uint32_t body) {
  if (results_section_state(SPECIAL) == SECTION_EMPTY || !first_play() || !level_won()) return;
  SectionFrame s(SPECIAL, LIST_MENU_STRIP_INSET_ADDR);
  if (!s.ok()) return;
  s.heading(SPECIAL_HEADING);
  // The candidate lines in their order: the played entry's own, then one per special rank
  // gained. They take turns like the other sections' lines rather than all being drawn into the
  // one line rectangle over each other.
  uint32_t lines[4];
  int32_t n = 0;
  const int32_t entry = guest_ref<ResultsScreenBody>(body).entry_index;
  for (int i = 0; i < 2; ++i)
    if (entry == SPECIAL_ENTRY[i]) lines[n++] = SPECIAL_ENTRY_TEXT[i];
  for (int i = 0; i < 3; ++i)
    if (has_rank(SPECIAL_RANKS[i])) lines[n++] = SPECIAL_RANK_TEXT[i];
  cycle_lines(s.state(), n, [](int32_t) { return true; }, [&](int32_t k) { s.line(current_table_entry(lines[k])); });
  s.gap();
}

void screen22_draw_rank_gains(uint32_t) {
  int32_t& state = results_section_state(RANKS);
  if (state == SECTION_EMPTY) return;
  SectionFrame s(RANKS, LIST_MENU_STRIP_INSET_ADDR);
  if (!s.ok()) return;
  const Awards a = awards();
  const bool level_line = has_rank(LEVEL_RANK);
  if (level_line) {
    s.heading(LEVEL_RANK_HEADING);
    if (state == SECTION_EXTRA || state == SECTION_STILL) {
      const uint32_t level = current_table_entry(FIRST_LEVEL_TEXT + progress_max_level_get());
      format_scratch_string(current_table_entry(LEVEL_LINE_TEXT), {level});
      s.line(current_scratch_string());
      if (state == SECTION_EXTRA && fade_cycle_ends()) state = SECTION_FIRST;
    }
  } else {
    if (state == SECTION_EXTRA) state = SECTION_FIRST;
    for (int32_t k = 0; k < a.count; ++k)
      if (is_rank_line(a.records[k])) {
        s.heading(RANKS_HEADING);
        break;
      }
  }
  cycle_lines(state, a.count, [&](int32_t k) { return is_rank_line(a.records[k]); },
              [&](int32_t k) { s.line(current_table_entry(static_cast<uint32_t>(screen30_text_id(a.records[k].rank)))); });
  // After the last ordinary line the level line follows (without one, the first line again).
  if (state == SECTION_FIRST) state = SECTION_EXTRA;
  s.gap();
}

void screen22_draw_entry_note(uint32_t) {
  int32_t& state = results_section_state(NOTE);
  if (state == SECTION_EMPTY || !level_won() || !first_play()) return;
  SectionFrame s(NOTE, LIST_MENU_STRIP_INSET_ADDR);
  if (!s.ok()) return;
  const int32_t current = current_catalogue_index();
  for (int i = static_cast<int>(std::size(NOTE_ENTRIES)) - 1; i >= 0; --i) {
    if (current != NOTE_ENTRIES[i] || !catalogue_entry_unlocked_or_all(NOTE_ENTRIES[i])) continue;
    format_scratch_string(RESULTS_PAIR_HEADING_FORMAT_ADDR,
                          {current_table_entry(NOTE_HEADING_A), current_table_entry(NOTE_HEADING_B)});
    s.print_heading();
    state = SECTION_STILL;
    s.line(current_table_entry(FIRST_NOTE_TEXT + static_cast<uint32_t>(i)));
    break;
  }
  s.gap();
}
