// The followers through a driver (behaviour classes 8 and 4): every 500 ms a goal from the
// target's place goes to a driver run as the child once it has moved more than the owner's class
// size; class 8 stops its owner within the stand-off distance; both end once the target is gone.
#include <gtest/gtest.h>

#include <cfloat>

#include "game/behaviours/steer_math.h"
#include "tests/game/behaviours/behaviour_fixture.h"

namespace {

using namespace behaviour_test;
using entity_test::g_reports;

class DriverFollowers : public OwnerTest {
 protected:
  uint32_t make8(uint32_t target, float stand_off) {
    const uint32_t h = create_object(BEHAVIOUR_GROUP, B8_CLASS, guest_copy(Behaviour8Body{{owner_, 0}, target, stand_off, {}, 0}),
                                     BEHAVIOUR8_RECORD_SIZE);
    body(owner_).behaviour_handles[0] = h;
    return h;
  }
  uint32_t make4(uint32_t target, Vec3 offset, uint32_t local) {
    const uint32_t h = create_object(BEHAVIOUR_GROUP, B4_CLASS,
                                     guest_copy(Behaviour4Body{{owner_, 0}, target, offset, local, {}, 0}), BEHAVIOUR4_RECORD_SIZE);
    body(owner_).behaviour_handles[0] = h;
    return h;
  }
  template <class B>
  static B& bb(uint32_t h) { return guest_ref<B>(resolve_handle(h)); }
  static Vec3 destination(uint32_t child) { return guest_ref<Behaviour0Body>(resolve_handle(child)).destination; }
  float size() { return steer::class_f32(body(owner_), &EntityClassBlock::collision_radius).to_float(); }
};

void expect_vec(Vec3 a, Vec3 b) {
  EXPECT_NEAR(a.x, b.x, 1e-4f);
  EXPECT_NEAR(a.y, b.y, 1e-4f);
  EXPECT_NEAR(a.z, b.z, 1e-4f);
}

TEST_F(DriverFollowers, StandOffFollowerDrivesToTheStandOffPointAndStopsWithinIt) {
  ASSERT_GT(size(), 0.0f);
  const uint32_t target = another({0, 0, 30});
  const uint32_t h = make8(target, 10.0f);
  tick();
  // The first step acts: a driver to the point 10 short of the target, reporting here.
  const uint32_t child = bb<Behaviour8Body>(h).child;
  ASSERT_NE(resolve_handle(child), 0u);
  EXPECT_EQ(handle_class(child), B0_CLASS);
  EXPECT_EQ(guest_ref<Behaviour0Body>(resolve_handle(child)).head.report_to, h);
  expect_vec(destination(child), {0, 0, 20});
  expect_vec(bb<Behaviour8Body>(h).last_goal, {0, 0, 20});
  EXPECT_GT(header(h).timer_ms, B8_STEP_MS - 100);  // armed again, one tick counted off
  EXPECT_LE(header(h).timer_ms, B8_STEP_MS);
  // A goal that moved less than the class size: the driver keeps its destination.
  body(target).position = {0.5f * size(), 0, 30};
  tick(500);
  expect_vec(destination(child), {0, 0, 20});
  expect_vec(bb<Behaviour8Body>(h).last_goal, {0, 0, 20});
  // Farther: the same driver retargeted.
  body(target).position = {-12, 0, 16};  // 20 from the owner: the goal 10 short, at (-6, 0, 8)
  tick(500);
  EXPECT_EQ(bb<Behaviour8Body>(h).child, child);
  expect_vec(destination(child), {-6, 0, 8});
  // Within the stand-off distance: the driver goes and the owner is stopped; the last goal stays.
  body(owner_).drive_forward = body(owner_).angular_demand.x = 0.5f;
  body(target).position = {0, 0, 6};
  tick(500);
  EXPECT_EQ(bb<Behaviour8Body>(h).child, 0u);
  EXPECT_EQ(resolve_handle(child), 0u);
  EXPECT_EQ(body(owner_).drive_forward, 0.0f);
  EXPECT_EQ(body(owner_).angular_demand.x, 0.0f);
  expect_vec(bb<Behaviour8Body>(h).last_goal, {-6, 0, 8});
  EXPECT_TRUE(g_reports.empty());
  // Far again, then the target gone: {0, 1} to the owner, the driver destroyed with it.
  body(target).position = {0, 0, 40};
  tick(500);
  const uint32_t second = bb<Behaviour8Body>(h).child;
  ASSERT_NE(resolve_handle(second), 0u);
  destroy_object(target);
  tick(500);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].sender, h);
  EXPECT_EQ(g_reports[0].outcome, 1u);
  EXPECT_EQ(resolve_handle(h), 0u);
  EXPECT_EQ(resolve_handle(second), 0u);
  EXPECT_EQ(slot0(owner_), 0u);
}

