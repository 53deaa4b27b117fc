// Target selection input of the modes that offer it: the analog value steps the entity's link
// list (at most every 200 ms), one button cuts it back to its first unit, another raises the
// command bits, and a list of several units falls back to its first while the inputs rest.
#include "game/game_shell/frame_loop.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_commands.h"

namespace {
constexpr uint32_t P_SELECT = 0x44, P_CLEAR = 0xA4, P_COMMAND = 0x104;
constexpr uint32_t E_LINK_COUNT = 0x1A4;
constexpr uint32_t LOCK_SELECT = 1;
constexpr uint32_t CMD_BIT_04 = 0x04, CMD_BIT_08 = 0x08, CMD_BIT_10 = 0x10;
}  // namespace

void target_select_input(uint32_t handle, uint32_t camera, uint32_t port, uint32_t entity) {
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  uint32_t& flags = guest_ref<uint32_t>(entity + ENTITY_FLAGS);
  flags &= ~CMD_BIT_08;
  if (!(flags & CMD_BIT_04)) flags &= ~CMD_BIT_10;
  const PadInputs in{pad_record(controller_pad_index(port)), player_control_block()};
  if (in.locked(LOCK_SELECT)) return;
  CameraController& c = controller_at(camera);
  if (in.button(P_CLEAR)) {
    reset_link_record(0, entity);
    c.select_ready_time = now + SELECT_REPEAT_MS;
  }
  if (in.f(P_SELECT) != neutral() && !(now < c.select_ready_time)) {
    c.select_ready_time = now + SELECT_REPEAT_MS;
    if (const uint32_t resolved = controller_body(handle)) player_lock_add(resolved, entity);
  }
  if (in.button(P_COMMAND)) {
    guest_ref<uint32_t>(entity + ENTITY_FLAGS) |= CMD_BITS_B;
    return;
  }
  if (guest_read<int16_t>(entity + E_LINK_COUNT) > 1) {
    const float rest = in.f(P_SELECT) == neutral() && !in.button(P_COMMAND) ? 1.0f : 0.0f;
    if (rest != neutral()) reset_link_record(0, entity);
  }
}
