// Terrain sampling: ground heights over the two triangles of a cell, the grid's edges, the
// conversions, and the drawn-patch box test.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/game/terrain/terrain_fixture.h"

namespace terrain_test {
namespace {

constexpr float ORIGIN[3] = {100, 10, -50};

class TerrainSampling : public TerrainTest {
 protected:
  void SetUp() override {
    TerrainTest::SetUp();
    VhmTerrain t = flat(9, 8);
    for (int i = 0; i < 3; ++i) t.origin[i] = ORIGIN[i];
    h_ = load(t, 8);
    ASSERT_NE(h_, 0u);
  }
  // The world position of grid position (x, z).
  static Vec3 world(float x, float z) { return {ORIGIN[0] + 2 * x, 0, ORIGIN[2] + 2 * z}; }
  float height_at(float x, float z) { return terrain_height_at(h_, world(x, z)); }
  static float world_height(float units) { return ORIGIN[1] + 0.25f * units; }
  uint8_t& height(int c, int r) { return grid(h_).height_map[r * 9 + c]; }
  uint32_t h_ = 0;
};

TEST_F(TerrainSampling, HeightsFollowTheTwoTrianglesOfEachCell) {
  height(3, 2) = 40;  // corner (c + 1, r + 1) of cell (2, 1)
  height(2, 2) = 16;  // corner (c, r + 1), on the diagonal of cell (2, 1)
  height(7, 3) = 30;  // corner (c + 1, r) of cell (6, 3), the other end of its diagonal
  height(4, 8) = 24;  // corner (c, r + 1) of cell (4, 7), in the last row of cells
  height(0, 5) = 20;  // corner (c, r + 1) of cell (0, 4), in the first column
  struct Case {
    const char* what;
    float x, z, units;
  } cases[] = {
      {"flat cell", 5.3f, 6.7f, 8},
      {"a grid point", 3, 2, 40},
      {"lower triangle stays flat where the far corner rises", 2.2f, 1.3f, 8 + 8 * 0.3f},
      {"halfway along the diagonal: the mean of its ends", 2.5f, 1.5f, (16 + 8) / 2.0f},
      {"upper triangle rises towards the far corner", 2.9f, 1.9f, 8 + 0.8f * 32 + 0.1f * 8},
      {"lower triangle rises towards the diagonal's far end", 6.25f, 3.25f, 8 + 0.25f * 22},
      {"upper triangle too", 6.75f, 3.5f, 8 + 0.5f * 22},
      {"far edge", 8, 3.5f, 8},
      {"far corner", 8, 8, 8},
      {"first row", 0.5f, 0, 8},
      {"first column: halfway down the cell's near edge", 0, 4.5f, (8 + 20) / 2.0f},
      {"last row: halfway up the cell's near edge", 4, 7.5f, (8 + 24) / 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(height_at(c.x, c.z), world_height(c.units), 1e-4f);
  }
}

TEST_F(TerrainSampling, OffTheGridGivesNoHeight) {
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const Vec3 off[] = {world(-0.01f, 3), world(3, -0.01f), world(8.01f, 3), world(3, 8.01f), {nan, 0, -40},
                      {100, 0, inf}, {-inf, 0, -40}};
  for (const Vec3& p : off) EXPECT_EQ(terrain_height_at(h_, p), terrain_k::TERRAIN_NO_HEIGHT);
  EXPECT_EQ(terrain_height_at(0, world(1, 1)), terrain_k::TERRAIN_NO_HEIGHT);
}

TEST_F(TerrainSampling, ConversionsAndHeightBytes) {
  const Vec3 p{103.5f, 14, -41};
  Vec3 g{}, back{};
  terrain_world_to_grid(h_, p, g);
  EXPECT_EQ(g.x, 1.75f);
  EXPECT_EQ(g.y, 16.0f);
  EXPECT_EQ(g.z, 4.5f);
  terrain_grid_to_world(h_, g, back);
  EXPECT_EQ(back.x, p.x);
  EXPECT_EQ(back.y, p.y);
  EXPECT_EQ(back.z, p.z);
  height(8, 8) = 99;
  EXPECT_EQ(terrain_height_byte(h_, 8, 8), 99);
  height(0, 3) = 12;
  EXPECT_EQ(terrain_height_byte(h_, 0, 3), 12);  // the first column and row are in the grid
  height(4, 0) = 13;
  EXPECT_EQ(terrain_height_byte(h_, 4, 0), 13);
  EXPECT_EQ(terrain_height_byte(h_, 9, 0), 0);   // outside the grid: nothing read
  EXPECT_EQ(terrain_height_byte(h_, 0, -1), 0);
  // Row 9 lies past the last (8): the byte after the map, where it would begin, is not read.
  grid(h_).height_map[9 * 9] = 77;
  EXPECT_EQ(terrain_height_byte(h_, 0, 9), 0);
}

TEST_F(TerrainSampling, BoxVisibleOnlyOverMarkedPatchesInsideTheGrid) {
  uint8_t* marks = grid(h_).patch_marks;  // 2 x 2 patches, patch_shift 1
  const auto box = [&](float x0, float z0, float x1, float z1) {
    return terrain_box_visible(h_, world(x0, z0), world(x1, z1));
  };
  EXPECT_EQ(box(1, 1, 6, 6), 0);
  marks[(1 << 1) + 1] = 0x3F;  // patch (1, 1)
  EXPECT_EQ(box(1, 1, 2, 2), 0);
  EXPECT_EQ(box(1, 1, 6, 6), 1);
  EXPECT_EQ(box(-0.1f, 1, 6, 6), 0);  // sticks out of the grid
  EXPECT_EQ(box(5, 5, 9.1f, 6), 0);
  EXPECT_EQ(box(7, 7, 9, 9), 1);  // reaching the far edge: limited to the last patch
  // Each patch answers for its own boxes only: one off the diagonal, along x and along z.
  marks[(1 << 1) + 1] = 0;
  marks[1] = 0x3F;  // patch (1, 0)
  EXPECT_EQ(box(5, 1, 6, 2), 1);
  EXPECT_EQ(box(1, 5, 2, 6), 0);
  marks[1] = 0;
  marks[1 << 1] = 0x3F;  // patch (0, 1)
  EXPECT_EQ(box(1, 5, 2, 6), 1);
  EXPECT_EQ(box(5, 1, 6, 2), 0);
  EXPECT_EQ(box(5, 5, 6, 6), 0);
  marks[1 << 1] = 0;
  marks[0] = 0x3F;  // patch (0, 0): boxes that start in the next patch along x or z do not see it
  EXPECT_EQ(box(1, 5, 2, 6), 0);
  EXPECT_EQ(box(5, 1, 6, 2), 0);
  EXPECT_EQ(box(1, 1, 2, 2), 1);
  // Flat boxes lying on the grid's near edges are inside.
  EXPECT_EQ(box(1, 0, 2, 0), 1);
  EXPECT_EQ(box(0, 1, 0, 2), 1);
  EXPECT_EQ(box(0, 0, 0, 0), 1);
}

// The smallest grid that has heights: two points a side make one cell, sampled over both of its
// triangles; the points of the grid's far edges are on it.
TEST_F(TerrainSampling, GridOfTwoPointsASideHasOneCell) {
  release_package();
  VhmTerrain t = flat(2, 8);
  for (int i = 0; i < 3; ++i) t.origin[i] = ORIGIN[i];
  h_ = load(t, 8);
  ASSERT_NE(h_, 0u);
  grid(h_).height_map[3] = 40;  // corner (1, 1)
  EXPECT_NEAR(terrain_height_at(h_, world(0.2f, 0.7f)), world_height(8), 1e-4f);
  EXPECT_NEAR(terrain_height_at(h_, world(0.9f, 0.9f)), world_height(8 + 0.8f * 32), 1e-4f);
  EXPECT_NEAR(terrain_height_at(h_, world(1, 1)), world_height(40), 1e-4f);
  EXPECT_EQ(terrain_height_at(h_, world(1.01f, 0.5f)), terrain_k::TERRAIN_NO_HEIGHT);
  release_package();
}

// A grid of one patch has that patch to test; a grid of no patch has none.
TEST_F(TerrainSampling, BoxVisibleOnGridsOfOneAndOfNoPatch) {
  release_package();
  for (uint32_t width : {5u, 3u}) {
    SCOPED_TRACE(width);
    VhmTerrain t = flat(width, 8);
    for (int i = 0; i < 3; ++i) t.origin[i] = ORIGIN[i];
    h_ = load(t, 8);
    ASSERT_NE(h_, 0u);
    grid(h_).patch_marks[0] = 0x3F;
    EXPECT_EQ(terrain_box_visible(h_, world(0.5f, 0.5f), world(1.5f, 1.5f)), width == 5 ? 1 : 0);
    release_package();
  }
}

}  // namespace
}  // namespace terrain_test
