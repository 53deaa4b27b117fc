// The terrain's patch vertices: normals from the cell triangles, lighting, texture coordinates
// and the runs the load writes into the shared vertex buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "game/terrain/terrain_passes.h"
#include "game/terrain/terrain_patches.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "tests/game/terrain/terrain_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

namespace terrain_test {
namespace {

class TerrainPatches : public TerrainTest {
 protected:
  void SetUp() override {
    TerrainTest::SetUp();
    terrain_vertex_buffer_create();
    ASSERT_NE(terrain_vertex_buffer(), 0u);
  }
  void TearDown() override {
    terrain_vertex_buffer_release();
    TerrainTest::TearDown();
  }
  uint32_t light(uint32_t kind, Vec3 vector, float range, Vec3 colour) {
    // The vertex lighting reads the vector the light query leaves in local_vector: the terrain's
    // frame is the world's.
    const uint32_t l = crt_calloc(1, sizeof(Light));
    Light& r = guest_ref<Light>(l);
    r.kind = kind, r.position = r.local_vector = vector, r.radius = range, r.color = colour;
    return l;
  }
  TerrainVertex vertex(const TerrainGrid& g, int x, int z, uint32_t k) {
    const uint32_t data = d3d_lock_buffer(terrain_vertex_buffer(), 0);
    return guest_read<TerrainVertex>(data + (((z << g.patch_shift) + x) * 25 + k) * sizeof(TerrainVertex));
  }
};

// The strip's indices are made and freed with the patch buffer, so a start-up in a new guest
// window never draws through indices an earlier window's heap held.
TEST_F(TerrainPatches, TheStripIndicesLiveAndDieWithThePatchBuffer) {
  const auto holds_the_strip = [] {
    const uint32_t at = terrain_strip_indices();
    if (at == 0) return false;
    for (uint32_t i = 0; i < PATCH_STRIP_INDEX_COUNT; ++i)
      if (guest_read<uint16_t>(at + 2 * i) != PATCH_STRIP_INDICES[i]) return false;
    return true;
  };
  EXPECT_TRUE(holds_the_strip());
  terrain_vertex_buffer_release();
  EXPECT_EQ(terrain_strip_indices(), 0u);
  terrain_vertex_buffer_create();
  EXPECT_TRUE(holds_the_strip());
}

TEST_F(TerrainPatches, FlatTerrainIsLitByAmbientAndDirectionalLight) {
  const uint32_t h = load(flat(9, 20), 8);
  ASSERT_NE(h, 0u);
  const TerrainGrid& g = grid(h);
  Vec3 n{};
  for (int c : {0, 1, 4, 8}) {
    terrain_vertex_normal(g, n, c, c == 8 ? 8 : 3);
    EXPECT_EQ(n.y, 1.0f);
  }
  const Vec3 ambient{0.25f, 0.25f, 0.25f};
  const Vec3 p{4, 5, 4};  // a vertex of the flat terrain (world y 5)
  const Vec3 up{0, 1, 0};
  const uint32_t sun = light(LIGHT_KIND_DIRECTIONAL, {0, -1, 0}, 0, {0.25f, 0.5f, 0.125f});
  const uint32_t below = light(LIGHT_KIND_LOCAL, {4, 0, 4}, 100, {1, 1, 1});
  const uint32_t at = light(LIGHT_KIND_LOCAL, p, 100, {1, 1, 1});
  const uint32_t above = light(LIGHT_KIND_LOCAL, {4, 9, 4}, 5, {0.25f, 0, 0});
  const uint32_t far = light(LIGHT_KIND_LOCAL, {4, 15, 4}, 5, {0.25f, 0, 0});
  const uint32_t far_unlimited = light(LIGHT_KIND_LOCAL | LIGHT_KIND_NO_RANGE, {4, 15, 4}, 5, {0.25f, 0, 0});
  const uint32_t neither = light(0, {0, -1, 0}, 0, {1, 1, 1});
  const uint32_t bright = light(LIGHT_KIND_DIRECTIONAL, {0, -1, 0}, 0, {4, 4, 4});
  struct Case {
    std::vector<uint32_t> lights;
    uint32_t colour;
  } cases[] = {
      {{}, 0xFF404040},
      {{sun}, 0xFF80BF60},  // 0.5, 0.75, 0.375 of 255, rounded to even
      {{sun, below, at, 0, neither}, 0xFF80BF60},
      {{above}, 0xFF804040},
      {{far}, 0xFF404040},
      {{far_unlimited}, 0xFF804040},
      {{bright}, 0xFFFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colour);
    EXPECT_EQ(terrain_vertex_light_color(p, up, c.lights.data(), static_cast<uint32_t>(c.lights.size()), ambient),
              c.colour);
  }
  // The whole patch run gets the same colour.
  const uint32_t lights[] = {sun};
  terrain_build_patch(g, 1, 1, lights, 1, ambient, d3d_lock_buffer(terrain_vertex_buffer(), 0) + 3 * 25 * 36);
  for (uint32_t k = 0; k < 25; ++k) EXPECT_EQ(vertex(g, 1, 1, k).diffuse, 0xFF80BF60u);
}

// Building the patches with each of the guest stack allocations it and its light query make
// failing in turn: nothing is written through a missing block (the low guest page keeps its
// pattern), and a light query without room finds no lights while the patches are still built.
TEST_F(TerrainPatches, PatchesBuiltWithoutStackRoomWriteNothingAtAddressZero) {
  const uint32_t h = load(flat(9, 20), 8);
  ASSERT_NE(h, 0u);
  const uint32_t addr = resource_payload(h);
  fill_low_guest_page();
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    SCOPED_TRACE(nth);
    const uint32_t built = terrain_build_patches(addr, 0, 0, 1, 1);
    EXPECT_TRUE(low_guest_page_kept());
    // The first two blocks are the build's own: without them it builds nothing.
    EXPECT_EQ(built, nth == 1 || nth == 2 ? 0u : 1u);
  });
}

