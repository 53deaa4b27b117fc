// The driver (class 0) and the seeker (class 1) apart from the level: the driver's assignment
// (create, retarget, replace, the destination clamped into the world box), the seeker's clamp of
// its cruise value, and the weave draw both share.
#include <gtest/gtest.h>

#include <optional>

#include "game/behaviours/behaviours_routines.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/math/float_pool.h"
#include "game/math/mat3.h"
#include "game/math/shared_floats.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/resources/resource_constants.h"
#include "tests/game/behaviours/behaviour_fixture.h"
#include "tests/game/entity_base/test_entity.h"

namespace {

using namespace behaviour_test;

class DriveAndSeek : public OwnerTest {  // the owner's class size is 1
 protected:
  uint32_t assign(uint32_t held, Vec3 point, float arrive_factor = 3.0f) {
    return behaviour0_assign(held, owner_, 0, guest_copy(point), 0.5f, arrive_factor);
  }
  Behaviour0Body& b0(uint32_t h) { return guest_ref<Behaviour0Body>(resolve_handle(h)); }
};

TEST_F(DriveAndSeek, TheDriverIsCreatedRetargetedOnlyBeyondItsClassSizeAndReplacesAnotherClass) {
  set_world_bounds({-50, -50, -50}, {50, 50, 50});
  const uint32_t h = assign(0, {70, 3, -80}, 0.25f);
  ASSERT_NE(resolve_handle(h), 0u);
  EXPECT_EQ(handle_class(h), B0_CLASS);
  // Clamped into the box inset by twice the class size; a factor below the least one becomes 2.
  EXPECT_EQ(b0(h).destination.x, 48.0f);
  EXPECT_EQ(b0(h).destination.y, 3.0f);
  EXPECT_EQ(b0(h).destination.z, -48.0f);
  EXPECT_EQ(b0(h).arrive_factor, B0_ARRIVE_FACTOR_DEFAULT);
  EXPECT_EQ(b0(h).weave_mode, WEAVE_NOT_DRAWN);
  EXPECT_EQ(b0(h).speed_fraction, 0.5f);

  // The weave state is kept across a retarget; a point within the class size of the current
  // destination (measured from the requested point) changes nothing.
  b0(h).weave_mode = 2;
  b0(h).next_weave_ms = 777;
  EXPECT_EQ(assign(h, {48.5f, 3, -48.5f}), h);
  EXPECT_EQ(b0(h).destination.x, 48.0f);
  EXPECT_EQ(b0(h).arrive_factor, B0_ARRIVE_FACTOR_DEFAULT);
  EXPECT_EQ(assign(h, {47, 3, -48}), h);  // exactly the class size away: still not beyond it
  EXPECT_EQ(b0(h).destination.x, 48.0f);
  EXPECT_EQ(b0(h).arrive_factor, B0_ARRIVE_FACTOR_DEFAULT);
  EXPECT_EQ(assign(h, {10, 3, 20}), h);
  EXPECT_EQ(b0(h).destination.x, 10.0f);
  EXPECT_EQ(b0(h).destination.z, 20.0f);
  EXPECT_EQ(b0(h).arrive_factor, 3.0f);
  EXPECT_EQ(b0(h).weave_mode, 2u);
  EXPECT_EQ(b0(h).next_weave_ms, 777u);

  // A behaviour of another class is destroyed for a new driver; a dead owner gets none.
  const uint32_t other = attach10(seek(owner_, {5, 0, 5}));
  const uint32_t fresh = assign(other, {1, 0, 30});
  EXPECT_EQ(resolve_handle(other), 0u);
  EXPECT_NE(resolve_handle(fresh), 0u);
  EXPECT_NE(fresh, h);
  destroy_object(owner_);
  EXPECT_EQ(assign(fresh, {2, 0, 2}), 0u);
  EXPECT_NE(resolve_handle(fresh), 0u);  // left alone
}

TEST_F(DriveAndSeek, TheTurnAndPivotTicksTurnTowardsTheDestinationAndMoveOnOnceFacingIt) {
  // The owner faces +z. Straight ahead it is already facing the destination; off to the right
  // (+x) it turns towards it and stays in its state. The turn state drives at its entry speed,
  // the pivot state holds the forward control at 0 even while turning.
  const struct {
    const char* what;
    bool pivot;
    Vec3 destination;
    float drive_after;
    int16_t next_state;
    bool turning, arrives;
    float arrive_factor;  // 0: the assigned one (3)
  } cases[] = {
      {"turn, ahead", false, {0, 0, 20}, 0.3f, 2, false, false, 0},
      {"turn, to the right", false, {20, 0, 5}, 0.3f, -1, true, false, 0},
      {"pivot, ahead", true, {0, 0, 20}, 0.0f, 2, false, false, 0},
      {"pivot, to the right", true, {20, 0, 5}, 0.0f, -1, true, false, 0},
      // Arrival factor 3 x class size 1, the owner moving: exactly 3 away is not there yet.
      {"turn, at the arrival distance", false, {0, 0, 3}, 0.3f, 2, false, false, 0},
      {"turn, inside the arrival distance", false, {0, 0, 2.9f}, 0.3f, -1, false, true, 0},
      // An arrival factor below 1 (written into the body): a destination within the class size
      // ahead leaves the turn state as it is, also at exactly the class size; beyond it, it moves on.
      {"turn, at the class size", false, {0, 0, 1}, 0.3f, -1, false, false, 0.5f},
      {"turn, beyond the class size", false, {0, 0, 1.25f}, 0.3f, 2, false, false, 0.5f},
  };
  float turn_demand[2] = {};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t h = assign(0, c.destination);
    const uint32_t header = resolve_handle(h) - INSTANCE_HEADER_SIZE;
    b0(h).entry_speed = 0.3f;
    if (c.arrive_factor != 0.0f) b0(h).arrive_factor = c.arrive_factor;
    body(owner_).drive_forward = 0.7f;
    body(owner_).angular_demand.x = 0.0f;
    body(owner_).velocity = {0, 0, 4};
    guest_ref<InstanceHeader>(header).next_state = -1;
    (c.pivot ? behaviour0_tick_pivot : behaviour0_tick_turn)(header, resolve_handle(h), 1000);
    EXPECT_EQ(body(owner_).drive_forward, c.drive_after);
    EXPECT_EQ(body(owner_).angular_demand.x != 0.0f, c.turning);
    if (c.turning) turn_demand[c.pivot] = body(owner_).angular_demand.x;
    if (c.arrives) {
      EXPECT_EQ(resolve_handle(h), 0u);  // reported and gone
      continue;
    }
    EXPECT_NE(resolve_handle(h), 0u);
    EXPECT_EQ(guest_ref<InstanceHeader>(header).next_state, c.next_state);
    destroy_object(h);
  }
  // Both states turn the same way towards the same destination.
  EXPECT_EQ(turn_demand[0], turn_demand[1]);
}

