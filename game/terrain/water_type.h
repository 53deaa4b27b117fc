// Terrain and environment: water surfaces (resource type 19, tag "wat"): flat rectangular sheets
// of cells in the instance's local space, centred on its origin, drawn with one material (and an
// optional second texture) from a static grid mesh whose heights and normals the wave animates
// through vertex constants. The surface collides as its flat rectangle.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/models/model_instance.h"
#include "game/terrain/terrain_seams.h"

struct WaterSurface {
  SceneInstance head;
  MaterialRef material;
  uint32_t columns, rows;  // cells along local x and z
  float width, depth;
  float wave_height;
  uint32_t alpha;  // 0..255
  MaterialRef second_material;
  uint32_t second_texture_mode;  // 0 none, 1 add, 2 modulate, 3 modulate twice
  uint32_t effect_a, effect_b;
  uint32_t vertex_buffer;
};
static_assert(offsetof(WaterSurface, columns) == 224 && offsetof(WaterSurface, second_material) == 248);
static_assert(sizeof(WaterSurface) == 300);

// One vertex of the mesh: position (y the height key -1, 0 or +1), the pattern index as a float in
// the normal's place, and the texture coordinates.
struct WaterVertex {
  Vec3 position;
  float pattern, unused[2];
  float u, v;
};
static_assert(sizeof(WaterVertex) == 32);

inline constexpr uint32_t WAT_TYPE = 19;
// The most cells a side that a surface takes: its mesh has 2 (columns + 1)(rows + 1) vertices.
inline constexpr uint32_t WATER_MAX_CELLS_SIDE = 256;
// The points each of the surface's effects holds.
inline constexpr int32_t WATER_EFFECT_POINTS = 30;
inline constexpr uint32_t WATER_PATTERN_CAPACITY = 32;

// The neighbour-height keys shared by every surface for the run, and the normals of the last draw.
struct WaterTables {
  uint32_t count;
  float keys[WATER_PATTERN_CAPACITY][4];
  float normals[WATER_PATTERN_CAPACITY + 1][4];
};
WaterTables& water_tables();
void water_tables_reset();

void register_water_type();
uint32_t water_create(uint32_t handle);
void water_destroy(uint32_t handle, uint32_t payload);
uint32_t water_visit(uint32_t handle, uint32_t payload, uint32_t slot_flags, uint32_t context);
uint32_t water_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t water_reuse(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t water_instantiate(uint32_t handle, uint32_t source);
uint32_t water_footprint(uint32_t handle, uint32_t payload, uint32_t flag);

void water_set_material(uint32_t handle, uint32_t material);
// The surface's two effects (effect instances, resource type 11): the effect replaces the one held
// (0 clears it), joins the draw and collision trees, reports its hits to no one, holds 30 points
// and is restarted; effect A also lies flat on the water. The surface is marked changed.
void wat_set_effect_a(uint32_t handle, uint32_t effect);
void wat_set_effect_b(uint32_t handle, uint32_t effect);
// One point into effect A (B) at the caller's point (guest Vec3, its height moved to the surface:
// the placement's y plus the wave height plus SPLASH_LIFT, for B the effect's own size base and
// range instead; the caller's point is written), moving with the caller's vector; nothing
// without the effect.
void wat_emit_a(uint32_t handle, uint32_t point, uint32_t vector);
void wat_emit_b(uint32_t handle, uint32_t point, uint32_t vector);
void water_set_second_material(uint32_t handle, uint32_t material, uint32_t mode);
// 1 when the shape is taken: boxes, values, mesh and tree entries. A shape with no cells along a
// side, or more than WATER_MAX_CELLS_SIDE, is refused with a log line (0) and changes nothing.
uint32_t water_set_shape(uint32_t handle, float width, float depth, uint32_t columns, uint32_t rows, float wave_height,
                         uint32_t alpha);
void water_build_mesh(uint32_t surface);
// Finds or adds the key (left, right, previous row, next row) and returns its position + 1; 0 when
// the table is full (the point then takes the flat normal).
uint32_t water_pattern_index(const float key[4]);
void water_update_normals(float h);
void water_release_buffer(uint32_t surface);

// The draw-submit of the instance interface: one render record when the surface is in view.
void water_draw_submit(uint32_t handle, uint32_t view, uint32_t fully_inside, uint32_t entry);
// The draw routine of the record: the wave and normals into the vertex program's constants, the
// materials, then one triangle strip per row of cells.
void water_draw(uint32_t view, uint32_t record);
// The colour of register 101: the surface's alpha over the global light colour (packed) averaged
// with white.
uint32_t water_surface_colour(uint32_t alpha);
