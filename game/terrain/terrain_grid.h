// Terrain and environment: the height-grid terrain (resource type 14, tag "vhm"). A square grid of
// W x W points (W = 2^s + 1, at most 257) with one height byte and one colour index each, in
// patches of 4 x 4 cells, a quadtree of lowest and highest heights over the patches, textures,
// and (version 9) features: placements of lit meshes listed per patch.
//
// Grid space: x the column, y the height in height-map units, z the row. Grid position g lies at
// the world position origin + GRID_TO_WORLD_SCALE * g (component-wise). Every cell is split along
// its diagonal from grid point (c, r + 1) to grid point (c + 1, r).
//
// Terrain files come from the player's disc: every count and index read from one is checked, and
// a record that does not fit its arrays or ends early is refused with a log line.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/vec3.h"
#include "game/terrain/terrain_seams.h"
#include "game/terrain/terrain_constants.h"

// A feature placement: world position and the kind (index into feature_meshes).
struct FeatureRecord {
  Vec3 position;
  uint32_t kind;
};
static_assert(sizeof(FeatureRecord) == 16);

struct TerrainGrid {
  SceneInstance head;  // draw box and collision box: the grid in world space
  uint32_t flags;      // bit 0: the second layer scrolls; bit 2: no fog
  int32_t columns;     // W
  int32_t rows;        // H = W
  int32_t patch_count;  // P = W >> 2
  int32_t half_columns;
  int32_t shift;        // floor(log2 W)
  int32_t patch_shift;  // floor(log2 P)
  int32_t tree_levels;  // patch_shift + 1
  int32_t patch_texture_count;
  uint8_t height_map[TERRAIN_MAX_SIDE * TERRAIN_MAX_SIDE];
  uint8_t colour_index_map[TERRAIN_MAX_SIDE * TERRAIN_MAX_SIDE];
  uint16_t patch_words[TERRAIN_MAX_PATCHES];  // bits 0-5 texture, 6-7 rotation, 8 mirror
  uint8_t patch_marks[TERRAIN_MAX_PATCHES];   // the current view's clip mask of drawn patches
  uint8_t node_bounds[2 * TERRAIN_MAX_NODES];  // lowest, highest height per quadtree node
  uint32_t palette[256];
  uint32_t patch_textures[TERRAIN_MAX_TEXTURES];
  uint32_t layer_texture;
  float texture_scale;
  float scroll_u, scroll_v;
  Vec3 origin;
  Vec3 grid_box_min, grid_box_max;  // (0, 0, 0) and (W - 1, 255, H - 1)
  int32_t feature_kind_count;
  int32_t feature_count;
  uint32_t feature_runs[TERRAIN_MAX_PATCHES];  // bits 0-15 count, 16-31 first feature
  uint32_t feature_meshes[TERRAIN_MAX_FEATURE_KINDS];
  uint32_t kind_lists[TERRAIN_MAX_FEATURE_KINDS];  // owned u16 arrays
  uint16_t kind_list_counts[TERRAIN_MAX_FEATURE_KINDS];
  uint32_t features;  // owned array of feature_count FeatureRecords
  uint32_t dcm;
};
static_assert(offsetof(TerrainGrid, flags) == 188 && offsetof(TerrainGrid, height_map) == 224);
static_assert(offsetof(TerrainGrid, palette) == 155532 && offsetof(TerrainGrid, origin) == 156828);
static_assert(offsetof(TerrainGrid, feature_runs) == 156872 && offsetof(TerrainGrid, features) == 173896);
static_assert(sizeof(TerrainGrid) == 173904);

// ---------------------------------------------------------------- resource type
void register_terrain_type();
uint32_t terrain_create(uint32_t self);
void terrain_destroy(uint32_t self, uint32_t grid);
uint32_t terrain_visit(uint32_t self, uint32_t grid, uint32_t slot_flags, uint32_t argument);
uint32_t terrain_load(uint32_t self, uint32_t stream, uint32_t version, uint32_t grid);
uint32_t terrain_reuse(uint32_t self, uint32_t stream, uint32_t version, uint32_t grid);
uint32_t terrain_instantiate(uint32_t self, uint32_t source);
uint32_t terrain_timed_update(uint32_t self, uint32_t grid, uint32_t time_ms);
uint32_t terrain_footprint(uint32_t self, uint32_t grid, uint32_t argument);
void terrain_transform_hook(uint32_t self, uint32_t rotation, uint32_t position);

