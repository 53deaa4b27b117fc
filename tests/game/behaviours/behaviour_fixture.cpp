/*
 * Prepares guest memory for behaviour tests, attaches behaviours to entities and advances the
 * world tick by tick. Set-up plants constants and a world box, then registers the classes. The
 * attach helpers write a record into guest memory, create the behaviour from it and put its handle
 * in one of the owner's slots, which is where tests and later attachments find it. Nothing runs
 * until tick moves the clock and updates the objects.
 */
#include "tests/game/behaviours/behaviour_fixture.h"

#include <cmath>

#include "game/control_pipelines/control_pipelines_constants.h"
#include "game/game_shell/frame_loop.h"
#include "game/math/float_pool.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_update.h"
#include "runtime/guest_cpu.h"

namespace behaviour_test {

Mat3 turned_frame() {
  // Turns of 0.3, 0.7 and 1.1 radians about z, x and y, in that order.
  const double a = 0.3, b = 0.7, c = 1.1;
  const double z[3][3] = {{std::cos(a), -std::sin(a), 0}, {std::sin(a), std::cos(a), 0}, {0, 0, 1}};
  const double x[3][3] = {{1, 0, 0}, {0, std::cos(b), -std::sin(b)}, {0, std::sin(b), std::cos(b)}};
  const double y[3][3] = {{std::cos(c), 0, std::sin(c)}, {0, 1, 0}, {-std::sin(c), 0, std::cos(c)}};
  double zx[3][3] = {};
  // The result is z * x * y. Since placed multiplies offsets as columns, the y turn acts on an
  // offset first and the z turn last.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) zx[i][j] += z[i][k] * x[k][j];
  Mat3 m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += zx[i][k] * y[k][j];
      // Narrowed only here, so each entry is rounded to float once, after both products.
      m.m[i][j] = static_cast<float>(v);
    }
  return m;
}

Vec3 placed(const Mat3& frame, Vec3 at, Vec3 offset) {
  const double o[3] = {offset.x, offset.y, offset.z};
  float r[3];
  // Row i of the frame yields component i; swapping the indices would apply the inverse turn.
  for (int i = 0; i < 3; ++i) r[i] = static_cast<float>(frame.m[i][0] * o[0] + frame.m[i][1] * o[1] + frame.m[i][2] * o[2]);
  return Vec3{at.x + r[0], at.y + r[1], at.z + r[2]};
}

void BehaviourTest::SetUp() {
  MotionTest::SetUp();
  plant(HISTORY_SAMPLES_PER_SECOND_ADDR, P_SAMPLES_PER_SECOND);
  plant(STOP_TIME_FACTOR_ADDR, P_STOP_TIME_FACTOR);
  plant(AIM_SCATTER_FACTOR_ADDR, P_AVOID_LIFT_FACTOR);
  plant(KIND_SCALE_ADDR, P_AVOID_LIFT_BIAS);
  plant(PITCH_INVERT_SCALE_ADDR, P_AVOID_RADIUS_FACTOR);
  plant(AVOID_NEAR_FRACTION_ADDR, P_AVOID_NEAR_FRACTION);
  plant(TURN_WITH_ADDR, P_AVOID_BRAKE_FACTOR);
  plant(SPEED_RATIO_ADDR, P_SPEED_RATIO);
  plant(BOOST_PURSUIT_COS_ADDR, P_BOOST_PURSUIT_COS);
  // Address names and planted values need not agree: this address receives 0.25, the squared stop
  // speed. Tests should take expectations from the P_ constants.
  plant(FLOAT_FOUR_ADDR, P_STOP_SPEED_SQ);
  plant(FOLLOW_B_FAR_STEP_ADDR, P_ARRIVE_RADIUS);
  plant(FOLLOW_C_NEAR_STEP_ADDR, P_ARRIVE_SPEED_GAIN);
  plant(ARRIVE_NEAR_DISTANCE_ADDR, P_ARRIVE_NEAR_DISTANCE);
  plant(FOLLOW_B_NEAR_STEP_ADDR, P_ARRIVE_SPEED_TOLERANCE);
  plant(VEC3_MATCH_TOLERANCE_ADDR, P_MATCH_TOLERANCE);
  plant(FACE_MATCH_TOLERANCE_ADDR, P_MATCH_TOLERANCE);
  set_world_bounds({-1000, -1000, -1000}, {1000, 1000, 1000});
  register_clssys_classes();
}

