// Pause state
// The game pauses by one call: the flag stored, object groups 1 to 11 frozen or thawed, game sound
// and the level's music stopped or restarted, one or four update steps per draw, and, when a
// controller is connected at the port, the pause screen for the player count (screen class 4, 27
// or 23) created over the screen extents.
#include <cstring>

#include "game/game_shell/game_shell_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/sound_layer.h"
#include "game/math/screen_safe_rect.h"
#include "game/math/rect.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/level/level.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "runtime/runtime_services.h"

namespace {

constexpr uint32_t FROZEN_GROUPS_LAST = 11;
constexpr uint32_t PAUSE_SCREEN_ONE_PLAYER = 4, LEVEL_SCREEN = 27, PAUSE_SCREEN_TWO_PLAYERS = 23;

uint32_t& paused_flag() { return guest_ref<uint32_t>(GAME_PAUSED_FLAG_ADDR); }

}  // namespace

void set_game_paused(uint32_t flag, uint32_t port, uint32_t alt) {
  // A line for each change (a lost pad asks for the pause again at every frame of it).
  if (flag && !paused_flag())
    log_line("[SHELL] game paused for pad %d%s", static_cast<int32_t>(port), alt ? " (the level's end)" : "");
  else if (!flag && paused_flag())
    log_line("[SHELL] game resumed");
  paused_flag() = flag;
  for (uint32_t g = 1; g <= FROZEN_GROUPS_LAST; ++g) set_group_frozen(g, flag);
  if (paused_flag() == 0) {
    if (quit_requested() == 0) {
      sounds_resume(0);
      level_music_resume();
    }
  } else {
    sounds_pause();
    level_music_stop();
  }
  set_frame_step_limit(static_cast<int32_t>(flag));
  if (!pad_device_connected(port) || flag == 0) return;
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
  if (!record) return;
  std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
  uint32_t cls;
  if (player_count() <= 1) {
    cls = alt ? LEVEL_SCREEN : PAUSE_SCREEN_ONE_PLAYER;
  } else {
    cls = PAUSE_SCREEN_TWO_PLAYERS;
    guest_write<uint32_t>(record + offsetof(ScreenInitRecord, class_word), 1);
  }
  copy_rect(record, SCREEN_SAFE_RECT_ADDR);
  guest_write<uint32_t>(record + offsetof(ScreenInitRecord, owner), 0);
  guest_write<uint32_t>(record + offsetof(ScreenInitRecord, pad), port);
  screen_loop().pause_screen = create_object(SCREEN_GROUP, cls, record, SCREEN_RECORD_BYTES);
}

uint32_t is_game_paused() { return paused_flag(); }