TEST_F(DriverFollowers, StandOffFollowerOnTheTargetStopsWithoutADriver) {
  const uint32_t target = another({0, 0, 0});
  body(owner_).drive_forward = 0.5f;
  const uint32_t h = make8(target, 10.0f);
  tick();
  EXPECT_EQ(bb<Behaviour8Body>(h).child, 0u);
  EXPECT_EQ(body(owner_).drive_forward, 0.0f);
  expect_vec(bb<Behaviour8Body>(h).last_goal, {FLT_MAX, FLT_MAX, FLT_MAX});
}

TEST_F(DriverFollowers, OffsetFollowerTakesTheOffsetInWorldAxesOrInTheTargetsFrame) {
  const uint32_t target = another({10, 0, 30});
  // The target turned a quarter about the vertical: its rows map the offset (4, 0, 2) to (2, 0, -4).
  body(target).orientation = Mat3{{{0, 0, 1}, {0, 1, 0}, {-1, 0, 0}}};
  const struct {
    uint32_t local;
    Vec3 goal;
  } rows[] = {{0, {14, 0, 32}}, {1, {12, 0, 26}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.local);
    const uint32_t h = make4(target, {4, 0, 2}, r.local);
    tick();
    const uint32_t child = bb<Behaviour4Body>(h).child;
    ASSERT_NE(resolve_handle(child), 0u);
    expect_vec(destination(child), r.goal);
    expect_vec(bb<Behaviour4Body>(h).last_goal, r.goal);
    destroy_object(h);
    EXPECT_EQ(resolve_handle(child), 0u);  // the driver goes with it
    EXPECT_EQ(slot0(owner_), 0u);
  }
  // An offset on all three axes in a frame turned about all three: each row meets each component.
  body(target).orientation = turned_frame();
  const uint32_t h = make4(target, {1, 2, 3}, 1);
  tick();
  const Vec3 goal = bb<Behaviour4Body>(h).last_goal;
  const Vec3 want = placed(turned_frame(), {10, 0, 30}, {1, 2, 3});
  EXPECT_NEAR(goal.x, want.x, 1e-5f);
  EXPECT_NEAR(goal.y, want.y, 1e-5f);
  EXPECT_NEAR(goal.z, want.z, 1e-5f);
  destroy_object(h);
  body(target).orientation = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

// The goal is handed on only once it has moved more than the class size from the last one, on
// whichever axis it moved, wherever the target stands (here off the origin on every axis).
TEST_F(DriverFollowers, AGoalIsHandedOnOnlyOnceItMovedMoreThanTheClassSizeOnAnyAxis) {
  const Vec3 at{-20, 25, 30}, offset{3, -2, 1};
  const uint32_t target = another(at);
  const uint32_t h = make4(target, offset, 0);
  tick();
  const uint32_t child = bb<Behaviour4Body>(h).child;
  ASSERT_NE(resolve_handle(child), 0u);
  Vec3 goal = steer::add(at, offset);
  expect_vec(destination(child), goal);
  const struct {
    Vec3 move;       // of the target, in class sizes
    bool handed_on;  // the driver gets the new goal
  } cases[] = {
      {{0.6f, 0, 0}, false}, {{0, 0.6f, 0}, false}, {{0, 0, -0.6f}, false}, {{0.5f, 0.5f, 0.5f}, false},
      {{1.2f, 0, 0}, true},  {{0, -1.2f, 0}, true}, {{0, 0, 1.2f}, true},   {{0.6f, 0.6f, 0.6f}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.move.x << " " << c.move.y << " " << c.move.z);
    const Vec3 moved = steer::add(goal, Vec3{c.move.x * size(), c.move.y * size(), c.move.z * size()});
    body(target).position = steer::sub(moved, offset);
    tick(500);
    if (c.handed_on) goal = moved;
    expect_vec(destination(child), goal);
    expect_vec(bb<Behaviour4Body>(h).last_goal, goal);
    // Back where the last goal came from, for the next case.
    body(target).position = steer::sub(goal, offset);
  }
}

}  // namespace
