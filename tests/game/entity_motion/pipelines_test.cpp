// The four control pipelines: each moves an entity by its own stages and gravity vector, skips
// its last stage for a dead entity, and pipeline 3 holds a resting entity; the controller-reading
// pipeline's turn factor follows a player's roll, its side braking doubles, its boost overlay
// rumbles the pad; the climbing stages turn over the top into the inverted state; the animation
// stages pick the base animation by the speed and mode, bank by the yaw rate and hold the mix.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <utility>

#include "game/control_pipelines/control_pipelines.h"
#include "game/control_pipelines/control_pipelines_constants.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/control_pipelines/motion_stages.h"
#include "game/entity_motion/entity_motion_constants.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/vibration.h"
#include "game/math/float_pool.h"
#include "game/models/anim_channel.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_motion/motion_fixture.h"

namespace {

using namespace motion_test;

constexpr uint32_t TABLE[7] = {0x201, 0x202, 0x203, 0x204, 0, 0, 0x207};

class Pipelines : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    const uint32_t table = crt_calloc(1, sizeof TABLE);
    for (uint32_t i = 0; i < 7; ++i) guest_write(table + 4 * i, TABLE[i]);
    guest_ref<EntityClassBlock>(block()).motion_anim_set = table;
    plant(TURN_WITH_ADDR, 1.5f);
    plant(TURN_AGAINST_ADDR, 0.5f);
    plant(PITCH_INVERT_SCALE_ADDR, -1.0f);
    plant(TURN_FLOOR_C_ADDR, 0.5f);
    plant(TURN_FLOOR_D_ADDR, 0.5f);
    plant(STEER_A_BOOST_SIDE_ADDR, 2.0f);
    plant(STEER_C_HORIZONTAL_SCALE_ADDR, 0.5f);
    plant(PITCH_LIMITS_A_ADDR, -80.0f);
    plant(PITCH_LIMITS_A_ADDR + 4, 80.0f);
    plant(PITCH_LIMITS_B_ADDR, -60.0f);
    plant(PITCH_LIMITS_B_ADDR + 4, 60.0f);
    plant(RAD_TO_DEG_ADDR, 57.29578f);
    game_clock_ms() = 500;
  }
  EntityBase& at(uint32_t h) { return body(h); }
};

TEST_F(Pipelines, EachDriverMovesByItsOwnGravityAndSkipsItsLastStageForADeadEntity) {
  struct Row {
    const char* name;
    void (*driver)(uint32_t);
    uint32_t gravity_addr;
    bool animates;  // its last stage makes a base channel
  };
  const Row rows[] = {
      {"pipeline 1", control_pipeline_1, PIPELINE_1_GRAVITY_ADDR, true},
      {"pipeline 2", control_pipeline_2, PIPELINE_2_GRAVITY_ADDR, true},
      {"pipeline 3", control_pipeline_3, MOTION_GRAVITY_ADDR, false},
      {"pipeline 4", control_pipeline_4, PIPELINE_4_GRAVITY_ADDR, true},
  };
  for (const Row& r : rows) plant(r.gravity_addr, Vec3{0, 0, 0});
  int i = 0;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Only this pipeline's vector pulls: sideways along x by 40 + 10 i.
    const float g = 40.0f + 10.0f * static_cast<float>(i);
    plant(r.gravity_addr, Vec3{g, 0, 0});
    const uint32_t e = mover({0, 100.0f * static_cast<float>(i++), 0});
    at(e).drive_forward = 0;
    at(e).motion_flags = 0x8;
    r.driver(e);
    EXPECT_EQ(at(e).motion_flags_prev, 0x8u);
    const float v = 0.033f * g;  // (mass x g) / mass over one step
    EXPECT_NEAR(at(e).velocity.x, v * (v * 0.033f - 0.01f) / (v * 0.033f), 1e-3f);
    EXPECT_GT(at(e).position.x, 0.0f);
    EXPECT_EQ(model_get_base_channel(at(e).model) != 0, r.animates);
    // Dead: moved again, the last stage skipped.
    model_reset_anims(at(e).model);
    at(e).flags |= ENTITY_FLAG_DEAD;
    const float x = at(e).position.x;
    r.driver(e);
    EXPECT_GT(at(e).position.x, x);
    EXPECT_EQ(model_get_base_channel(at(e).model), 0u);
    plant(r.gravity_addr, Vec3{0, 0, 0});
  }
}

