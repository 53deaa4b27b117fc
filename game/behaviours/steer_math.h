// Behaviours: the vector arithmetic the steering routines share, on host copies of guest
// vectors. Each helper rounds its results to single precision as the math library's routine of
// the same job returns them (x87 arithmetic inside, float out).
#pragma once
#include <cstdint>

#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "runtime/x87.h"

namespace steer {

inline Vec3 vec(F87 x, F87 y, F87 z) { return {x.to_float(), y.to_float(), z.to_float()}; }
inline Vec3 sub(const Vec3& a, const Vec3& b) { return vec(F87(a.x) - F87(b.x), F87(a.y) - F87(b.y), F87(a.z) - F87(b.z)); }
inline Vec3 add(const Vec3& a, const Vec3& b) { return vec(F87(a.x) + F87(b.x), F87(a.y) + F87(b.y), F87(a.z) + F87(b.z)); }
inline Vec3 scale(const Vec3& a, F87 s) { return vec(F87(a.x) * s, F87(a.y) * s, F87(a.z) * s); }
inline F87 dot(const Vec3& a, const Vec3& b) {
  return F87((F87(a.x) * F87(b.x) + F87(a.y) * F87(b.y) + F87(a.z) * F87(b.z)).to_float());
}
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return vec(F87(a.y) * F87(b.z) - F87(a.z) * F87(b.y), F87(a.z) * F87(b.x) - F87(a.x) * F87(b.z),
             F87(a.x) * F87(b.y) - F87(a.y) * F87(b.x));
}
// Normalises v in place (a zero vector stays zero) and returns its former length.
inline F87 normalize(Vec3& v) { return F87(vec3_normalize_host(&v.x)); }
inline Vec3 normalized(Vec3 v) {
  normalize(v);
  return v;
}
inline F87 length(Vec3 v) { return normalize(v); }
// Column c of an orientation (12-byte rows): 0 sideways, 1 vertical, 2 forward.
inline Vec3 column(const Mat3& m, int c) { return {m.m[0][c], m.m[1][c], m.m[2][c]}; }
inline Vec3 lerp(const Vec3& a, const Vec3& b, F87 t) {
  return vec(F87(a.x) + t * (F87(b.x) - F87(a.x)), F87(a.y) + t * (F87(b.y) - F87(a.y)),
             F87(a.z) + t * (F87(b.z) - F87(a.z)));
}

}  // namespace steer

#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "runtime/guest_memory.h"

namespace steer {

// The float a class block entry of an entity points to.
inline F87 class_f32(const EntityBase& e, uint32_t EntityClassBlock::*entry) {
  return F87(guest_read<float>(guest_ref<EntityClassBlock>(e.class_block).*entry));
}
// Non-zero for a class that steers and measures in the horizontal plane (the class word the
// block's entry +0xE8 points to).
inline uint32_t planar(const EntityBase& e) {
  const uint32_t word = guest_ref<EntityClassBlock>(e.class_block).class_value;
  return word ? guest_read<uint32_t>(word) : 0;
}

}  // namespace steer
