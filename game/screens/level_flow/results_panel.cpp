// Results screen two-column panel
// The two-player group's statistics: a title by the match outcome (pulsing) and the subtitle the
// totals chose, the play time, then four rows of a label and one value per player column: the
// two totals, then the two shares, where the outcome's column pulses when its share is the larger
// one and above the image's threshold. Drawn at the text cursor, which it moves down.
#include <algorithm>
#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/math/rect.h"
#include "game/render_front_end/text.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/scratch_string.h"
#include "game/screens/level_flow/level_flow.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t TITLE_TEXT[2] = {0x736, 0x737};
constexpr uint32_t PLAY_TIME_TEXT = 0x79C, FIRST_PREFIX_TEXT = 0x6EB, SECOND_PREFIX_TEXT = 0x6EC;
constexpr uint32_t TITLE_RGB = 0x00FFE600, VALUE_COLOUR = 0xFF000000u | RESULTS_VALUE_RGB;
constexpr uint32_t PREFIX_BYTES = 128;  // 127 characters and the terminator
constexpr float SECOND_COLUMN_X = 420.0f;
// The column 1 offset from the cursor is the image float the loading screen's heading row reads.
constexpr uint32_t COLUMN_OFFSET_ADDR = HEADING_TEXT_Y_ADDR;
// The share a highlighted value must pass is the image float of the far follower's step.
constexpr uint32_t HIGHLIGHT_SHARE_ADDR = FOLLOW_B_FAR_STEP_ADDR;

struct Row {
  uint32_t label;
  bool share;  // the shares (a double through its format, with the highlight); else the totals
  uint32_t advance;
};
constexpr Row ROWS[4] = {{0x738, false, RESULTS_ROW_ADVANCE_ADDR},
                         {0x73A, false, RESULTS_ROW_ADVANCE_ADDR},
                         {0x739, true, RESULTS_ROW_ADVANCE_ADDR},
                         {0x73B, true, RESULTS_HEADING_ADVANCE_ADDR}};

// A text-table entry copied into a prefix buffer, cut to its size; empty for no entry.
void copy_prefix(uint32_t buffer, uint32_t index) {
  guest_write<uint8_t>(buffer, 0);
  if (const uint32_t text = current_table_entry(index))
    guest_text_copy(buffer, text, PREFIX_BYTES);
}

uint32_t format_value(bool share, uint32_t prefix, int32_t total, float percent) {
  if (!share) return format_scratch_string(RESULTS_ROW_INT_FORMAT_ADDR, {prefix, static_cast<uint32_t>(total)});
  uint32_t words[2];
  const double d = percent;
  std::memcpy(words, &d, sizeof d);
  return format_scratch_string(RESULTS_ROW_SHARE_FORMAT_ADDR, {prefix, words[0], words[1]});
}

uint32_t highlight_colour() {
  const int32_t alpha = std::min(results_pulse_fade().pulse_alpha + 128, 255);
  return static_cast<uint32_t>(alpha) << 24 | RESULTS_VALUE_RGB;
}

}  // namespace

void screen22_draw_stats_panel() {
  GuestStackFrame frame;
  const uint32_t rect = frame.alloc(16, 4), first = frame.alloc(PREFIX_BYTES, 4), second = frame.alloc(PREFIX_BYTES, 4);
  if (!rect || !first || !second) return;
  const float previous = text_set_param(16.0f).to_float();
  const float column_x = (F87(results_cursor_x()) + F87(guest_read<float>(COLUMN_OFFSET_ADDR))).to_float();
  const int32_t mode = results_panel_mode();
  // Only outcomes 0 and 1 have a title; the header is drawn for any outcome from 0 up, so another
  // one draws an empty title rather than whatever the scratch text last held.
  if (mode == 0 || mode == 1) format_scratch_string(current_table_entry(TITLE_TEXT[mode]), {});
  else clear_scratch_string();
  results_cursor_rect(rect, 18);
  if (mode >= 0) {
    const uint32_t title_colour = static_cast<uint32_t>(results_pulse_fade().pulse_alpha) << 24 | TITLE_RGB;
    text_print_wrapped(rect, title_colour, current_scratch_string(), 3, 0.0f);
    offset_rect(rect, 0, 18);
    results_advance_cursor(RESULTS_HEADING_ADVANCE_ADDR);
    text_print_wrapped(rect, RESULTS_LINE_COLOUR, current_table_entry(static_cast<uint32_t>(results_subtitle_text())), 3,
                       0.0f);
    offset_rect(rect, 0, 18);
    results_advance_cursor(RESULTS_HEADING_ADVANCE_ADDR);
  }
  screen22_format_time(first, play_time_ms());
  format_scratch_string(current_table_entry(PLAY_TIME_TEXT), {first});
  text_print_wrapped(rect, RESULTS_LINE_COLOUR, current_scratch_string(), 3, 0.0f);
  results_advance_cursor(RESULTS_PANEL_TIME_ADVANCE_ADDR);
  copy_prefix(first, FIRST_PREFIX_TEXT);
  copy_prefix(second, SECOND_PREFIX_TEXT);
  const F87 threshold(guest_read<float>(HIGHLIGHT_SHARE_ADDR));
  for (int r = 0; r < 4; ++r) {
    const Row& row = ROWS[r];
    text_set_param(16.0f);
    format_scratch_string(current_table_entry(row.label), {});
    text_print_aligned(results_cursor_x(), results_cursor_y(), RESULTS_LINE_COLOUR, current_scratch_string(), 4);
    results_advance_cursor(RESULTS_HEADING_ADVANCE_ADDR);
    text_set_param(14.0f);
    const int32_t totals[2] = {r == 0 ? results_total_a(0) : results_total_b(0), r == 0 ? results_total_a(1) : results_total_b(1)};
    const float shares[2] = {r == 2 ? results_percent_a(0) : results_percent_b(0),
                             r == 2 ? results_percent_a(1) : results_percent_b(1)};
    uint32_t colour[2] = {VALUE_COLOUR, VALUE_COLOUR};
    if (row.share) {
      // Strict comparisons: a NaN share is never the larger one.
      const F87 a(shares[0]), b(shares[1]);
      if (a > threshold && a > b && mode == 1) colour[0] = highlight_colour();
      else if (b > threshold && b > a && mode == 0) colour[1] = highlight_colour();
    }
    format_value(row.share, first, totals[0], shares[0]);
    text_draw_at(column_x, results_cursor_y(), colour[0], current_scratch_string());
    format_value(row.share, second, totals[1], shares[1]);
    text_draw_at(SECOND_COLUMN_X, results_cursor_y(), colour[1], current_scratch_string());
    results_advance_cursor(row.advance);
  }
  text_set_param(previous);
}
