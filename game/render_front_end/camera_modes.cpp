// The camera routines of a player view: the five camera-mode routines beside the chase camera,
// their dispatch through the image's jump table, steering toward the linked object, and the
// follow smoothing of the chase camera's direction and placement values.
#include <cstring>

#include "game/render_front_end/render_upper_calls.h"
#include "game/system_library/game_clock.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/camera_view_record.h"
#include "game/render_front_end/render_front_end_state.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/view_constants.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

// Computes where a player's camera stands and how it is turned, working on a camera view record
// and on vectors and matrices passed as guest addresses. The mode routines write an orientation
// and an eye position, and camera_mode_run picks one of them by mode number. Steering and follow
// smoothing instead rewrite a direction in place. The direction history in the record links the
// two groups: camera_mode_node_look restarts it, and camera_follow_update averages over it. When
// the controlled entity cannot be resolved, the routines that need it return without touching
// their outputs.
constexpr float FACING_DISTANCE = 30.0f;
constexpr float NODE_EYE_OFFSET = -9.0f;
constexpr float LOOK_AHEAD = 1000.0f;

// The controlled entity's body, 0 when the owner or the entity is gone.
uint32_t controlled_entity(uint32_t record, uint32_t* handle_out = nullptr) {
  // Two handles are followed: record to owner, then owner to entity. The entity's handle is handed
  // out even if the entity itself is gone, but not if the owner is.
  const uint32_t owner = resolve_cached(camera_record_at(record).owner);
  if (!owner) return 0;
  const uint32_t handle = guest_read<uint32_t>(owner + OWNER_ENTITY_HANDLE);
  if (handle_out) *handle_out = handle;
  return resolve_cached(handle);
}

// The value a class entry points at.
template <class T>
T class_value(uint32_t entity, uint32_t entry) {
  // The class entry holds an address, not the value, so two reads are needed after the class block
  // is found. The entity must have a class block.
  const uint32_t cls = guest_read<uint32_t>(entity + ENTITY_CLASS);
  return guest_read<T>(guest_read<uint32_t>(cls + entry));
}

// The third column serves as the forward axis throughout these routines; for an identity matrix it
// is (0, 0, 1).
Vec3 column2(uint32_t m) {
  const Mat3 M = guest_read<Mat3>(m);
  return {M.m[0][2], M.m[1][2], M.m[2][2]};
}

// a + s b, each component in the guest's arithmetic.
Vec3 add_scaled(const Vec3& a, F87 s, const Vec3& b) {
  return {(F87(a.x) + s * F87(b.x)).to_float(), (F87(a.y) + s * F87(b.y)).to_float(),
          (F87(a.z) + s * F87(b.z)).to_float()};
}

// Looks from `eye` at `target` with the world's up axis and hands back the view's orientation.
void look_and_copy(uint32_t record, uint32_t eye, const Vec3& target, uint32_t orientation_out) {
  GuestStackFrame frame;
  const uint32_t t = frame.alloc<Vec3>(), up = frame.alloc<Vec3>();
  guest_write<Vec3>(t, target);
  guest_write<Vec3>(up, Vec3{0.0f, 1.0f, 0.0f});
  const uint32_t view = camera_record_at(record).view;
  // This changes the record's view as well: the orientation returned is the one the view holds
  // after the call.
  camera_look_from_to(view, eye, t, up);
  guest_write<Mat3>(orientation_out, render_view_at(view).orientation);
}

// An unsigned 32-bit count of milliseconds as the guest converts it: signed, plus 2^32 when bit
// 31 is set.
F87 unsigned_to_float(uint32_t v) {
  // For 0xFFFFFFFF the signed conversion gives -1, and adding 4294967296 gives 4294967295.
  F87 f = F87(static_cast<int32_t>(v));
  if (v & 0x80000000u) f = f + F87(K_UNSIGNED_BIAS());
  return f;
}