TEST_F(DriveAndSeek, TheDriverStartsTurningAtItsOwnersForwardShareCappedAndFloored) {
  // Speed fraction 0.5, forward limit 8, floor 0.0625: the entry speed is 0.5 x |forward| / 8,
  // at most 0.5, and 0 below the floor (a share exactly at it is kept).
  motion_test::class_float(body(owner_).class_block, &EntityClassBlock::forward_speed_max) = 8;
  guest_write<float>(ALLIED_DAMAGE_FACTOR_ADDR, 0.0625f);
  const struct {
    float forward, entry;
  } cases[] = {{4, 0.25f}, {-2, 0.125f}, {20, 0.5f}, {1, 0.0625f}, {0.5f, 0.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.forward);
    body(owner_).velocity = {0, 0, c.forward};
    const uint32_t h = assign(0, {30, 0, 30});
    tick();
    EXPECT_EQ(header(h).state, 0);
    EXPECT_EQ(header(h).tick, behaviour0_tick_turn_routine_word());
    EXPECT_GT(header(h).timer_ms, 0);
    EXPECT_EQ(b0(h).entry_speed, c.entry);
    EXPECT_EQ(body(owner_).drive_forward, c.entry);
    destroy_object(h);
  }
}

TEST_F(DriveAndSeek, TheSeekersCruiseValueIsBoundedBelowByTheLeastFractionFirst) {
  const uint32_t block = body(owner_).class_block;
  const struct {
    float least_speed, requested, stored;  // the forward limit is 10
  } cases[] = {
      {2, 0.1f, 0.2f},   // below the least fraction
      {2, 0.6f, 0.6f},   // between: as asked
      {2, 1.5f, 1.0f},   // above the upper clamp
      {15, 0.5f, 1.5f},  // a least fraction above the upper clamp still wins
      {15, 1.5f, 1.0f},  // ... but not one equal to the request, which the clamp cut
  };
  for (const auto& c : cases) {
    motion_test::class_float(block, &EntityClassBlock::forward_speed_max) = 10;
    motion_test::class_float(block, &EntityClassBlock::base_drive_speed) = c.least_speed;
    Behaviour1InitRecord r{{owner_, 0}, {0, 0, 40}, c.requested, 0, WEAVE_NOT_DRAWN, 0};
    const uint32_t h = create_object(BEHAVIOUR_GROUP, B1_CLASS, guest_copy(r), sizeof r);
    EXPECT_FLOAT_EQ(guest_ref<Behaviour1Body>(resolve_handle(h)).speed_fraction, c.stored) << c.requested;
    destroy_object(h);
  }
}

