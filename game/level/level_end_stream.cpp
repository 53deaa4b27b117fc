// Level-end sound stream
// While the level-end screen is open one streamed sound plays, picked at random from the level's
// two lists of stream names: one for a dead first player, one for a living one. The screen's
// set-up arms it, the pause loop steps it once per frame (start, wait for the first read, play,
// note the end) and the screen's teardown stops it.
#include "game/entity_base/entity_services.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/sound_layer.h"
#include "game/level/level.h"
#include "game/level/level_state.h"
#include "game/math/random.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "runtime/log.h"

static_assert(LEVEL_STREAM_LISTS_ADDR + 8 * LEVEL_STREAM_LIST_ENTRIES == GAMEPLAY_DISPLAY_WORD_ADDR);

namespace {

// The names of a zero-terminated list of guest pointers (a null list is empty).
uint32_t list_count(uint32_t list) {
  uint32_t n = 0;
  if (list)
    while (guest_read<uint32_t>(list + 4 * n)) ++n;
  return n;
}

}  // namespace

uint32_t screen27_pick_stream() {
  const int32_t i = level_stream_index();
  if (i < 0) return 0;
  if (static_cast<uint32_t>(i) >= LEVEL_STREAM_LIST_ENTRIES) {
    if (rate_first_then_pow2(level_state().bad_stream_index, 8))
      log_line("[LEVEL] level-end stream index %d names no stream lists; no stream plays", i);
    return 0;
  }
  const uint32_t entry = LEVEL_STREAM_LISTS_ADDR + 8u * static_cast<uint32_t>(i);
  const uint32_t dead = guest_read<uint32_t>(entry), alive = guest_read<uint32_t>(entry + 4);
  const uint32_t list = is_object_alive(player_object_handle(0)) ? alive : dead;
  const uint32_t count = list_count(list);
  if (!count) return 0;
  return guest_read<uint32_t>(list + 4 * (random_int() % count));
}

void level_stream_step(uint32_t screen) {
  if (!resolve_cached(screen)) return;
  int32_t& state = level_stream_state();
  switch (state) {
    case 0:
      if (guarded_sound_op_d()) break;
      if (const uint32_t name = screen27_pick_stream()) {
        guarded_sound_op_a(name);
        level_stream_state() = 1;
      }
      break;
    case 1:
      if (!guarded_sound_op_b()) break;
      guarded_sound_op_c();
      level_stream_state() = 2;
      break;
    case 2:
      if (!guarded_sound_op_d()) level_stream_state() = -1;
      break;
    default: break;
  }
}
