// The arriving mover (behaviour class 16): it eases its owner's velocity towards a speed that
// shrinks with the distance, sets it outright near the target or at cruise speed, derives the
// control values from it, and stops and reports once per arrival.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/behaviours/behaviour_fixture.h"

namespace {

using namespace behaviour_test;
using entity_test::g_reports;

class ArrivingMover : public OwnerTest {
 protected:
};

TEST_F(ArrivingMover, EasesTowardsTheTargetSetsNearItAndReportsOncePerArrival) {
  // Vertical limit 5 (the motion block): cruise speed 1 x 5; gain 0.5 per unit of distance.
  const uint32_t h = attach16(owner_, {0, 0, 40}, B16_KEEP_ALIVE);
  tick();
  // At rest far away: 7.5 % of the way to the desired (0, 0, 5).
  EXPECT_FLOAT_EQ(body(owner_).velocity.z, 0.075f * 5);
  EXPECT_FLOAT_EQ(body(owner_).drive_forward, 0.075f * 5 / 10);  // forward limit 10
  // Already at cruise speed: set, not eased.
  body(owner_).velocity = {0.05f, 0, 5};
  tick();
  EXPECT_EQ(body(owner_).velocity.x, 0.0f);
  EXPECT_EQ(body(owner_).velocity.z, 5.0f);
  // Near the target (within 2): the desired velocity outright, 0.5 x distance x 5.
  body(owner_).position = {0, 0, 38.5f};
  body(owner_).velocity = {0, 0, -3};
  tick();
  EXPECT_FLOAT_EQ(body(owner_).velocity.z, 0.5f * 1.5f * 5);
  // Inside the radius and slow: stopped, one report for this arrival however long it stays.
  body(owner_).position = {0, 0, 39.5f};
  body(owner_).velocity = {0, 0, 0.4f};
  tick();
  tick();
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].sender, h);
  EXPECT_EQ(g_reports[0].outcome, 1u);
  EXPECT_EQ(body(owner_).velocity.z, 0.0f);
  EXPECT_EQ(body(owner_).drive_forward, 0.0f);
  // The arrival test itself answers 1 while the owner stays, without a further report.
  EXPECT_EQ(behaviour16_arrival_test(h, resolve_handle(owner_), resolve_handle(h)), 1u);
  EXPECT_EQ(g_reports.size(), 1u);
  // Pushed out and back: a second arrival, a second report; without keep-alive it ends.
  body(owner_).position = {0, 0, 30};
  tick();
  body(owner_).position = {0, 0, 40};
  body(owner_).velocity = {};
  tick();
  EXPECT_EQ(g_reports.size(), 2u);
  EXPECT_NE(resolve_handle(h), 0u);
  const uint32_t once = attach16(owner_, {0, 0, 40});
  EXPECT_EQ(resolve_handle(h), 0u);
  tick();
  EXPECT_EQ(g_reports.size(), 3u);
  EXPECT_EQ(resolve_handle(once), 0u);
  EXPECT_EQ(slot0(owner_), 0u);
}