// Shared by both blend directions. One end is the pose from camera_mode_compute, the other the
// model node's pose, and both are evaluated anew on each call, so the blend follows a moving
// entity.
void blend_node(uint32_t record, uint32_t orientation_out, uint32_t eye_out, bool to_node) {
  const uint32_t entity = controlled_entity(record);
  if (!entity) return;
  GuestStackFrame frame;
  const uint32_t r1 = frame.alloc<Mat3>(), e1 = frame.alloc<Vec3>(), r2 = frame.alloc<Mat3>();
  const uint32_t e2 = frame.alloc<Vec3>(), f = frame.alloc<Vec3>();
  camera_mode_compute(record, r1, e1);
  const Vec3 F1 = column2(r1), E1 = guest_read<Vec3>(e1);
  const CameraViewRecord& rec = camera_record_at(record);
  // A zero duration would divide by zero below, so the computed pose is used whole, whichever
  // direction was asked for.
  if (rec.transition_duration == 0) {
    guest_write<Vec3>(f, F1);
    mat3_from_direction(orientation_out, f);
    guest_write<Vec3>(eye_out, E1);
    return;
  }
  render_upper_calls().model_get_node_world(guest_read<uint32_t>(entity + ENTITY_MODEL), rec.node, r2, e2);
  const Vec3 F2 = column2(r2);
  // The offset is negative, so the eye sits 9 units behind the node along its forward axis, as in
  // camera_mode_node_look.
  const Vec3 E2 = add_scaled(guest_read<Vec3>(e2), F87(NODE_EYE_OFFSET), F2);
  const CameraViewRecord& now = camera_record_at(record);
  // Unsigned subtraction stays right when the clock wraps: a start of 0xFFFFFFF0 and a clock of
  // 0x10 give 32 ms. With a duration of 128 ms, t is then 0.25.
  const uint32_t elapsed = static_cast<uint32_t>(game_clock_ms()) - now.transition_start;
  F87 t = unsigned_to_float(elapsed) / unsigned_to_float(now.transition_duration);
  // Once the duration has passed, t stays at 1 and the blend rests on its end pose.
  if (t < F87(K_FLOAT_ZERO())) t = F87(0.0f);
  else if (t > F87(K_FLOAT_ONE())) t = F87(1.0f);
  const Vec3& from_e = to_node ? E1 : E2;
  const Vec3& to_e = to_node ? E2 : E1;
  const Vec3& from_f = to_node ? F1 : F2;
  const Vec3& to_f = to_node ? F2 : F1;
  const auto lerp = [&](const Vec3& a, const Vec3& b) {
    return Vec3{(F87(a.x) + t * (F87(b.x) - F87(a.x))).to_float(), (F87(a.y) + t * (F87(b.y) - F87(a.y))).to_float(),
                (F87(a.z) + t * (F87(b.z) - F87(a.z))).to_float()};
  };
  guest_write<Vec3>(eye_out, lerp(from_e, to_e));
  guest_write<Vec3>(f, lerp(from_f, to_f));
  // A mix of two unit directions is shorter than one unit: halfway between (1, 0, 0) and (0, 0, 1)
  // lies (0.5, 0, 0.5), of length about 0.71.
  vec3_normalize(f);
  mat3_from_direction(orientation_out, f);
}

}  // namespace

// ---------------------------------------------------------------- camera modes
void camera_mode_node_pose(uint32_t record, uint32_t orientation_out, uint32_t eye_out) {
  const uint32_t entity = controlled_entity(record);
  if (!entity) return;
  render_upper_calls().model_get_node_world(guest_read<uint32_t>(entity + ENTITY_MODEL), camera_record_at(record).node,
                                            orientation_out, eye_out);
}

void camera_mode_node_look(uint32_t record, uint32_t orientation_out, uint32_t eye_out) {
  const uint32_t entity = controlled_entity(record);
  if (!entity || guest_read<uint32_t>(entity + ENTITY_NODE_LOOK_OFF) != 0) return;
  GuestStackFrame frame;
  const uint32_t m = frame.alloc<Mat3>(), f = frame.alloc<Vec3>();
  render_upper_calls().model_get_node_world(guest_read<uint32_t>(entity + ENTITY_MODEL), camera_record_at(record).node,
                                            m, eye_out);
  // Only the heading is taken from the node. Pitch comes from the record and roll is zero, so the
  // node's own tilt does not reach the camera.
  const float yaw = mat3_heading(m).to_float();
  mat3_from_euler(m, yaw, camera_record_at(record).pitch, 0.0f);
  guest_write<Vec3>(f, column2(m));
  // Restarts the direction history from this view, so the next camera_follow_update averages from
  // here and not from older directions. The vector in f keeps its value.
  camera_history_reset(record, f);
  const Vec3 F = guest_read<Vec3>(f);
  const Vec3 eye = add_scaled(guest_read<Vec3>(eye_out), F87(NODE_EYE_OFFSET), F);
  guest_write<Vec3>(eye_out, eye);
  // The target is measured from the eye after it was moved back, so it lies 991 units beyond the
  // node.
  look_and_copy(record, eye_out, add_scaled(eye, F87(LOOK_AHEAD), F), orientation_out);
}

