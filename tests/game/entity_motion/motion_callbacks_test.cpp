// The two general motion routines around their stages: the hand-over of the motion flags, the
// force sum with gravity and the clamped push, the write-back with the bank shown only on the
// scene instance, the last stage skipped for a dead entity, the main routine's gravity rules and
// its rest test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "game/control_pipelines/control_pipelines.h"
#include "game/control_pipelines/motion_stages.h"
#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/entity_motion_constants.h"
#include "game/models/anim_channel.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/chosen_value.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_motion/motion_fixture.h"
#include "tests/support/flat_terrain.h"

namespace {

using namespace motion_test;

// The velocity a free sweep leaves of `v`: the sweep keeps its skin of one hundredth of a unit
// off the step, and the velocity is the displacement made over the step.
float swept(float v, float speed) { return v * (speed * 0.033f - 0.01f) / (speed * 0.033f); }
constexpr SmallMotionAnimSet SET{0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107, 0x108, 0x109, 0x10A};

class Callbacks : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    const uint32_t set = crt_calloc(1, sizeof(SmallMotionAnimSet));
    guest_write(set, SET);
    guest_ref<EntityClassBlock>(block()).motion_anim_set = set;
    e_ = mover({0, 10, 0});
    EntityBase& b = e();
    b.drive_forward = 0;
    b.velocity = {};
  }
  EntityBase& e() { return body(e_); }
  const SceneInstance& shown() { return head(e().model); }
  uint32_t e_ = 0;
};

TEST_F(Callbacks, TheSmallRoutineFallsByItsOwnGravityClampsThePushAndShowsTheBankOnlyOnTheModel) {
  e().motion_flags = 0x28;
  e().push = {20, 0, -1};
  e().flags |= ENTITY_FLAG_NO_GRAVITY;  // does not concern the small routine's gravity
  e().bank = 30;
  e().angular_velocity.z = 0;
  const ScopedChosenValue gravity(SMALL_MOTION_GRAVITY, Vec3{0, -50, 4});
  motion_update_callback_small(e_);
  EXPECT_EQ(e().motion_flags_prev, 0x28u);
  EXPECT_EQ(e().motion_flags, 0u);
  EXPECT_EQ(e().push.x, 5.0f);  // clamped in place to the class limit
  EXPECT_EQ(e().push.z, -1.0f);
  // Mass 2: (push + 2 x gravity) / 2 over one step, then the free sweep.
  const float vx = 0.033f * 5.0f / 2.0f, vy = 0.033f * -50.0f, vz = 0.033f * (-1.0f + 8.0f) / 2.0f;
  const float speed = std::sqrt(vx * vx + vy * vy + vz * vz);
  EXPECT_NEAR(e().velocity.x, swept(vx, speed), 1e-4f);
  EXPECT_NEAR(e().velocity.y, swept(vy, speed), 1e-4f);
  EXPECT_NEAR(e().velocity.z, swept(vz, speed), 1e-4f);
  EXPECT_LT(e().position.y, 10.0f);
  // The roll stage brought the bank toward level; the model shows the new bank about its forward
  // axis while the entity's own orientation stays unrolled.
  const float bank = e().bank;
  EXPECT_LT(bank, 30.0f);
  EXPECT_EQ(e().orientation.m[0][1], 0.0f);
  EXPECT_NEAR(shown().rotation.m[0][1], std::sin(bank * 0.017453292f), 1e-5f);
  EXPECT_NEAR(shown().position.y, e().position.y, 1e-6f);
  // The last stage ran: the model has its locomotion channel.
  EXPECT_NE(model_get_base_channel(e().model), 0u);
  // Dead: still moved and shown, but the last stage is skipped (no channel comes back).
  model_reset_anims(e().model);
  e().flags |= ENTITY_FLAG_DEAD;
  const float y = e().position.y;
  motion_update_callback_small(e_);
  EXPECT_LT(e().position.y, y);
  EXPECT_EQ(model_get_base_channel(e().model), 0u);
}

