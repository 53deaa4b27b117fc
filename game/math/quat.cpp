// quaternions. Intermediates the guest keeps in memory (the nine products of
// quat_to_mat3; the cosine, the weights and the copy of q1 in quat_slerp) are single-precision
// values whatever the control word selects.
#include "game/math/quat.h"

#include "game/math/float_pool.h"
#include "game/math/rotation_constants.h"
#include "game/math/math_state.h"
#include "game/math/math_x87.h"
#include "runtime/log.h"
#include "sdk/crt/crt_math.h"

using math87::single;

namespace {

inline float* fp(uint32_t addr) { return reinterpret_cast<float*>(g2h(addr)); }

// Entry `axis` of the game's next-axis table. The entries index the matrix and the quaternion, so
// a value outside 0..2 in the data would read and write past both records: it is reported and
// replaced by the cyclic successor, the value the table holds in an intact image.
int next_axis(int axis) {
  const int32_t v = K_QUAT_NEXT_AXIS(axis);
  if (v >= 0 && v <= 2) return v;
  if (rate_first_then_pow2(math_state().bad_next_axis_log, 4))
    log_line("[MATH] mat3_to_quat: next-axis table entry %d holds %d, outside 0..2; using %d", axis, v,
             (axis + 1) % 3);
  return (axis + 1) % 3;
}

}  // namespace

uint32_t quat_to_mat3(uint32_t out, uint32_t q) {
  const float* p = fp(q);
  const F87 x = p[0], y = p[1], z = p[2], w = p[3];
  const F87 x2 = x + x, y2 = y + y, z2 = z + z;
  const F87 xx = single(x * x2), yy = single(y * y2), zz = single(z * z2);
  const F87 xy = single(x * y2), xz = single(x * z2), yz = single(y * z2);
  const F87 wx = single(w * x2), wy = single(w * y2), wz = single(w * z2);
  float* o = fp(out);
  o[0] = (F87(K_FLOAT_ONE()) - (yy + zz)).to_float();
  o[1] = (xy - wz).to_float();
  o[2] = (xz + wy).to_float();
  o[3] = (xy + wz).to_float();
  o[4] = (F87(K_FLOAT_ONE()) - (xx + zz)).to_float();
  o[5] = (yz - wx).to_float();
  o[6] = (xz - wy).to_float();
  o[7] = (yz + wx).to_float();
  o[8] = (F87(K_FLOAT_ONE()) - (xx + yy)).to_float();
  return out;
}

void mat3_to_quat(uint32_t out, uint32_t m) {
  const float* M = fp(m);
  float* o = fp(out);
  auto e = [&](int r, int c) { return F87(M[3 * r + c]); };
  const F87 tr = (e(0, 0) + e(1, 1)) + e(2, 2);
  if (tr > F87(K_FLOAT_ZERO())) {
    const F87 s = sqrt87(tr + F87(K_FLOAT_ONE()));
    o[3] = (F87(K_FLOAT_HALF()) * s).to_float();
    const F87 r = F87(K_FLOAT_HALF()) / s;
    o[0] = ((e(2, 1) - e(1, 2)) * r).to_float();
    o[1] = ((e(0, 2) - e(2, 0)) * r).to_float();
    o[2] = ((e(1, 0) - e(0, 1)) * r).to_float();
    return;
  }
  int i = 0;
  if (e(1, 1) > e(0, 0)) i = 1;
  if (e(2, 2) > e(i, i)) i = 2;
  const int j = next_axis(i);
  const int k = next_axis(j);
  const F87 s = sqrt87((e(i, i) - (e(j, j) + e(k, k))) + F87(K_FLOAT_ONE()));
  o[i] = (F87(K_FLOAT_HALF()) * s).to_float();
  F87 r;
  if (s <= F87(K_FLOAT_NEG_EPSILON()) || s >= F87(K_FLOAT_EPSILON())) {
    r = F87(K_FLOAT_HALF()) / s;
  } else {
    r = F87(K_FLOAT_ZERO());
  }
  o[3] = ((e(k, j) - e(j, k)) * r).to_float();
  o[j] = ((e(j, i) + e(i, j)) * r).to_float();
  o[k] = ((e(k, i) + e(i, k)) * r).to_float();
}

F87 quat_lerp_correction(float t, float c) {
  const F87 one = K_FLOAT_ONE();
  const F87 ft = t;
  const F87 a = one - F87(K_LERP_CORR_ATTEN()) * F87(c);
  const F87 b = one + ft * ((ft + ft) - F87(K_LERP_CORR_B()));
  const F87 k = F87(K_LERP_CORR_SLOPE()) * (a * a);
  return ft * (F87(K_FLOAT_ONE()) + k * b);
}

void quat_slerp(uint32_t out, uint32_t q0, uint32_t q1, float t) {
  const float* p0 = fp(q0);
  const float* p1 = fp(q1);
  float* o = fp(out);
  const F87 ft = t;
  const F87 cosv =
      single(F87(p1[0]) * F87(p0[0]) + ((F87(p1[1]) * F87(p0[1]) + F87(p1[2]) * F87(p0[2])) + F87(p1[3]) * F87(p0[3])));
  if (cosv >= F87(K_FLOAT_ONE())) {
    for (uint32_t i = 0; i < 4; ++i) math87::stw(out + 4 * i, math87::ldw(q1 + 4 * i));
    return;
  }
  if (cosv >= F87(K_SLERP_NLERP_COS())) {
    // Corrected linear blend, no sign flip. The arguments pass as 32-bit float words.
    F87 s;
    if (ft >= F87(K_FLOAT_HALF())) {
      s = F87(K_FLOAT_ONE()) - quat_lerp_correction((F87(K_FLOAT_ONE()) - ft).to_float(), cosv.to_float());
    } else {
      s = quat_lerp_correction(t, cosv.to_float());
    }
    s = single(s);
    for (int i = 0; i < 4; ++i) o[i] = (F87(p0[i]) * (F87(K_FLOAT_ONE()) - s) + F87(p1[i]) * s).to_float();
    const F87 x = o[0], y = o[1], z = o[2], w = o[3];
    const F87 l = sqrt87(((z * z + w * w) + x * x) + y * y);
    const F87 r = F87(K_FLOAT_ONE()) / l;
    for (int i = 0; i < 4; ++i) o[i] = (F87(o[i]) * r).to_float();
    return;
  }
  // Spherical interpolation along the shorter arc.
  F87 c = cosv;
  float q1c[4];
  if (cosv < F87(K_FLOAT_ZERO())) {
    c = -cosv;
    for (int i = 0; i < 4; ++i) q1c[i] = (-F87(p1[i])).to_float();
  } else {
    for (int i = 0; i < 4; ++i) q1c[i] = p1[i];
  }
  F87 s0, s1;
  if (F87(K_FLOAT_ONE()) - c > F87(K_INVERSE_EPSILON())) {
    const F87 omega = F87(crt_acos(c.v));
    const F87 r = F87(K_FLOAT_ONE()) / sin87(omega);
    s0 = single(r * sin87(omega * (F87(K_FLOAT_ONE()) - ft)));
    s1 = single(r * sin87(ft * omega));
  } else {
    s0 = single(F87(K_FLOAT_ONE()) - ft);
    s1 = ft;
  }
  for (int i = 0; i < 4; ++i) o[i] = (F87(p0[i]) * s0 + s1 * F87(q1c[i])).to_float();
}