// A state the seeker does not use (3, requested from outside) is entered without an answer: its
// tick routine stays the one it had.
TEST_F(DriveAndSeek, TheSeekerTakesNoEntryToAStateItDoesNotUse) {
  Behaviour1InitRecord r{{owner_, 0}, {0, 0, 40}, 0.5f, 0, WEAVE_NOT_DRAWN, 0};
  const uint32_t h = create_object(BEHAVIOUR_GROUP, B1_CLASS, guest_copy(r), sizeof r);
  ASSERT_EQ(header(h).tick, behaviour1_tick_turn_in_routine_word());
  behaviour_request_state(resolve_handle(h) - INSTANCE_HEADER_SIZE, 3);
  tick();
  ASSERT_NE(resolve_handle(h), 0u);
  EXPECT_EQ(header(h).state, 3);
  EXPECT_EQ(header(h).tick, behaviour1_tick_turn_in_routine_word());
  destroy_object(h);
}

TEST_F(DriveAndSeek, TheSeekersTurnInEndsOnItsTimerInTheRunOut) {
  Behaviour1InitRecord r{{owner_, 0}, {0, 0, 40}, 0.5f, 0, WEAVE_NOT_DRAWN, 0};
  const uint32_t h = create_object(BEHAVIOUR_GROUP, B1_CLASS, guest_copy(r), sizeof r);
  const InstanceHeader& head = guest_ref<InstanceHeader>(handle_record(h));
  EXPECT_EQ(head.tick, behaviour1_tick_turn_in_routine_word());
  send_message(MSG_TIMER, 0, h, 0, 0);
  tick();
  EXPECT_EQ(head.state, 1);
  EXPECT_EQ(head.tick, behaviour1_tick_run_out_routine_word());
  destroy_object(h);
}

// Through the object framework: the driver starts in its turn state, its timer sends it to the
// pivot state, and once facing its destination it drives (state 2), each state with its own tick.
TEST_F(DriveAndSeek, TheDriversStatesInstallTheirOwnTicks) {
  const uint32_t h = assign(0, {20, 0, 5});  // off to the right: turning takes a while
  ASSERT_EQ(header(h).state, 0);
  EXPECT_EQ(header(h).tick, behaviour0_tick_turn_routine_word());
  send_message(MSG_TIMER, 0, h, 0, 0);
  tick();
  EXPECT_EQ(header(h).state, 1);
  EXPECT_EQ(header(h).tick, behaviour0_tick_pivot_routine_word());
  b0(h).destination = {0, 0, 20};  // now straight ahead
  tick();
  tick();
  EXPECT_EQ(header(h).state, 2);
  EXPECT_EQ(header(h).tick, behaviour0_tick_drive_routine_word());
  destroy_object(h);
}