void camera_mode_facing(uint32_t record, uint32_t orientation_out, uint32_t eye_out) {
  const uint32_t entity = controlled_entity(record);
  if (!entity) return;
  const Vec3 position = guest_read<Vec3>(entity + ENTITY_POSITION);
  // The eye stands 30 units in front of the entity and looks back at it: an entity at the origin
  // with an identity orientation gives an eye at (0, 0, 30).
  guest_write<Vec3>(eye_out, add_scaled(position, F87(FACING_DISTANCE), column2(entity + ENTITY_ORIENTATION)));
  look_and_copy(record, eye_out, position, orientation_out);
}

void camera_blend_to_node(uint32_t record, uint32_t orientation_out, uint32_t eye_out) {
  blend_node(record, orientation_out, eye_out, true);
}

void camera_blend_from_node(uint32_t record, uint32_t orientation_out, uint32_t eye_out) {
  blend_node(record, orientation_out, eye_out, false);
}

void camera_mode_run(uint32_t mode, uint32_t record, uint32_t orientation_out, uint32_t eye_out) {
  // Modes past the table's end are ignored and leave both outputs as they were. Each table entry
  // is a 4-byte guest code address, so mode 3 is read at offset 12.
  if (mode >= CAMERA_MODE_CASES) return;
  const uint32_t target = guest_read<uint32_t>(CAMERA_MODE_JUMP_TABLE_ADDR + 4 * mode);
  // Each known case takes the record where its code expects it; any other word (the chase
  // camera among them) takes it on the stack.
  if (target == guest_addr::camera_mode_node_pose || target == guest_addr::camera_mode_node_look)
    guest_call<void>(target, guest_conv_edi, record, orientation_out, eye_out);
  else if (target == guest_addr::camera_blend_to_node || target == guest_addr::camera_blend_from_node)
    guest_call<void>(target, guest_conv_esi, record, orientation_out, eye_out);
  else
    guest_call<void>(target, guest_conv_cdecl, record, orientation_out, eye_out);
}

// ---------------------------------------------------------------- steering
F87 aim_response_angle(float dead, float ramp, uint32_t, uint32_t, float angle) {
  // Works on the angle's size and puts the sign back at the end, so left and right, or up and
  // down, respond alike. The two unnamed parameters are ignored.
  F87 sign = F87(K_FLOAT_ONE());
  F87 a = angle;
  if (a < F87(K_FLOAT_ZERO())) {
    sign = F87(K_FLOAT_MINUS_ONE());
    a = -a;
  }
  const F87 D = dead, R = ramp;
  // With dead 10 and ramp 20, an angle of 20 gives x = 10 and half the peak on the rising side. An
  // angle of 40 gives x = 30 and half the peak on the falling side, and from 50 on the result is
  // 0. Angles inside the dead zone give 0 too.
  const F87 x = a >= D ? a - D : F87(K_FLOAT_ZERO());
  const F87 peak = D + R - F87(guest_read<float>(K_AIM_BIAS_ADDR));
  const F87 twice = R + R;
  F87 r;
  if (x < R) r = (x / R) * peak;
  else if (x == R) r = x;
  else if (x < twice) r = ((twice - x) / R) * peak;
  else r = F87(K_FLOAT_ZERO());
  return sign * r;
}

