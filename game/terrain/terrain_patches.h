// Terrain and environment: the lit vertices of the terrain's patches. Every patch (4 x 4 cells)
// owns a run of 25 vertices (its 5 x 5 grid points) in one vertex buffer shared by all terrains,
// computed once when the terrain is loaded: world position, a colour lit by the ambient colour and
// the lights that touch the terrain, the palette colour of the point, and two texture sets.
#pragma once
#include <cstdint>

#include "game/math/vec3.h"
#include "game/terrain/terrain_grid.h"

struct TerrainVertex {
  Vec3 position;
  uint32_t diffuse;   // A8R8G8B8, alpha 255
  uint32_t specular;  // palette colour, unchanged
  float tu0, tv0;     // the patch texture, rotated and mirrored by the patch word
  float tu1, tv1;     // the second layer, tiled over the terrain
};
static_assert(sizeof(TerrainVertex) == 36);

inline constexpr uint32_t TERRAIN_PATCH_VERTICES = 25;
inline constexpr uint32_t TERRAIN_VERTEX_COUNT = TERRAIN_MAX_PATCHES * TERRAIN_PATCH_VERTICES;
inline constexpr uint32_t TERRAIN_VERTEX_FORMAT = 0x2C2;
// At most this many lights light a terrain.
inline constexpr uint32_t TERRAIN_MAX_LIGHTS = 256;

// The grid point (dx, dz) of the patch that vertex k stands for: row by row.
inline constexpr int32_t patch_vertex_dx(uint32_t k) { return static_cast<int32_t>(k % 5); }
inline constexpr int32_t patch_vertex_dz(uint32_t k) { return static_cast<int32_t>(k / 5); }
// The template whose set-0 coordinates vertex k takes under rotation `variant` (0..3, a quarter turn each).
uint32_t patch_uv_variant(uint32_t variant, uint32_t k);

// The patches' vertex buffer and the patch strip's indices (guest memory), made with the render
// start-up's stream table and released with it; 0 outside.
void terrain_vertex_buffer_create();
void terrain_vertex_buffer_release();
uint32_t terrain_vertex_buffer();
uint32_t terrain_strip_indices();

// The sphere around a box: its centre, and SIZE_FACTOR times the diagonal as radius.
void terrain_bounding_sphere(const Box& box, BoundSphere& out);
// Asks the light code for at most `capacity` lights touching the terrain's draw box; their
// handles (one reference each) go to `handles`; the number found.
uint32_t terrain_query_lights(const TerrainGrid& grid, uint32_t capacity, int32_t walk_flag, uint32_t handles);
// Lights the lit mesh of feature kind `kind` with at most eight lights touching the whole terrain.
void terrain_light_feature_mesh(TerrainGrid& grid, int32_t kind);
uint32_t terrain_build_patches(uint32_t grid, int32_t x0, int32_t z0, int32_t width, int32_t depth);
// Fills the 25 vertices of patch (x, z) at `vertices` (guest address of its run), lit by `count`
// light records (guest addresses; 0 entries are skipped) and the ambient colour.
void terrain_build_patch(const TerrainGrid& grid, int32_t x, int32_t z, const uint32_t* lights, uint32_t count,
                         const Vec3& ambient, uint32_t vertices);
void terrain_vertex_normal(const TerrainGrid& grid, Vec3& out, int32_t c, int32_t r);
void terrain_cell_triangle_normal(const TerrainGrid& grid, Vec3& out, int32_t c, int32_t r, int32_t which);
void triangle_normal(Vec3& out, const Vec3& a, const Vec3& b, const Vec3& c);
// The colour of a terrain vertex: vertex_run_colors (lights.h) with the ambient colour as its base
// and white as its scale.
uint32_t terrain_vertex_light_color(const Vec3& position, const Vec3& normal, const uint32_t* lights, uint32_t count,
                                    const Vec3& ambient);
