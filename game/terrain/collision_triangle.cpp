// Terrain and environment: building collision triangles.
#include "game/terrain/terrain_seams.h"
#include "game/math/vec3.h"

#include "runtime/guest_memory.h"

namespace {
constexpr uint32_t at(uint32_t t, size_t offset) { return t + static_cast<uint32_t>(offset); }
}  // namespace

void collision_triangle_build(uint32_t out, uint32_t p0, uint32_t p1, uint32_t p2) {
  using T = CollisionTriangle;
  CollisionTriangle& t = guest_ref<CollisionTriangle>(out);
  // The corners are stored first because the calls below read them back from the output record,
  // not from p0 to p2.
  t.p[0] = guest_read<Vec3>(p0);
  t.p[1] = guest_read<Vec3>(p1);
  t.p[2] = guest_read<Vec3>(p2);
  // Each edge as a difference then normalised in turn: the corners are not written on the way, so
  // this gives what all three differences first, then the three normalisations, give.
  t.edge_length[0] = vec3_sub_normalize(at(out, offsetof(T, edge_direction[0])), at(out, offsetof(T, p[1])), at(out, offsetof(T, p[0])));
  t.edge_length[1] = vec3_sub_normalize(at(out, offsetof(T, edge_direction[1])), at(out, offsetof(T, p[2])), at(out, offsetof(T, p[1])));
  t.edge_length[2] = vec3_sub_normalize(at(out, offsetof(T, edge_direction[2])), at(out, offsetof(T, p[0])), at(out, offsetof(T, p[2])));
  // The cross product of two unit edges has the sine of their angle as its length, so it still has
  // to be normalised.
  vec3_cross(at(out, offsetof(T, normal)), at(out, offsetof(T, edge_direction[0])), at(out, offsetof(T, edge_direction[1])));
  vec3_normalize(at(out, offsetof(T, normal)));
  t.distance = vec3_dot(at(out, offsetof(T, normal)), at(out, offsetof(T, p[0])));
  // Normal and edge are perpendicular unit vectors, so these products need no normalising. They
  // point into the triangle: for corners (0,0,0), (1,0,0), (0,1,0) the first edge's plane normal
  // is (0,1,0).
  vec3_cross(at(out, offsetof(T, edge_planes[0].normal)), at(out, offsetof(T, normal)), at(out, offsetof(T, edge_direction[0])));
  vec3_cross(at(out, offsetof(T, edge_planes[1].normal)), at(out, offsetof(T, normal)), at(out, offsetof(T, edge_direction[1])));
  vec3_cross(at(out, offsetof(T, edge_planes[2].normal)), at(out, offsetof(T, normal)), at(out, offsetof(T, edge_direction[2])));
  // Each edge plane passes through the corner where its edge starts, so a point inside has a dot
  // product with the plane's normal of at least this distance.
  t.edge_planes[0].distance = vec3_dot(at(out, offsetof(T, edge_planes[0].normal)), at(out, offsetof(T, p[0])));
  t.edge_planes[1].distance = vec3_dot(at(out, offsetof(T, edge_planes[1].normal)), at(out, offsetof(T, p[1])));
  t.edge_planes[2].distance = vec3_dot(at(out, offsetof(T, edge_planes[2].normal)), at(out, offsetof(T, p[2])));
}
