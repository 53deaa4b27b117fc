// The stepper-aside (behaviour class 9): every step it chooses the first clear goal of three
// (behind along the facing axis, then across it on one side, then on the other), drives or
// strafes there while facing the threat, and ends with a report once the threat is far enough,
// the owner stands at its goal, or no goal is clear.
#include <gtest/gtest.h>

#include "game/math/float_pool.h"
#include "game/math/rotation_constants.h"
#include "game/scene_objects/scene_instances.h"
#include "tests/game/behaviours/behaviour_fixture.h"
#include "tests/game/math/math_fixture.h"

namespace {

using namespace behaviour_test;
using entity_test::g_reports;

// The owner (class size 1) faces +z at the origin; with the planted factors the reaction
// distance is 3 and the second distance -3: the first goal lies behind it, the side axis is +x.
class SteppingAside : public OwnerTest {
 protected:
  void SetUp() override {
    OwnerTest::SetUp();
    body(owner_).orientation = motion_test::identity3();
    threat_ = another({0.5f, 0, 2});
    // The threat's own box is left out of the rays (a category the sight tests ignore): the
    // lines to it are tested against the walls alone.
    scene_instance_set_category_mask(body(threat_).model, 0x4);
  }
  uint32_t attach(float side_speed = 0.75f, uint32_t report_to = 0) {
    const uint32_t h = behaviour9_attach(report_to ? 0 : slot0(owner_), owner_, report_to, threat_, side_speed);
    if (!report_to) body(owner_).behaviour_handles[0] = h;
    return h;
  }
  static Behaviour9Body& b9(uint32_t h) { return guest_ref<Behaviour9Body>(resolve_handle(h)); }
  uint32_t threat_ = 0;
};

TEST_F(SteppingAside, ChoosesTheFirstGoalFromWhichBothLinesAreClear) {
  static_assert(math_test::P_LERP_CORR_B == 3.0f);
  const uint32_t h = attach();
  tick();
  ASSERT_EQ(header(h).state, 0);
  EXPECT_EQ(b9(h).side, B9_SIDE_AHEAD);
  EXPECT_NEAR(b9(h).goal.z, -3.0f, 1e-5f);
  EXPECT_NEAR(b9(h).goal.x, 0.0f, 1e-5f);
  // A wall between the goal behind and the owner: across on +x. Both lines test every category
  // (this wall and the post below have category 0x1 alone).
  scene_instance_set_category_mask(wall({1, 1, 0.2f}, {0, 0, -2}), 0x1);
  tick();
  EXPECT_EQ(b9(h).side, B9_SIDE_ACROSS);
  EXPECT_NEAR(b9(h).goal.x, 3.0f, 1e-5f);
  EXPECT_NEAR(b9(h).goal.z, 0.0f, 1e-5f);
  // A post on the line from that goal back to the owner only (the line to the threat passes it):
  // the other side; the post taken away, across again.
  const uint32_t near_post = wall({0.2f, 1, 0.2f}, {1.5f, 0, 0});
  scene_instance_set_category_mask(near_post, 0x1);
  tick();
  EXPECT_EQ(b9(h).side, B9_SIDE_OTHER);
  scene_instance_set_category_mask(near_post, 0);
  tick();
  EXPECT_EQ(b9(h).side, B9_SIDE_ACROSS);
  // A post on the line from that goal to the threat only (the way back to the owner is clear).
  scene_instance_set_category_mask(wall({0.3f, 1, 0.3f}, {1.8f, 0, 0.9f}), 0x1);
  tick();
  EXPECT_EQ(b9(h).side, B9_SIDE_OTHER);
  EXPECT_NEAR(b9(h).goal.x, -3.0f, 1e-5f);
  EXPECT_TRUE(g_reports.empty());
  // The other side walled too: no goal is clear, {0, 0}, and the slot is cleared.
  wall({0.2f, 1, 1}, {-2, 0, 0});
  tick();
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].sender, h);
  EXPECT_EQ(g_reports[0].outcome, 0u);
  EXPECT_EQ(resolve_handle(h), 0u);
  EXPECT_EQ(slot0(owner_), 0u);
}