// Turns the direction at dir part of the way toward the linked object. With no entity, no linked
// object or no position for it, dir is left unchanged.
void camera_steer_to_linked(uint32_t record, uint32_t dir) {
  uint32_t handle = 0;
  const uint32_t entity = controlled_entity(record, &handle);
  if (!entity) return;
  const uint32_t linked = render_upper_calls().linked_object_lookup(handle, entity);
  if (!linked) return;
  GuestStackFrame frame;
  const uint32_t p = frame.alloc<Vec3>(), d = frame.alloc<Vec3>(), m = frame.alloc<Mat3>(), dl = frame.alloc<Vec3>();
  const uint32_t yaw = frame.alloc(4), pitch = frame.alloc(4), e = frame.alloc<Mat3>(), m2 = frame.alloc<Mat3>();
  if (!render_upper_calls().object_get_position(linked, p)) return;
  const Vec3 P = guest_read<Vec3>(p), at = guest_read<Vec3>(entity + ENTITY_POSITION);
  guest_write<Vec3>(d, Vec3{(F87(P.x) - F87(at.x)).to_float(), (F87(P.y) - F87(at.y)).to_float(),
                            (F87(P.z) - F87(at.z)).to_float()});
  vec3_normalize(d);
  // The direction to the object is brought into the frame built from dir, so yaw and pitch measure
  // how far it lies off the current direction.
  mat3_from_direction(m, dir);
  mat3_transform_vec3_t(dl, m, d);
  dir_to_angles(dl, yaw, pitch);
  const float yaw_turn = aim_response_angle(class_value<float>(entity, CLASS_YAW_DEAD),
                                            class_value<float>(entity, CLASS_YAW_RAMP), dir, d,
                                            guest_read<float>(yaw))
                             .to_float();
  float pitch_turn = aim_response_angle(class_value<float>(entity, CLASS_PITCH_DEAD),
                                        class_value<float>(entity, CLASS_PITCH_RAMP), dir, d, guest_read<float>(pitch))
                         .to_float();
  const Vec3 v = guest_read<Vec3>(dir), D = guest_read<Vec3>(d);
  // A negative dot product means the object lies more than 90 degrees away from dir; the camera
  // then turns by yaw alone.
  if (F87(v.x) * F87(D.x) + F87(v.y) * F87(D.y) + F87(v.z) * F87(D.z) < F87(K_FLOAT_ZERO())) pitch_turn = 0.0f;
  mat3_from_euler(e, yaw_turn, pitch_turn, 0.0f);
  // The turn was measured in the frame of m, so it has to be combined with m before its forward
  // axis can be written back.
  mat3_mul(m2, m, e);
  guest_write<Vec3>(dir, column2(m2));
}

// ---------------------------------------------------------------- follow smoothing
namespace {

// One step of a follow value toward its target.
float step_toward(F87 value, F87 target, float step) {
  // The step is not cut at the target: from 5 toward 8 a step of 2 gives 7, but a step of 4 gives
  // 9. Callers therefore snap first when the value is close enough, and thresholds and steps must
  // be tuned together.
  return (target > value ? value + F87(step) : value - F87(step)).to_float();
}

// A value with a far step beyond `far`, a near step beyond `snap`, and a snap onto the target.
float follow_two_steps(float value, F87 target, uint32_t far_at, uint32_t far_step_at, uint32_t snap_at,
                       uint32_t near_step_at) {
  // With far 10, far step 3, snap 1 and near step 0.5, a target of 20 takes 0 to 3, 15 to 15.5 and
  // 19.5 to 20. The far threshold must be larger than the snap threshold, or the near step is
  // never used.
  const F87 d = abs87(F87(value) - target);
  if (d > F87(guest_read<double>(far_at))) return step_toward(value, target, guest_read<float>(far_step_at));
  if (d > F87(guest_read<double>(snap_at))) return step_toward(value, target, guest_read<float>(near_step_at));
  return target.to_float();
}

}  // namespace

