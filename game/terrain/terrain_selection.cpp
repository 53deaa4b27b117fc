// Terrain and environment: the patch selection.
#include "game/terrain/terrain_selection.h"

#include <cstring>

#include "game/render_front_end/render_view.h"
#include "game/scene_objects/scene_objects.h"
#include "game/terrain/terrain_patches.h"
#include "game/terrain/terrain_state.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace {
// The view directions the children are ordered by: (-s, 0, s), (s, 0, s), (-s, 0, -s), (s, 0, -s).
constexpr float DIAGONAL = 0.70710677f;
// Each pair is the x and z of a unit vector whose y is zero. The index of a pair is the child
// number that ends up in child_order, so reordering the pairs changes the descent.
constexpr float DIRECTIONS[4][2] = {{-DIAGONAL, DIAGONAL}, {DIAGONAL, DIAGONAL}, {-DIAGONAL, -DIAGONAL},
                                    {DIAGONAL, -DIAGONAL}};
const TerrainGrid& selected() { return guest_ref<TerrainGrid>(terrain_selection().selected_terrain); }
}  // namespace

TerrainSelection& terrain_selection() { return terrain_state().selection; }

// Sorts the child numbers by ascending distance, leaving dist alone. The inner loop also runs past
// i: the first pass brings the largest to slot 1, and later passes insert into the sorted front.
// Distances 3, 1, 4, 2 give the order 1, 3, 0, 2.
void terrain_child_order(const float dist[4], int32_t order[4]) {
  for (int32_t i = 0; i < 4; ++i) order[i] = i;
  for (int32_t i = 1; i < 4; ++i)
    for (int32_t j = 0; j < 4; ++j)
      if (j != i && dist[order[i]] < dist[order[j]]) std::swap(order[i], order[j]);
}

void terrain_node_box(Vec3& min, Vec3& max, int32_t x0, int32_t z0, int32_t x1, int32_t z1, int32_t level) {
  const TerrainGrid& g = selected();
  // A node of this level spans 2^t cells a side. With 5 tree levels, level 2 gives t = 4, so the
  // corner x0 = 32, z0 = 16 is column 2, row 1: entry (1 << 2) + 2 = 6 of its level.
  const int32_t t = g.tree_levels + 1 - level;
  const int32_t node = terrain_level_start(level) + ((z0 >> t) << level) + (x0 >> t);
  const bool in_tree = node >= 0 && node < TERRAIN_MAX_NODES;
  // A node without stored bounds gets the whole byte range, so its box is as tall as any height
  // and cannot be culled for a height it does not have.
  const uint8_t lo = in_tree ? g.node_bounds[2 * node] : 0, hi = in_tree ? g.node_bounds[2 * node + 1] : 255;
  const Vec3& k = terrain_k::GRID_TO_WORLD_SCALE;
  const auto w = [](float o, float s, int32_t v) { return (F87(o) + F87(s) * F87(v)).to_float(); };
  min = {w(g.origin.x, k.x, x0), w(g.origin.y, k.y, lo), w(g.origin.z, k.z, z0)};
  max = {w(g.origin.x, k.x, x1), w(g.origin.y, k.y, hi), w(g.origin.z, k.z, z1)};
}

void terrain_mark_patch(int32_t px, int32_t pz, uint8_t mask) {
  TerrainSelection& s = terrain_selection();
  TerrainGrid& g = guest_ref<TerrainGrid>(s.selected_terrain);
  const int32_t i = (pz << g.patch_shift) + px;
  // Checked before anything is written, so a patch is either both marked and listed or neither.
  if (i < 0 || i >= TERRAIN_MAX_PATCHES || s.next_node >= TERRAIN_MAX_PATCHES) return;
  const uint32_t t = g.patch_words[i] & 0x3F;
  g.patch_marks[i] = mask;
  const int32_t node = s.next_node++;
  s.first_vertex[node] = static_cast<uint32_t>(i) * TERRAIN_PATCH_VERTICES;
  s.next[node] = s.texture_lists[t];
  s.texture_lists[t] = node;
}

// Tests one node and descends with the narrowed mask; x and z are its low corner in cells. Once
// the mask says wholly inside, the whole subtree skips its box tests.
void terrain_select_node(int32_t level, int32_t x, int32_t z, uint8_t mask) {
  const TerrainGrid& g = selected();
  const int32_t h = g.half_columns >> level;
  if (mask != CLIP_INSIDE_ALL) {
    GuestStackFrame frame;
    const uint32_t box = frame.alloc(24);
    if (box == 0) return;
    terrain_node_box(guest_ref<Vec3>(box), guest_ref<Vec3>(box + 12), x, z, x + 2 * h, z + 2 * h, level);
    mask = static_cast<uint8_t>(frustum_test_aabb_masked(guest_ref<PlaneSet>(terrain_selection().clip_planes),
                                                         guest_ref<Box>(box), mask));
    if (mask == 0) return;
  }
  // Leaves are at level patch_shift: with a shift of 3 and 32 cells a side, the level 3 nodes are
  // 4 cells wide, one patch each.
  if (level + 1 <= g.patch_shift) {
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t c = terrain_selection().child_order[k];
      terrain_select_node(level + 1, x + (c & 1) * h, z + (c >> 1) * h, mask);
    }
  } else {
    terrain_mark_patch(x >> 2, z >> 2, mask);
  }
}

void terrain_select_patches(uint32_t grid, uint32_t view) {
  TerrainSelection& s = terrain_selection();
  const RenderView& v = guest_ref<RenderView>(view);
  const Plane& p = v.world_planes.planes[0];
  float dist[4];
  for (int i = 0; i < 4; ++i) {
    const F87 dx = F87(DIRECTIONS[i][0]) - F87(p.nx), dy = F87(0.0f) - F87(p.ny), dz = F87(DIRECTIONS[i][1]) - F87(p.nz);
    dist[i] = sqrt87(dx * dx + dy * dy + dz * dz).to_float();
  }
  terrain_child_order(dist, s.child_order);
  // Every list head is cleared, also those of texture numbers beyond the terrain's count, so that
  // no list keeps nodes of an earlier selection.
  for (int32_t& head : s.texture_lists) head = -1;
  s.next_node = 0;
  TerrainGrid& g = guest_ref<TerrainGrid>(grid);
  std::memset(g.patch_marks, 0, sizeof g.patch_marks);
  s.selected_terrain = grid;
  s.clip_planes = view + static_cast<uint32_t>(offsetof(RenderView, world_planes));
  // Left only after the lists and marks are cleared, so a grid without patches ends with an empty
  // selection.
  if (g.patch_count <= 0) return;
  terrain_select_node(0, 0, 0, CLIP_TO_DRAW);
}
