// Terrain and environment: the routines of the effect kinds that the terrain calls and that are
// not written yet. Each routine is a pending routine (pending.cpp) without a
// documented guest address: it forwards to a stand-in registered under its name, else does
// nothing and returns 0. The scene's records and routines come from the scene's own headers.
#pragma once
#include <cstddef>
#include <cstdint>

#include "generated/drawable_kinds/lights.h"
#include "generated/math/vec3.h"
#include "generated/scene_objects/scene_instances.h"
#include "generated/scene_objects/scene_queries.h"
#include "generated/scene_objects/scene_records.h"

// A box from its two corners, and its corners back.
inline Box box_of(const Vec3& min, const Vec3& max) { return {{min.x, min.y, min.z}, {max.x, max.y, max.z}}; }
inline Vec3 box_min(const Box& b) { return {b.min[0], b.min[1], b.min[2]}; }
inline Vec3 box_max(const Box& b) { return {b.max[0], b.max[1], b.max[2]}; }

// ---------------------------------------------------------------- effect kinds (the dcm resource)
uint32_t effect_set_param_a(uint32_t dcm, uint32_t owner);
uint32_t effect_param_ptr(uint32_t dcm, uint32_t record, uint32_t colour, uint32_t fade_out_ms, uint32_t fade_in_ms,
                          uint32_t lifetime_ms, float f);
uint32_t effect_param_set_handle(uint32_t dcm, uint32_t record, uint32_t texture);
uint32_t effect_param_op(uint32_t dcm, uint32_t owner);
// The dcm resource's work of one frame over its owner terrain.
uint32_t effect_terrain_emit(uint32_t dcm);

// Fills every field of the collision triangle at `out` from three corners (guest addresses).
// Coincident corners give zero edges and a zero plane; the record is not rejected.
void collision_triangle_build(uint32_t out, uint32_t p0, uint32_t p1, uint32_t p2);