TEST_F(Pipelines, PipelineThreeHoldsAnEntityAtRest) {
  const uint32_t e = mover({0, 10, 0});
  at(e).drive_forward = 0;
  at(e).velocity = {0.8f, 0, 0};
  at(e).motion_flags = MOTION_FLAG_GROUND_CONTACT;
  control_pipeline_3(e);
  EXPECT_EQ(at(e).position.x, 0.0f);
  EXPECT_EQ(at(e).velocity.x, 0.0f);
  EXPECT_EQ(at(e).motion_flags & MOTION_FLAG_GROUND_CONTACT, MOTION_FLAG_GROUND_CONTACT);
  // Pipeline 4 has no rest test.
  at(e).velocity = {0.8f, 0, 0};
  at(e).motion_flags = MOTION_FLAG_GROUND_CONTACT;
  control_pipeline_4(e);
  EXPECT_GT(at(e).position.x, 0.0f);
}

TEST_F(Pipelines, TheControllerPipelinesTurnFactorFollowsAPlayersRollAndItsSideBrakingDoubles) {
  const uint32_t e = mover({0, 0, 0});
  const uint32_t b = resolve_handle(e);
  const uint32_t controller = spawn({}, entity_test::TEST_CLASS);
  player_object_handle(0) = controller;
  guest_ref<CameraController>(resolve_handle(controller)).entity = e;
  GuestStackFrame f;
  const uint32_t torque = f.alloc<Vec3>(), basis = f.alloc<Mat3>(), out = f.alloc<Vec3>();
  guest_write(basis, identity3());
  // A negative roll demand sets the negative roll bit; a negative turn then turns with it:
  // target 3 x 1.5 x -1, torque 2 x 2 x -4.5 = -18, bounded by 8 x 1.5.
  at(e).angular_demand = {-1, 0, -0.5f};
  motion_pre_stage_b(e, block(), torque, b, basis, 2.0f);
  EXPECT_EQ(at(e).motion_flags & MOTION_FLAG_ROLL_NEGATIVE, MOTION_FLAG_ROLL_NEGATIVE);
  EXPECT_EQ(guest_read<Vec3>(torque).y, -12.0f);
  // A positive turn against the roll: factor 0.5, target 1.5, torque 6 (bound 4).
  at(e).motion_flags = MOTION_FLAG_ROLL_NEGATIVE;
  at(e).angular_demand = {1, 0, 0};
  guest_write<uint32_t>(PLAYER_OBJECT_HANDLES_ADDR, 0);  // no player: the bits stay as they are
  motion_pre_stage_b(e, block(), torque, b, basis, 2.0f);
  EXPECT_EQ(guest_read<Vec3>(torque).y, 4.0f);
  // The positive roll bit the other way round: a positive turn with it, a negative one against it.
  at(e).motion_flags = MOTION_FLAG_ROLL_POSITIVE;
  motion_pre_stage_b(e, block(), torque, b, basis, 2.0f);
  EXPECT_EQ(guest_read<Vec3>(torque).y, 12.0f);
  at(e).angular_demand = {-1, 0, 0};
  motion_pre_stage_b(e, block(), torque, b, basis, 2.0f);
  EXPECT_EQ(guest_read<Vec3>(torque).y, -4.0f);
  // Side braking without a side demand: 2 x 2 x (0 - 10) = -40, held to 25, then doubled.
  at(e).drive_forward = 0;
  at(e).velocity = {10, 0, 0};
  motion_steer_stage_b(b, block(), 0, e, basis, out);
  EXPECT_EQ(guest_read<Vec3>(out).x, -50.0f);
  // Stage a does not double it.
  motion_steer_stage_a(b, block(), 0, e, basis, out);
  EXPECT_EQ(guest_read<Vec3>(out).x, -25.0f);
  // A vertical demand from rest drives the vertical axis alone, as the plain servo's stage does.
  at(e).velocity = {};
  at(e).drive_lateral = 0;
  at(e).drive_vertical = 0.5f;
  motion_steer_stage_d(b, block(), 0, e, basis, out);
  const Vec3 plain = guest_read<Vec3>(out);
  ASSERT_NE(plain.y, 0.0f);
  for (const auto stage : {&motion_steer_stage_a, &motion_steer_stage_b}) {
    guest_write(out, Vec3{9, 9, 9});
    stage(b, block(), 0, e, basis, out);
    EXPECT_EQ(guest_read<Vec3>(out).x, 0.0f);
    EXPECT_EQ(guest_read<Vec3>(out).y, plain.y);
    EXPECT_EQ(guest_read<Vec3>(out).z, 0.0f);
  }
  // And brakes a vertical drift without a vertical demand the same way.
  at(e).drive_vertical = 0;
  at(e).velocity = {0, 3, 0};
  motion_steer_stage_d(b, block(), 0, e, basis, out);
  const float braking = guest_read<Vec3>(out).y;
  ASSERT_LT(braking, 0.0f);
  for (const auto stage : {&motion_steer_stage_a, &motion_steer_stage_b}) {
    stage(b, block(), 0, e, basis, out);
    EXPECT_EQ(guest_read<Vec3>(out).y, braking);
  }
  // A side demand while turning half: stage a aims at 6 x (1 - 0.5), stage b at 6 x (1 - 0.5 x
  // 0.5); 2 x 2 x the target, within the drive limit 20.
  at(e).velocity = {};
  at(e).drive_lateral = 1;
  at(e).angular_demand.x = -0.5f;
  motion_steer_stage_a(b, block(), 0, e, basis, out);
  EXPECT_EQ(guest_read<Vec3>(out).x, 12.0f);
  motion_steer_stage_b(b, block(), 0, e, basis, out);
  EXPECT_EQ(guest_read<Vec3>(out).x, 18.0f);
  // Under boost without a forward demand a forward drift is braked toward rest, not driven
  // backward: 2 x 2 x (0 - 3), within the boosted brake limit (the forward floor lowered out of
  // the way).
  class_float(block(), &EntityClassBlock::base_drive_speed) = -50;
  at(e).drive_lateral = 0;
  at(e).angular_demand.x = 0;
  at(e).full_drive = 1;
  at(e).velocity = {0, 0, 3};
  for (const auto stage : {&motion_steer_stage_a, &motion_steer_stage_b}) {
    stage(b, block(), 0, e, basis, out);
    EXPECT_EQ(guest_read<Vec3>(out).z, -12.0f);
  }
}

