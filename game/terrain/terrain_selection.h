// Terrain and environment: the per-view selection of the patches a view draws. The selection
// walks the terrain's quadtree of height bounds from the root, tests node boxes against the view's
// world planes with a clip mask that children inherit, marks every patch that survives in the
// terrain's patch_marks and lists it under its patch texture for the draw passes of the frame.
#pragma once
#include <cstdint>

#include "game/terrain/terrain_constants.h"
#include "game/terrain/terrain_grid.h"

inline constexpr uint8_t CLIP_TO_DRAW = 0x40;
inline constexpr uint8_t CLIP_INSIDE_ALL = 0x7F;

// The last selection: children's visiting order, the per-texture lists of selected patches (each
// node the patch's first vertex in the terrain vertex buffer; lists are pushed at the head) and
// the node pool.
struct TerrainSelection {
  int32_t child_order[4];
  uint32_t selected_terrain;  // guest address of the grid
  uint32_t clip_planes;       // guest address of the view's six world planes
  int32_t texture_lists[TERRAIN_MAX_TEXTURES];  // first node, -1 = empty
  uint32_t first_vertex[TERRAIN_MAX_PATCHES];
  int32_t next[TERRAIN_MAX_PATCHES];  // -1 at the end
  int32_t next_node;
};
TerrainSelection& terrain_selection();

// Children visited nearest first: the order of the four view directions by their distance to the
// first plane's normal.
void terrain_child_order(const float dist[4], int32_t order[4]);
void terrain_select_patches(uint32_t grid, uint32_t view);
void terrain_select_node(int32_t level, int32_t x, int32_t z, uint8_t mask);
void terrain_node_box(Vec3& min, Vec3& max, int32_t x0, int32_t z0, int32_t x1, int32_t z1, int32_t level);
void terrain_mark_patch(int32_t px, int32_t pz, uint8_t mask);
