// Global switch actions: set flags of the player block from the low twelve bits of the action's
// word (or clear the whole block for 0), switch the gameplay display word, and start a track of
// the level music.
#include "game/game_shell/game_shell_constants.h"
#include "game/level/level.h"
#include "game/level/level_constants.h"
#include "game/level_script/actions/script_action_records.h"
#include "game/level_script/script_upper_calls.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/guest_cpu.h"

void action35_execute(uint32_t handle, uint32_t body) {
  const uint32_t bits = param_action(body).param;
  // Single flags are only ever set: the word 0 is the one way to clear, and it clears them all.
  if (!bits) script_upper_calls().clear_player_block();
  for (uint32_t i = 0; i < PLAYER_BLOCK_FLAGS; ++i)
    if (bits & (1u << i)) guest_ref<uint32_t>(script_upper_calls().player_control_block() + 4 * i) |= 1;
  action_set_done(handle);
}

void action28_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version) {
  if (class_version >= 2) action_read_param(stream, handle, class_version);
}

void action28_execute(uint32_t handle, uint32_t body) {
  // The level's second music is left alone: the action waits (not done).
  if (guest_read<uint32_t>(ALTERNATE_MUSIC_FLAG_ADDR)) return;
  level_music_select(guest_read<uint32_t>(PLAYED_LEVEL_ADDR), static_cast<int32_t>(param_action(body).param));
  action_set_done(handle);
}

// The display switch stores its word on every execution (it never becomes done); its undo (only
// reached once something marked it done) stores the opposite, and its destruction 1.
void action29_execute(uint32_t, uint32_t body) { guest_write<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR, param_action(body).param); }
void action29_undo(uint32_t, uint32_t body) {
  guest_write<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR, param_action(body).param ? 0 : 1);
}
void action29_release(uint32_t, uint32_t) { guest_write<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR, 1); }
