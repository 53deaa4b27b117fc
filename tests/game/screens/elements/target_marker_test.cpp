// The markers' point approach (a tracked point moves toward its goal by at most the step) and their
// size by the distance to the marked object.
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

// The markers' size from the distance D to the marked object: the near value while D - 20 <= 20,
// else 1 - 0.001 (D - 20), the floor's result at or below 0.5 and the top's at or above 1.
TEST(MarkerScale, NearWithinTwoStepsThenFadingToTheFloor) {
  const struct {
    float distance, scale;
  } cases[] = {
      {0, 0.75f}, {25, 0.75f}, {40, 0.75f}, {45, 0.975f}, {320, 0.7f}, {520, 0.25f}, {700, 0.25f}, {-30, 0.75f},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(marker_scale(c.distance, 0.75f, 0.25f, 2.0f).to_float(), c.scale) << c.distance;
  }
  // A fade that would pass 1 (a negative rate) gives the top's result.
  EXPECT_FLOAT_EQ(marker_scale_by({20.0f, -0.001f, 0.5f, 1.0f}, 60.0f, 0.75f, 0.25f, 2.0f).to_float(), 2.0f);
}

}  // namespace
