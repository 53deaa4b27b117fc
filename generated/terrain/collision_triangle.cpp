// Terrain and environment: building collision triangles.
#include "generated/terrain/collision_triangle.h"

#include "runtime/guest_memory.h"

namespace {
// Guest address of a field, for the vector routines that take addresses rather than references.
constexpr uint32_t at(uint32_t t, size_t offset) { return t + static_cast<uint32_t>(offset); }
}  // namespace

void collision_triangle_build(uint32_t out, uint32_t p0, uint32_t p1, uint32_t p2) {
  using T = CollisionTriangle;
  CollisionTriangle& t = guest_ref<CollisionTriangle>(out);
  t.p0 = guest_read<Vec3>(p0);
  t.p1 = guest_read<Vec3>(p1);
  t.p2 = guest_read<Vec3>(p2);
  // The edges run head to tail around the triangle, so corner order decides which way the normal
  // faces.
  vec3_sub(at(out, offsetof(T, e0)), at(out, offsetof(T, p1)), at(out, offsetof(T, p0)));
  vec3_sub(at(out, offsetof(T, e1)), at(out, offsetof(T, p2)), at(out, offsetof(T, p1)));
  vec3_sub(at(out, offsetof(T, e2)), at(out, offsetof(T, p0)), at(out, offsetof(T, p2)));
  // Normalising replaces the edge in place and returns its former length, so the length must be
  // taken here.
  t.len0 = vec3_normalize(at(out, offsetof(T, e0)));
  t.len1 = vec3_normalize(at(out, offsetof(T, e1)));
  t.len2 = vec3_normalize(at(out, offsetof(T, e2)));
  vec3_cross(at(out, offsetof(T, normal)), at(out, offsetof(T, e0)), at(out, offsetof(T, e1)));
  // The cross product of two unit edges is shorter than 1 unless they are perpendicular, hence the
  // second normalise.
  vec3_normalize(at(out, offsetof(T, normal)));
  t.plane_d = vec3_dot(at(out, offsetof(T, normal)), at(out, offsetof(T, p0)));
  // For corners (0,0,0), (3,0,0), (0,4,0) the normal is (0,0,1) and e0 is (1,0,0), giving (0,1,0),
  // which points towards p2.
  vec3_cross(at(out, offsetof(T, edge_normal0)), at(out, offsetof(T, normal)), at(out, offsetof(T, e0)));
  vec3_cross(at(out, offsetof(T, edge_normal1)), at(out, offsetof(T, normal)), at(out, offsetof(T, e1)));
  vec3_cross(at(out, offsetof(T, edge_normal2)), at(out, offsetof(T, normal)), at(out, offsetof(T, e2)));
  t.edge_d0 = vec3_dot(at(out, offsetof(T, edge_normal0)), at(out, offsetof(T, p0)));
  t.edge_d1 = vec3_dot(at(out, offsetof(T, edge_normal1)), at(out, offsetof(T, p1)));
  t.edge_d2 = vec3_dot(at(out, offsetof(T, edge_normal2)), at(out, offsetof(T, p2)));
}
