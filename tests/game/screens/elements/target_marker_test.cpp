// The markers' point approach: a tracked point moves toward its goal by at most the step.
#include <gtest/gtest.h>

#include "game/screens/elements/screen_elements.h"

namespace {

TEST(MarkerPointApproach, MovesAlongTheLineByAtMostTheStep) {
  const struct {
    Vec3 from, to;
    float max_step;
    Vec3 out;
  } cases[] = {
      {{1, 2, 3}, {1, 2, 33}, 80, {1, 2, 33}},       // nearer than the step: lands on the goal
      {{1, 2, 3}, {121, 2, 163}, 80, {49, 2, 67}},   // 200 away: 80 along (0.6, 0, 0.8)
      {{10, -5, 0}, {10, -35, 40}, 20, {10, -17, 16}},
      {{4, 5, 6}, {4, 5, 6}, 80, {4, 5, 6}},         // no distance: stays
  };
  for (const auto& c : cases) {
    const Vec3 out = element_point_approach(c.from, c.to, c.max_step);
    EXPECT_FLOAT_EQ(out.x, c.out.x);
    EXPECT_FLOAT_EQ(out.y, c.out.y);
    EXPECT_FLOAT_EQ(out.z, c.out.z);
  }
}

}  // namespace