// A stopped owner is there within twice its class size (1), its controls stilled; beyond that
// only the arrival factor (1.5 here) counts, and a moving owner needs it too. Stopped is a squared
// speed below STOPPED_SPEED_SQ (planted 0.25 here, so that a speed of 0.5 squares to it exactly).
TEST_F(DriveAndSeek, TheDriverArrivesStoppedWithinTwiceItsSizeOrWithinItsArrivalFactor) {
  plant(INVERSE_EPSILON_ADDR, 0.25f);
  const struct {
    const char* what;
    float distance;
    Vec3 velocity;
    bool arrives, stilled;
  } cases[] = {
      {"stopped, inside twice the size", 1.99f, {0, 0, 0}, true, true},
      {"stopped, at twice the size", 2.0f, {0, 0, 0}, false, false},
      {"moving, inside twice the size", 1.99f, {0, 0, 4}, false, false},
      {"creeping just below the stopped speed", 1.99f, {0, 0, 0.49f}, true, true},
      {"creeping at the stopped speed", 1.99f, {0, 0, 0.5f}, false, false},
      {"moving, inside the arrival factor", 1.49f, {0, 0, 4}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t h = assign(0, {0, 0, 20}, 1.5f);
    body(owner_).velocity = c.velocity;
    body(owner_).drive_forward = 0.7f;
    EXPECT_EQ(behaviour0_check_arrival(h, resolve_handle(h), c.distance), c.arrives ? 1u : 0u);
    EXPECT_EQ(body(owner_).drive_forward, c.stilled ? 0.0f : 0.7f);
    EXPECT_EQ(resolve_handle(h) == 0, c.arrives);  // an arrival reports and ends the driver
    destroy_object(h);
  }
  // With its owner gone it reports nothing and stays, however near the point.
  const uint32_t h = assign(0, {0, 0, 20}, 1.5f);
  destroy_object(owner_);
  EXPECT_EQ(behaviour0_check_arrival(h, resolve_handle(h), 0.5f), 0u);
  EXPECT_NE(resolve_handle(h), 0u);
}

// The drive state of a unit's driver: beyond its arrival reach, a destination beside the owner
// (hardly ahead of it: within its class size along its facing) needs no turning, so an owner at
// rest there has arrived: the driver reports {0, 1} to it and ends. An owner still moving drives on.
TEST_F(DriveAndSeek, TheDriveStateReportsArrivalOnceStoppedBesideItsDestination) {
  using entity_test::g_reports;
  body(owner_).actor_info_index = actor_info_create(0, 0);
  for (const bool moving : {false, true}) {
    SCOPED_TRACE(moving ? "moving" : "at rest");
    g_reports.clear();
    const uint32_t h = assign(0, {4, 0, 0.5f}, 2.0f);
    ASSERT_NE(resolve_handle(h), 0u);
    body(owner_).velocity = moving ? Vec3{0, 0, 0.5f} : Vec3{0, 0, 0};
    behaviour0_tick_drive(resolve_handle(h) - INSTANCE_HEADER_SIZE, resolve_handle(h), 1000);
    if (moving) {
      EXPECT_TRUE(g_reports.empty());
      EXPECT_NE(resolve_handle(h), 0u);
      destroy_object(h);
      continue;
    }
    ASSERT_EQ(g_reports.size(), 1u);
    EXPECT_EQ(g_reports[0].receiver, owner_);
    EXPECT_EQ(g_reports[0].sender, h);
    EXPECT_EQ(g_reports[0].kind, 0u);
    EXPECT_EQ(g_reports[0].outcome, 1u);
    EXPECT_EQ(resolve_handle(h), 0u);
  }
}

// A destination exactly the class size (1) along the facing is no longer beside the owner: the
// owner, turned 60 degrees off it (its facing's z exactly 0.5, the destination 2 straight along
// +z), turns towards it and so has not arrived though at rest.
TEST_F(DriveAndSeek, TheDriveStateTurnsTowardsADestinationExactlyTheClassSizeAhead) {
  using entity_test::g_reports;
  body(owner_).actor_info_index = actor_info_create(0, 0);
  const float c = 0.5f, s = 0.8660254f;
  Mat3 turned{};
  turned.m[0][0] = c;
  turned.m[0][2] = s;
  turned.m[1][1] = 1.0f;
  turned.m[2][0] = -s;
  turned.m[2][2] = c;
  body(owner_).orientation = turned;
  g_reports.clear();
  const uint32_t h = assign(0, {0, 0, 2}, 1.5f);
  ASSERT_NE(resolve_handle(h), 0u);
  body(owner_).velocity = {0, 0, 0};
  body(owner_).angular_demand.x = 0.0f;
  behaviour0_tick_drive(resolve_handle(h) - INSTANCE_HEADER_SIZE, resolve_handle(h), 1000);
  EXPECT_TRUE(g_reports.empty());
  EXPECT_NE(resolve_handle(h), 0u);
  EXPECT_LT(body(owner_).angular_demand.x, 0.0f) << "a turn back towards heading 0";
  destroy_object(h);
}

// A unit already facing its destination (straight ahead along +z, or up and to one side, the
// heading and the pitch both matched) is aligned on its first turn-in tick and moves on to the
// approach state (2) at its cruise value; one facing straight ahead with the destination raised
// is not, and creeps at its least fraction (2 / 10) while it turns.
// The turn-in lasts 2 x (heading rate x mass / turn force) plus the turn-in angle at the slower
// of the heading and pitch rates, in seconds, times the time scale (planted 90 and 1000 here).
TEST_F(DriveAndSeek, TheSeekersTurnInTimerCountsTheTurnInAngleAtTheSlowerRate) {
  unit(owner_);
  const uint32_t block = body(owner_).class_block;
  plant(POOL_FLOAT_18F9C0_ADDR, 90.0f);
  plant(ANIM_TIME_SCALE_ADDR, 1000.0f);
  motion_test::class_float(block, &EntityClassBlock::motion_params) = 2;
  const struct {
    float yaw_rate, pitch_rate, turn_force;
    int32_t timer_ms;
  } cases[] = {
      {3, 4, 6, 32000},   // 2 x 1 + 90 / 3
      {5, 4, 10, 24500},  // 2 x 1 + 90 / 4
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaw_rate);
    motion_test::class_float(block, &EntityClassBlock::yaw_rate_max) = c.yaw_rate;
    motion_test::class_float(block, &EntityClassBlock::turn_rate_limit) = c.pitch_rate;
    motion_test::class_float(block, &EntityClassBlock::yaw_drive_limit) = c.turn_force;
    Behaviour1InitRecord r{{owner_, 0}, {0, 0, 40}, 0.5f, 0, WEAVE_NOT_DRAWN, 0};
    const uint32_t h = create_object(BEHAVIOUR_GROUP, B1_CLASS, guest_copy(r), sizeof r);
    EXPECT_EQ(header(h).state, 0);
    EXPECT_EQ(header(h).timer_ms, c.timer_ms);
    destroy_object(h);
  }
}

