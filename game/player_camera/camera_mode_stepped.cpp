// The stepped drive mode: the entity's drive input is a value kept from step to step, raised and
// lowered by two buttons with a repeat while held; the sticks and the analog pair drive the
// other inputs. The buttons' repeat state is one pair for the whole program, shared by both
// players' controllers when both run this mode.
#include <bit>

#include "game/game_shell/frame_loop.h"
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/invert_options.h"
#include "game/player_camera/player_commands.h"
#include "runtime/x87.h"

namespace {
constexpr uint32_t E_DRIVE = 0x20, E_PAIR = 0x24, E_VERTICAL = 0x28, E_ANALOG = 0x2C, E_TURN = 0x60;
constexpr uint32_t E_HIT_POINTS = 0x174, E_ANALOG_GATE = 0x178;
constexpr uint32_t P_AXIS_X = 0x00, P_AXIS_Y = 0x08, P_UP_VALUE = 0x18, P_DOWN_VALUE = 0x1C;
constexpr uint32_t P_PAIR_LOW = 0x28, P_PAIR_HIGH = 0x30, P_ANALOG = 0x3C;
constexpr uint32_t LOCK_PAIR = 8, LOCK_ANALOG = 9, LOCK_AXIS_X = 10, LOCK_AXIS_Y = 11;

// A press makes a step at once and arms the repeat; a held button steps again after each span
// of more than STEP_REPEAT_MS. True when a step is due now.
bool step_due(StepRepeatState& s, bool pressed, uint32_t now) {
  if (pressed) {
    s.last_step_ms = now;
    s.active = 1;
  }
  if (!s.active || !(s.last_step_ms == now || now - s.last_step_ms > STEP_REPEAT_MS)) return false;
  s.last_step_ms = now;
  return true;
}
}  // namespace

void camera_mode_stepped_bound(uint32_t handle) {
  const uint32_t camera = controller_body(handle);
  if (!camera) return;
  const uint32_t entity = controller_at(camera).entity ? resolve_handle(controller_at(camera).entity) : 0;
  if (!entity) return;
  F87 s = guest_read<float>(entity + E_DRIVE);
  const uint32_t now = static_cast<uint32_t>(game_clock_ms());
  const uint32_t port = controller_pad_index(controller_at(camera).port);
  if (!above(guest_read<float>(entity + E_HIT_POINTS))) return;
  camera_player_commands(camera, handle, entity);
  guest_write<float>(entity + E_DRIVE, s.to_float());

  const PadInputs in{pad_record(port), player_control_block()};
  guest_write<float>(entity + E_TURN, in.locked(LOCK_AXIS_X) ? neutral() : signed_square(in.f(P_AXIS_X)));
  guest_write<float>(entity + E_VERTICAL, in.locked(LOCK_AXIS_Y) ? neutral() : -signed_square(in.f(P_AXIS_Y)));
  guest_write<float>(entity + E_PAIR, in.locked(LOCK_PAIR)
                                          ? neutral()
                                          : (F87(in.f(P_PAIR_HIGH)) - F87(in.f(P_PAIR_LOW))).to_float());
  if (invert_a_option()) guest_write<float>(entity + E_VERTICAL, -guest_read<float>(entity + E_VERTICAL));

  SteppedDriveState& state = stepped_drive_state();
  if (in.f(P_UP_VALUE) == neutral()) state.step_up.active = 0;
  if (in.f(P_DOWN_VALUE) == neutral()) state.step_down.active = 0;
  const bool up_pressed = in.button(pad::REQ_1_ON), down_pressed = in.button(pad::REQ_1_OFF);
  if (step_due(state.step_up, up_pressed, now)) {
    s = s + F87(STEP_SIZE);
    if (s > F87(STEP_MAX)) s = STEP_MAX;
  }
  if (step_due(state.step_down, down_pressed, now)) {
    s = s - F87(STEP_SIZE);
    if (s < F87(neutral())) s = neutral();
  }
  guest_write<float>(entity + E_DRIVE, s.to_float());

  target_select_input(handle, camera, port, entity);
  const bool floor_held = guest_read<uint32_t>(entity + E_DRIVE) == FLOOR_VALUE_BITS;
  if (!above(guest_read<float>(entity + E_ANALOG_GATE))) {
    guest_write<float>(entity + E_ANALOG, 0.0f);
    if (floor_held) guest_write<float>(entity + E_DRIVE, 0.0f);
  } else {
    const float v = in.locked(LOCK_ANALOG) ? neutral() : in.f(P_ANALOG);
    guest_write<float>(entity + E_ANALOG, v);
    if (v == neutral()) {
      if (floor_held) guest_write<float>(entity + E_DRIVE, 0.0f);
    } else if (guest_read<float>(entity + E_DRIVE) == neutral()) {
      guest_write<float>(entity + E_DRIVE, std::bit_cast<float>(FLOOR_VALUE_BITS));
    }
  }
  bounds_limit_pitch(entity);
  bounds_limit_inputs(handle, camera, entity);
  fall_request_check(handle, entity, FALL_REQUEST_MODE);
}