// The force is the steering stage's force plus the speed-limit stage's, axis by axis: with both
// non-zero and unequal on every axis (driven on all three, faster than every speed limit), one tick
// gives the velocity of their sum over the mass.
TEST_F(Callbacks, TheSmallRoutineAddsTheSteeringAndSpeedLimitForcesOnEveryAxis) {
  const ScopedChosenValue gravity(SMALL_MOTION_GRAVITY, Vec3{0, 0, 0});
  const Vec3 v0{-26, 47, 29};
  e().velocity = v0;
  e().drive_forward = 0.5f;
  e().drive_lateral = 0.75f;
  e().drive_vertical = -0.25f;
  GuestStackFrame frame;
  const uint32_t basis = frame.alloc<Mat3>(), steer = frame.alloc<Vec3>(), limit = frame.alloc<Vec3>();
  guest_write(basis, identity3());
  const uint32_t b = resolve_handle(e_);
  motion_steer_stage_d(b, block(), guest_ref<EntityClassBlock>(block()).motion_params, e_, basis, steer);
  motion_stage_velocity(e_, b, block(), basis, limit);
  const Vec3 sf = guest_read<Vec3>(steer), lf = guest_read<Vec3>(limit);
  const float* s3 = &sf.x;
  const float* l3 = &lf.x;
  const float* v3 = &v0.x;
  float want[3];
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(s3[i], 0.0f) << i;
    ASSERT_NE(l3[i], 0.0f) << i;
    ASSERT_NE(s3[i], l3[i]) << i;
    want[i] = v3[i] + 0.033f * (s3[i] + l3[i]) / 2.0f;  // mass 2
  }
  const float speed = std::sqrt(want[0] * want[0] + want[1] * want[1] + want[2] * want[2]);
  motion_update_callback_small(e_);
  EXPECT_NEAR(e().velocity.x, swept(want[0], speed), 1e-3f);
  EXPECT_NEAR(e().velocity.y, swept(want[1], speed), 1e-3f);
  EXPECT_NEAR(e().velocity.z, swept(want[2], speed), 1e-3f);
}

TEST_F(Callbacks, TheMainRoutineTakesGravityFromTheFactorOrItsClassAndNoneWithoutAFactor) {
  struct Case {
    const char* name;
    float factor;
    uint8_t switch_index;  // the class slot's byte of the image's switch
    uint32_t flags;
    float dy;  // the velocity after one tick from rest
  };
  const Case cases[] = {
      {"no factor", 0.0f, 0, 0, 0.0f},
      {"the level's factor", -50.0f, 0, 0, swept(0.033f * -50.0f, 0.033f * 50.0f)},
      {"the class's own gravity", -50.0f, 1, 0, swept(0.033f * P_CLASS_GRAVITY, 0.033f * -P_CLASS_GRAVITY)},
      {"no factor: the class is not consulted", 0.0f, 1, 0, 0.0f},
      {"no gravity for the entity", -50.0f, 0, ENTITY_FLAG_NO_GRAVITY, 0.0f},
  };
  LogCapture log;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_global_factor(c.factor);
    guest_write<uint8_t>(GRAVITY_SWITCH_BYTES_ADDR + handle_class(e_), c.switch_index);
    e().velocity = {};
    e().flags = (e().flags & ~ENTITY_FLAG_NO_GRAVITY) | c.flags;
    motion_update_callback(e_);
    EXPECT_NEAR(e().velocity.y, c.dy, 1e-4f);
  }
  EXPECT_EQ(log.count("the gravity switch names"), 0u);  // both cases are known ones
}

// The switch has a byte for the class slots 0 to 63 only: a slot above them takes the level's
// factor, whatever the image holds after the table.
TEST_F(Callbacks, AClassSlotAboveTheSwitchTakesTheLevelsFactor) {
  constexpr uint32_t HIGH_SLOT = GRAVITY_SWITCH_SLOTS;
  add_test_class(HIGH_SLOT, {.block = block(), .make_model = [this] { return box_model({{-1, -1, -1}, {1, 1, 1}}); }});
  const uint32_t high = spawn({.position = {0, 10, 0}, .hit_points = 1000}, HIGH_SLOT);
  ASSERT_EQ(handle_class(high), HIGH_SLOT);
  guest_write<uint8_t>(GRAVITY_SWITCH_BYTES_ADDR + HIGH_SLOT, 1);  // would name the class's own case
  set_global_factor(-50.0f);
  body(high).velocity = {};
  body(high).drive_forward = 0;
  motion_update_callback(high);
  EXPECT_NEAR(body(high).velocity.y, swept(0.033f * -50.0f, 0.033f * 50.0f), 1e-4f);
}