void BehaviourTest::set_world_bounds(Vec3 min, Vec3 max) {
  guest_write(WORLD_BOUNDS_ADDR, min);
  // The maximum corner lies directly after the minimum one.
  guest_write(WORLD_BOUNDS_ADDR + sizeof(Vec3), max);
}

Behaviour10InitRecord BehaviourTest::seek(uint32_t owner, Vec3 target, uint32_t flags) {
  Behaviour10InitRecord r{};
  r.head = {owner, 0};
  r.seek_weight = 1;
  r.flags = flags;
  r.target = target;
  r.arrival_radius = 1;
  r.max_speed = 1;
  r.history_seconds = 0.5f;
  r.history_decay = 0.9f;
  return r;
}

uint32_t BehaviourTest::attach10(const Behaviour10InitRecord& r) {
  GuestStackFrame f;
  const uint32_t rec = f.alloc(sizeof r);
  guest_write(rec, r);
  const uint32_t owner = resolve_handle(r.head.owner);
  // Hands over the handle now in slot 0, or 0 when the owner no longer resolves.
  const uint32_t h = behaviour10_attach(owner ? guest_ref<EntityBase>(owner).behaviour_handles[0] : 0, rec);
  // A record that names a report target leaves slot 0 unchanged, so the caller has to keep the
  // returned handle.
  if (const uint32_t o = resolve_handle(r.head.owner); o && !r.head.report_to) guest_ref<EntityBase>(o).behaviour_handles[0] = h;
  return h;
}

uint32_t BehaviourTest::attach16(uint32_t owner, Vec3 target, uint32_t flags, float max_speed_factor) {
  GuestStackFrame f;
  const uint32_t rec = f.alloc(sizeof(Behaviour16InitRecord));
  guest_write(rec, Behaviour16InitRecord{{owner, 0}, flags, target, max_speed_factor});
  // The previous slot 0 handle goes in with the new record, and a behaviour still living there is
  // replaced.
  const uint32_t h = respawn_system_object16(slot0(owner), rec);
  if (const uint32_t o = resolve_handle(owner)) guest_ref<EntityBase>(o).behaviour_handles[0] = h;
  return h;
}

uint32_t BehaviourTest::face_object(uint32_t owner, uint32_t target) {
  // The size covers two head words and the target handle, 8 + 4 = 12 bytes. Slot 1 leaves slot 0
  // free for steering at the same time.
  const uint32_t h = create_object(BEHAVIOUR_GROUP, B3_CLASS, guest_copy(Behaviour3Body{{owner, 0}, target}), 12);
  if (const uint32_t o = resolve_handle(owner)) guest_ref<EntityBase>(o).behaviour_handles[1] = h;
  return h;
}

uint32_t BehaviourTest::face_direction(uint32_t owner, Vec3 facing) {
  // Here the head is followed by a three-float direction: 8 + 12 = 20 bytes.
  const uint32_t h = create_object(BEHAVIOUR_GROUP, B2_CLASS, guest_copy(Behaviour2Body{{owner, 0}, facing}), 20);
  if (const uint32_t o = resolve_handle(owner)) guest_ref<EntityBase>(o).behaviour_handles[1] = h;
  return h;
}

void BehaviourTest::tick(uint32_t ms) {
  // The clock moves first, so the update already runs at the later time.
  game_clock_ms() += static_cast<int32_t>(ms);
  update_all_objects();
}

}  // namespace behaviour_test