TEST_F(DriveAndSeek, TheSeekersTurnInMovesOnToTheApproachOnceFacingTheDestination) {
  unit(owner_);
  const uint32_t dir = guest_copy(Vec3{}), frame = guest_copy(Mat3{});
  const struct {
    Vec3 facing, destination;
    int16_t state;
    float forward;
  } cases[] = {
      {{0, 0, 1}, {0, 0, 40}, 2, 0.5f},
      {{0.48f, 0.6f, 0.64f}, {12, 15, 16}, 2, 0.5f},
      {{-0.48f, -0.6f, 0.64f}, {-12, -15, 16}, 2, 0.5f},
      {{0, 0, 1}, {0, 15, 20}, 0, 0.2f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.destination.y);
    guest_write(dir, c.facing);
    mat3_from_direction(frame, dir);
    body(owner_).orientation = guest_read<Mat3>(frame);
    body(owner_).drive_forward = 0;
    body(owner_).angular_velocity = {};
    Behaviour1InitRecord r{{owner_, 0}, c.destination, 0.5f, 0, WEAVE_NOT_DRAWN, 0};
    const uint32_t h = create_object(BEHAVIOUR_GROUP, B1_CLASS, guest_copy(r), sizeof r);
    const InstanceHeader& head = guest_ref<InstanceHeader>(handle_record(h));
    ASSERT_EQ(head.tick, behaviour1_tick_turn_in_routine_word());
    tick();
    EXPECT_EQ(head.state, c.state);
    EXPECT_FLOAT_EQ(body(owner_).drive_forward, c.forward);
    destroy_object(h);
  }
}