// A class slot whose switch byte names no case (an image without the table) falls back to the
// factor on every tick; its line is written once, then at the powers of two.
TEST_F(Callbacks, AnUnknownGravityCaseTakesTheFactorAndItsLineIsRateLimited) {
  set_global_factor(-50.0f);
  guest_write<uint8_t>(GRAVITY_SWITCH_BYTES_ADDR + handle_class(e_), 2);
  LogCapture log;
  for (int i = 0; i < 40; ++i) {
    e().velocity = {};
    motion_update_callback(e_);
  }
  EXPECT_NEAR(e().velocity.y, swept(0.033f * -50.0f, 0.033f * 50.0f), 1e-4f);
  const std::string line = "class slot " + std::to_string(handle_class(e_)) + ": the gravity switch names 0x00000000";
  EXPECT_EQ(log.count(line), 6u);  // ticks 1, 2, 4, 8, 16, 32
  EXPECT_EQ(log.count("serves (1 times)"), 1u);
  EXPECT_EQ(log.count("serves (32 times)"), 1u);
  EXPECT_EQ(log.count("serves (3 times)"), 0u);
}

// The switch holds two cases: a byte of 2 takes the level's factor even where the image word
// after the table names the class's own case.
TEST_F(Callbacks, ASwitchByteOfTwoReadsNothingPastTheTwoCases) {
  const uint32_t after = GRAVITY_SWITCH_TABLE_ADDR + 8;
  const uint32_t kept = guest_read<uint32_t>(after);
  guest_write<uint32_t>(after, motion_update_callback_class_gravity_entry_word());
  set_global_factor(-50.0f);
  guest_write<uint8_t>(GRAVITY_SWITCH_BYTES_ADDR + handle_class(e_), 2);
  e().velocity = {};
  motion_update_callback(e_);
  EXPECT_NEAR(e().velocity.y, swept(0.033f * -50.0f, 0.033f * 50.0f), 1e-4f);
  guest_write<uint32_t>(after, kept);
}

TEST_F(Callbacks, TheRestTestHoldsASupportedUndrivenSlowEntityWhateverTheFactor) {
  // The rest test as the general motion callback gives it: support last tick, no drive input, a
  // speed under REST_SPEED and a direction whose rise is above REST_RISE; it does not ask for a
  // factor above a threshold (a factor of zero rests as well). A floor just below holds it up.
  wall({20, 0.5f, 20}, {0, 8.495f, 0});
  for (const float factor : {0.0f, -9.8f}) {
    SCOPED_TRACE(factor);
    set_global_factor(factor);
    e().position = {0, 10, 0};
    e().velocity = {0.8f, 0, 0};
    e().motion_flags = MOTION_FLAG_GROUND_CONTACT;
    motion_update_callback(e_);
    EXPECT_EQ(e().position.x, 0.0f);
    EXPECT_EQ(e().position.y, 10.0f);
    EXPECT_EQ(e().velocity.x, 0.0f);
    EXPECT_EQ(e().motion_flags & MOTION_FLAG_GROUND_CONTACT, MOTION_FLAG_GROUND_CONTACT);
  }
  // A drive input, or no support last tick, lets the integrated motion stand.
  e().motion_flags = MOTION_FLAG_GROUND_CONTACT;
  e().velocity = {0.8f, 0, 0};
  e().drive_lateral = 0.01f;
  motion_update_callback(e_);
  EXPECT_GT(e().position.x, 0.0f);
  e().drive_lateral = 0;
  e().motion_flags = 0;
  const float x = e().position.x;
  e().velocity = {0.8f, 0, 0};
  motion_update_callback(e_);
  EXPECT_GT(e().position.x, x);
  // Too fast: not held.
  e().motion_flags = MOTION_FLAG_GROUND_CONTACT;
  e().velocity = {5, 0, 0};
  const float x2 = e().position.x;
  motion_update_callback(e_);
  EXPECT_GT(e().position.x, x2);
  // Slow but heading down more steeply than the rise bound, off the floor: not held.
  e().position = {100, 10, 0};
  e().motion_flags = MOTION_FLAG_GROUND_CONTACT;
  e().velocity = {0.3f, -0.6f, 0};
  motion_update_callback(e_);
  EXPECT_LT(e().position.y, 10.0f);
  EXPECT_GT(e().position.x, 100.0f);
}

