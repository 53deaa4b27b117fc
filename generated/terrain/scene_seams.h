// Terrain and environment: the records and routines of the scene, the effect kinds and the lights
// that the terrain calls and that are not written yet. Each routine is a pending routine
// (pending.cpp) without a documented guest address: it forwards to a stand-in registered under its
// name, else does nothing and returns 0. The records are the layouts those routines share.
#pragma once
#include <cstddef>
#include <cstdint>

#include "generated/math/vec3.h"

// The head of every placeable instance: its placement, two boxes in its own frame, flags, links
// and tree entries. The type's data follows it.
struct SceneInstance {
  float rotation[9];
  Vec3 position;
  float relative_rotation[9];
  Vec3 relative_position;
  Vec3 draw_box_min, draw_box_max;
  Vec3 query_box_min, query_box_max;
  uint32_t flags;
  uint32_t category_mask;
  uint32_t user_word;
  uint32_t handle;
  uint32_t parent, first_child, next_sibling, previous_sibling;
  int32_t attach_point;
  uint32_t draw_entry, query_entry;
};
static_assert(sizeof(SceneInstance) == 188);
static_assert(offsetof(SceneInstance, flags) == 0x90 && offsetof(SceneInstance, category_mask) == 0x94);

// Flag bits of the head that keep a new instance out of the draw and query trees.
inline constexpr uint32_t SCENE_NOT_DRAWN = 0x4;
inline constexpr uint32_t SCENE_NOT_QUERIED = 0x10;

// A segment: origin + t * direction for 0 <= t <= length.
struct RayQuery {
  Vec3 origin;
  Vec3 direction;
  float length;
};
static_assert(sizeof(RayQuery) == 28);

// The scene's hit record of a ray cast.
struct RayHit {
  uint32_t skip_a, skip_b;
  uint32_t ignore_mask;
  uint32_t hit_handle;
  float distance;
  Vec3 normal;
  Vec3 point;
};
static_assert(sizeof(RayHit) == 44 && offsetof(RayHit, point) == 0x20);

// The result of the triangle-list ray test.
struct TriangleRayHit {
  float distance;
  Vec3 point;
  Vec3 normal;
  float u, v;
};
static_assert(sizeof(TriangleRayHit) == 36);

// The first fields of the scene's sphere-sweep record, which the terrain reads.
struct SweepHead {
  Vec3 start;
  float radius;
  Vec3 displacement;
};
static_assert(sizeof(SweepHead) == 28);

// Ray-cast flag bits.
inline constexpr uint32_t RAY_FLAG_FIRST_HIT = 0x1;
inline constexpr uint32_t RAY_FLAG_NORMAL = 0x2;
inline constexpr uint32_t RAY_FLAG_BOTH_SIDES = 0x4;

// ---------------------------------------------------------------- scene (head, interfaces, tests)
uint32_t scene_instance_init(uint32_t handle, uint32_t head, uint32_t flags);
uint32_t scene_instance_release(uint32_t handle, uint32_t head);
uint32_t scene_instance_copy(uint32_t handle, uint32_t source_head);
uint32_t scene_instance_set_transform(uint32_t handle, uint32_t rotation, uint32_t position);
uint32_t scene_instance_update_trees(uint32_t handle);
uint32_t register_instance_interface(uint32_t type, uint32_t interface_record);
// Sweeps the query's sphere against `count` prepared triangles (list in world space when no
// rotation and position are given); records a nearer contact in `out`.
uint32_t mesh_sweep_sphere_terrain(uint32_t count, uint32_t triangles, uint32_t rotation, uint32_t position,
                                   uint32_t instance, uint32_t in, uint32_t out);
// Segment against an axis-aligned box (min, max): non-zero when they meet.
uint32_t ray_box_test(uint32_t ray, uint32_t box);
// Clips a segment to a box in place: non-zero when they meet.
uint32_t ray_clip_to_box(uint32_t ray, uint32_t box);
// Segment against `count` indexed triangles: 1 and the nearest hit in `hit` when one is met.
uint32_t raycast_triangle_list(uint32_t ray, uint32_t count, uint32_t points, uint32_t indices, uint32_t flags,
                               uint32_t hit);

// The payload of a light (resource type 3), as the terrain's lighting reads it.
struct LightRecord {
  float colour[3];
  Vec3 vector;  // position of a point light, direction of travel of a directional one
  float range;
  uint32_t aux[2];
  uint32_t kind;  // 0x4 point, 0x8 directional, 0x10 no range limit
  uint32_t switched_on;
  uint32_t list_flags;
  Vec3 local_vector;
  uint32_t tree_entry;
};
static_assert(sizeof(LightRecord) == 64 && offsetof(LightRecord, kind) == 0x24);
inline constexpr uint32_t LIGHT_KIND_POINT = 0x4;
inline constexpr uint32_t LIGHT_KIND_DIRECTIONAL = 0x8;
inline constexpr uint32_t LIGHT_KIND_NO_RANGE = 0x10;

// ---------------------------------------------------------------- lights
// The global ambient colour (three floats) into `out`.
uint32_t get_ambient_color(uint32_t out);
// Collects up to `free_a` / `free_b` lights touching the placed box into the destinations (each
// with a reference); writes the numbers added to `added_a` / `added_b` when they are not 0.
uint32_t light_query_box(uint32_t rotation, uint32_t position, uint32_t box, uint32_t sphere, uint32_t free_a,
                         uint32_t dest_a, uint32_t free_b, uint32_t dest_b, uint32_t held_a, uint32_t list_a,
                         uint32_t held_b, uint32_t list_b, uint32_t flag, uint32_t added_a, uint32_t added_b);

// ---------------------------------------------------------------- effect kinds (the dcm resource)
uint32_t effect_set_param_a(uint32_t dcm, uint32_t owner);
uint32_t effect_param_ptr(uint32_t dcm, uint32_t record, uint32_t colour, uint32_t fade_out_ms, uint32_t fade_in_ms,
                          uint32_t lifetime_ms, float f);
uint32_t effect_param_set_handle(uint32_t dcm, uint32_t record, uint32_t texture);
uint32_t effect_param_op(uint32_t dcm, uint32_t owner);
// The dcm resource's work of one frame over its owner terrain.
uint32_t effect_terrain_emit(uint32_t dcm);
