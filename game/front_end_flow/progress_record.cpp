// Game progress record
// The player's progress in one 880-byte record: the catalogue entries done, the ranks, counts and
// flags the levels earned, the option settings, the game flag word and the names. One live record;
// its reset, the capture of the option values before a save, the apply of a loaded record onto the
// catalogue and the options, and its accessors.
#include <cstring>

#include "game/entity_base/entity_base_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_state.h"
#include "game/front_end_flow/neighbour_routines.h"
#include "game/front_end_flow/screen_calls.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/slot_table.h"
#include "game/player_camera/invert_options.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

namespace {

// The lowest record version from which progress_apply takes each group of fields.
constexpr uint32_t VERSION_VIBRATION = 1, VERSION_OPTIONS = 4, VERSION_TEXT_BOX = 5, VERSION_FLAGS = 6,
                   VERSION_WORDS_BC = 7;
constexpr uint16_t TOP_RANK = 3;
constexpr uint32_t ALL_RANKS_FLAG = 0x2000;

GameProgressRecord& live() { return progress_record(); }
uint32_t settings_id(uint32_t k) { return guest_read<uint32_t>(SETTINGS_ID_TABLE_ADDR + 4 * k); }
int32_t item_id(uint32_t k) { return guest_read<int32_t>(ITEM_ID_TABLE_ADDR + 4 * k); }
// Position of an id in the item table, which is also its index in item_counts; -1 for an id not
// listed.
int32_t item_slot(int32_t id) {
  for (uint32_t k = 0; k < ITEM_IDS; ++k)
    if (item_id(k) == id) return static_cast<int32_t>(k);
  return -1;
}
uint32_t& game_word(uint32_t addr) { return guest_ref<uint32_t>(addr); }

// Progress flags 1, 2 and 0, which every progress has.
void set_start_flags() {
  live().flags[1] = 1;
  live().flags[2] = 1;
  live().flags[0] = 1;
}

}  // namespace

// The clear comes first, as it also wipes the flags, the version and the game flag word. The first
// bonus entry is then marked in both the record and the catalogue; this routine touches no other
// catalogue entry.
void progress_reset() {
  std::memset(&live(), 0, sizeof(GameProgressRecord));
  live().entry_done[CATALOGUE_BONUS_FIRST] = 1;
  catalogue_entry_set_done(CATALOGUE_BONUS_FIRST, 1);
  catalogue_bonus_unlock(CATALOGUE_BONUS_FIRST);
  set_start_flags();
  // -1 marks that nothing has been selected yet; the 0 left by the clear would mean something else
  // to progress_select_item.
  live().selected_item = -1;
}

uint32_t progress_name() { return progress_field(offsetof(GameProgressRecord, progress_name)); }

void set_progress_name(uint32_t text) {
  // The name field holds 31 characters and its terminator before the version word; a longer text
  // is cut there.
  char* out = live().progress_name;
  uint32_t i = 0;
  // A null text gives an empty name. Bytes after the terminator keep their old contents.
  if (text)
    for (; i + 1 < PROGRESS_NAME_BYTES; ++i) {
      const char c = static_cast<char>(guest_read<uint8_t>(text + i));
      if (!c) break;
      out[i] = c;
    }
  out[i] = 0;
}

// Returns n whether or not it was recorded, so the result does not show a rejected index. Only the
// record changes; catalogue_bonus_mark is the call that also updates the catalogue.
int32_t progress_entry_word_set(int32_t n, uint32_t v) {
  if (n < 0 || n >= CATALOGUE_ENTRY_COUNT) {
    if (rate_first_then_pow2(front_end_flow_state().logs.bad_progress_index, 4))
      log_line("[FRONT] progress_entry_word_set: entry %d is not one of the record's %d; nothing recorded", n,
               CATALOGUE_ENTRY_COUNT);
    return n;
  }
  live().entry_done[n] = v;
  live().last_entry = n;
  return n;
}

// Direction 0 copies the record into the slot table, any other value copies the table into the
// record. If a slot cannot be claimed, the record keeps its earlier setting.
void sync_settings_objects(uint32_t direction) {
  for (uint32_t k = 0; k < SETTINGS_IDS; ++k) {
    const int32_t id = static_cast<int32_t>(settings_id(k));
    if (direction == 0) {
      slot_table_set(id, 0, static_cast<int32_t>(live().settings[k]));
    } else if (const uint32_t e = slot_table_claim(id)) {
      live().settings[k] = guest_read<uint32_t>(e + offsetof(SlotEntry, count));
    }
  }
}

// Older records stop early and leave the remaining options as they are. Version 3 applies the
// catalogue, settings, vibration and start flags, but not the sound levels or difficulty. Version
// 5 also takes those and its text box option, then gets a zero flag word and both invert options
// off.
uint32_t progress_apply() {
  for (int32_t i = 0; i < CATALOGUE_ENTRY_COUNT; ++i) {
    const uint32_t done = live().entry_done[i];
    catalogue_entry_set_done(i, done);
    // Only done entries are unlocked; one that is not done is not locked again here.
    if (i >= CATALOGUE_BONUS_FIRST && i <= CATALOGUE_BONUS_LAST && done) catalogue_bonus_unlock(i);
  }
  sync_settings_objects(0);
  const uint32_t version = live().version;
  if (version < VERSION_VIBRATION) return version;
  vibration_option() = static_cast<int32_t>(live().vibration);
  set_start_flags();
  if (version < VERSION_OPTIONS) return version;
  screen_calls().music_level_set(static_cast<int32_t>(live().music_level));
  screen_calls().sound_effects_level_set(static_cast<int32_t>(live().sound_level));
  screen_calls().screen31_store_vibration_option(vibration_option());
  game_word(DIFFICULTY_LEVEL_ADDR) = live().difficulty;
  game_word(TEXT_BOX_OPTION_ADDR) = version < VERSION_TEXT_BOX ? 1 : live().text_box_option;
  // The live record holds the game's own flag word, so this clears the switches in use, not just a
  // loaded copy.
  if (version < VERSION_FLAGS) live().game_flag_word = 0;
  if (version >= VERSION_WORDS_BC) {
    invert_a_option() = static_cast<int32_t>(live().invert_a);
    invert_b_option() = static_cast<int32_t>(live().invert_b);
  } else {
    invert_a_option() = 0;
    invert_b_option() = 0;
  }
  return version;
}