TEST_F(SteppingAside, TheReactionDistanceIsHorizontalAndEndsWithSuccessAtItsValue) {
  const struct {
    Vec3 threat;
    bool ends;
  } rows[] = {{{0, 40, 2}, false}, {{0, -40, -2.9f}, false}, {{3, 0, 0}, true}, {{0, 7, 3}, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.threat.y);
    g_reports.clear();
    body(threat_).position = row.threat;
    const uint32_t h = attach();
    tick();
    ASSERT_EQ(resolve_handle(h) == 0, row.ends);
    if (row.ends) {
      ASSERT_EQ(g_reports.size(), 1u);
      EXPECT_EQ(g_reports[0].kind, 0u);
      EXPECT_EQ(g_reports[0].outcome, 1u);
    } else {
      EXPECT_TRUE(g_reports.empty());
      destroy_object(h);
    }
  }
}

TEST_F(SteppingAside, DrivesToTheGoalBehindAndStrafesToTheSideGoalsWhileFacingTheThreat) {
  const float speed = 0.75f;
  body(owner_).drive_lateral = body(owner_).drive_vertical = body(owner_).full_drive = 0.5f;
  body(owner_).drive_forward = 0.5f;
  const uint32_t h = attach(speed);
  EXPECT_EQ(body(owner_).drive_lateral, 0.0f);  // set-up stills side, up and boost, not forward
  EXPECT_EQ(body(owner_).full_drive, 0.0f);
  EXPECT_EQ(body(owner_).drive_forward, 0.5f);
  tick();
  ASSERT_EQ(b9(h).side, B9_SIDE_AHEAD);
  EXPECT_EQ(body(owner_).drive_forward, -speed);  // the forward controller backs it to the goal
  EXPECT_GT(body(owner_).angular_demand.x, 0.0f);  // turning towards the threat on its right
  const uint32_t behind = wall({1, 1, 0.2f}, {0, 0, -2});
  tick();
  ASSERT_EQ(b9(h).side, B9_SIDE_ACROSS);
  EXPECT_EQ(body(owner_).drive_lateral, speed);
  EXPECT_EQ(body(owner_).drive_forward, 0.0f);
  wall({0.3f, 1, 0.3f}, {1.8f, 0, 0.9f});
  tick();
  ASSERT_EQ(b9(h).side, B9_SIDE_OTHER);
  EXPECT_EQ(body(owner_).drive_lateral, -speed);
  // The wall behind taken away: back to the first goal, the side control left as it was.
  scene_instance_set_category_mask(behind, 0);
  tick();
  ASSERT_EQ(b9(h).side, B9_SIDE_AHEAD);
  EXPECT_EQ(body(owner_).drive_lateral, -speed);
  EXPECT_EQ(body(owner_).drive_forward, -speed);
  // Re-attaching a live one sets it up again with the new speed.
  EXPECT_EQ(attach(0.25f), h);
  EXPECT_EQ(b9(h).side_speed, 0.25f);
  EXPECT_TRUE(g_reports.empty());
}

TEST_F(SteppingAside, EndsWhenTheOwnerHasStoppedWithinItsClassSizeOfTheGoal) {
  // Factor 0.5: reaction distance 0.5, the goal half a unit behind, inside the class size 1.
  plant(LERP_CORR_B_ADDR, 0.5f);
  body(threat_).position = {0, 0, 0.25f};
  static_assert(math_test::P_INVERSE_EPSILON < 0.01f);
  body(owner_).velocity = {0, 0, 0.1f};  // squared speed 0.01: not stopped
  body(owner_).drive_lateral = 0.5f;
  const uint32_t h = attach();
  body(owner_).drive_lateral = 0.5f;
  tick();
  ASSERT_NE(resolve_handle(h), 0u);
  EXPECT_NEAR(b9(h).goal.z, -0.5f, 1e-6f);
  body(owner_).velocity = {0, 0, 0.001f};  // stopped
  body(owner_).angular_demand.x = 0.5f;
  tick();
  EXPECT_EQ(resolve_handle(h), 0u);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].outcome, 1u);
  EXPECT_EQ(body(owner_).drive_lateral, 0.0f);
  EXPECT_EQ(body(owner_).angular_demand.x, 0.0f);
}

