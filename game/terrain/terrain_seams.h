// Terrain and environment: the records and routines of other folders that the terrain works
// with: the scene's (instance head, rays, sweeps, records), the lights and the terrain decal set of
// the effect kinds, and the box helpers the terrain's routines share.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/drawable_kinds/lights.h"
#include "game/effect_kinds/decal_set.h"
#include "game/math/vec3.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_queries.h"
#include "game/scene_objects/scene_records.h"

// A box from its two corners, and its corners back.
inline Box box_of(const Vec3& min, const Vec3& max) { return {{min.x, min.y, min.z}, {max.x, max.y, max.z}}; }
inline Vec3 box_min(const Box& b) { return {b.min[0], b.min[1], b.min[2]}; }
inline Vec3 box_max(const Box& b) { return {b.max[0], b.max[1], b.max[2]}; }

// Fills every field of the collision triangle at `out` from three corners (guest addresses).
// Coincident corners give zero edges and a zero plane; the record is not rejected.
void collision_triangle_build(uint32_t out, uint32_t p0, uint32_t p1, uint32_t p2);
