// Catalogue
// The game's fixed list of 75 entries (the levels in order, in numbered groups, and the bonus
// entries): completion bits, availability by prerequisites, by group or by a bonus lock, the
// next entry after a finished level, the requirement codes of the entity selection screen, the
// movies before and after an entry, the selected index and the all-available override.
//
// Entry indexes come from the game's own code and from saved progress; every routine takes them
// against the table's 75 entries: an index outside it names no entry (reads give 0, writes do
// nothing, with one line).
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_state.h"
#include "game/game_shell/movie_playback.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"
#include "sdk/crt/crt_format.h"

namespace {

constexpr uint32_t END_MARK = 0xFFFFFFFFu;
constexpr int32_t GROUP_NO_SECOND_PLAYER_CHOICE = 5;
constexpr int32_t NEXT_FIRST_SPECIAL = 50, NEXT_LAST_SPECIAL = 58;

bool valid(int32_t n, const char* caller) {
  if (n >= 0 && n < CATALOGUE_ENTRY_COUNT) return true;
  if (rate_first_then_pow2(front_end_flow_state().logs.bad_catalogue_index, 4))
    log_line("[FRONT] %s: catalogue entry %d is not in the table of %d entries", caller, n, CATALOGUE_ENTRY_COUNT);
  return false;
}
CatalogueEntry& entry_ref(int32_t n) { return guest_ref<CatalogueEntry>(catalogue_entry_addr(n)); }
uint32_t flags_of(int32_t n) { return entry_ref(n).flags; }
uint32_t& all_available() { return guest_ref<uint32_t>(CATALOGUE_ALL_AVAILABLE_ADDR); }
int32_t& selected() { return guest_ref<int32_t>(CATALOGUE_INDEX_ADDR); }
bool bonus_index(int32_t n) { return n >= CATALOGUE_BONUS_FIRST && n <= CATALOGUE_BONUS_LAST; }

// The group rule: every other entry of n's group that may ever be available is done.
uint32_t group_rule(int32_t n) {
  const int32_t count = catalogue_count();
  const int32_t group = entry_ref(n).group;
  for (int32_t i = 0; i < count; ++i) {
    if (i == n || (flags_of(i) & CATALOGUE_NEVER)) continue;
    if (entry_ref(i).group == group && !(flags_of(i) & CATALOGUE_DONE)) return 0;
  }
  return 1;
}
// A prerequisite word: -1 (0xFFFF) for none, else an entry that must be done.
bool prerequisite_met(int16_t p) {
  if (p == -1) return true;
  return valid(p, "catalogue prerequisite") && (flags_of(p) & CATALOGUE_DONE);
}
uint32_t by_own_data(int32_t n) {
  if (flags_of(n) & CATALOGUE_BY_GROUP) return group_rule(n);
  return prerequisite_met(entry_ref(n).prerequisite_a) && prerequisite_met(entry_ref(n).prerequisite_b) ? 1 : 0;
}
uint32_t movie_name(uint32_t k) { return CATALOGUE_MOVIE_NAMES_ADDR + 8 * k; }
void play(uint32_t k) { play_movie_loop(movie_name(k), 1, 0); }

}  // namespace

int32_t catalogue_count() {
  int32_t n = 0;
  while (n < CATALOGUE_ENTRY_COUNT && guest_read<uint32_t>(catalogue_entry_addr(n)) != END_MARK) ++n;
  return n;
}

uint32_t catalogue_entry(int32_t n) { return valid(n, "catalogue_entry") ? catalogue_entry_addr(n) : 0; }

int32_t set_current_catalogue_index(int32_t n) {
  const int32_t previous = selected();
  selected() = n;
  return previous;
}

int32_t current_catalogue_index() { return selected(); }