// The forward axis of stages a and b from rest: the target is the input times the forward top
// speed (10) ahead, times the reverse top speed (4) behind, plus or minus the boosted top speed
// (1.5 x 10) under full drive, and never below the class's floor; the servo gives 2 x 2 x the
// target within the drive limit 40 (3 x 40 under full drive).
TEST_F(Pipelines, TheFloorStagesAimForwardAtTheirTopSpeedsRaisedToTheClassFloor) {
  const uint32_t e = mover({0, 0, 0});
  const uint32_t b = resolve_handle(e);
  GuestStackFrame f;
  const uint32_t basis = f.alloc<Mat3>(), out = f.alloc<Vec3>();
  guest_write(basis, identity3());
  class_float(block(), &EntityClassBlock::full_drive_speed_scale) = 1.5f;
  class_float(block(), &EntityClassBlock::full_drive_force_scale) = 3;
  const struct {
    float floor, forward, full, force;
  } cases[] = {
      {-50, 0.5f, 0, 20}, {-50, -0.5f, 0, -8}, {-50, 0.5f, 1, 60}, {-50, -0.5f, 1, -60},
      {1, -0.5f, 0, 4},   {1, 0.05f, 0, 4},    {-1, -0.5f, 0, -4}, {-50, 2, 0, 40},
  };
  for (const auto& c : cases) {
    class_float(block(), &EntityClassBlock::base_drive_speed) = c.floor;
    at(e).velocity = {};
    at(e).drive_forward = c.forward;
    at(e).full_drive = c.full;
    for (const auto stage : {&motion_steer_stage_a, &motion_steer_stage_b}) {
      guest_write(out, Vec3{9, 9, 9});
      stage(b, block(), 0, e, basis, out);
      EXPECT_FLOAT_EQ(guest_read<Vec3>(out).z, c.force) << c.floor << " " << c.forward << " " << c.full;
    }
  }
}

