// The shared motion stages one at a time on an entity: integration with its dead zone and the
// level-box limit, the over-speed drag, the steering servo of the small routine, the roll torque
// with its player branch and levelling, the turning torque and the orientation stage.
#include <gtest/gtest.h>

#include <cmath>

#include "game/control_pipelines/control_pipelines.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/control_pipelines/motion_stages.h"
#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/entity_motion_constants.h"
#include "game/math/float_pool.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "runtime/chosen_value.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_motion/motion_fixture.h"

namespace {

using namespace motion_test;

class Stages : public MotionTest {
 protected:
  void SetUp() override {
    MotionTest::SetUp();
    e_ = mover({0, 0, 0});
    b_ = resolve_handle(e_);
    basis_ = frame_.alloc<Mat3>();
    out_ = frame_.alloc<Vec3>();
    out2_ = frame_.alloc<Vec3>();
    guest_write(basis_, identity3());
  }
  EntityBase& e() { return guest_ref<EntityBase>(b_); }
  Vec3 out() const { return guest_read<Vec3>(out_); }
  Vec3 out2() const { return guest_read<Vec3>(out2_); }
  void set_out(Vec3 v) { guest_write(out_, v); }
  // motion_integrate with `force`: out = new velocity, out2 = new position.
  void integrate(Vec3 force) {
    guest_write(out2_ + 0, Vec3{});
    const uint32_t f = frame_.alloc<Vec3>();
    guest_write(f, force);
    motion_integrate(block(), b_, e_, f, out2_, out_);
  }
  float roll(uint32_t mode) { return motion_stage_players(e_, b_, block(), 2.0f, mode); }

