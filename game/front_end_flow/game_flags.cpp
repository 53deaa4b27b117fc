// Game flag word
// One word of game-wide switches: the field +0x364 of the live progress record, so that it
// travels with the progress (cleared by a reset, restored by a slot load, written with a save).
// A backup word beside the record lets the flow set temporary bits and put the word back.
#include "game/front_end_flow/front_end_flow.h"

namespace {
uint32_t& backup() { return guest_ref<uint32_t>(GAME_FLAGS_BACKUP_ADDR); }
}  // namespace

uint32_t game_flag_test(uint32_t mask) { return (game_flag_word() & mask) == mask ? 1 : 0; }

uint32_t game_flags_set(uint32_t mask) {
  game_flag_word() = game_flag_word() | mask;
  return mask;
}

void game_flags_clear() { game_flag_word() = 0; }

uint32_t game_flags_save() { return backup() = game_flag_word(); }

uint32_t game_flags_restore() { return game_flag_word() = backup(); }