// A region build fills the runs of the listed patches and of no other: each patch's first vertex
// is marked before, and only the region's lose the mark (a 2 x 2 patch terrain, regions off the
// first row and column).
TEST_F(TerrainPatches, ARegionBuildFillsOnlyItsPatches) {
  const uint32_t h = load(flat(9, 20), 8);
  ASSERT_NE(h, 0u);
  const uint32_t addr = resource_payload(h);
  const TerrainGrid& g = grid(h);
  ASSERT_EQ(g.patch_count, 2);
  struct Region {
    int x0, z0, width, depth;
    bool built[2][2];  // [z][x]
  };
  const Region regions[] = {{1, 0, 1, 1, {{false, true}, {false, false}}},
                            {0, 1, 1, 1, {{false, false}, {true, false}}},
                            {0, 0, 2, 1, {{true, true}, {false, false}}},
                            {1, 1, 1, 1, {{false, false}, {false, true}}}};
  const uint32_t data = d3d_lock_buffer(terrain_vertex_buffer(), 0);
  for (const Region& r : regions) {
    SCOPED_TRACE(testing::Message() << r.x0 << ", " << r.z0 << " by " << r.width << " x " << r.depth);
    for (int z = 0; z < 2; ++z)
      for (int x = 0; x < 2; ++x)
        guest_write<float>(data + (((z << g.patch_shift) + x) * 25) * sizeof(TerrainVertex), -1.0f);
    EXPECT_EQ(terrain_build_patches(addr, r.x0, r.z0, r.width, r.depth), 1u);
    for (int z = 0; z < 2; ++z)
      for (int x = 0; x < 2; ++x)
        EXPECT_EQ(vertex(g, x, z, 0).position.x != -1.0f, r.built[z][x]) << "patch " << x << ", " << z;
  }
}

TEST_F(TerrainPatches, NormalsTakeOnlyTheListedCells) {
  VhmTerrain t = flat(9, 0);
  for (size_t i = 0; i < t.heights.size(); ++i) t.heights[i] = static_cast<uint8_t>((i * 37) % 90);
  const uint32_t h = load(t, 8);
  ASSERT_NE(h, 0u);
  TerrainGrid& g = grid(h);
  Vec3 n{}, m{};
  terrain_vertex_normal(g, n, 8, 8);  // last row, last column: triangle 1 of the last cell alone
  terrain_cell_triangle_normal(g, m, 7, 7, 1);
  EXPECT_FLOAT_EQ(n.x, m.x);
  EXPECT_FLOAT_EQ(n.y, m.y);
  EXPECT_FLOAT_EQ(n.z, m.z);
  terrain_vertex_normal(g, m, 1, 4);
  for (int r = 0; r < 9; ++r) g.height_map[r * 9] = 255;  // column 0 does not reach column 1's normals
  terrain_vertex_normal(g, n, 1, 4);
  EXPECT_EQ(n.x, m.x);
  EXPECT_EQ(n.y, m.y);
  EXPECT_EQ(n.z, m.z);
  EXPECT_GT(n.y, 0.0f);
}

