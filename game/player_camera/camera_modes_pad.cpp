// The pad-mapping mode routines: the family of four (with or without the hit-point check, the
// hold switch on the vertical stick, target selection or the fall check, one table row each)
// and the combination mode, which drives forward at full input and latches a stick-and-triggers
// combination that marks the entity once and suspends the bounds limiters while held.
#include "game/object_framework/object_store.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/invert_options.h"
#include "game/player_camera/player_commands.h"

namespace {
constexpr uint32_t E_DRIVE = 0x20, E_PAIR = 0x24, E_VERTICAL = 0x28, E_ANALOG = 0x2C, E_TURN = 0x60, E_PITCH = 0x64;
constexpr uint32_t E_DIGITAL_PAIR = 0x68, E_COMBO_SCALE = 0x54, E_HIT_POINTS = 0x174, E_ANALOG_GATE = 0x178;
constexpr uint32_t P_AXIS_X = 0x00, P_AXIS_Y = 0x08, P_PAIR_LOW = 0x28, P_PAIR_HIGH = 0x30, P_ANALOG = 0x3C;
constexpr uint32_t LOCK_PAIR = 8, LOCK_ANALOG = 9, LOCK_AXIS_X = 10, LOCK_AXIS_Y = 11;

// What sets the family's members apart.
struct FamilyMember {
  bool hit_point_check;  // a target without hit points gets nothing
  bool hold_switch;      // the vertical stick drives +0x28, or +0x20 while the hold latch is set
  bool select_targets;   // target selection before the bounds limiter
  bool fall_check;       // the fall request (mode filter 1) after it
};
constexpr FamilyMember BASIC_BOUND{true, false, false, true};
constexpr FamilyMember BASIC{true, false, true, false};
constexpr FamilyMember HOLD_BOUND{false, true, false, true};
constexpr FamilyMember HOLD{false, true, true, false};

float& input(uint32_t entity, uint32_t offset) { return guest_ref<float>(entity + offset); }

// The controller's body, its entity's body and the player's pad inputs; false when either the
// controller or its entity is gone.
bool resolve(uint32_t handle, uint32_t& camera, uint32_t& entity, uint32_t& port, PadInputs& in) {
  camera = controller_body(handle);
  if (!camera) return false;
  const uint32_t target = controller_at(camera).entity;
  entity = target ? resolve_handle(target) : 0;
  if (!entity) return false;
  port = controller_pad_index(controller_at(camera).port);
  in = PadInputs{pad_record(port), player_control_block()};
  return true;
}

float axis(const PadInputs& in, uint32_t lock, uint32_t offset) {
  return in.locked(lock) ? neutral() : signed_square(in.f(offset));
}
float pair_difference(const PadInputs& in) {
  return in.locked(LOCK_PAIR) ? neutral() - neutral() : in.f(P_PAIR_HIGH) - in.f(P_PAIR_LOW);
}

void run_family(uint32_t handle, const FamilyMember& member) {
  uint32_t camera = 0, entity = 0, port = 0;
  PadInputs in{};
  if (!resolve(handle, camera, entity, port, in)) return;
  if (member.hit_point_check && !(input(entity, E_HIT_POINTS) > neutral())) return;
  camera_player_commands(camera, handle, entity);

  const float y = axis(in, LOCK_AXIS_Y, P_AXIS_Y);
  if (!member.hold_switch || controller_at(camera).hold_latch) {
    input(entity, E_DRIVE) = y;
  } else {
    input(entity, E_VERTICAL) = -y;
    if (invert_a_option()) input(entity, E_VERTICAL) = -input(entity, E_VERTICAL);
  }
  input(entity, E_PAIR) = pair_difference(in);
  input(entity, E_TURN) = axis(in, LOCK_AXIS_X, P_AXIS_X);

  uint32_t& latch = controller_at(camera).hold_latch;
  if (input(entity, E_ANALOG_GATE) > neutral()) {
    const bool analog = !in.locked(LOCK_ANALOG) && in.f(P_ANALOG) != neutral();
    if (analog && input(entity, E_DRIVE) == neutral() && input(entity, E_PAIR) == neutral()) latch = 1;
    if (latch) {
      if (analog) input(entity, E_VERTICAL) = in.f(P_ANALOG);
      else latch = 0;
    }
    input(entity, E_ANALOG) = in.locked(LOCK_ANALOG) ? neutral() : in.f(P_ANALOG);
  } else {
    latch = 0;
    input(entity, E_VERTICAL) = 0.0f;
    input(entity, E_ANALOG) = 0.0f;
  }
  if (member.select_targets) target_select_input(handle, camera, port, entity);
  bounds_limit_inputs(handle, camera, entity);
  if (member.fall_check) fall_request_check(handle, entity, BASIC_FALL_REQUEST_MODE);
}
}  // namespace

