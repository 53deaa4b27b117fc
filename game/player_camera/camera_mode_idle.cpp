// The idle mode: holds a linked entity still, or, without one, respawns the player after a wait
// of game time (never during the end-of-level sequence).
#include "game/game_shell/frame_loop.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_commands.h"

namespace {
constexpr uint32_t HELD_INPUTS[] = {0x2C, 0x60, 0x64, 0x68};
}  // namespace

void camera_mode_idle(uint32_t handle) {
  const uint32_t body = controller_body(handle);
  if (!body) return;
  const uint32_t entity_handle = controller_at(body).entity;
  if (const uint32_t entity = entity_handle ? resolve_handle(entity_handle) : 0) {
    for (const uint32_t offset : HELD_INPUTS) guest_write<float>(entity + offset, 0.0f);
    return;
  }
  if (level_end_active()) return;
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  CameraController& c = controller_at(body);
  if (c.respawn_wait_start == 0) c.respawn_wait_start = now;
  else if (now - c.respawn_wait_start > RESPAWN_DELAY_MS) player_respawn(body, handle);
}