// Replaces the direction at dir with the mean of the recent ones, then moves the three follow
// values toward the record's base values plus the class offsets.
void camera_follow_update(uint32_t record, uint32_t dir) {
  const uint32_t entity = controlled_entity(record);
  if (!entity) return;
  int32_t n = class_value<int32_t>(entity, CLASS_HISTORY_WINDOW);
  // The cap keeps the append below inside the history array, because an entry is added only while
  // count is less than n.
  if (n > static_cast<int32_t>(CAMERA_HISTORY_CAPACITY)) n = CAMERA_HISTORY_CAPACITY;
  if (n < 1) {
    // A window below one entry would copy a negative count and divide by zero: keep one.
    if (rate_first(render_front_end_state().logs.small_history, 8)) log_line("[CAMERA] camera_follow_update: history window %d is below 1; 1 is used", n);
    n = 1;
  }
  CameraViewRecord& r = camera_record_at(record);
  const Vec3 input = guest_read<Vec3>(dir);
  int32_t count = r.history_count;
  if (count < 0) count = 0;
  if (count == n) {
    // The window is full, so the oldest entry drops out: with n = 3, a, b, c becomes b, c, input.
    std::memmove(&r.history[0], &r.history[1], sizeof(Vec3) * static_cast<size_t>(count - 1));
    r.history[count - 1] = input;
  } else if (count > n) {
    // The history is longer than the window, as when the class's window is smaller than before.
    // Two old entries go and one comes in, so it shrinks by one per call: with n = 3 and count 5,
    // entries 2 to 4 move to the front, input lands at index 3 and count becomes 4.
    std::memmove(&r.history[0], &r.history[2], sizeof(Vec3) * static_cast<size_t>(count - 2));
    r.history[count - 2] = input;
    count -= 1;
  } else {
    r.history[count] = input;
    count += 1;
  }
  r.history_count = count;
  F87 sx = 0.0f, sy = 0.0f, sz = 0.0f;
  for (int32_t i = 0; i < count; ++i) {
    sx = sx + F87(r.history[i].x);
    sy = sy + F87(r.history[i].y);
    sz = sz + F87(r.history[i].z);
  }
  // Every branch above leaves count at 1 or more, so the division is defined. The mean is not
  // normalized, so differing directions give a vector shorter than one unit.
  const F87 k = F87(K_FLOAT_ONE()) / F87(count);
  guest_write<Vec3>(dir, Vec3{(sx * k).to_float(), (sy * k).to_float(), (sz * k).to_float()});

  F87 target_a = F87(r.base[0]) + F87(class_value<float>(entity, CLASS_FOLLOW_OFFSET_A));
  // The first target is doubled while a second player's handle is set: a base of 10 and an offset
  // of 2 give 12 for one player and 24 for two.
  if (guest_read<uint32_t>(SECOND_PLAYER_HANDLE_ADDR) != 0) target_a = target_a + target_a;
  // This value has a single step size: within the threshold, the limit included, it lands on the
  // target, otherwise it moves by one step.
  if (abs87(F87(r.follow[0]) - target_a) <= F87(guest_read<double>(FOLLOW_A_THRESHOLD_ADDR)))
    r.follow[0] = target_a.to_float();
  else
    r.follow[0] = step_toward(r.follow[0], target_a, guest_read<float>(FOLLOW_A_STEP_ADDR));
  r.follow[1] = follow_two_steps(r.follow[1], F87(r.base[1]) + F87(class_value<float>(entity, CLASS_FOLLOW_OFFSET_B)),
                                 FOLLOW_B_FAR_THRESHOLD_ADDR, FOLLOW_B_FAR_STEP_ADDR, FOLLOW_B_SNAP_THRESHOLD_ADDR,
                                 FOLLOW_B_NEAR_STEP_ADDR);
  r.follow[2] = follow_two_steps(r.follow[2], F87(r.base[2]) + F87(class_value<float>(entity, CLASS_FOLLOW_OFFSET_C)),
                                 FOLLOW_C_FAR_THRESHOLD_ADDR, FOLLOW_C_FAR_STEP_ADDR, FOLLOW_C_SNAP_THRESHOLD_ADDR,
                                 FOLLOW_C_NEAR_STEP_ADDR);
}

void camera_history_reset(uint32_t record, uint32_t v) {
  CameraViewRecord& r = camera_record_at(record);
  // One entry is left, so the next camera_follow_update with a window of 2 or more averages this
  // vector with its own input.
  r.history_count = 0;
  r.history[0] = guest_read<Vec3>(v);
  r.history_count = 1;
  const Vec3 e = r.history[0];
  const F87 one = F87(r.history_count);
  const F87 zero = F87(K_FLOAT_ZERO());
  // Writes back the mean of that single entry, so the vector at v comes out with the value it had.
  guest_write<Vec3>(v, Vec3{((zero + F87(e.x)) / one).to_float(), ((zero + F87(e.y)) / one).to_float(),
                            ((zero + F87(e.z)) / one).to_float()});
}
