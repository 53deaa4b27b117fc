// An entity's facing vector: rebuilt from its orientation's heading and pitch, it is the
// orientation's forward column (2) for any roll, and it is refreshed at every call.
#include <gtest/gtest.h>

#include "game/math/mat3.h"
#include "game/object_framework/entity_base.h"
#include "game/terrain_object/terrain_object.h"
#include "tests/game/math/math_fixture.h"
#include "tests/support/stack_frame_guard.h"

namespace {

using namespace math_test;

class UnitFacing : public MathTest {
 protected:
  uint32_t entity_ = SCRATCH;
  uint32_t out_ = SCRATCH + 0x1000;
  EntityBase& e() { return guest_ref<EntityBase>(entity_); }
};

TEST_F(UnitFacing, TheFacingIsTheOrientationsForwardColumn) {
  const struct {
    float heading, pitch, roll;
  } cases[] = {{0, 0, 0}, {90, 0, 0}, {-135, 20, 0}, {30, -60, 0}, {170, 45, 75}, {-10, 5, -120}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.heading << " " << c.pitch << " " << c.roll);
    mat3_from_euler(entity_ + offsetof(EntityBase, orientation), c.heading, c.pitch, c.roll);
    put_floats(out_, {7, 7, 7});
    StackFrameGuard guard;  // the angles are worked out in a stack frame
    entity_facing_direction(out_, 0, entity_);
    EXPECT_TRUE(guard.damage().empty()) << guard.describe();
    const Mat3& m = e().orientation;
    const std::vector<float> got = get_floats(out_, 3);
    const float want[3] = {m.m[0][2], m.m[1][2], m.m[2][2]};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 2e-6f) << i;
    EXPECT_EQ(bits(got[0]), bits(e().facing_direction.x));  // kept in the entity too
    EXPECT_EQ(bits(got[2]), bits(e().facing_direction.z));
  }
}

TEST_F(UnitFacing, AScaledOrientationStillGivesAUnitVectorAndANullBodyNothing) {
  // An orientation scaled by 3 (not a rotation): heading and pitch read as before, the result
  // normalised; a stale facing vector is overwritten.
  e().orientation = Mat3{{{0, 0, 3}, {0, 3, 0}, {-3, 0, 0}}};
  e().facing_direction = {5, 5, 5};
  entity_update_facing(0, entity_);
  EXPECT_NEAR(e().facing_direction.x, 1.0f, 1e-6f);
  EXPECT_NEAR(e().facing_direction.y, 0.0f, 1e-6f);
  EXPECT_NEAR(e().facing_direction.z, 0.0f, 1e-6f);
  put_floats(out_, {7, 8, 9});
  entity_facing_direction(out_, 0, 0);
  EXPECT_EQ(get_floats(out_, 3), (std::vector<float>{7, 8, 9}));
}

}  // namespace