// The rest test holds only a direction whose rise is strictly above its bound. With the bound at
// 0 a level direction is not held, a rising one is, a falling one is not (the factor is 0, so
// no gravity tilts the level step).
TEST_F(Callbacks, TheRestTestWantsTheRiseStrictlyAboveItsBound) {
  guest_write<float>(REST_RISE_ADDR, 0.0f);
  set_global_factor(0.0f);
  struct Case {
    const char* what;
    float vy;
    bool held;
  } cases[] = {{"level", 0.0f, false}, {"rising", 0.05f, true}, {"falling", -0.05f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e().position = {0, 10, 0};
    e().velocity = {0.8f, c.vy, 0};
    e().motion_flags = MOTION_FLAG_GROUND_CONTACT;
    motion_update_callback(e_);
    EXPECT_EQ(e().position.x == 0.0f, c.held);
    EXPECT_EQ(e().velocity.x == 0.0f, c.held);
  }
}

// An entity set down exactly on the ground (its sphere's lowest point on it, as the unit spawner
// places a unit at its class size above the terrain), under the level's gravity: driven forward
// it moves off at once; driven down into the ground it stays where it stands. It never sinks, on
// a solid floor or on the terrain's height grid.
TEST_F(Callbacks, AnEntityStandingExactlyOnTheGroundDrivesOffButIsNotDrivenIntoIt) {
  constexpr float TERRAIN_Y = 2.0f, FLOOR_Y = -3.0f;
  ASSERT_NE(make_flat_terrain_object(TERRAIN_Y), 0u);  // 16 units a side about the origin
  // In the collision queries, as a level's terrain joins them when it is read.
  instance_modify_flags(terrain_resource(), 0, SCENE_NOT_QUERIED);
  wall({10, 0.5f, 10}, {60, FLOOR_Y - 0.5f, 0});         // a solid floor away from it
  set_global_factor(-30.0f);
  struct Case {
    const char* name;
    Vec3 at;  // on the ground: radius 1 above it
  };
  for (const Case& c : {Case{"the terrain", {-1.5f, TERRAIN_Y + 1, 2.5f}}, Case{"a solid floor", {58, FLOOR_Y + 1, -3}}}) {
    SCOPED_TRACE(c.name);
    EntityBase& b = e();
    b.position = c.at;
    b.velocity = {};
    b.motion_flags = 0;
    b.drive_forward = 1;
    b.drive_vertical = 0;
    float lowest = c.at.y;
    for (int tick = 0; tick < 8; ++tick) {
      motion_update_callback(e_);
      lowest = std::min(lowest, e().position.y);
    }
    // Forward (+z) only, on the ground, gathering speed.
    EXPECT_GT(e().position.z - c.at.z, 0.1f);
    EXPECT_NEAR(e().position.x, c.at.x, 1e-3f);
    EXPECT_GT(e().velocity.z, 0.5f);
    EXPECT_GT(lowest, c.at.y - 1e-3f);
    EXPECT_LT(e().position.y, c.at.y + 0.05f);
    // Set down again and driven straight down into the ground: it holds its place.
    e().position = c.at;
    e().velocity = {};
    e().drive_forward = 0;
    e().drive_vertical = -1;
    for (int tick = 0; tick < 8; ++tick) {
      motion_update_callback(e_);
      lowest = std::min(lowest, e().position.y);
    }
    EXPECT_GT(lowest, c.at.y - 1e-3f);
    EXPECT_LT(e().position.y, c.at.y + 0.05f);
    EXPECT_NEAR(e().position.x, c.at.x, 1e-3f);
    EXPECT_NEAR(e().position.z, c.at.z, 1e-3f);
  }
}

}  // namespace