void camera_mode_basic_bound(uint32_t handle) { run_family(handle, BASIC_BOUND); }
void camera_mode_basic(uint32_t handle) { run_family(handle, BASIC); }
void camera_mode_hold_bound(uint32_t handle) { run_family(handle, HOLD_BOUND); }
void camera_mode_hold(uint32_t handle) { run_family(handle, HOLD); }

void camera_mode_combo(uint32_t handle) {
  uint32_t camera = 0, entity = 0, port = 0;
  PadInputs in{};
  if (!resolve(handle, camera, entity, port, in)) return;
  if (!(input(entity, E_HIT_POINTS) > neutral())) return;
  camera_player_commands(camera, handle, entity);
  input(entity, E_PAIR) = pair_difference(in);
  input(entity, E_TURN) = axis(in, LOCK_AXIS_X, P_AXIS_X);
  input(entity, E_PITCH) = in.locked(LOCK_AXIS_Y) ? neutral() : -signed_square(in.f(P_AXIS_Y));
  input(entity, E_DRIVE) = 1.0f;
  if (invert_a_option()) input(entity, E_PITCH) = -input(entity, E_PITCH);
  target_select_input(handle, camera, port, entity);
  input(entity, E_ANALOG) = input(entity, E_ANALOG_GATE) > neutral() ? (in.locked(LOCK_ANALOG) ? neutral() : in.f(P_ANALOG))
                                                                      : 0.0f;
  if (!controller_at(camera).combo_latch) {
    bounds_limit_pitch(entity);
    bounds_limit_inputs(handle, camera, entity);
  }

  const float k = AIM_TUNING.press_threshold, full = AIM_TUNING.full_press;
  const bool pair_free = !in.locked(LOCK_PAIR);
  float a = pair_free ? in.f(P_PAIR_HIGH) : neutral(), b = pair_free ? in.f(P_PAIR_LOW) : neutral();
  if (!in.locked(LOCK_ANALOG) && in.f(P_ANALOG) > k) {
    a = pair_free && in.f(P_PAIR_HIGH) > k ? full : neutral();
    b = pair_free && in.f(P_PAIR_LOW) > k ? full : neutral();
  }
  input(entity, E_DIGITAL_PAIR) = a - b;

  const bool held = !in.locked(LOCK_AXIS_Y) && -signed_square(in.f(P_AXIS_Y)) > COMBO_THRESHOLD && pair_free &&
                    in.f(P_PAIR_LOW) > COMBO_THRESHOLD && in.f(P_PAIR_HIGH) > COMBO_THRESHOLD;
  uint32_t& latch = controller_at(camera).combo_latch;
  if (!latch) {
    if (!held || (guest_read<uint32_t>(entity + ENTITY_FLAGS) & ENTITY_COMBO_MARK)) return;
    latch = 1;
    input(entity, E_COMBO_SCALE) = input(entity, E_COMBO_SCALE) * COMBO_FACTOR;
    guest_ref<uint32_t>(entity + ENTITY_FLAGS) |= ENTITY_COMBO_MARK;
  }
  if (!held) latch = 0;
}