// Only a target closer than the near distance (2) sets the velocity outright: at exactly 2 away an
// owner at rest is still eased (7.5 % of the way to its desired velocity); just inside, it is set.
// Owners off the origin, targets along different axes and both signs.
TEST_F(ArrivingMover, ATargetExactlyAtTheNearDistanceIsStillEasedTowards) {
  const struct {
    Vec3 position, offset;
    Vec3 velocity;
  } cases[] = {
      {{3, -2, 7}, {2, 0, 0}, {0.075f * 5, 0, 0}},
      {{-6, 1, 4}, {0, 0, -2}, {0, 0, -0.075f * 5}},
      {{3, -2, 7}, {1.9f, 0, 0}, {0.5f * 1.9f * 5, 0, 0}},
      {{-6, 1, 4}, {0, 0, -1.9f}, {0, 0, -0.5f * 1.9f * 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.offset.x << " " << c.offset.z);
    body(owner_).position = c.position;
    body(owner_).velocity = {};
    attach16(owner_, {c.position.x + c.offset.x, c.position.y + c.offset.y, c.position.z + c.offset.z});
    tick();
    EXPECT_FLOAT_EQ(body(owner_).velocity.x, c.velocity.x);
    EXPECT_EQ(body(owner_).velocity.y, 0.0f);
    EXPECT_FLOAT_EQ(body(owner_).velocity.z, c.velocity.z);
  }
}

// The control values are the velocity along the owner's own axes over the class limits: an owner
// whose right points up, whose up points along z and whose front points along x, with a target
// off every axis (near: the velocity is set outright) and limits that differ (lateral 6, vertical
// 5, forward 10).
TEST_F(ArrivingMover, ControlValuesAreTheVelocityAlongTheOwnersOwnAxes) {
  body(owner_).position = {3, -2, 7};
  body(owner_).orientation = Mat3{{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}};
  attach16(owner_, {4.2f, -1.4f, 6.1f});
  tick();
  const Vec3 v = body(owner_).velocity;
  ASSERT_GT(v.x, 0.0f);
  ASSERT_GT(v.y, 0.0f);
  ASSERT_LT(v.z, 0.0f);
  EXPECT_FLOAT_EQ(body(owner_).drive_lateral, v.y / 6);
  EXPECT_FLOAT_EQ(body(owner_).drive_vertical, v.z / 5);
  EXPECT_FLOAT_EQ(body(owner_).drive_forward, v.x / 10);
}

// Stopped means a squared speed below the bound (0.25): inside the radius, an owner at exactly
// 0.5 along any axis is still moving and is steered on; a little slower, it has arrived.
TEST_F(ArrivingMover, ASpeedAtTheStopBoundIsNotYetAnArrival) {
  const struct {
    Vec3 velocity;
    bool arrives;
  } cases[] = {
      {{0, 0, 0.5f}, false}, {{-0.5f, 0, 0}, false},   {{0, 0.5f, 0}, false},
      {{0, 0, 0.49f}, true}, {{0.3f, 0, -0.3f}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.velocity.x << " " << c.velocity.y << " " << c.velocity.z);
    g_reports.clear();
    const uint32_t h = attach16(owner_, {0.3f, 0, 0.4f});
    body(owner_).velocity = c.velocity;
    tick();
    EXPECT_EQ(g_reports.size(), c.arrives ? 1u : 0u);
    EXPECT_EQ(resolve_handle(h) == 0, c.arrives);
    EXPECT_EQ(body(owner_).velocity.z == 0.0f, c.arrives);
  }
}

// Cruise speed means a speed strictly within the tolerance (0.1) of max_speed_factor x the vertical
// limit (1 here, so that the bounds are exact): a speed exactly 0.1 above or below cruise speed is
// eased towards the desired velocity (7.5 % of the way), a speed just inside is replaced by it. The
// owner moves across the line to its far target, so a set velocity turns to point at it.
TEST_F(ArrivingMover, ASpeedExactlyTheToleranceOffCruiseSpeedIsStillEased) {
  motion_test::class_float(block(), &EntityClassBlock::vertical_speed_max) = 1;
  const struct {
    Vec3 velocity;
    float max_speed_factor;
    bool set;
  } cases[] = {
      {{0.2f, 0, 0}, 0.1f, false},  {{0, 0, -0.1f}, 0.2f, false}, {{0, -0.15f, 0}, 0.1f, true},
      {{-0.12f, 0, 0}, 0.2f, true}, {{0, 0.28f, 0}, 0.2f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.velocity.x << " " << c.velocity.y << " " << c.velocity.z);
    body(owner_).position = {4, 1, -3};
    body(owner_).velocity = c.velocity;
    attach16(owner_, {4, 1, 27}, 0, c.max_speed_factor);
    tick();
    // The desired velocity: towards the target at the capped speed.
    const Vec3 desired{0, 0, c.max_speed_factor};
    const Vec3 v = body(owner_).velocity;
    const float share = c.set ? 1.0f : 0.075f;
    EXPECT_FLOAT_EQ(v.x, c.velocity.x + share * (desired.x - c.velocity.x));
    EXPECT_FLOAT_EQ(v.y, c.velocity.y + share * (desired.y - c.velocity.y));
    EXPECT_FLOAT_EQ(v.z, c.velocity.z + share * (desired.z - c.velocity.z));
  }
}

TEST_F(ArrivingMover, AZeroClassLimitGivesAZeroControlValueNotANonFiniteOne) {
  motion_test::class_float(block(), &EntityClassBlock::lateral_speed_max) = 0;
  motion_test::class_float(block(), &EntityClassBlock::reverse_speed_max) = 0;
  attach16(owner_, {-30, 0, -30});
  body(owner_).velocity = {-2, 0, -2};
  tick();
  EXPECT_LT(body(owner_).velocity.x, -2.0f);
  EXPECT_EQ(body(owner_).drive_lateral, 0.0f);
  EXPECT_EQ(body(owner_).drive_forward, 0.0f);
  EXPECT_TRUE(std::isfinite(body(owner_).drive_vertical));
}

}  // namespace