// Has to run before the record is written, since these options live outside it. The game flag word
// needs no copy because it is already in the record, and the version is left alone.
void progress_capture() {
  sync_settings_objects(1);
  live().vibration = static_cast<uint32_t>(vibration_option());
  live().music_level = static_cast<uint32_t>(screen_calls().music_level_get());
  live().sound_level = static_cast<uint32_t>(screen_calls().sound_effects_level_get());
  live().text_box_option = game_word(TEXT_BOX_OPTION_ADDR);
  live().difficulty = game_word(DIFFICULTY_LEVEL_ADDR);
  live().invert_a = static_cast<uint32_t>(invert_a_option());
  live().invert_b = static_cast<uint32_t>(invert_b_option());
}

// The unsigned cast turns a negative index into a huge one, so a single comparison rejects both
// ends.
void progress_flag_set(int32_t n) {
  if (static_cast<uint32_t>(n) < PROGRESS_FLAGS) live().flags[n] = 1;
}

uint32_t progress_flag_get(int32_t n) {
  return static_cast<uint32_t>(n) < PROGRESS_FLAGS ? live().flags[n] : 0;
}

// With the 0x2000 switch on, any index reads as rank 3, even one out of range, while the stored
// ranks stay unchanged.
uint32_t progress_rank_get(int32_t n) {
  if (game_flag_word() & ALL_RANKS_FLAG) return TOP_RANK;
  return static_cast<uint32_t>(n) < RANK_ENTRIES ? live().ranks[n] : 0;
}

// Works on the stored rank, so the all-ranks switch does not stop a raise. Returns 0 for a bad
// index or a rank already at 3.
uint32_t progress_rank_raise(int32_t n) {
  if (static_cast<uint32_t>(n) >= RANK_ENTRIES || live().ranks[n] == TOP_RANK) return 0;
  live().ranks[n] = static_cast<uint16_t>(live().ranks[n] + 1);
  return 1;
}

void catalogue_bonus_mark(int32_t n) {
  if (n < CATALOGUE_BONUS_FIRST || n > CATALOGUE_BONUS_LAST) return;
  catalogue_bonus_unlock(n);
  catalogue_entry_set_done(n, 1);
  live().entry_done[n] = 1;
}

uint32_t progress_item_increment(int32_t id) {
  const int32_t k = item_slot(id);
  if (k < 0) return 0;
  const uint32_t count = progress_field(offsetof(GameProgressRecord, item_counts)) + 2 * static_cast<uint32_t>(k);
  // locked_add16 returns the value before the addition, hence the + 1. The count is signed: one
  // more than 32767 wraps to -32768, and the result is sign-extended.
  const uint16_t now = static_cast<uint16_t>(locked_add16(count, 1) + 1);
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(now)));
}

uint32_t progress_item_count(int32_t id) {
  const int32_t k = item_slot(id);
  return k < 0 ? 0 : static_cast<uint32_t>(static_cast<int32_t>(live().item_counts[k]));
}

// Only items whose catalogue entry has flag 10 count. Counts of 4, 2 and 7 with the middle one
// unflagged give 4; with none flagged the starting value NO_COUNTED_ITEM comes back.
uint32_t progress_item_min_count() {
  int32_t least = NO_COUNTED_ITEM;
  for (uint32_t k = 0; k < ITEM_IDS; ++k)
    if (catalogue_entry_flag_10(item_id(k)) && live().item_counts[k] < least) least = live().item_counts[k];
  return static_cast<uint32_t>(least);
}

// Keeps a selection only while each call agrees with it. From -1, selecting 5 stores 5 and returns
// 65535; selecting 5 again keeps it; selecting 7 stores 0 and returns 5. Further nonzero choices
// then leave it at 0 until progress_reset.
uint32_t progress_select_item(uint32_t v) {
  const int16_t previous = live().selected_item;
  if (previous == -1) {
    live().selected_item = static_cast<int16_t>(v);
  } else {
    live().selected_item = 0;
    if (previous == static_cast<int16_t>(v)) live().selected_item = static_cast<int16_t>(v);
  }
  return static_cast<uint16_t>(previous);
}

// Compares the low 16 bits of v as a signed number, and returns 1 only when the stored level went
// up.
uint32_t progress_max_level_raise(int32_t v) {
  if (static_cast<int16_t>(v) <= live().max_level) return 0;
  live().max_level = static_cast<int16_t>(v);
  return 1;
}

// Zero-extended, unlike the item counts, so a negative level would read as a value of 32768 or
// more.
uint32_t progress_max_level_get() { return static_cast<uint16_t>(live().max_level); }
