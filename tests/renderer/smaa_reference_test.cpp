// The blending-weight pass worked out on the CPU (the shader's yardstick): shares read from the
// area table for known lines, real corners rounded, diagonal staircases taking over from the
// orthogonal steps, and mirror-image pictures giving mirror-image shares.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "renderer/smaa.h"
#include "renderer/smaa_tables.h"

namespace {

constexpr uint32_t N = 33;

// The edge pass's output for a two-colour picture: a left or top edge wherever the colour changes.
template <typename Inside>
std::vector<uint8_t> edges_of(Inside inside) {
  std::vector<uint8_t> e(N * N * 2, 0);
  for (int y = 0; y < int(N); ++y)
    for (int x = 0; x < int(N); ++x) {
      e[(y * N + x) * 2] = x > 0 && inside(x, y) != inside(x - 1, y) ? 255 : 0;
      e[(y * N + x) * 2 + 1] = y > 0 && inside(x, y) != inside(x, y - 1) ? 255 : 0;
    }
  return e;
}

std::vector<float> row(const std::vector<uint8_t>& edges, uint32_t y, const SmaaOptions& options) {
  std::vector<float> w(N * 4, -1.0f);
  EXPECT_TRUE(smaa_weight_row(edges.data(), N, N, y, options, w.data()));
  return w;
}

TEST(SmaaReference, RectangleEdgeTakesTheTableAreaAndItsCornersRoundIt) {
  // A rectangle nine pixels wide: the middle pixel of its top edge is four pixels from each end
  // (square-root distances 2 and 2, a texel centre), crossing edges on its own side at both ends.
  const auto edges = edges_of([](int x, int y) { return x >= 10 && x < 19 && y >= 8 && y < 20; });
  SmaaOptions square;
  square.corners = false;
  const std::vector<float> plain = row(edges, 8, square), rounded = row(edges, 8, {});
  const SmaaArea a = smaa_area_ortho(3, 4, 4, 0.0);
  ASSERT_GT(a.first, 0.01);
  EXPECT_NEAR(plain[14 * 4], std::lround(a.first * 255) / 255.0, 1e-6);
  EXPECT_NEAR(plain[14 * 4 + 1], std::lround(a.second * 255) / 255.0, 1e-6);
  // Both ends are real corners (the crossing edges go on down the sides): a quarter is kept.
  EXPECT_NEAR(rounded[14 * 4], 0.25 * plain[14 * 4], 1e-6);
  // Pixels without edges get nothing.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(plain[4 * 4 + k], 0.0f);
}

TEST(SmaaReference, DiagonalStaircasesReplaceTheOrthogonalSteps) {
  const auto edges = edges_of([](int x, int y) { return std::abs(x - 16) + std::abs(y - 16) <= 10; });
  SmaaOptions orthogonal_only;
  orthogonal_only.diagonals = false;
  for (uint32_t y = 9; y <= 13; ++y) {
    const std::vector<float> with = row(edges, y, {}), without = row(edges, y, orthogonal_only);
    // The diamond's upper sides: the shape pixels on the rising (left) and falling (right) lines.
    const int rising = 16 - (10 - (16 - int(y))), falling = 32 - rising;
    for (const int x : {rising, falling}) {
      SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
      EXPECT_GT(with[x * 4], 0.05f);
      EXPECT_GT(with[x * 4 + 1], 0.0f);
      EXPECT_NE(with[x * 4], without[x * 4]);
    }
    // Found as a diagonal, the rising pixel's left edge is not followed as a column.
    EXPECT_EQ(with[rising * 4 + 2] + with[rising * 4 + 3], 0.0f);
    EXPECT_GT(without[rising * 4 + 2] + without[rising * 4 + 3], 0.0f);
  }
}

TEST(SmaaReference, MirrorImagePicturesGetMirrorImageShares) {
  // Staircases, corners and a slope, and their mirror image about the middle column: every top
  // edge keeps its shares at the mirrored pixel.
  const auto shape = [](int x, int y) {
    return std::abs(x - 16) + std::abs(y - 22) <= 8 || (x >= 3 && x < 12 && y >= 2 && y < 9) ||
           (x >= 18 && x < 31 && y >= 3 + (x - 18) / 3 && y < 10);
  };
  const auto edges = edges_of(shape);
  const auto mirrored = edges_of([&](int x, int y) { return shape(int(N) - 1 - x, y); });
  uint32_t shared = 0;
  for (uint32_t y = 0; y < N; ++y) {
    const std::vector<float> a = row(edges, y, {}), b = row(mirrored, y, {});
    for (uint32_t x = 0; x < N; ++x)
      for (int k = 0; k < 2; ++k) {
        ASSERT_NEAR(a[x * 4 + k], b[(N - 1 - x) * 4 + k], 1e-6) << "pixel " << x << "," << y << " channel " << k;
        shared += a[x * 4 + k] > 0;
      }
  }
  EXPECT_GT(shared, 40u);
}

TEST(SmaaReference, ARowOutsideTheFrameIsRefused) {
  const auto edges = edges_of([](int x, int) { return x > 4; });
  std::vector<float> w(N * 4, -1.0f);
  EXPECT_FALSE(smaa_weight_row(edges.data(), N, N, N, {}, w.data()));
  EXPECT_FALSE(smaa_weight_row(nullptr, N, N, 0, {}, w.data()));
  EXPECT_EQ(w[0], -1.0f);
}

}  // namespace
