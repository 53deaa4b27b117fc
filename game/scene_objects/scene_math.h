// Scene objects: the vector arithmetic the scene routines share, in the x87 numeric type so that
// every product, sum and quotient is rounded as the console rounds it; vectors that a routine
// keeps are stored as floats, as the game's locals are.
#pragma once
#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "runtime/x87.h"

namespace scene87 {

inline F87 dot(const Vec3& a, const Vec3& b) {
  return F87(a.x) * F87(b.x) + F87(a.y) * F87(b.y) + F87(a.z) * F87(b.z);
}
inline Vec3 sub(const Vec3& a, const Vec3& b) {
  return {(F87(a.x) - F87(b.x)).to_float(), (F87(a.y) - F87(b.y)).to_float(), (F87(a.z) - F87(b.z)).to_float()};
}
inline Vec3 add(const Vec3& a, const Vec3& b) {
  return {(F87(a.x) + F87(b.x)).to_float(), (F87(a.y) + F87(b.y)).to_float(), (F87(a.z) + F87(b.z)).to_float()};
}
inline Vec3 scale(const Vec3& a, F87 s) {
  return {(F87(a.x) * s).to_float(), (F87(a.y) * s).to_float(), (F87(a.z) * s).to_float()};
}
// a + s b
inline Vec3 scale_add(const Vec3& a, const Vec3& b, F87 s) {
  return {(F87(a.x) + s * F87(b.x)).to_float(), (F87(a.y) + s * F87(b.y)).to_float(),
          (F87(a.z) + s * F87(b.z)).to_float()};
}
inline Vec3 neg(const Vec3& a) { return {-a.x, -a.y, -a.z}; }
inline Vec3 cross(const Vec3& a, const Vec3& b) {
  return {(F87(a.y) * F87(b.z) - F87(a.z) * F87(b.y)).to_float(),
          (F87(a.z) * F87(b.x) - F87(a.x) * F87(b.z)).to_float(),
          (F87(a.x) * F87(b.y) - F87(a.y) * F87(b.x)).to_float()};
}
inline float comp(const Vec3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
inline void set_comp(Vec3& v, int i, float f) { (i == 0 ? v.x : (i == 1 ? v.y : v.z)) = f; }
// M v: component j is row j of M dotted with v.
inline Vec3 rotate(const Mat3& m, const Vec3& v) {
  Vec3 out;
  for (int j = 0; j < 3; ++j)
    set_comp(out, j,
             (F87(m.m[j][0]) * F87(v.x) + F87(m.m[j][1]) * F87(v.y) + F87(m.m[j][2]) * F87(v.z)).to_float());
  return out;
}
// M^T v: component j is column j of M dotted with v.
inline Vec3 rotate_t(const Mat3& m, const Vec3& v) {
  Vec3 out;
  for (int j = 0; j < 3; ++j)
    set_comp(out, j,
             (F87(m.m[0][j]) * F87(v.x) + F87(m.m[1][j]) * F87(v.y) + F87(m.m[2][j]) * F87(v.z)).to_float());
  return out;
}
// R p + t
inline Vec3 transform_point(const Mat3& r, const Vec3& p, const Vec3& t) {
  Vec3 out;
  for (int j = 0; j < 3; ++j)
    set_comp(out, j,
             (F87(r.m[j][0]) * F87(p.x) + F87(r.m[j][1]) * F87(p.y) + F87(r.m[j][2]) * F87(p.z) + F87(comp(t, j)))
                 .to_float());
  return out;
}
// A B, and A^T B.
inline Mat3 mul(const Mat3& a, const Mat3& b) {
  Mat3 out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out.m[i][j] = (F87(a.m[i][0]) * F87(b.m[0][j]) + F87(a.m[i][1]) * F87(b.m[1][j]) +
                     F87(a.m[i][2]) * F87(b.m[2][j]))
                        .to_float();
  return out;
}
inline Mat3 mul_t(const Mat3& a, const Mat3& b) {
  Mat3 out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      out.m[i][j] = (F87(a.m[0][i]) * F87(b.m[0][j]) + F87(a.m[1][i]) * F87(b.m[1][j]) +
                     F87(a.m[2][i]) * F87(b.m[2][j]))
                        .to_float();
  return out;
}
// Divides v in place by its length when v . v is above zero and returns the length; otherwise
// leaves v and returns v . v.
inline F87 normalize(Vec3& v) {
  const F87 sq = F87(dot(v, v).to_float());
  if (!(sq > F87(0.0f))) return sq;
  const F87 len = sqrt87(sq);
  v = {(F87(v.x) / len).to_float(), (F87(v.y) / len).to_float(), (F87(v.z) / len).to_float()};
  return len;
}

}  // namespace scene87
