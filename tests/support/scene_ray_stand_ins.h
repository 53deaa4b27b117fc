// Reference stand-ins of the scene's segment tests that the terrain's ray test calls before the
// scene writes them: the published slab test of a segment against an axis-aligned box (with and
// without clipping the segment to it) and the Moeller-Trumbore test of a segment against indexed
// triangles (nearest hit kept, back faces with flag 0x4, unit normal). Installed as stand-ins of
// the pending routines by name; used by the terrain's tests and its benchmark.
#pragma once
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <utility>

#include "generated/terrain/scene_seams.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_memory.h"
#include "runtime/routine_table.h"

namespace scene_ray_stand_ins {

inline Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// The slab test on a box of two Vec3 (segment origin + t dir, 0 <= t <= length).
inline bool slab(const RayQuery& q, const Vec3& lo, const Vec3& hi, float& t0, float& t1) {
  const float o[3] = {q.origin.x, q.origin.y, q.origin.z}, d[3] = {q.direction.x, q.direction.y, q.direction.z};
  const float a[3] = {lo.x, lo.y, lo.z}, b[3] = {hi.x, hi.y, hi.z};
  t0 = -FLT_MAX, t1 = FLT_MAX;
  for (int i = 0; i < 3; ++i) {
    if (std::fabs(d[i]) <= 1e-6f) {
      if (o[i] < a[i] || o[i] > b[i]) return false;
      continue;
    }
    float u = (a[i] - o[i]) / d[i], v = (b[i] - o[i]) / d[i];
    if (u > v) std::swap(u, v);
    t0 = std::max(t0, u), t1 = std::min(t1, v);
    if (t0 > t1 || t1 < 0) return false;
  }
  return t0 <= q.length;
}
inline uint32_t box_test(uint32_t ray, uint32_t box) {
  float t0, t1;
  return slab(guest_read<RayQuery>(ray), guest_read<Vec3>(box), guest_read<Vec3>(box + 12), t0, t1) ? 1 : 0;
}
inline uint32_t clip_test(uint32_t ray, uint32_t box) {
  RayQuery q = guest_read<RayQuery>(ray);
  float t0, t1;
  if (!slab(q, guest_read<Vec3>(box), guest_read<Vec3>(box + 12), t0, t1)) return 0;
  t0 = std::max(t0, 0.0f), t1 = std::min(t1, q.length);
  q.origin = {q.origin.x + q.direction.x * t0, q.origin.y + q.direction.y * t0, q.origin.z + q.direction.z * t0};
  q.length = t1 - t0;
  guest_ref<RayQuery>(ray) = q;
  return 1;
}
inline uint32_t triangles(uint32_t ray, uint32_t count, uint32_t points, uint32_t indices, uint32_t flags,
                        uint32_t hit) {
  const RayQuery q = guest_read<RayQuery>(ray);
  TriangleRayHit& h = guest_ref<TriangleRayHit>(hit);
  h.distance = q.length;
  uint32_t found = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const auto at = [&](int k) { return guest_read<Vec3>(points + 12u * guest_read<uint16_t>(indices + 6 * i + 2 * k)); };
    const Vec3 a = at(0), e1 = sub(at(1), a), e2 = sub(at(2), a);
    const Vec3 p = cross(q.direction, e2), s = sub(q.origin, a), qq = cross(s, e1);
    const float det = dot(e1, p), u = dot(s, p), v = dot(q.direction, qq);
    const bool front = det > 1e-6f && u >= 0 && u <= det && v >= 0 && u + v <= det;
    const bool back = (flags & 4) && det < -1e-6f && u <= 0 && u >= det && v <= 0 && u + v >= det;
    if (!front && !back) continue;
    const float t = dot(e2, qq) / det;
    if (t < 0 || t > h.distance) continue;
    h.distance = t;
    h.point = {q.origin.x + q.direction.x * t, q.origin.y + q.direction.y * t, q.origin.z + q.direction.z * t};
    const Vec3 n = cross(e1, e2);
    const float l = std::sqrt(dot(n, n));
    h.normal = {n.x / l, n.y / l, n.z / l};
    found = 1;
  }
  return found;
}

inline void install() {
  pending_stand_in("ray_box_test", &guest_adapter<&box_test, guest_conv_cdecl>);
  pending_stand_in("ray_clip_to_box", &guest_adapter<&clip_test, guest_conv_cdecl>);
  pending_stand_in("raycast_triangle_list", &guest_adapter<&triangles, guest_conv_cdecl>);
}

}  // namespace scene_ray_stand_ins
