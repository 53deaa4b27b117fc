// Guided projectiles: what the family's routines share inside the folder: the body and block by
// address, the parameters, the vector steps in the game's single-precision order.
#pragma once
#include <cstdint>

#include "game/entities/family_b/family_b.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"
#include "runtime/guest_cpu.h"

namespace family_b_detail {

using math87::single;

inline FamilyBBody& group(uint32_t body) { return guest_ref<FamilyBBody>(body); }
inline uint32_t at(uint32_t body, size_t offset) { return body + static_cast<uint32_t>(offset); }

struct V {
  F87 x, y, z;
};
inline V load(const Vec3& v) { return {F87(v.x), F87(v.y), F87(v.z)}; }
inline Vec3 store(const V& v) { return {v.x.to_float(), v.y.to_float(), v.z.to_float()}; }
inline V add(const V& a, const V& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V sub(const V& a, const V& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V scale(const V& a, F87 k) { return {a.x * k, a.y * k, a.z * k}; }
inline F87 dot(const V& a, const V& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Each component rounded to single precision, as a float local holds it.
inline V round(const V& v) { return {single(v.x), single(v.y), single(v.z)}; }
// The forward axis: the third column of an orientation.
inline Vec3 forward(const Mat3& m) { return {m.m[0][2], m.m[1][2], m.m[2][2]}; }

}  // namespace family_b_detail