uint32_t catalogue_entry_name(int32_t n) {
  guest_write<uint8_t>(CATALOGUE_NAME_BUFFER_ADDR, 0);
  if (!valid(n, "catalogue_entry_name")) return CATALOGUE_NAME_BUFFER_ADDR;
  GuestStackFrame frame;
  if (const uint32_t args = frame.alloc(4)) {
    guest_write<uint32_t>(args, catalogue_entry_addr(n) + static_cast<uint32_t>(offsetof(CatalogueEntry, name)));
    crt_format_bounded(CATALOGUE_NAME_BUFFER_ADDR, CATALOGUE_NAME_BYTES, CATALOGUE_NAME_FORMAT_ADDR, args);
  }
  return CATALOGUE_NAME_BUFFER_ADDR;
}

uint32_t catalogue_name_buffer() { return CATALOGUE_NAME_BUFFER_ADDR; }

uint32_t catalogue_entry_available(int32_t n) {
  if (!valid(n, "catalogue_entry_available")) return 0;
  const uint32_t flags = flags_of(n);
  if (flags & CATALOGUE_NEVER) return 0;
  if (game_flag_test(0x2)) return 1;
  if (all_available()) return 1;
  if (flags & CATALOGUE_BONUS) return (flags & CATALOGUE_BONUS_UNLOCKED) ? 1 : game_flag_test(0x100);
  return by_own_data(n);
}

uint32_t catalogue_entry_prerequisites_met(int32_t n) {
  if (!valid(n, "catalogue_entry_prerequisites_met")) return 0;
  if (flags_of(n) & CATALOGUE_NEVER) return 0;
  return by_own_data(n);
}

uint32_t catalogue_entry_done(int32_t n) {
  return valid(n, "catalogue_entry_done") ? flags_of(n) & CATALOGUE_DONE : 0;
}

uint32_t catalogue_entry_set_done(int32_t n, uint32_t on) {
  if (!valid(n, "catalogue_entry_set_done")) return 0;
  CatalogueEntry& e = entry_ref(n);
  e.flags = on ? e.flags | CATALOGUE_DONE : e.flags & ~CATALOGUE_DONE;
  return catalogue_entry_addr(n);
}

uint32_t catalogue_entry_flag_10(int32_t n) {
  return valid(n, "catalogue_entry_flag_10") ? flags_of(n) & CATALOGUE_COUNTED : 0;
}

uint32_t set_catalogue_all_available(uint32_t v) { return all_available() = v; }

int32_t catalogue_entry_group(int32_t n) { return valid(n, "catalogue_entry_group") ? entry_ref(n).group : 0; }

uint32_t catalogue_requirement_met(int32_t code) {
  if (code == -1) return 1;
  if (game_flag_test(0x4)) return 1;
  switch (code) {
    case -2: return catalogue_entry_group(selected()) != GROUP_NO_SECOND_PLAYER_CHOICE ? 1 : 0;
    case -3: return static_cast<int16_t>(progress_rank_get(5)) > 0 ? 1 : 0;
    case -4: return static_cast<int16_t>(progress_rank_get(9)) > 0 ? 1 : 0;
    case -5: return static_cast<int16_t>(progress_rank_get(15)) > 0 ? 1 : 0;
    default: break;
  }
  if (code < 0) return 0;
  return catalogue_entry_done(code);
}

uint32_t catalogue_entry_unlocked_or_all(int32_t n) { return game_flag_test(0x2) ? 1 : catalogue_entry_done(n); }

void catalogue_bonus_unlock(int32_t n) {
  if (!bonus_index(n) || !(flags_of(n) & CATALOGUE_BONUS)) return;
  entry_ref(n).flags |= CATALOGUE_BONUS_UNLOCKED;
}

uint32_t catalogue_bonus_unlocked(int32_t n) {
  if (!bonus_index(n)) return 0;
  const uint32_t f = flags_of(n);
  return (f & CATALOGUE_BONUS) && (f & CATALOGUE_BONUS_UNLOCKED) ? 1 : 0;
}