  GuestStackFrame frame_;
  uint32_t e_ = 0, b_ = 0, basis_ = 0, out_ = 0, out2_ = 0;
};

TEST_F(Stages, IntegrationAddsOneStepOfForceOverMassAndZeroesTheDeadZone) {
  e().velocity = {1, 2e-5f, -3};
  e().position = {10, 0, 0};
  // Mass 2: a = force / 2; x: 1 + 0.033 x 30 / 2; y stays exactly at 2e-5 (outside the band);
  // z: -3 + 0.033 x 0 = -3.
  integrate({30, 0, 0});
  EXPECT_FLOAT_EQ(out().x, 1.0f + 0.033f * 15.0f);
  EXPECT_EQ(out().y, 2e-5f);
  EXPECT_EQ(out().z, -3.0f);
  EXPECT_FLOAT_EQ(out2().x, 10.0f + 0.033f * out().x);
  // A component strictly inside the dead band becomes exactly zero; one on the bound stays.
  e().velocity = {5e-6f, 1e-5f, -5e-6f};
  integrate({0, 0, 0});
  EXPECT_EQ(out().x, 0.0f);
  EXPECT_EQ(out().y, 1e-5f);
  EXPECT_EQ(out().z, 0.0f);
  e().velocity = {-1e-5f, -5e-6f, 2e-6f};  // the lower bound stays too
  integrate({0, 0, 0});
  EXPECT_EQ(out().x, -1e-5f);
  EXPECT_EQ(out().y, 0.0f);
  EXPECT_EQ(out().z, 0.0f);
}

// Zeroed or damaged class data: a mass of 0 or NaN gives no inverse. The body keeps its velocity
// and rates under force and torque instead of turning them into NaN, and one line says so for
// the first such step only.
TEST_F(Stages, AMasslessClassTakesNoForceOrTorqueAndIsLoggedOnce) {
  const uint32_t torque = frame_.alloc<Vec3>(), orient = frame_.alloc<Mat3>(), axes = frame_.alloc<Mat3>();
  const uint32_t w = frame_.alloc<Vec3>(), bank = frame_.alloc<float>();
  const uint32_t mass_at = guest_ref<EntityClassBlock>(block()).motion_params;
  guest_write(torque, Vec3{20, 60, -40});
  LogCapture log;
  for (float mass : {0.0f, std::nanf("")}) {
    SCOPED_TRACE(mass);
    guest_write<float>(mass_at, mass);
    for (int step = 0; step < 3; ++step) {
      e().velocity = {1, -2, 3};
      integrate({30, 10, -5});
      EXPECT_EQ(out().x, 1.0f);
      EXPECT_EQ(out().y, -2.0f);
      EXPECT_EQ(out().z, 3.0f);
      e().angular_velocity = {0.25f, 0.5f, -0.75f};
      motion_orient_stage_main(e_, b_, block(), basis_, torque, mass, orient, axes, w, bank);
      EXPECT_EQ(guest_read<Vec3>(w).x, 0.25f);
      EXPECT_EQ(guest_read<Vec3>(w).y, 0.5f);
      EXPECT_EQ(guest_read<Vec3>(w).z, -0.75f);
    }
  }
  EXPECT_EQ(log.count("its bodies take no force or torque"), 1u);
  // A real mass still scales: 2 halves the force.
  guest_write<float>(mass_at, 2.0f);
  e().velocity = {};
  integrate({30, 0, 0});
  EXPECT_FLOAT_EQ(out().x, 0.033f * 15.0f);
}

TEST_F(Stages, TheLimitStopsAnEntityOnTheFaceOfTheShrunkBoxAndScalesItsWholeVelocity) {
  // Box x up to 20, radius 1 plus the margin: the face lies at 19 - 1e-5.
  set_level_box({-20, -20, -20}, {20, 20, 20});
  e().position = {18, 0, 0};
  e().velocity = {60, 30, 0};
  integrate({0, 0, 0});
  EXPECT_NEAR(out2().x, 19.0f, 1e-4f);
  const float f = out().x / 60.0f;
  EXPECT_GT(f, 0.4f);
  EXPECT_LT(f, 0.6f);
  EXPECT_NEAR(out().y, 30.0f * f, 1e-3f);  // the same fraction on every axis
  // Already outside the shrunk box: moved freely, velocity untouched.
  e().position = {19.5f, 0, 0};
  e().velocity = {60, 0, 0};
  integrate({0, 0, 0});
  EXPECT_EQ(out().x, 60.0f);
  EXPECT_FLOAT_EQ(out2().x, 19.5f + 0.033f * 60.0f);
  // A null body: the position output is zero and the velocity is left alone.
  guest_write(out_, Vec3{7, 7, 7});
  guest_write(out2_, Vec3{7, 7, 7});
  motion_limit_stage(0, out_, out2_);
  EXPECT_EQ(out2().x, 0.0f);
  EXPECT_EQ(out().x, 7.0f);
}

// Each of the six faces of an off-centre box (shrunk by radius 1 and the margin) stops an entity
// that heads out through it, and only that face's axis decides the fraction.
TEST_F(Stages, EveryFaceOfAnOffCentreBoxStopsAnEntityHeadingOutThroughIt) {
  set_level_box({-5, 10, -40}, {25, 30, 40});
  struct Case {
    Vec3 p, v;
    int axis;
    float face;
  } cases[] = {
      {{-3, 20, 0}, {-60, 30, 0}, 0, -4}, {{23, 20, 0}, {60, 0, -30}, 0, 24},
      {{10, 12, 0}, {30, -60, 0}, 1, 11}, {{10, 28, 0}, {0, 60, 30}, 1, 29},
      {{10, 20, -38}, {0, 30, -60}, 2, -39}, {{10, 20, 38}, {30, 0, 60}, 2, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.axis * 2 + (c.face > 0));
    e().position = c.p;
    e().velocity = c.v;
    integrate({0, 0, 0});
    const Vec3 q2 = out2(), w3 = out();
    const float* q = &q2.x;
    EXPECT_NEAR(q[c.axis], c.face, 1e-4f);
    const float* in = &c.v.x;
    const float* w = &w3.x;
    const float f = w[c.axis] / in[c.axis];
    EXPECT_GT(f, 0.4f);
    EXPECT_LT(f, 0.6f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(w[i], in[i] * f, 1e-3f) << i;
  }
}

// An entity that starts exactly on a face is inside and is held there; one past the face moves
// freely. With a margin of 0.25 the faces lie on exact floats.
TEST_F(Stages, AnEntityOnAFaceIsInsideAndHeldThere) {
  guest_write<float>(FLOAT_EPSILON_ADDR, 0.25f);
  set_level_box({-20, -20, -20}, {20, 20, 20});
  for (const float x : {-18.75f, 18.75f}) {
    SCOPED_TRACE(x);
    e().position = {x, 0, 0};
    e().velocity = {x < 0 ? -30.0f : 30.0f, 0, 0};
    integrate({0, 0, 0});
    EXPECT_EQ(out2().x, x);
    EXPECT_NEAR(out().x, 0.0f, 1e-4f);
  }
  e().position = {-18.875f, 0, 0};
  e().velocity = {-30, 0, 0};
  integrate({0, 0, 0});
  EXPECT_EQ(out().x, -30.0f);
}

// With no pass allowed the limit gives up at once: the entity stops where it was, with one line.
TEST_F(Stages, TheLimitThatRunsOutOfPassesStopsTheEntityWhereItWas) {
  const ScopedChosenValue none(MOTION_LIMIT_PASSES_MAX, 0);
  set_level_box({-20, -20, -20}, {20, 20, 20});
  LogCapture log;
  e().position = {18, 3, 0};
  e().velocity = {60, 30, 0};
  integrate({0, 0, 0});
  EXPECT_EQ(out().x, 0.0f);
  EXPECT_EQ(out().y, 0.0f);
  EXPECT_EQ(out2().x, 18.0f);
  EXPECT_EQ(out2().y, 3.0f);
  EXPECT_EQ(log.count("the level-box limit gave up after 0 passes"), 1u);
}

TEST_F(Stages, TheDragOpposesOnlyTheExcessSpeedPerAxisUpToItsLimit) {
  struct Case {
    Vec3 velocity;
    Vec3 force;
  };
  // Limits: forward (z) 20, lateral (x) 20, vertical (y) 40; force limits 50; gain 2, mass 2.
  const Case cases[] = {
      {{0, 0, 20}, {0, 0, 0}},          // at the limit: nothing
      {{19, 39, -19}, {0, 0, 0}},       // below every limit
      {{0, 0, 22}, {0, 0, -8}},         // 2 x 2 x (20 - 22)
      {{0, 0, -22}, {0, 0, 8}},         // backwards: the force along +forward
      {{0, 0, 100}, {0, 0, -50}},       // bounded by the force limit
      {{21, 0, 0}, {-4, 0, 0}},         // the lateral axis alone
      {{-21, 45, 0}, {4, -20, 0}},      // independent axes
  };
  for (const Case& c : cases) {
    e().velocity = c.velocity;
    motion_stage_velocity(e_, b_, block(), basis_, out_);
    EXPECT_EQ(out().x, c.force.x) << c.velocity.x << " " << c.velocity.y << " " << c.velocity.z;
    EXPECT_EQ(out().y, c.force.y) << c.velocity.y;
    EXPECT_EQ(out().z, c.force.z) << c.velocity.z;
  }
  // A negative speed limit drags even a body at rest on that axis; with no motion to oppose, the
  // zero speed takes the non-negative branch and the force stays along -forward: 2 x 2 x (-1 - 0).
  class_float(block(), &EntityClassBlock::speed_limit_forward) = -1;
  e().velocity = {0, 0, 0};
  motion_stage_velocity(e_, b_, block(), basis_, out_);
  EXPECT_EQ(out().z, -4.0f);
  EXPECT_EQ(out().x, 0.0f);
}

TEST_F(Stages, SteeringDServosEachAxisTowardItsInputAndTheFullDriveRaisesOnlyTheForwardAxis) {
  class_float(block(), &EntityClassBlock::full_drive_speed_scale) = 2;
  class_float(block(), &EntityClassBlock::full_drive_force_scale) = 3;
  e().drive_forward = 0;  // the set-up's speed ratio
  set_out({9, 9, 9});
  motion_steer_stage_d(b_, block(), 0, e_, basis_, out_);
  EXPECT_EQ(out().x, 0.0f);  // at rest without inputs: zero, the stale output overwritten
  EXPECT_EQ(out().z, 0.0f);
  // Forward 0.5 of 10 at rest: 2 x 2 x 5 = 20 (drive limit 40); lateral -1 x 6: -24, brake?
  // the force does not oppose a zero speed: drive limit 20.
  e().drive_forward = 0.5f;
  e().drive_lateral = -1.0f;
  motion_steer_stage_d(b_, block(), 0, e_, basis_, out_);
  EXPECT_EQ(out().z, 20.0f);
  EXPECT_EQ(out().x, -20.0f);
  // Full drive: the forward target is 2 x 10 whatever the input's size, the limit 3 x 40;
  // the lateral axis keeps its target and limit.
  e().full_drive = 1.0f;
  motion_steer_stage_d(b_, block(), 0, e_, basis_, out_);
  EXPECT_EQ(out().z, 80.0f);
  EXPECT_EQ(out().x, -20.0f);
  // Reverse under full drive: minus the boosted forward top speed, not the reverse speed.
  e().drive_forward = -0.1f;
  e().drive_lateral = 0;
  motion_steer_stage_d(b_, block(), 0, e_, basis_, out_);
  EXPECT_EQ(out().z, -80.0f);
  // Reverse without it: the reverse top speed 4, 2 x 2 x (4 x -0.5) = -8.
  e().full_drive = 0;
  e().drive_forward = -0.5f;
  motion_steer_stage_d(b_, block(), 0, e_, basis_, out_);
  EXPECT_EQ(out().z, -8.0f);
  // No input while moving forward: brakes toward zero with the brake limit (60, x3 under full drive).
  e().full_drive = 0;
  e().drive_forward = 0;
  e().velocity = {4, 3, 100};
  motion_steer_stage_d(b_, block(), 0, e_, basis_, out_);
  EXPECT_EQ(out().z, -60.0f);
  EXPECT_EQ(out().y, -12.0f);  // 2 x 2 x (0 - 3), within the vertical brake limit
  EXPECT_EQ(out().x, -16.0f);  // 2 x 2 x (0 - 4), within the lateral brake limit
  // The same under full drive: the target stays zero (2 x 2 x (0 - 10)), within 3 x 60.
  e().full_drive = 1.0f;
  e().velocity = {0, 0, 10};
  motion_steer_stage_d(b_, block(), 0, e_, basis_, out_);
  EXPECT_EQ(out().z, -40.0f);
}

TEST_F(Stages, TheMainSteeringBrakesACoastingBodyAndNarrowsTheFullDrivesSidewaysLimitsWhileRising) {
  class_float(block(), &EntityClassBlock::full_drive_speed_scale) = 2;
  class_float(block(), &EntityClassBlock::full_drive_force_scale) = 3;
  // The servo 2 x 2 x (target - speed); forward limits 40 / 60, lateral 20 / 25 (x 3 under full drive).
  const float air = AIRBORNE_DRIVE_FACTOR();
  const struct {
    const char* name;
    Vec3 velocity;  // lateral, vertical, forward
    float forward, lateral, up, full;
    bool ground;
    float lateral_force, forward_force;
  } cases[] = {
      {"driving, drifting", {2, 0, 1}, 0.5f, 0, 0, 0, true, -8, 16},
      {"airborne", {2, 0, 1}, 0.5f, 0, 0, 0, false, -8 * air, 16 * air},
      {"coasting", {0, 0, 3}, 0, 0, 0, 0, true, 0, -12},
      {"full drive sideways", {0, 0, 0}, 0, -0.2f, 0, 1, false, -48, 0},
      {"full drive sideways, rising", {0, 0, 0}, 0, -0.2f, 0.5f, 1, false, -30, 0},  // limit 0.5 x 60
      {"full drive reverse", {0, 0, 0}, -0.1f, 0, 0, 1, true, 0, -32},
      {"full drive, drifting sideways", {2, 0, 0}, 0, 0, 0, 1, true, -8, 0},  // no side input: toward 0
      {"full drive, coasting forward", {0, 0, 3}, 0, 0, 0, 1, true, 0, -12},  // no forward input: toward 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e().velocity = c.velocity;
    e().drive_forward = c.forward, e().drive_lateral = c.lateral, e().drive_vertical = c.up;
    e().full_drive = c.full;
    e().motion_flags_prev = c.ground ? MOTION_FLAG_GROUND_CONTACT : 0;
    set_out({9, 9, 9});
    motion_steer_stage_main(block(), b_, 0, basis_, out_);
    EXPECT_NEAR(out().x, c.lateral_force, 1e-4f);
    EXPECT_NEAR(out().z, c.forward_force, 1e-4f);
  }
  // Rising while moving sideways and forward: the lift's target 0.5 x 5 shrinks by the speeds'
  // share of their full-drive tops, 1 - |(3 / 12, 4 / 20)|.
  e().velocity = {3, 0, 4};
  e().drive_forward = 0.5f, e().drive_lateral = 0, e().drive_vertical = 0.5f;
  e().full_drive = 0;
  e().motion_flags_prev = MOTION_FLAG_GROUND_CONTACT;
  motion_steer_stage_main(block(), b_, 0, basis_, out_);
  EXPECT_NEAR(out().y, 4 * 2.5f * (1 - std::sqrt(0.0625f + 0.04f)), 1e-4f);
  EXPECT_NEAR(out().x, -12.0f, 1e-4f);
  EXPECT_NEAR(out().z, 4.0f, 1e-4f);
}

// The main steering's vertical axis with no vertical input: under the level's gravity it adds
// nothing, even while the body rises; with no gravity (a zero factor, or an entity that ignores
// it) it brakes the rise, 2 x 2 x (0 - 3).
TEST_F(Stages, TheMainSteeringBrakesAnUndrivenRiseOnlyWithoutGravity) {
  const struct {
    const char* name;
    float factor;
    uint32_t flags;
    float lift;
  } cases[] = {
      {"gravity", -30, 0, 0},
      {"no gravity", 0, 0, -12},
      {"an entity without gravity", -30, ENTITY_FLAG_NO_GRAVITY, -12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    set_global_factor(c.factor);
    e().flags = c.flags;
    e().velocity = {0, 3, 0};
    e().drive_forward = 0, e().drive_lateral = 0, e().drive_vertical = 0;
    e().full_drive = 0;
    e().motion_flags_prev = MOTION_FLAG_GROUND_CONTACT;
    set_out({9, 9, 9});
    motion_steer_stage_main(block(), b_, 0, basis_, out_);
    EXPECT_NEAR(out().y, c.lift, 1e-4f);
    EXPECT_EQ(out().x, 0.0f);
    EXPECT_EQ(out().z, 0.0f);
  }
  e().flags = 0;
}

TEST_F(Stages, SteeringCLiftsByDemandShrinkingWithSpeedAndHalvesAnUnsupportedUndrivenBodysPush) {
  // Speed scale 2, force scale 3; a vertical brake limit apart from its drive limit (30).
  class_float(block(), &EntityClassBlock::full_drive_speed_scale) = 2;
  class_float(block(), &EntityClassBlock::full_drive_force_scale) = 3;
  class_float(block(), &EntityClassBlock::vertical_brake_limit) = 35;
  plant(STEER_C_HORIZONTAL_SCALE_ADDR, 0.5f);
  // The servo is 2 x 2 x (target - speed), bounded by the drive limit or, against the speed, the brake.
  // The lift's target is demand x 5 x max(0, 1 - |(vx / 12, vz / (2 x top))|).
  const float lift_a = 0.5f * 5 * (1 - std::sqrt(1.0f / 144 + 0.01f));
  struct Case {
    const char* name;
    Vec3 velocity;  // lateral, vertical, forward
    float forward, lateral, up, full;
    bool ground;
    Vec3 gravity;
    Vec3 force;
  };
  const Case cases[] = {
      // Forward 0.5 x 10 from 2: 12; lateral -0.25 x 6 from 1: -10 (brake 25); lift from 0.5.
      {"supported, every axis", {1, 0.5f, 2}, 0.5f, -0.25f, 0.5f, 0, true, {0, -30, 0}, {-10, 4 * (lift_a - 0.5f), 12}},
      // Unsupported and undriven: the horizontal push halves, the lift added after does not.
      {"unsupported", {1, 0.5f, 2}, 0.5f, -0.25f, 0.5f, 0, false, {0, -30, 0}, {-5, 4 * (lift_a - 0.5f), 6}},
      // Full drive: forward -(4 x 2), lateral -(6 x 2) whatever the input's size; limits x 3; no
      // halving; without gravity the lift's top is the reverse speed (moving back) and it brakes
      // at 35 x 3 (the drive limit would hold it at -90).
      {"full drive, no gravity",
       {0, 20, -1},
       -0.1f,
       -0.3f,
       -1,
       1,
       false,
       {0, 0, 0},
       {-48, 4 * (-5 * 0.875f - 20), -28}},
      // Full drive ahead and to the right: 10 x 2 and 6 x 2, within 40 x 3 and 20 x 3.
      {"full drive ahead", {0, 0, 0}, 0.1f, 0.3f, 0, 1, true, {0, -30, 0}, {48, 0, 80}},
      // Past the top speed the lift's factor floors at zero: target 0, not below it.
      {"lift floored", {0, 0.5f, 30}, 0, 0, 0.2f, 0, true, {0, -30, 0}, {0, -2, -60}},
      // Under gravity the vertical brake is the drive limit, not raised by the full drive.
      {"gravity brake", {0, 20, 0}, 0, 0, 0.2f, 1, true, {0, -30, 0}, {0, -30, 0}},
      // Under gravity no demand, no vertical force even while rising; without gravity it brakes.
      {"gravity, no demand", {0, 3, 0}, 0, 0, 0, 0, true, {0, -30, 0}, {0, 0, 0}},
      {"no gravity, no demand", {0, 3, 0}, 0, 0, 0, 0, true, {0, 0, 0}, {0, -12, 0}},
      // Reverse without full drive: the reverse top speed times the input.
      {"reverse", {0, 0, 0}, -0.5f, 0, 0, 0, true, {0, -30, 0}, {0, 0, -8}},
      // Full drive without forward input brakes a forward-moving body to a stop, not into reverse.
      {"full drive, no input", {0, 0, 5}, 0, 0, 0, 1, true, {0, -30, 0}, {0, 0, -20}},
      // A pull along other axes is no gravity: a lift from vertical rest; a lateral drift brakes.
      {"sideways pull only", {3, 0, 0}, 0, 0, 0.5f, 0, true, {2, 0, 1.1f}, {-12, 7.5f, 0}},
      {"sideways pull, rising", {3, 2, 0}, 0, 0, 0, 0, true, {2, 0, 1.1f}, {-12, -8, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    e().velocity = c.velocity;
    e().drive_forward = c.forward, e().drive_lateral = c.lateral, e().drive_vertical = c.up;
    e().full_drive = c.full;
    e().motion_flags_prev = c.ground ? MOTION_FLAG_GROUND_CONTACT : 0;
    plant(MOTION_GRAVITY_ADDR, c.gravity);
    set_out({9, 9, 9});
    motion_steer_stage_c(block(), b_, 0, e_, basis_, out_);
    EXPECT_NEAR(out().x, c.force.x, 1e-4f);
    EXPECT_NEAR(out().y, c.force.y, 1e-4f);
    EXPECT_NEAR(out().z, c.force.z, 1e-4f);
  }
}

// A class that cannot reverse (reverse top speed 0), at rest with a lift demand: the forward top
// speed scales the lift's fall-off (nothing moves forward), so the full lift target 0.5 x 5 is served.
TEST_F(Stages, SteeringCLiftsAClassWithoutReverseFromRest) {
  class_float(block(), &EntityClassBlock::reverse_speed_max) = 0;
  e().velocity = {0, 0, 0};
  e().drive_forward = 0, e().drive_lateral = 0, e().drive_vertical = 0.5f;
  e().full_drive = 0;
  e().motion_flags_prev = MOTION_FLAG_GROUND_CONTACT;
  plant(MOTION_GRAVITY_ADDR, Vec3{0, -30, 0});
  set_out({9, 9, 9});
  motion_steer_stage_c(block(), b_, 0, e_, basis_, out_);
  EXPECT_EQ(out().x, 0.0f);
  EXPECT_NEAR(out().y, 4 * 2.5f, 1e-4f);
  EXPECT_EQ(out().z, 0.0f);
}

TEST_F(Stages, StageAsTurnServoBrakesAnUndemandedYawAndScalesTheTurnAgainstTheRollByTheDemand) {
  plant(TURN_WITH_ADDR, 1.5f);
  plant(TURN_AGAINST_ADDR, 0.5f);
  // The servo 2 x 2 x (demand x 3 x f - rate), bounded by 8 f, or against the rate by 12 x max(1, |rate| / 3).
  const struct {
    const char* name;
    float demand, rate;
    uint32_t roll;
    float torque;
  } cases[] = {
      {"no demand, yawing", 0, 1, 0, -4},
      {"no demand, fast yaw", 0, 6, 0, -24},  // the brake limit grows with the rate: 24, not 12
      {"against the roll", 0.5f, 0, MOTION_FLAG_ROLL_NEGATIVE, 1.5f},  // f = 0.5 x (1 - 0.5)
      {"with the roll", -0.5f, 0, MOTION_FLAG_ROLL_NEGATIVE, -9},       // f = 1.5
      {"at rest", 0, 0, 0, 0},
  };
  const uint32_t torque = frame_.alloc<Vec3>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    e().angular_demand.x = c.demand;
    e().angular_velocity.y = c.rate;
    e().motion_flags = c.roll;
    guest_write(torque, Vec3{9, 9, 9});
    motion_pre_stage_a(b_, block(), torque, e_, basis_, 2.0f);
    EXPECT_FLOAT_EQ(guest_read<Vec3>(torque).y, c.torque);
  }
}

TEST_F(Stages, TheRollStageAimsAPlayersRollAndLevelsEveryOtherEntity) {
  // A player's camera controller that targets the entity.
  const uint32_t controller = spawn({}, entity_test::TEST_CLASS);  // any object: only its word +0x44 counts
  player_object_handle(0) = controller;
  guest_ref<CameraController>(resolve_handle(controller)).entity = e_;
  e().angular_demand.z = -0.5f;
  const float t = roll(ROLL_MODE_PLAYER);
  EXPECT_EQ(e().bank_target, -90.0f);
  EXPECT_EQ(e().motion_flags & 0x30, MOTION_FLAG_ROLL_NEGATIVE);
  // The demand was cleared (no full drive), then the levelling demand toward -90 took its place.
  EXPECT_EQ(e().angular_demand.z, -1.0f);  // weight min(1, 90 x 0.05) = 1, toward the negative side
  EXPECT_EQ(t, -10.0f);                    // 2 x 2 x (-1 x 4 - 0) = -16, bounded by the drive limit 10
  // The clearing takes the whole demand word and nothing beside it: a demand whose every byte is
  // set is cleared as well, and the bank that follows it keeps its low byte.
  e().angular_demand.z = -0.3f;
  e().bank = 10.3f;
  roll(ROLL_MODE_PLAYER);
  EXPECT_EQ(e().angular_demand.z, -1.0f);
  EXPECT_EQ(e().bank, 10.3f);
  e().bank = 0;
  // The same entity in mode 0 (or with no controller targeting it) levels to zero.
  e().angular_demand.z = 0;
  e().bank = 20;
  roll(0);
  EXPECT_EQ(e().bank_target, 0.0f);
  EXPECT_FLOAT_EQ(e().angular_demand.z, -1.0f);  // 20 x 0.05 = 1: full weight, toward zero
  // Settled: no demand, no rate and the bank inside the dead band: snapped, no torque.
  e().angular_demand.z = 0;
  e().bank = 5e-6f;
  EXPECT_EQ(roll(0), 0.0f);
  EXPECT_EQ(e().bank, 0.0f);
  // Inverted: the bank compares turned by the half turn and snaps to the target plus or minus it.
  e().flags |= ENTITY_FLAG_BANK_WRAP;
  e().bank = -180.0f;
  EXPECT_EQ(roll(0), 0.0f);
  EXPECT_EQ(e().bank, 180.0f);
  // A bank past the half turn compares wrapped: 200 is -160, levelled upward toward zero; -200
  // is 160, levelled downward.
  e().flags &= ~ENTITY_FLAG_BANK_WRAP;
  e().angular_demand.z = 0;
  e().bank = 200;
  roll(0);
  EXPECT_FLOAT_EQ(e().angular_demand.z, 1.0f);
  e().angular_demand.z = 0;
  e().bank = -200;
  roll(0);
  EXPECT_FLOAT_EQ(e().angular_demand.z, -1.0f);
  // The half turn itself is the top of the wrapped range: 180 stays 180, levelled downward; its
  // bottom -180 stays -180, levelled upward.
  e().angular_demand.z = 0;
  e().bank = 180;
  roll(0);
  EXPECT_FLOAT_EQ(e().angular_demand.z, -1.0f);
  e().angular_demand.z = 0;
  e().bank = -180;
  roll(0);
  EXPECT_FLOAT_EQ(e().angular_demand.z, 1.0f);
  // The second player's controller counts as much as the first's.
  player_object_handle(0) = 0;
  player_object_handle(1) = controller;
  e().angular_demand.z = 0.5f;
  e().bank = 0;
  roll(ROLL_MODE_PLAYER);
  EXPECT_EQ(e().bank_target, 90.0f);
  EXPECT_EQ(e().motion_flags & 0x30, MOTION_FLAG_ROLL_POSITIVE);
  // Without a roll demand the target is the turn demand's bank, 0 inside the dead band.
  e().angular_demand = {0.5f, 0, 0};
  roll(ROLL_MODE_PLAYER);
  EXPECT_EQ(e().bank_target, 0.5f * P_TURN_BANK);
  e().angular_demand = {2e-7f, 0, 0};
  e().bank_target = 7;
  roll(ROLL_MODE_PLAYER);
  EXPECT_EQ(e().bank_target, 0.0f);
  // The dead band is open: a turn bank on either of its bounds is kept (a bank factor of 1 puts
  // the turn demand itself there).
  guest_write<float>(TURN_BANK_ADDR, 1.0f);
  for (const float edge : {1e-5f, -1e-5f}) {
    e().angular_demand = {edge, 0, 0};
    roll(ROLL_MODE_PLAYER);
    EXPECT_EQ(e().bank_target, edge);
  }
  guest_write<float>(TURN_BANK_ADDR, P_TURN_BANK);
  // Pipeline 4's pre-stage levels a banked controlled entity instead of banking it into the turn.
  e().angular_demand = {0.5f, 0, 0};
  e().bank = 10;
  e().bank_target = 7;
  motion_pre_stage_d(out_, block(), b_, e_, basis_, 2.0f);
  EXPECT_EQ(e().bank_target, 0.0f);
  EXPECT_LT(out().z, 0.0f);  // levelling toward 0
  // So does pre-stage C, with either of its yaw sets (on the ground or not).
  for (const uint32_t contact : {0u, MOTION_FLAG_GROUND_CONTACT}) {
    e().motion_flags_prev = contact;
    e().angular_demand = {0.5f, 0, 0};
    e().bank = 10;
    e().bank_target = 7;
    motion_pre_stage_c(out_, block(), b_, e_, basis_, 2.0f);
    EXPECT_EQ(e().bank_target, 0.0f) << contact;
    EXPECT_LT(out().z, 0.0f) << contact;
  }
  e().motion_flags_prev = 0;
  player_object_handle(1) = 0;
}

// Levelling a rolling body (mass 2, margin 2, brake 20, drive 10, top rate 4, gain 2): brake to
// arrive when the stop takes longer than the arrival, coast toward the target at the weighted
// demand when far enough, else no demand; the torque is the servo on the rate error, bounded by
// the drive limit when it speeds the roll up and the brake limit when it slows it. The target is
// a player's turn bank (15) on pipeline 2, zero elsewhere.
TEST_F(Stages, TheRollStageLevelsARollingBodyByItsStopAndArrivalTimes) {
  const uint32_t controller = spawn({}, entity_test::TEST_CLASS);
  guest_ref<CameraController>(resolve_handle(controller)).entity = e_;
  struct Case {
    const char* what;
    bool player;
    float bank, rate;
    uint32_t flags;
    float demand, torque, bank_after;
  } cases[] = {
      {"stop takes longer than the arrival: the demand is the rate's sign", true, 25, -20, 0, -1, 20, 25},
      {"stop and arrival take the same time (1): no braking demand", false, 8, -10, 0, 0, 20, 8},
      {"far enough: coasting at the weighted demand", false, 10, -2, 0, -0.5f, 0, 10},
      {"far by exactly the stop time: no coasting demand", false, 11, -10, 0, 0, 20, 11},
      {"moving away, near the target: no demand", false, 1.5f, 2, 0, 0, -8, 1.5f},
      {"at rest: toward the target by the weight", true, 5, 0, 0, 0.5f, 8, 5},
      {"at rest on the dead band's lower edge: not settled", false, -1e-5f, 0, 0, 5e-7f, 8e-6f, -1e-5f},
      {"at rest on the dead band's upper edge: not settled either", false, 1e-5f, 0, 0, -5e-7f, -8e-6f, 1e-5f},
      {"settled next to a player's target: snapped onto it", true, 15.000005f, 0, 0, 0, 0, 15},
      {"inverted and settled on a positive target: the half turn taken off", true, -165, 0, ENTITY_FLAG_BANK_WRAP, 0, 0,
       -165},
      {"inverted and settled on zero: the half turn added", false, 180, 0, ENTITY_FLAG_BANK_WRAP, 0, 0, 180},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    player_object_handle(0) = c.player ? controller : 0;
    e().flags = (e().flags & ~ENTITY_FLAG_BANK_WRAP) | c.flags;
    e().angular_demand = {0.5f, 0, 0};
    e().angular_velocity = {0, 0, c.rate};
    e().bank = c.bank;
    const float t = roll(ROLL_MODE_PLAYER);
    EXPECT_EQ(e().bank_target, c.player ? 0.5f * P_TURN_BANK : 0.0f);
    EXPECT_NEAR(e().angular_demand.z, c.demand, 1e-9f);
    EXPECT_NEAR(t, c.torque, 1e-5f);
    EXPECT_EQ(e().bank, c.bank_after);
  }
  // Only the two players' controllers count: a third word after them is not a player.
  player_object_handle(0) = 0;
  const uint32_t after = guest_read<uint32_t>(PLAYER_OBJECT_HANDLES_ADDR + 8);
  guest_write<uint32_t>(PLAYER_OBJECT_HANDLES_ADDR + 8, controller);
  e().angular_demand = {0, 0, 0.5f};
  e().bank = 0;
  roll(ROLL_MODE_PLAYER);
  EXPECT_EQ(e().bank_target, 0.0f);
  guest_write<uint32_t>(PLAYER_OBJECT_HANDLES_ADDR + 8, after);
}

TEST_F(Stages, TheTurningTorqueFallsWithSpeedAndTheMainStageChoosesItsSetByGroundContact) {
  // At rest k = 1: target 3 x 1 x 1; torque 2 x 2 x 3 = 12, bounded by the drive limit 8.
  e().angular_demand.x = 1.0f;
  e().angular_demand.z = 0.7f;
  e().bank_target = 4;
  e().flags |= ENTITY_FLAG_BANK_WRAP;
  set_out({5, 5, 5});
  motion_pre_stage_small(b_, block(), out_, e_, basis_, 2.0f);
  EXPECT_EQ(out().x, 0.0f);
  EXPECT_EQ(out().y, 8.0f);
  EXPECT_EQ(out().z, 0.0f);  // level: no roll torque, the roll stage not consulted
  EXPECT_EQ(e().angular_demand.z, 0.0f);
  EXPECT_EQ(e().bank_target, 0.0f);
  EXPECT_EQ(e().flags & ENTITY_FLAG_BANK_WRAP, 0u);
  // Far above the top speed k is the floor: target 3 x 0.25, torque 2 x 2 x 0.75 = 3.
  e().velocity = {0, 50, 1000};
  {
    ScopedChosenValue floor(SMALL_TURN_FLOOR, 0.25f);
    motion_pre_stage_small(b_, block(), out_, e_, basis_, 2.0f);
  }
  EXPECT_EQ(out().y, 3.0f);
  // Turning the other way against a fast yaw: the brake limit 12 holds the torque.
  e().velocity = {};
  e().angular_demand.x = -1.0f;
  e().angular_velocity.y = 5.0f;
  motion_pre_stage_small(b_, block(), out_, e_, basis_, 2.0f);
  EXPECT_EQ(out().y, -12.0f);
  // The main stage: airborne set without ground contact last tick, ground set with it.
  motion_pre_stage_main(b_, block(), out_, e_, basis_, 2.0f);
  EXPECT_EQ(out().y, -6.0f);
  e().motion_flags_prev = MOTION_FLAG_GROUND_CONTACT;
  motion_pre_stage_main(b_, block(), out_, e_, basis_, 2.0f);
  EXPECT_EQ(out().y, -12.0f);
  // A banked entity gets the roll stage's levelling torque.
  e().angular_demand.x = 0;
  e().angular_velocity = {};
  e().bank = 30;
  motion_pre_stage_small(b_, block(), out_, e_, basis_, 2.0f);
  EXPECT_EQ(out().z, -10.0f);
  // The small routine asks the roll stage in its own mode: a player's entity is levelled like any
  // other, not banked into its turn.
  const uint32_t controller = spawn({}, entity_test::TEST_CLASS);
  guest_ref<CameraController>(resolve_handle(controller)).entity = e_;
  player_object_handle(0) = controller;
  e().angular_demand.x = 0.5f;
  motion_pre_stage_small(b_, block(), out_, e_, basis_, 2.0f);
  EXPECT_EQ(e().bank_target, 0.0f);
  EXPECT_EQ(out().z, -10.0f);
  player_object_handle(0) = 0;
}

// The turn factor falls from 1 at rest by the speed less its floor share over the forward top
// (10), or over the scaled top when the class's full-drive speed scale exceeds 1: with the floor
// 0.25, k = 1 - (h - 0.25 h) / top. The yaw torque is 2 x 2 x 3 x k, within the drive limit 8.
TEST_F(Stages, TheTurnFactorFallsWithTheHorizontalSpeedOverTheTopSpeed) {
  struct Case {
    float scale;
    Vec3 v;
    float k;
  } cases[] = {
      {1, {3, 20, 4}, 0.625f},  // h 5 of 10
      {2, {0, 0, 10}, 0.625f},  // h 10 of 20
      {0.5f, {0, 0, -6}, 0.55f},  // a scale under 1 leaves the top alone
  };
  const ScopedChosenValue floor(SMALL_TURN_FLOOR, 0.25f);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scale);
    class_float(block(), &EntityClassBlock::full_drive_speed_scale) = c.scale;
    e().velocity = c.v;
    e().angular_demand.x = 1.0f;
    e().angular_velocity = {};
    motion_pre_stage_small(b_, block(), out_, e_, basis_, 2.0f);
    EXPECT_NEAR(out().y, 2 * 2 * 3 * c.k, 1e-5f);
  }
  // A class without a top speed keeps the whole factor at any speed (a half demand, under the
  // drive bound).
  class_float(block(), &EntityClassBlock::full_drive_speed_scale) = 0.5f;
  class_float(block(), &EntityClassBlock::forward_speed_max) = 0.0f;
  e().velocity = {0, 0, -6};
  e().angular_demand.x = 0.5f;
  e().angular_velocity = {};
  motion_pre_stage_small(b_, block(), out_, e_, basis_, 2.0f);
  EXPECT_NEAR(out().y, 2 * 2 * 3 * 0.5f, 1e-5f);
}

// Pipeline 4's pitch torque: the servo toward the pitch demand times the top pitch rate (2),
// bounded by 10 while it speeds the pitch up and 20 while it brakes it; inverted, the target
// takes the invert scale; no demand and no rate, no torque.
TEST_F(Stages, ThePitchTorqueServosThePitchRateTowardItsDemand) {
  const uint32_t values = crt_calloc(3, 4);
  const float v[3] = {2, 10, 20};
  for (uint32_t i = 0; i < 3; ++i) guest_write(values + 4 * i, v[i]);
  EntityClassBlock& cb = guest_ref<EntityClassBlock>(block());
  cb.turn_rate_limit = values, cb.entry_98 = values + 4, cb.entry_9c = values + 8;
  guest_write<float>(PITCH_INVERT_SCALE_ADDR, -0.5f);
  guest_write<float>(TURN_FLOOR_D_ADDR, 1.0f);
  struct Case {
    const char* what;
    float demand, rate;
    uint32_t flags;
    float torque;
  } cases[] = {
      {"demand from rest", 0.5f, 0, 0, 4},
      {"no demand, pitching: braked", 0, 3, 0, -12},
      {"no demand, pitching fast: the brake bound", 0, 6, 0, -20},
      {"a large demand: the drive bound", 4, 1, 0, 10},
      {"demand against the pitch: braked within the brake bound", 1, -3, 0, 20},
      {"inverted: the demand scaled", 1, 0, ENTITY_FLAG_BANK_WRAP, -4},
      {"nothing", 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    e().angular_demand = {0, c.demand, 0};
    e().angular_velocity = {c.rate, 0, 0};
    e().flags = (e().flags & ~ENTITY_FLAG_BANK_WRAP) | c.flags;
    set_out({9, 9, 9});
    motion_pre_stage_d(out_, block(), b_, e_, basis_, 2.0f);
    EXPECT_FLOAT_EQ(out().x, c.torque);
  }
}

TEST_F(Stages, OrientationTurnsTheAxesUprightByTheYawRateAndWrapsTheBank) {
  const uint32_t torque = frame_.alloc<Vec3>(), orient = frame_.alloc<Mat3>(), axes = frame_.alloc<Mat3>();
  const uint32_t w = frame_.alloc<Vec3>(), bank = frame_.alloc<float>();
  // Tilted start axes: forward (0, 0.6, 0.8), vertical (0, 0.8, -0.6).
  Mat3 tilted = identity3();
  tilted.m[1][1] = 0.8f, tilted.m[1][2] = -0.6f, tilted.m[2][1] = 0.6f, tilted.m[2][2] = 0.8f;
  guest_write(basis_, tilted);
  auto run = [&](bool small) {
    (small ? motion_orient_stage_small : motion_orient_stage_main)(e_, b_, block(), basis_, torque, 2.0f, orient,
                                                                   axes, w, bank);
  };
  // No yaw rate: the axes stay as they were, tilt included; a tiny x rate survives only the main stage.
  e().angular_velocity = {5e-6f, 0, 0};
  run(true);
  EXPECT_EQ(guest_read<Vec3>(w).x, 0.0f);
  EXPECT_EQ(guest_read<Mat3>(axes).m[1][2], -0.6f);
  run(false);
  EXPECT_EQ(guest_read<Vec3>(w).x, 5e-6f);
  // Both stages band the yaw and roll rates, strictly inside the band: its bounds stay.
  for (const bool small : {true, false}) {
    e().angular_velocity = {0, 5e-6f, -5e-6f};
    run(small);
    EXPECT_EQ(guest_read<Vec3>(w).y, 0.0f) << small;
    EXPECT_EQ(guest_read<Vec3>(w).z, 0.0f) << small;
    e().angular_velocity = {0, 1e-5f, -1e-5f};
    run(small);
    EXPECT_EQ(guest_read<Vec3>(w).y, 1e-5f) << small;
    EXPECT_EQ(guest_read<Vec3>(w).z, -1e-5f) << small;
  }
  // A yaw torque of 60 on mass 2 for 0.033 s: rate 0.99; the axes turn by 0.099 rad, upright.
  guest_write(torque, Vec3{0, 60, 0});
  e().angular_velocity = {};
  run(true);
  const float rate = guest_read<Vec3>(w).y;
  EXPECT_FLOAT_EQ(rate, 0.033f * 30.0f);
  const Mat3 a = guest_read<Mat3>(axes);
  EXPECT_EQ(a.m[1][0], 0.0f);
  EXPECT_EQ(a.m[1][1], 1.0f);
  EXPECT_EQ(a.m[1][2], 0.0f);
  const float ang = 0.1f * rate;
  const float fx = std::sin(ang), fy = 0.6f * std::cos(ang), fz = 0.8f * std::cos(ang);
  const float len = std::sqrt(fx * fx + fy * fy + fz * fz);
  EXPECT_NEAR(a.m[2][0], fx / len, 1e-6f);
  EXPECT_NEAR(a.m[2][1], fy / len, 1e-6f);
  EXPECT_NEAR(a.m[0][0], a.m[2][2], 1e-7f);  // lateral = (forward.z, 0, -forward.x)
  EXPECT_NEAR(a.m[0][2], -a.m[2][0], 1e-7f);
  const Mat3 o = guest_read<Mat3>(orient);  // the orientation is the transpose of the new axes
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col) EXPECT_EQ(o.m[r][col], a.m[col][r]) << r << " " << col;
  // A yawed start: forward (0.6, 0, 0.8) turns toward lateral (0.8, 0, -0.6).
  Mat3 yawed = identity3();
  yawed.m[0][0] = 0.8f, yawed.m[0][2] = -0.6f, yawed.m[2][0] = 0.6f, yawed.m[2][2] = 0.8f;
  guest_write(basis_, yawed);
  e().angular_velocity = {};
  run(false);
  const Mat3 y = guest_read<Mat3>(axes);
  EXPECT_NEAR(y.m[2][0], 0.6f * std::cos(ang) + 0.8f * std::sin(ang), 1e-6f);
  EXPECT_NEAR(y.m[2][2], 0.8f * std::cos(ang) - 0.6f * std::sin(ang), 1e-6f);
  EXPECT_NEAR(y.m[0][0], y.m[2][2], 1e-7f);
  // A rolled start, its lateral axis (0.6, 0.8, 0) off the horizontal: forward (0, 0, 1) turns
  // toward it, rising with it.
  Mat3 rolled = identity3();
  rolled.m[0][0] = 0.6f, rolled.m[0][1] = 0.8f, rolled.m[1][0] = -0.8f, rolled.m[1][1] = 0.6f;
  guest_write(basis_, rolled);
  run(false);
  const Mat3 rl = guest_read<Mat3>(axes);
  EXPECT_NEAR(rl.m[2][0], 0.6f * std::sin(ang), 1e-6f);
  EXPECT_NEAR(rl.m[2][1], 0.8f * std::sin(ang), 1e-6f);
  EXPECT_NEAR(rl.m[2][2], std::cos(ang), 1e-6f);
  // The bank: 170 + 0.033 x 909.0909 (30 degrees) wraps to -160; a bank on the bound stays.
  guest_write(torque, Vec3{});
  e().angular_velocity = {0, 0, 909.0909f};
  e().bank = 170;
  run(true);
  EXPECT_NEAR(guest_read<float>(bank), -160.0f, 1e-3f);
  guest_write(torque, Vec3{});
  e().angular_velocity = {};
  e().bank = 180;
  run(true);
  EXPECT_EQ(guest_read<float>(bank), 180.0f);
  e().bank = 180 + 3 * 360 + 10;
  run(true);
  EXPECT_NEAR(guest_read<float>(bank), -170.0f, 1e-3f);
  // Below the lower bound: -170 - 30 wraps up to 160, many turns down come back, -180 stays.
  e().angular_velocity = {0, 0, -909.0909f};
  e().bank = -170;
  run(false);
  EXPECT_NEAR(guest_read<float>(bank), 160.0f, 1e-3f);
  e().angular_velocity = {};
  e().bank = -180 - 2 * 360 - 20;
  run(false);
  EXPECT_NEAR(guest_read<float>(bank), 160.0f, 1e-3f);
  e().bank = -180;
  run(false);
  EXPECT_EQ(guest_read<float>(bank), -180.0f);
}

}  // namespace