// The arrival test's two bounds: nearer than the class size (1) and a squared speed at or below
// STOPPED_SPEED_SQ (planted 0.25 here, so that a speed of 0.5 squares to it exactly).
TEST_F(SteppingAside, TheArrivalNeedsTheGoalInsideTheClassSizeAndASpeedAtMostTheStoppedOne) {
  plant(INVERSE_EPSILON_ADDR, 0.25f);
  const struct {
    float distance;
    Vec3 velocity;
    bool arrives;
  } cases[] = {
      {0.99f, {0, 0, 0.5f}, true},     {0.99f, {0.5f, 0, 0}, true}, {0.99f, {0, 0, 0.5001f}, false},
      {0.99f, {0.4f, 0.4f, 0}, false}, {1.0f, {0, 0, 0}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.distance << " " << c.velocity.x << " " << c.velocity.z);
    g_reports.clear();
    const uint32_t h = attach();
    body(owner_).velocity = c.velocity;
    body(owner_).drive_forward = 0.5f;
    EXPECT_EQ(behaviour9_check_arrived(h, resolve_handle(h), c.distance, resolve_handle(owner_)), c.arrives ? 1u : 0u);
    EXPECT_EQ(resolve_handle(h) == 0, c.arrives);
    EXPECT_EQ(body(owner_).drive_forward, c.arrives ? 0.0f : 0.5f);
    EXPECT_EQ(g_reports.size(), c.arrives ? 1u : 0u);
    destroy_object(h);
  }
}

TEST_F(SteppingAside, ADeadThreatLeavesItWaiting) {
  const uint32_t h = attach();
  tick();
  destroy_object(threat_);
  const Vec3 goal = b9(h).goal;
  body(owner_).position = {0, 0, 1};
  tick();
  tick();
  ASSERT_NE(resolve_handle(h), 0u);
  EXPECT_EQ(b9(h).goal.z, goal.z);  // no new choice
  EXPECT_TRUE(g_reports.empty());
  // Asked of a goal with both lines open, the test answers "not clear" without a live threat, and
  // keeps the goal it had.
  const uint32_t candidate = guest_copy(Vec3{3, 0, 0});
  EXPECT_EQ(behaviour9_point_clear(candidate, guest_copy(body(owner_).position), resolve_handle(h)), 0u);
  EXPECT_EQ(b9(h).goal.x, goal.x);
  EXPECT_EQ(b9(h).goal.z, goal.z);
}

// Made with a threat already gone, no goal is ever chosen: the goal stays the origin set up at
// the start, and an owner standing still within its class size (1) of the origin has arrived.
TEST_F(SteppingAside, WithoutAThreatTheGoalIsTheOriginItStartsWith) {
  destroy_object(threat_);
  body(owner_).position = {-0.5f, 0, 0};
  const uint32_t h = attach();
  EXPECT_EQ(b9(h).goal.x, 0.0f);
  EXPECT_EQ(b9(h).goal.z, 0.0f);
  tick();
  EXPECT_EQ(resolve_handle(h), 0u);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].outcome, 1u);
}

TEST_F(SteppingAside, OneMadeWithAReportTargetEndsItselfAndNotTheOwnersSlotBehaviour) {
  const uint32_t kept = behaviour6_attach(0, owner_, 0);
  body(owner_).behaviour_handles[0] = kept;
  const uint32_t receiver = another({50, 0, 50});
  const uint32_t h = attach(0.75f, receiver);
  body(threat_).position = {10, 0, 10};  // far: the first choice ends it
  tick();
  EXPECT_EQ(resolve_handle(h), 0u);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].receiver, receiver);
  EXPECT_EQ(g_reports[0].outcome, 1u);
  EXPECT_NE(resolve_handle(kept), 0u);
  EXPECT_EQ(slot0(owner_), kept);
}

}  // namespace
