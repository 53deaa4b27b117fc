// The per-view patch selection on a 65 x 65 grid: marks and per-texture lists for views that see
// all, part or none of the terrain (box tests through the scene's masked plane test),
// and the children's visiting order.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/render_front_end/render_view.h"
#include "game/terrain/terrain_patches.h"
#include "game/terrain/terrain_selection.h"
#include "runtime/guest_cpu.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/terrain/terrain_fixture.h"

namespace terrain_test {
namespace {

class TerrainSelect : public TerrainTest {
 protected:
  void SetUp() override {
    TerrainTest::SetUp();
    VhmTerrain t = flat(65, 30);
    t.patch_words.resize(256);
    for (size_t i = 0; i < t.patch_words.size(); ++i) t.patch_words[i] = static_cast<uint16_t>(i % 3);
    t.node_bounds.assign(2 * 341, 0);
    for (size_t i = 0; i < 341; ++i) t.node_bounds[2 * i + 1] = 60;
    t.features = {{{0, 0, 0}, 0}, {{0, 0, 0}, 0}, {{0, 0, 0}, 0}};
    t.runs.assign(256, 0);
    t.runs[0] = 2;              // patch (0, 0): features 0 and 1
    t.runs[9] = (2 << 16) | 1;  // patch (9, 0): feature 2
    h_ = load(t, 9);
    ASSERT_NE(h_, 0u);
    view_ = crt_calloc(1, sizeof(RenderView));
    // Planes 1 to 5 hold everything; plane 0 is set by each case.
    for (int i = 0; i < 6; ++i) plane(i, {0, 1, 0, -1e9f});
  }
  void plane(int i, Plane p) { guest_ref<RenderView>(view_).world_planes.planes[i] = p; }
  // Selects and returns the mark of every patch, row by row, and checks the lists against them.
  std::vector<uint8_t> select() {
    terrain_select_patches(resource_payload(h_), view_);
    const TerrainGrid& g = grid(h_);
    std::vector<uint8_t> marks(g.patch_marks, g.patch_marks + 256);
    const TerrainSelection& s = terrain_selection();
    size_t listed = 0;
    for (int t = 0; t < 3; ++t) {
      for (int32_t n = s.texture_lists[t]; n >= 0; n = s.next[n], ++listed) {
        const uint32_t patch = s.first_vertex[n] / 25;
        EXPECT_NE(marks[patch], 0);
        EXPECT_EQ(patch % 3, static_cast<uint32_t>(t));
      }
    }
    EXPECT_EQ(listed, static_cast<size_t>(256 - std::count(marks.begin(), marks.end(), 0)));
    EXPECT_EQ(s.next_node, static_cast<int32_t>(listed));
    return marks;
  }
  uint32_t h_ = 0, view_ = 0;
};

TEST_F(TerrainSelect, MarksThePatchesEachViewSees) {
  plane(0, {0, 1, 0, -1e9f});
  for (uint8_t m : select()) EXPECT_EQ(m, CLIP_INSIDE_ALL);

  plane(0, {1, 0, 0, 66});  // world x >= 66: grid x >= 33, inside patch column 8
  const std::vector<uint8_t> marks = select();
  for (int pz = 0; pz < 16; ++pz) {
    for (int px = 0; px < 16; ++px) {
      SCOPED_TRACE(testing::Message() << px << "," << pz);
      EXPECT_EQ(marks[pz * 16 + px], px < 8 ? 0 : px == 8 ? 0x7E : 0x7F);
    }
  }

  // The draw-submit gathers the features of the drawn patches only.
  terrain_draw_submit(h_, view_, 0, 0);
  EXPECT_EQ(grid(h_).kind_list_counts[0], 1);
  EXPECT_EQ(guest_read<uint16_t>(grid(h_).kind_lists[0]), 2);
  plane(0, {0, 1, 0, -1e9f});
  terrain_draw_submit(h_, view_, 0, 0);
  EXPECT_EQ(grid(h_).kind_list_counts[0], 3);

  plane(0, {1, 0, 0, 1e6f});  // sees nothing
  for (uint8_t m : select()) EXPECT_EQ(m, 0);
  EXPECT_EQ(terrain_selection().next_node, 0);
}

// A node's box spans its cells across and its stored lowest and highest heights up, from the
// terrain's origin.
TEST_F(TerrainSelect, NodeBoxesTakeTheirOwnHeightBounds) {
  TerrainGrid& g = grid(h_);
  g.origin = {10, 20, 30};
  for (int n = 0; n < 341; ++n) {
    g.node_bounds[2 * n] = static_cast<uint8_t>(n % 50);
    g.node_bounds[2 * n + 1] = static_cast<uint8_t>(100 + n % 100);
  }
  terrain_selection().selected_terrain = resource_payload(h_);
  struct Case {
    int32_t x0, z0, level, node;
  } cases[] = {{0, 0, 0, 0}, {32, 0, 1, 2}, {32, 32, 1, 4}, {16, 48, 2, 5 + 3 * 4 + 1}, {60, 4, 4, 85 + 1 * 16 + 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "level " << c.level << " at " << c.x0 << "," << c.z0);
    Vec3 min{}, max{};
    terrain_node_box(min, max, c.x0, c.z0, c.x0 + 4, c.z0 + 8, c.level);
    EXPECT_EQ(min.x, 10 + 2.0f * c.x0);
    EXPECT_EQ(min.z, 30 + 2.0f * c.z0);
    EXPECT_EQ(max.x, 10 + 2.0f * (c.x0 + 4));
    EXPECT_EQ(max.z, 30 + 2.0f * (c.z0 + 8));
    EXPECT_EQ(min.y, 20 + 0.25f * (c.node % 50));
    EXPECT_EQ(max.y, 20 + 0.25f * (100 + c.node % 100));
  }
}

// A grid of no patch (three points a side) selects nothing.
TEST_F(TerrainSelect, AGridOfNoPatchSelectsNothing) {
  release_package();
  h_ = load(flat(3, 30), 8);
  ASSERT_NE(h_, 0u);
  plane(0, {0, 1, 0, -1e9f});
  terrain_select_patches(resource_payload(h_), view_);
  EXPECT_EQ(terrain_selection().next_node, 0);
  EXPECT_EQ(grid(h_).patch_marks[0], 0);
}

// A grid of one patch (5 x 5 points) is selected like any other: its only patch is marked.
TEST_F(TerrainSelect, AGridOfOnePatchMarksIt) {
  release_package();
  h_ = load(flat(5, 30), 8);
  ASSERT_NE(h_, 0u);
  plane(0, {0, 1, 0, -1e9f});
  terrain_select_patches(resource_payload(h_), view_);
  EXPECT_EQ(grid(h_).patch_marks[0], CLIP_INSIDE_ALL);
}

// Children are visited nearest first by the distance of their diagonal direction to the normal of
// the view's first plane: towards +x +z the child of that diagonal comes first and the opposite one
// last, and a normal turned the other way turns the order round. A normal tilted up or down adds
// the same height to every distance, so the order is that of its level part.
TEST_F(TerrainSelect, ChildrenAreVisitedByTheFirstPlanesNormal) {
  struct Case {
    Plane first;
    int32_t order[4];
  } cases[] = {{{0.6f, 0, 0.8f, -1e9f}, {1, 0, 3, 2}},
               {{-0.8f, 0, -0.6f, -1e9f}, {2, 0, 3, 1}},
               {{0.24f, -0.9f, 0.36f, -1e9f}, {1, 0, 3, 2}},
               {{-0.36f, 0.9f, -0.24f, -1e9f}, {2, 0, 3, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first.nx << "," << c.first.ny << "," << c.first.nz);
    plane(0, c.first);
    select();
    const int32_t(&order)[4] = terrain_selection().child_order;
    EXPECT_EQ(std::vector<int32_t>(order, order + 4), std::vector<int32_t>(c.order, c.order + 4));
  }
}

TEST(TerrainChildOrder, AscendingByDistance) {
  struct Case {
    float dist[4];
    int32_t order[4];
  } cases[] = {{{1, 2, 1, 2}, {0, 2, 1, 3}}, {{2, 1, 2, 1}, {1, 3, 2, 0}}, {{3, 3, 3, 3}, {0, 1, 2, 3}}};
  for (const Case& c : cases) {
    int32_t order[4];
    terrain_child_order(c.dist, order);
    EXPECT_TRUE(std::equal(order, order + 4, c.order));
  }
}

}  // namespace
}  // namespace terrain_test
