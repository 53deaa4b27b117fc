// Terrain and environment: the prepared triangle that the scene's sphere sweeps take: the corners
// with the face plane, the three edge planes (perpendicular to the face, through one edge each,
// pointing into the triangle), the unit edge directions and the edge lengths.
#pragma once
#include <cstddef>
#include <cstdint>

#include "generated/math/vec3.h"

struct CollisionTriangle {
  Vec3 p0, p1, p2;
  Vec3 normal;  // normalise(e0 x e1)
  float plane_d;
  Vec3 edge_normal0;
  float edge_d0;
  Vec3 edge_normal1;
  float edge_d1;
  Vec3 edge_normal2;
  float edge_d2;
  Vec3 e0, e1, e2;  // unit directions of p1 - p0, p2 - p1, p0 - p2
  float len0, len1, len2;
};
static_assert(sizeof(CollisionTriangle) == 148);
static_assert(offsetof(CollisionTriangle, edge_normal0) == 52 && offsetof(CollisionTriangle, e0) == 100);

// Fills every field of the triangle at `out` from three corners (guest addresses). Coincident
// corners give zero edges and a zero plane; the record is not rejected.
void collision_triangle_build(uint32_t out, uint32_t p0, uint32_t p1, uint32_t p2);