// The draw-submit of the instance interface: selects the patches the view draws and gathers the
// features of those patches kind by kind.
void terrain_draw_submit(uint32_t self, uint32_t view, uint32_t fully_inside, uint32_t entry);

// ---------------------------------------------------------------- record upkeep
// 1 when W x H is an accepted size (W = H, W - 1 zero or a power of two, W <= 257); the arrays are
// cleared for the new size. 0 leaves the record as it was.
uint32_t terrain_set_size(uint32_t self, int32_t w, int32_t h);
void terrain_cell_box(const TerrainGrid& grid, Vec3& min, Vec3& max, int32_t c0, int32_t r0, int32_t c1, int32_t r1);
void terrain_build_kind_lists(TerrainGrid& grid);
void terrain_set_patch_texture_count(uint32_t self, int32_t n);
void terrain_set_feature_kind_count(uint32_t self, int32_t n);
void terrain_alloc_features(uint32_t self, int32_t n);
void terrain_reset_dcm(uint32_t self);
// Recomputes every quadtree node from the heights (and the feature tops on the leaves).
void terrain_rebuild_node_bounds(TerrainGrid& grid);
// The first quadtree node of level `level` ((4^level - 1) / 3).
int32_t terrain_level_start(int32_t level);

// ---------------------------------------------------------------- sampling
float terrain_height_at(uint32_t terrain, const Vec3& position);
float terrain_sample_triangle(const TerrainGrid& grid, const Vec3& g);
void terrain_world_to_grid(uint32_t terrain, const Vec3& world, Vec3& out);
void terrain_grid_to_world(uint32_t terrain, const Vec3& g, Vec3& out);
uint8_t terrain_height_byte(uint32_t terrain, int32_t c, int32_t r);
int32_t terrain_box_visible(uint32_t terrain, const Vec3& min, const Vec3& max);

// ---------------------------------------------------------------- collision
// The sphere test of the instance interface: builds two collision triangles per grid cell under
// the sweep and hands them to the scene's triangle sweep.
void terrain_sphere_test(uint32_t terrain, uint32_t query, uint32_t sphere);
// The triangle lists of a sweep: each full scratch list, and the rest at the end (also when
// empty), is handed to `sweep` (count, list, terrain, query).
using TerrainTriangleSweep = void (*)(int32_t count, uint32_t list, uint32_t terrain, uint32_t query);
void terrain_sweep_triangle_lists(uint32_t terrain, uint32_t query, TerrainTriangleSweep sweep);
// The ray test of the instance interface: 1 and `hit` filled when the segment meets the surface.
uint32_t terrain_ray_test(uint32_t terrain, uint32_t ray, uint32_t flags, uint32_t hit);
uint32_t terrain_cell_ray_test(const TerrainGrid& grid, uint32_t world_ray, int32_t c, int32_t r, uint32_t flags,
                               uint32_t hit);
// The ray test with the per-cell triangle test given: the cells the walk reaches are tested with
// `cell_test` (terrain_cell_ray_test in the instance interface's slot).
using TerrainCellRayTest = uint32_t (*)(const TerrainGrid& grid, uint32_t world_ray, int32_t c, int32_t r,
                                        uint32_t flags, uint32_t hit);
uint32_t terrain_ray_test_cells(uint32_t terrain, uint32_t ray, uint32_t flags, uint32_t hit,
                                TerrainCellRayTest cell_test);
uint32_t terrain_ray_walk(const TerrainGrid& grid, uint32_t world_ray, const RayQuery& grid_ray, uint32_t flags,
                          uint32_t hit, TerrainCellRayTest cell_test);
void terrain_grid_point(const TerrainGrid& grid, Vec3& out, int32_t c, int32_t r);
int32_t terrain_cell_top(const TerrainGrid& grid, int32_t c, int32_t r);

// The terrain record of a handle (guest address), or 0 when the handle names no live terrain.
uint32_t terrain_of(uint32_t handle);