void catalogue_reset_progress() {
  for (int32_t i = 0; i < CATALOGUE_ENTRY_COUNT; ++i) locked_and32(catalogue_entry_addr(i), ~CATALOGUE_DONE);
  for (int32_t i = CATALOGUE_BONUS_FIRST; i <= CATALOGUE_BONUS_LAST; ++i)
    locked_and32(catalogue_entry_addr(i), ~CATALOGUE_BONUS_UNLOCKED);
  locked_or32(catalogue_entry_addr(CATALOGUE_BONUS_FIRST), CATALOGUE_BONUS_UNLOCKED);
  selected() = 0;
}

uint32_t catalogue_group_none_done(int32_t g) {
  for (int32_t i = 0; i < CATALOGUE_ENTRY_COUNT; ++i)
    if (entry_ref(i).group == g && (flags_of(i) & CATALOGUE_DONE)) return 0;
  return 1;
}

uint32_t catalogue_group_done_check(int32_t g) {
  for (int32_t i = 0; i < CATALOGUE_ENTRY_COUNT; ++i)
    if (entry_ref(i).group == g && !(flags_of(i) & CATALOGUE_DONE)) return 0;
  return 1;
}

void play_entry_intro_movie(int32_t n) {
  if (static_cast<uint32_t>(n) > static_cast<uint32_t>(CATALOGUE_LAST_INTRO_ENTRY)) return;
  const uint32_t which = guest_read<uint8_t>(INTRO_CASE_BYTES_ADDR + static_cast<uint32_t>(n));
  const uint32_t target = guest_read<uint32_t>(INTRO_CASE_ADDRESSES_ADDR + 4 * which);
  // The cases in the routine's order: each plays its movie (k) while its group (g) has no entry
  // done, or always (g = -1); the last plays none.
  struct Case {
    uint32_t address;
    int32_t group;
    uint32_t movie;
  };
  static constexpr Case kCases[] = {{0x253F6, 0, 6},  {0x2541A, -1, 5}, {0x2542C, -1, 4}, {0x2543E, 1, 3},
                                    {0x2545E, 2, 2},  {0x2547E, 3, 1},  {0x2549E, 4, 0}};
  if (target == 0x254BD) return;
  if (target == 0) return report_empty_image_case("entry movie", n);
  for (const Case& c : kCases) {
    if (target != c.address) continue;
    if (c.group < 0 || catalogue_group_none_done(c.group)) play(c.movie);
    return;
  }
  guest_call<void>(target, guest_conv_cdecl);
}

void catalogue_entry_movie(int32_t n) {
  if (catalogue_entry_done(selected()) && n == CATALOGUE_FINAL_ENTRY) play(7);
}

uint32_t catalogue_entry_flags(int32_t n) {
  if (n < 0) n = selected();
  return valid(n, "catalogue_entry_flags") ? flags_of(n) : 0;
}

int32_t catalogue_next_entry(int32_t n) {
  if (n >= CATALOGUE_BONUS_FIRST) return n;
  if (n >= NEXT_FIRST_SPECIAL && n <= NEXT_LAST_SPECIAL) {
    if (n == 50) return 52;
    if (n == 52) return 54;
    return -1;
  }
  if (n < 0) n = -1;  // a negative index starts the walk at entry 0
  if (game_flag_test(0x2)) {
    for (int32_t i = n + 1; i < CATALOGUE_LEVELS; ++i)
      if (!(flags_of(i) & CATALOGUE_NEVER)) return i;
    return 0;
  }
  auto open = [](int32_t i) { return catalogue_entry_prerequisites_met(i) && !(flags_of(i) & CATALOGUE_DONE); };
  for (int32_t i = n + 1; i < CATALOGUE_LEVELS; ++i)
    if (open(i)) return i;
  for (int32_t i = 0; i < n; ++i)
    if (open(i)) return i;
  return -1;
}
