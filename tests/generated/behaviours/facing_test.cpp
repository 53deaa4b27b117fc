// The facing behaviours of slot 1 and their helpers: the tolerant comparison of directions,
// behaviour 3 turning its owner towards a target every tick, and behaviour 2 turning it once to a
// direction and reporting {1, 1}.
#include <gtest/gtest.h>

#include "tests/generated/behaviours/behaviour_fixture.h"

namespace {

using namespace behaviour_test;
using entity_test::g_reports;

class Facing : public OwnerTest {  // the owner faces +z (identity orientation)
 protected:
};

TEST_F(Facing, DirectionsDifferOnlyBeyondTheTolerance) {
  const struct {
    Vec3 a, b;
    uint32_t differs;
  } cases[] = {
      {{0, 0, 1}, {0, 0, 1}, 0},
      {{0.01f, 0, 1}, {0, 0, 1}, 0},      // exactly the tolerance in one component
      {{0, 0.02f, 1}, {0, 0, 1}, 1},
      {{0, 0, 1}, {0, 0, 0.98f}, 1},      // the last component counts too
      {{NAN, 0, 1}, {0, 0, 1}, 0},        // not a number: matching
  };
  for (const auto& c : cases)
    EXPECT_EQ(vec3_differs(guest_copy(c.a), guest_copy(c.b)), c.differs) << c.a.x << " " << c.a.y << " " << c.b.z;
}

TEST_F(Facing, FacingAnObjectTurnsTheOwnerEveryTickAndReportsNothing) {
  body(owner_).drive_forward = body(owner_).drive_lateral = body(owner_).full_drive = 0.5f;
  const uint32_t target = another({20, 0, 0});  // to the owner's right
  const uint32_t h = face_object(owner_, target);
  // Set-up stills the owner once.
  EXPECT_EQ(body(owner_).drive_forward, 0.0f);
  EXPECT_EQ(body(owner_).full_drive, 0.0f);
  tick();
  EXPECT_GT(body(owner_).angular_demand.x, 0.0f);
  // Straight ahead: nothing to turn, nothing written.
  body(target).position = {0, 0, 30};
  body(owner_).angular_demand.x = 0.25f;
  tick();
  EXPECT_EQ(body(owner_).angular_demand.x, 0.25f);
  // The target gone: still nothing reported; the holder ends it, which clears slot 1.
  destroy_object(target);
  tick();
  EXPECT_TRUE(g_reports.empty());
  EXPECT_EQ(body(owner_).behaviour_handles[1], h);
  destroy_object(h);
  EXPECT_EQ(body(owner_).behaviour_handles[1], 0u);
}

TEST_F(Facing, FacingADirectionReportsAsATurningBehaviourOnceAligned) {
  // Already facing +z: {1, 1} at the first tick, without a turn.
  body(owner_).angular_demand.x = 0.25f;
  const uint32_t aligned = face_direction(owner_, {0, 0, 1});
  tick();
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_EQ(g_reports[0].sender, aligned);
  EXPECT_EQ(g_reports[0].kind, 1u);
  EXPECT_EQ(g_reports[0].outcome, 1u);
  EXPECT_EQ(body(owner_).angular_demand.x, 0.25f);
  EXPECT_EQ(body(owner_).behaviour_handles[1], 0u);
  // Facing -x: turned (to the left) until the heading routine says aligned; the owner cannot
  // turn here (no motion routine), so it keeps turning and does not report.
  const uint32_t left = face_direction(owner_, {-1, 0, 0});
  for (int i = 0; i < 5; ++i) tick();
  EXPECT_LT(body(owner_).angular_demand.x, 0.0f);
  EXPECT_EQ(g_reports.size(), 1u);
  EXPECT_NE(resolve_handle(left), 0u);
}

}  // namespace