TEST_F(DriveAndSeek, TheWeaveDrawFollowsTheModeAndThePercentileAndSetsTheSpell) {
  const struct {
    uint32_t mode, r, next;
  } cases[] = {
      {0, 60, 1},
      {0, 61, 2},
      {1, 60, 2},
      {1, 61, 0},
      {2, 0, 1},
      {2, 60, 1},
      {2, 61, 0},
      {2, 99, 0},
      {WEAVE_NOT_DRAWN, 33, 1},
      {WEAVE_NOT_DRAWN, 34, 2},
      {WEAVE_NOT_DRAWN, 66, 2},
      {WEAVE_NOT_DRAWN, 67, 0},
  };
  Behaviour1InitRecord r{{owner_, 0}, {0, 0, 40}, 0.5f, 0, WEAVE_NOT_DRAWN, 0};
  const uint32_t h = create_object(BEHAVIOUR_GROUP, B1_CLASS, guest_copy(r), sizeof r);
  const uint32_t b = resolve_handle(h);
  for (const auto& c : cases) {
    guest_ref<Behaviour1Body>(b).weave_mode = c.mode;
    behaviour_pick_weave(b, 1000, c.r, BEHAVIOUR1_WEAVE);
    EXPECT_EQ(guest_ref<Behaviour1Body>(b).weave_mode, c.next) << c.mode << " " << c.r;
  }
  // Side spells: 1500..1799 ms for the seeker, 100..499 ms for the driver.
  for (const auto& [layout, lo, hi] : {std::tuple{&BEHAVIOUR1_WEAVE, 1500u, 1799u}, {&BEHAVIOUR0_WEAVE, 100u, 499u}}) {
    for (int i = 0; i < 20; ++i) {
      guest_write<uint32_t>(b + layout->mode_offset, 0);  // 0 with r 0 draws mode 1
      behaviour_pick_weave(b, 5000, 0, *layout);
      const uint32_t spell = guest_read<uint32_t>(b + layout->next_offset) - 5000;
      EXPECT_GE(spell, lo);
      EXPECT_LE(spell, hi);
    }
  }
  // Mode 2 puts the side control at the lower bound's share of the speed fraction.
  guest_ref<Behaviour1Body>(b).weave_mode = 2;
  behaviour_apply_weave(b, BEHAVIOUR1_WEAVE);
  EXPECT_EQ(body(owner_).drive_lateral, K_FLOAT_MINUS_ONE() * 0.5f);
  destroy_object(h);
}

// The run-out state (1) drives straight on (forward 1, turn, pitch and boost 0) while the
// destination is nearer than FULL_TURN x least speed / the slower turn rate: 360 x 2 / 3 = 240
// with the heading's rate the slower, 360 x 2 / 4 = 180 with the pitch's; at or past that
// distance it moves on to the approach (2). The owner stands off the origin.
TEST_F(DriveAndSeek, TheSeekersRunOutDrivesStraightWithinItsRunOutDistanceElseApproaches) {
  unit(owner_);
  const uint32_t block = body(owner_).class_block;
  ASSERT_EQ(K_FULL_TURN_ANGLE(), 360.0f);
  motion_test::class_float(block, &EntityClassBlock::base_drive_speed) = 2;
  const Vec3 at{5, -3, 7};
  const struct {
    float yaw_rate, pitch_rate, distance;
    bool runs;
  } cases[] = {
      {3, 5, 239, true}, {3, 5, 240, false}, {3, 4, 200, true}, {5, 4, 179, true}, {5, 4, 181, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.yaw_rate << " " << c.pitch_rate << " " << c.distance);
    motion_test::class_float(block, &EntityClassBlock::yaw_rate_max) = c.yaw_rate;
    motion_test::class_float(block, &EntityClassBlock::turn_rate_limit) = c.pitch_rate;
    body(owner_).position = at;
    const Vec3 to{at.x + 0.6f * c.distance, at.y, at.z + 0.8f * c.distance};
    Behaviour1InitRecord r{{owner_, 0}, to, 0.5f, 0, WEAVE_NOT_DRAWN, 0};
    const uint32_t h = create_object(BEHAVIOUR_GROUP, B1_CLASS, guest_copy(r), sizeof r);
    send_message(MSG_TIMER, 0, h, 0, 0);
    tick();
    ASSERT_NE(resolve_handle(h), 0u);
    body(owner_).drive_forward = 0.3f;
    body(owner_).angular_demand = {0.4f, 0.6f, 0};
    body(owner_).full_drive = 0.7f;
    tick();
    ASSERT_NE(resolve_handle(h), 0u);
    EXPECT_EQ(header(h).state, c.runs ? 1 : 2);
    if (c.runs) {
      EXPECT_EQ(body(owner_).drive_forward, 1.0f);
      EXPECT_EQ(body(owner_).angular_demand.x, 0.0f);
      EXPECT_EQ(body(owner_).angular_demand.y, 0.0f);
      EXPECT_EQ(body(owner_).full_drive, 0.0f);
    }
    destroy_object(h);
  }
}