TEST_F(TerrainPatches, LoadWritesEveryPatchRunWithItsTextureCoordinates) {
  VhmTerrain t = flat(9, 8);
  t.origin[0] = 100;
  t.palette = {0, 0xFF00FF00};
  t.colours.assign(81, 1);
  t.patch_words = {0, 0x1C0, 0, 0};  // patch (1, 0): rotation 3, mirrored
  t.texture_scale = 0.75f;
  const uint32_t h = load(t, 8);
  ASSERT_NE(h, 0u);
  const TerrainGrid& g = grid(h);
  const TerrainVertex first = vertex(g, 1, 0, 0), last = vertex(g, 1, 1, 24);
  EXPECT_EQ(first.position.x, 108.0f);  // grid point (4, 0)
  EXPECT_EQ(last.position.z, 16.0f);    // grid point (8, 8)
  EXPECT_EQ(last.position.y, 2.0f);
  EXPECT_EQ(first.specular, 0xFF00FF00u);
  EXPECT_EQ(first.diffuse, 0xFF000000u);  // no ambient colour, no lights before the scene exists
  // Rotation 3 takes vertex 0's set-0 coordinates from template (4 - dz, dx) = (4, 0), mirrored.
  EXPECT_EQ(first.tu0, 0.0f);
  EXPECT_EQ(first.tv0, 0.0f);
  EXPECT_EQ(vertex(g, 1, 0, 4).tu0, 0.0f);  // vertex (4, 0) takes template (4, 4): u 1, mirrored 0
  EXPECT_EQ(vertex(g, 1, 0, 4).tv0, 1.0f);
  EXPECT_EQ(vertex(g, 0, 0, 4).tu0, 1.0f);
  // Set 1 continues across patches: fraction of 0.75 * x plus the template's 0..1 times the scale.
  EXPECT_EQ(first.tu1, 0.75f);
  EXPECT_EQ(vertex(g, 1, 0, 4).tu1, 1.5f);
}

// Each patch word's rotation turns the template's set-0 coordinates by quarter turns; set 1
// starts each patch at the fraction of the texture scale times its index, along x and along z.
TEST_F(TerrainPatches, PatchWordsRotateTheTemplateCoordinates) {
  VhmTerrain t = flat(9, 8);
  t.patch_words = {0x000, 0x040, 0x080, 0x0C0};  // patches (0,0), (1,0), (0,1), (1,1): rotations 0..3
  t.texture_scale = 1.25f;
  const uint32_t h = load(t, 8);
  ASSERT_NE(h, 0u);
  const TerrainGrid& g = grid(h);
  // Vertex 11 sits at (dx, dz) = (1, 2); its template point by rotation: (1, 2), (2, 3), (3, 2), (2, 1).
  struct Case {
    int x, z;
    float u0, v0, u1, v1;
  } cases[] = {{0, 0, 0.25f, 0.5f, 0.3125f, 0.625f},
               {1, 0, 0.5f, 0.75f, 0.5625f, 0.625f},
               {0, 1, 0.75f, 0.5f, 0.3125f, 0.875f},
               {1, 1, 0.5f, 0.25f, 0.5625f, 0.875f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.z);
    const TerrainVertex v = vertex(g, c.x, c.z, 11);
    EXPECT_EQ(v.tu0, c.u0);
    EXPECT_EQ(v.tv0, c.v0);
    EXPECT_EQ(v.tu1, c.u1);
    EXPECT_EQ(v.tv1, c.v1);
  }
}

// An inner vertex averages the six triangles around it, the second-to-last row included.
TEST_F(TerrainPatches, InnerVertexNormalsAverageTheSixTrianglesAroundThem) {
  VhmTerrain t = flat(9, 0);
  for (size_t i = 0; i < t.heights.size(); ++i) t.heights[i] = static_cast<uint8_t>((i * 37) % 90);
  const uint32_t h = load(t, 8);
  ASSERT_NE(h, 0u);
  const TerrainGrid& g = grid(h);
  // (2, 2) is the point nearest the grid's first corner that takes all six: the points of column
  // or row 1 leave out the cells before them.
  for (const auto& [c, r] : {std::pair{4, 4}, std::pair{3, 7}, std::pair{2, 2}}) {
    SCOPED_TRACE(testing::Message() << c << "," << r);
    const int cells[6][3] = {{c - 1, r, 0}, {c - 1, r, 1}, {c - 1, r - 1, 1}, {c, r, 0}, {c, r - 1, 0}, {c, r - 1, 1}};
    double sum[3] = {0, 0, 0};
    for (const auto& k : cells) {
      Vec3 m{};
      terrain_cell_triangle_normal(g, m, k[0], k[1], k[2]);
      sum[0] += m.x, sum[1] += m.y, sum[2] += m.z;
    }
    const double l = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
    Vec3 n{};
    terrain_vertex_normal(g, n, c, r);
    EXPECT_NEAR(n.x, sum[0] / l, 1e-5);
    EXPECT_NEAR(n.y, sum[1] / l, 1e-5);
    EXPECT_NEAR(n.z, sum[2] / l, 1e-5);
  }
}

}  // namespace
}  // namespace terrain_test