// The side axis of stages a and b: the input times the side top speed (6), lessened by the turn
// demand (stage a by all of it, stage b by half) and under full drive raised instead (stage a
// by its boost factor, here 1.5, stage b twice); 2 x 2 x (target - speed), within 20 (25 braking).
// Stage b doubles a force against the drift unless the input goes with the drift.
TEST_F(Pipelines, TheFloorStagesAimSidewaysByTheTurnOrTheFullDrive) {
  plant(STEER_A_BOOST_SIDE_ADDR, 1.5f);
  const uint32_t e = mover({0, 0, 0});
  const uint32_t b = resolve_handle(e);
  GuestStackFrame f;
  const uint32_t basis = f.alloc<Mat3>(), out = f.alloc<Vec3>();
  guest_write(basis, identity3());
  const struct {
    float side, turn, full, vx, force_a, force_b;
  } cases[] = {
      {0.25f, 0, 0, 0, 6, 6},     {0.25f, -0.5f, 0, 0, 3, 4.5f}, {0.25f, -0.5f, 1, 0, 9, 12},
      {-0.25f, 0, 1, 0, -9, -12}, {-0.25f, 0, 0, 2, -14, -28},   {0.25f, 0, 0, 2, -2, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.side << " " << c.turn << " " << c.full << " " << c.vx);
    at(e).velocity = {c.vx, 0, 0};
    at(e).drive_forward = 0;
    at(e).drive_lateral = c.side;
    at(e).angular_demand = {c.turn, 0, 0};
    at(e).full_drive = c.full;
    motion_steer_stage_a(b, block(), 0, e, basis, out);
    EXPECT_FLOAT_EQ(guest_read<Vec3>(out).x, c.force_a);
    motion_steer_stage_b(b, block(), 0, e, basis, out);
    EXPECT_FLOAT_EQ(guest_read<Vec3>(out).x, c.force_b);
  }
}

TEST_F(Pipelines, ClimbingWithBoostTurnsOverTheTopIntoTheInvertedState) {
  const uint32_t e = mover({0, 0, 0});
  const uint32_t b = resolve_handle(e);
  GuestStackFrame f;
  const uint32_t torque = f.alloc<Vec3>(), basis = f.alloc<Mat3>(), o = f.alloc<Mat3>(), a = f.alloc<Mat3>();
  const uint32_t w = f.alloc<Vec3>(), roll = f.alloc<float>();
  // Pitched up to 60 (stage b's upper limit), climbing at 100 per second with boost.
  mat3_rotation_b(b + offsetof(EntityBase, orientation), 0.0f, 59.9999990f);
  at(e).angular_velocity = {100, 0, 0};
  at(e).angular_demand.y = 1;
  at(e).full_drive = 1;
  at(e).bank = 10;
  at(e).orient_word = 0;
  motion_orient_stage_b(b, e, block(), basis, torque, 2.0f, o, a, w, roll);
  EXPECT_EQ(at(e).flags & ENTITY_FLAG_BANK_WRAP, ENTITY_FLAG_BANK_WRAP);  // also: ENTITY_INVERTED
  EXPECT_EQ(at(e).orient_word, 1u);                                       // also: flip_signal
  EXPECT_NEAR(guest_read<float>(roll), -170.0f, 1e-3f);  // 10 + the half turn, wrapped
  // Released (no pitch demand): upright again, the pitch rate reversed, no half turn.
  at(e).orient_word = 0;
  at(e).angular_demand.y = 0;
  motion_orient_stage_b(b, e, block(), basis, torque, 2.0f, o, a, w, roll);
  EXPECT_EQ(at(e).flags & ENTITY_FLAG_BANK_WRAP, 0u);
  EXPECT_EQ(at(e).orient_word, 0u);
  EXPECT_NEAR(guest_read<Vec3>(w).x, -100.0f, 1e-3f);
  // Stage d has no limits: the pitch passes 60 freely.
  motion_orient_stage_d(b, e, block(), basis, torque, 2.0f, o, a, w, roll);
  EXPECT_EQ(at(e).flags & ENTITY_FLAG_BANK_WRAP, 0u);

  // The turn over needs the pitch strictly closer to the top than the dead band's bound: with the
  // bound made the exact distance from the pitch 59.99 as the stage reads it back to the limit 60
  // (both near 60, so the float difference is exact), a climb from 59.99 stays upright and one
  // from 59.995 turns over, with the boost on only.
  const uint32_t yaw = f.alloc<float>(), pitch = f.alloc<float>();
  mat3_rotation_b(o, 0.0f, 59.99f);
  mat3_to_euler_b(o, yaw, pitch);
  plant(FLOAT_EPSILON_ADDR, 60.0f - guest_read<float>(pitch));
  struct Climb {
    float start, boost;
    bool over;
  };
  for (const Climb& k : {Climb{59.99f, 1, false}, {59.995f, 0.5f, true}, {59.995f, 0, false}}) {
    SCOPED_TRACE(testing::Message() << k.start << " " << k.boost);
    const uint32_t c = mover({0, 0, 0});
    const uint32_t cb = resolve_handle(c);
    mat3_rotation_b(cb + offsetof(EntityBase, orientation), 0.0f, k.start);
    at(c).angular_velocity = {100, 0, 0};
    at(c).angular_demand.y = 1;
    at(c).full_drive = k.boost;
    motion_orient_stage_b(cb, c, block(), basis, torque, 2.0f, o, a, w, roll);
    EXPECT_EQ(at(c).flags & ENTITY_FLAG_BANK_WRAP, k.over ? ENTITY_FLAG_BANK_WRAP : 0u);
    EXPECT_EQ(at(c).orient_word, k.over ? 1u : 0u);
  }
}