// On the approach the weave sets the side control from the weave mode (0, the cruise value 0.5,
// or its negative) while the unit is engaged and the destination farther than WEAVE_MIN_DISTANCE
// (4); near, the side control keeps its value. A new mode is drawn once the next draw's time has
// passed (a time equal to now does not draw), and never while not engaged or near.
TEST_F(DriveAndSeek, TheSeekersWeaveSetsTheSideControlOnlyWhileEngagedAndFar) {
  plant(WEAVE_MIN_DISTANCE_ADDR, 4.0f);
  const uint32_t u = unit(owner_);
  // A unit left alone (status bit 0) answers its status word to the command step: engaged. One
  // not left alone is run by its unit's own steps, which set the side control themselves.
  constexpr uint32_t ENGAGED = 0x2001;
  const Vec3 at{-4, 2, 9};
  const struct {
    const char* what;
    bool engaged;
    float distance;
    uint32_t mode;
    int32_t next_after_now;  // the next draw's time, relative to the tick's now
    bool drawn;
    std::optional<float> side;  // none: the side control kept
  } cases[] = {
      {"mode 1", true, 30, 1, 500, false, 0.5f},
      {"mode 2", true, 30, 2, 500, false, -0.5f},
      {"mode 0", true, 30, 0, 500, false, 0.0f},
      {"another mode", true, 30, 7, 500, false, {}},
      {"draw due now", true, 30, 2, 0, false, -0.5f},
      {"draw past due", true, 30, 1, -1, true, {}},
      {"near, draw past due", true, 3.9f, 1, -1, false, {}},
      {"not engaged, draw past due", false, 30, 1, -1, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    body(owner_).position = at;
    body(owner_).orientation = motion_test::identity3();
    body(owner_).angular_velocity = {};
    guest_ref<ActorInfoRecord>(u).status = c.engaged ? ENGAGED : 0;
    Behaviour1InitRecord r{{owner_, 0}, {at.x, at.y, at.z + c.distance}, 0.5f, 0, c.mode, 0xFFFFFFFF};
    const uint32_t h = create_object(BEHAVIOUR_GROUP, B1_CLASS, guest_copy(r), sizeof r);
    tick();  // the turn-in finds the destination straight ahead and moves on to the approach
    ASSERT_EQ(header(h).state, 2);
    Behaviour1Body& b = guest_ref<Behaviour1Body>(resolve_handle(h));
    const uint32_t now = message_clock_ms() + 33, next = now + c.next_after_now;
    b.next_weave_ms = next;
    body(owner_).drive_lateral = 0.25f;
    tick();
    ASSERT_EQ(message_clock_ms(), now);
    ASSERT_NE(resolve_handle(h), 0u);
    EXPECT_EQ(b.engaged != 0, c.engaged);
    if (c.drawn) {
      EXPECT_NE(b.weave_mode, c.mode);  // from 1: 2 or 0
      EXPECT_GT(b.next_weave_ms, now);
      EXPECT_EQ(body(owner_).drive_lateral, b.weave_mode == 2 ? -0.5f : 0.0f);
    } else {
      EXPECT_EQ(b.weave_mode, c.mode);
      EXPECT_EQ(b.next_weave_ms, next);
    }
    if (c.engaged && !c.drawn) {
      EXPECT_EQ(body(owner_).drive_lateral, c.side.value_or(0.25f));
    }
    destroy_object(h);
  }
}

}  // namespace