// Upright, stages a (limits -80..80) and b (-60..60) pitch by the rate within their limits; a
// pitch that would pass a limit is held on it, and the pitch demand and rate are dropped, except
// above the top under boost (the climb that turns over). Within the limits nothing is dropped.
TEST_F(Pipelines, TheUprightEulerStagesHoldThePitchWithinTheirLimits) {
  GuestStackFrame f;
  const uint32_t torque = f.alloc<Vec3>(), basis = f.alloc<Mat3>(), o = f.alloc<Mat3>(), a = f.alloc<Mat3>();
  const uint32_t w = f.alloc<Vec3>(), roll = f.alloc<float>(), yaw = f.alloc<float>(), pitch = f.alloc<float>();
  guest_write(torque, Vec3{});
  using Stage = void (*)(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, float, uint32_t, uint32_t, uint32_t,
                         uint32_t);
  struct Case {
    const char* what;
    Stage stage;
    float pitch, rate, demand, boost;
    float pitch_after;
    bool dropped;
  } cases[] = {
      {"b within", motion_orient_stage_b, 20, 100, 0.5f, 0, 20 + 100 * K_RATE_STEP(), false},
      {"b within, boosted", motion_orient_stage_b, -20, -100, 0.5f, 1, -20 - 100 * K_RATE_STEP(), false},
      {"b past the top", motion_orient_stage_b, 59, 100, -0.5f, 0, 60, true},
      {"b past the top under boost", motion_orient_stage_b, 59, 100, -0.5f, 1, 60, false},
      {"b past the bottom under boost", motion_orient_stage_b, -59, -100, 0.5f, 1, -60, true},
      {"a within where b would stop", motion_orient_stage_a, 70, 100, 0.5f, 0, 70 + 100 * K_RATE_STEP(), false},
      {"a past the bottom", motion_orient_stage_a, -79, -100, 0.5f, 0, -80, true},
      {"a still on the top", motion_orient_stage_a, 80, 0, 0.5f, 0, 80, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t e = mover({0, 0, 0});
    const uint32_t b = resolve_handle(e);
    mat3_rotation_b(b + offsetof(EntityBase, orientation), 15.0f, c.pitch);
    at(e).angular_velocity = {c.rate, 0, 0};
    at(e).angular_demand.y = c.demand;
    at(e).full_drive = c.boost;
    c.stage(b, e, block(), basis, torque, 2.0f, o, a, w, roll);
    EXPECT_EQ(at(e).flags & ENTITY_FLAG_BANK_WRAP, 0u);
    mat3_to_euler_b(o, yaw, pitch);
    EXPECT_NEAR(guest_read<float>(pitch), c.pitch_after, 1e-3f);
    EXPECT_NEAR(guest_read<float>(yaw), 15.0f, 1e-3f);
    EXPECT_EQ(at(e).angular_demand.y, c.dropped ? 0.0f : c.demand);
    EXPECT_EQ(guest_read<Vec3>(w).x, c.dropped ? 0.0f : c.rate);
  }
  // A pitch resting exactly on the lower limit is within it: the demand stays.
  const uint32_t e = mover({0, 0, 0});
  const uint32_t b = resolve_handle(e);
  mat3_rotation_b(b + offsetof(EntityBase, orientation), 15.0f, -70.0f);
  mat3_to_euler_b(b + offsetof(EntityBase, orientation), yaw, pitch);
  plant(PITCH_LIMITS_A_ADDR, guest_read<float>(pitch));  // the pitch as the stage reads it back
  at(e).angular_demand.y = -0.5f;
  motion_orient_stage_a(b, e, block(), basis, torque, 2.0f, o, a, w, roll);
  EXPECT_EQ(at(e).angular_demand.y, -0.5f);
  plant(PITCH_LIMITS_A_ADDR, -80.0f);
}

TEST_F(Pipelines, TheControllerPipelinesBoostOverlayRumblesThePlayersPad) {
  vibration_enabled_flag() = 1;
  const uint32_t e = mover({0, 0, 0});
  const uint32_t b = resolve_handle(e);
  at(e).player_object = make_handle(1, PLAYER_GROUP, 0, 0);
  at(e).full_drive = 0.5f;
  GuestStackFrame f;
  const uint32_t axes = f.alloc<Mat3>();
  guest_write(axes, identity3());
  motion_anim_stage_b(b, block(), e, axes);
  const uint32_t over = model_find_anim_channel(at(e).model, TABLE[1]);
  ASSERT_NE(over, 0u);
  EXPECT_EQ(guest_ref<AnimChannel>(over).priority, FULL_DRIVE_OVERLAY_PRIORITY);
  EXPECT_EQ(vibration_current_effect(0), VIBRATION_EFFECT_FULL_DRIVE);
  EXPECT_EQ(vibration_port(0).scale, 50u);  // 0.5 x 100
  EXPECT_EQ(guest_ref<AnimChannel>(model_get_base_channel(at(e).model)).animation, TABLE[0]);
  // The boost ends: the overlay fades over 300 ms and the pad stops.
  at(e).motion_flags_prev = at(e).motion_flags;
  at(e).full_drive = 0;
  motion_anim_stage_b(b, block(), e, axes);
  EXPECT_EQ(guest_ref<AnimChannel>(over).end_time, 800u);
  EXPECT_EQ(vibration_current_effect(0), 0u);
  // Mode 1 switches the base channel to entry 6.
  at(e).mode = 1;
  motion_anim_stage_b(b, block(), e, axes);
  EXPECT_EQ(guest_ref<AnimChannel>(model_get_base_channel(at(e).model)).animation, TABLE[6]);
  // Only the controller pipeline's stage rumbles: stages a and d show the boost overlay on a
  // player's entity without touching its pad.
  for (const bool d : {false, true}) {
    SCOPED_TRACE(d);
    vibration_stop(0);
    model_reset_anims(at(e).model);
    at(e).motion_flags_prev = 0;
    at(e).full_drive = 0.5f;
    if (d) motion_anim_stage_d(block(), b, 0, axes);
    else motion_anim_stage_a(b, 0, block(), axes);
    EXPECT_NE(model_find_anim_channel(at(e).model, TABLE[1]), 0u);
    EXPECT_EQ(vibration_current_effect(0), 0u);
  }
}

// Stage d picks its base animation by the forward speed: entry 3 while moving forward faster than
// 1 and than the fast factor of the top forward speed with the forward drive under 1; entry 2
// otherwise. Stage a banks by the yaw rate (rate x the class's bank factor / its top yaw rate)
// outside a dead band and keeps the base channel while it does; once level, it switches to the
// mode's base animation over 250 ms. The base channel's mix is held within 0 and 1.
TEST_F(Pipelines, TheAnimationStagesPickTheBaseBankAndHoldTheMix) {
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(block());
  guest_write<float>(cb.forward_speed_max, 12.0f);
  guest_write<float>(cb.entry_ac, 30.0f);
  guest_write<float>(cb.yaw_rate_max, 2.0f);
  plant(FOLLOW_C_FAR_STEP_ADDR, 0.5f);  // fast above 6
  GuestStackFrame f;
  const uint32_t axes = f.alloc<Mat3>();
  guest_write(axes, identity3());
  struct Case {
    float vz, drive;
    uint32_t anim;
  };
  for (const Case c : {Case{10, 0.5f, TABLE[3]},
                       {6.5f, 0, TABLE[3]},
                       {10, 1, TABLE[2]},
                       {5, 0.5f, TABLE[2]},
                       {6, 0, TABLE[2]},
                       {-10, 0.5f, TABLE[2]}}) {
    SCOPED_TRACE(testing::Message() << c.vz << " " << c.drive);
    const uint32_t e = mover({0, 0, 0});
    at(e).velocity = {0, 0, c.vz};
    at(e).drive_forward = c.drive;
    motion_anim_stage_d(block(), resolve_handle(e), 0, axes);
    const uint32_t base = model_get_base_channel(at(e).model);
    ASSERT_NE(base, 0u);
    EXPECT_EQ(guest_ref<AnimChannel>(base).animation, c.anim);
  }
  // A slow class (top speed 1.5, fast above 0.75): the speed must still be strictly above 1.
  guest_write<float>(cb.forward_speed_max, 1.5f);
  for (const auto& [vz, anim] : {std::pair{1.0f, TABLE[2]}, {1.25f, TABLE[3]}}) {
    const uint32_t e = mover({0, 0, 0});
    at(e).velocity = {0, 0, vz};
    at(e).drive_forward = 0;
    motion_anim_stage_d(block(), resolve_handle(e), 0, axes);
    EXPECT_EQ(guest_ref<AnimChannel>(model_get_base_channel(at(e).model)).animation, anim) << vz;
  }
  guest_write<float>(cb.forward_speed_max, 12.0f);

  const uint32_t e = mover({0, 0, 0});
  const uint32_t b = resolve_handle(e);
  at(e).mode = 1;
  at(e).bank = 4;
  at(e).angular_velocity.y = 1e-7f;  // inside the band: no bank
  motion_anim_stage_a(b, 0, block(), axes);
  const uint32_t first = model_get_base_channel(at(e).model);
  ASSERT_NE(first, 0u);
  EXPECT_EQ(guest_ref<AnimChannel>(first).animation, TABLE[6]);
  EXPECT_EQ(at(e).bank, 4.0f);
  // The band's edges belong to it: a yaw rate of exactly the epsilon, either way, does not bank.
  for (const float edge : {K_FLOAT_EPSILON(), -K_FLOAT_EPSILON()}) {
    at(e).angular_velocity.y = edge;
    motion_anim_stage_a(b, 0, block(), axes);
    EXPECT_EQ(at(e).bank, 4.0f) << edge;
  }
  at(e).mode = 0;
  at(e).angular_velocity.y = -0.5f;
  motion_anim_stage_a(b, 0, block(), axes);
  EXPECT_FLOAT_EQ(at(e).bank, -7.5f);
  EXPECT_EQ(model_get_base_channel(at(e).model), first) << "kept while banking";
  at(e).angular_velocity.y = 0;
  motion_anim_stage_a(b, 0, block(), axes);
  const uint32_t switched = model_get_base_channel(at(e).model);
  ASSERT_NE(switched, 0u);
  EXPECT_EQ(guest_ref<AnimChannel>(switched).animation, TABLE[0]);
  EXPECT_EQ(guest_ref<AnimChannel>(switched).blend_in, 250u);
  EXPECT_EQ(guest_ref<AnimChannel>(switched).priority, LOCOMOTION_PRIORITY);
  for (const auto& [mix, held] : {std::pair{-0.5f, 0.0f}, {1.5f, 1.0f}, {0.25f, 0.25f}}) {
    guest_ref<AnimChannel>(model_get_base_channel(at(e).model)).mix = mix;
    motion_anim_stage_a(b, 0, block(), axes);
    EXPECT_EQ(guest_ref<AnimChannel>(model_get_base_channel(at(e).model)).mix, held) << mix;
  }
}

// The level's box as the global pair: the minimum corner's three words, then the maximum's, bit
// for bit; the last word stored is returned. The same vector may be both corners.
TEST_F(Pipelines, TheWorldBoundsTakeBothCornersWordByWord) {
  GuestStackFrame f;
  const uint32_t lo = f.alloc<Vec3>(), hi = f.alloc<Vec3>();
  guest_write(lo, Vec3{-3.5f, 2.0f, -700.25f});
  guest_write(hi, Vec3{41.0f, 9.5f, 12.75f});
  guest_write(WORLD_BOUNDS_ADDR - 4, 0xA5A5A5A5u);
  guest_write(WORLD_BOUNDS_ADDR + 24, 0x5A5A5A5Au);
  EXPECT_EQ(store_vec3_pair_global(lo, hi), std::bit_cast<uint32_t>(12.75f));
  const float want[6] = {-3.5f, 2.0f, -700.25f, 41.0f, 9.5f, 12.75f};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(guest_read<float>(WORLD_BOUNDS_ADDR + 4 * i), want[i]) << i;
  EXPECT_EQ(guest_read<uint32_t>(WORLD_BOUNDS_ADDR - 4), 0xA5A5A5A5u);  // nothing outside the pair
  EXPECT_EQ(guest_read<uint32_t>(WORLD_BOUNDS_ADDR + 24), 0x5A5A5A5Au);
  EXPECT_EQ(store_vec3_pair_global(hi, hi), std::bit_cast<uint32_t>(12.75f));
  EXPECT_EQ(guest_read<float>(WORLD_BOUNDS_ADDR), 41.0f);
  EXPECT_EQ(guest_read<float>(WORLD_BOUNDS_ADDR + 20), 12.75f);
}

// The pitch-limited stages turn by their rates: the yaw by the yaw rate one step's worth, the
// other way while inverted; without a pitch demand the top is a limit even with boost (no
// turn-over); inverted, a dive past the bottom on demand turns upright again. Stage d has no pitch
// limits and wraps the roll into -180..180 with 180 itself kept.
TEST_F(Pipelines, TheEulerStagesYawBackwardWhileInvertedAndTurnOverOnlyOnDemand) {
  GuestStackFrame f;
  const uint32_t torque = f.alloc<Vec3>(), basis = f.alloc<Mat3>(), o = f.alloc<Mat3>(), a = f.alloc<Mat3>();
  const uint32_t w = f.alloc<Vec3>(), roll = f.alloc<float>(), yaw = f.alloc<float>(), pitch = f.alloc<float>();
  guest_write(torque, Vec3{});
  const float step = K_RATE_STEP();
  for (const bool inverted : {false, true}) {
    SCOPED_TRACE(inverted);
    const uint32_t e = mover({0, 0, 0});
    const uint32_t b = resolve_handle(e);
    mat3_rotation_b(b + offsetof(EntityBase, orientation), 30.0f, 10.0f);
    at(e).angular_velocity = {30, 20, 0};
    at(e).angular_demand.y = 1;
    if (inverted) at(e).flags |= ENTITY_FLAG_BANK_WRAP;
    motion_orient_stage_b(b, e, block(), basis, torque, 2.0f, o, a, w, roll);
    mat3_to_euler_b(o, yaw, pitch);
    EXPECT_NEAR(guest_read<float>(yaw), inverted ? 30.0f - 20 * step : 30.0f + 20 * step, 1e-3f);
    // Inverted, the pitch rate turns the pitch the other way too.
    EXPECT_NEAR(guest_read<float>(pitch), inverted ? 10.0f - 30 * step : 10.0f + 30 * step, 1e-3f);
  }
  // At the top with boost and climbing, but no pitch demand: held at the limit, not turned over.
  const uint32_t e = mover({0, 0, 0});
  const uint32_t b = resolve_handle(e);
  mat3_rotation_b(b + offsetof(EntityBase, orientation), 0.0f, 59.9999990f);
  at(e).angular_velocity = {100, 0, 0};
  at(e).angular_demand.y = 0;
  at(e).full_drive = 1;
  motion_orient_stage_b(b, e, block(), basis, torque, 2.0f, o, a, w, roll);
  EXPECT_EQ(at(e).flags & ENTITY_FLAG_BANK_WRAP, 0u);
  EXPECT_EQ(at(e).orient_word, 0u);
  mat3_to_euler_b(o, yaw, pitch);
  EXPECT_NEAR(guest_read<float>(pitch), 60.0f, 1e-3f);
  // Inverted and diving past the bottom (stage b's -60) on demand: upright again through the half
  // turn, told by the orientation word.
  mat3_rotation_b(b + offsetof(EntityBase, orientation), 0.0f, -59.9999990f);
  at(e).flags |= ENTITY_FLAG_BANK_WRAP;
  at(e).angular_velocity = {100, 0, 0};
  at(e).angular_demand.y = 1;
  at(e).bank = 20;
  motion_orient_stage_b(b, e, block(), basis, torque, 2.0f, o, a, w, roll);
  EXPECT_EQ(at(e).flags & ENTITY_FLAG_BANK_WRAP, 0u);
  EXPECT_EQ(at(e).orient_word, 1u);
  EXPECT_NEAR(guest_read<float>(roll), -160.0f, 1e-3f);
  // Stage d has no pitch limits: 10 + 100 x the step.
  at(e).flags &= ~ENTITY_FLAG_BANK_WRAP;
  mat3_rotation_b(b + offsetof(EntityBase, orientation), 0.0f, 10.0f);
  at(e).angular_velocity = {100, 0, 0};
  motion_orient_stage_d(b, e, block(), basis, torque, 2.0f, o, a, w, roll);
  mat3_to_euler_b(o, yaw, pitch);
  EXPECT_NEAR(guest_read<float>(pitch), 10.0f + 100 * step, 1e-3f);
  // Stage d's roll: 180 stays, past it wraps.
  at(e).angular_velocity = {};
  for (const auto& [bank, want] : {std::pair{180.0f, 180.0f}, {190.0f, -170.0f}, {-185.0f, 175.0f}}) {
    at(e).bank = bank;
    motion_orient_stage_d(b, e, block(), basis, torque, 2.0f, o, a, w, roll);
    EXPECT_NEAR(guest_read<float>(roll), want, 1e-3f) << bank;
  }
}

}  // namespace
