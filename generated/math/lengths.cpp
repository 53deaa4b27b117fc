// lengths, distances and normalisation variants. "single" values are stored to a
// 32-bit float local and read back.
#include "generated/math/math_constants.h"
#include "generated/math/math_x87.h"
#include "generated/math/vec3.h"

using math87::single;

namespace {

inline float* fp(uint32_t addr) { return reinterpret_cast<float*>(g2h(addr)); }

// (u.x u.x + u.y u.y) + u.z u.z, single.
inline F87 sum_of_squares(F87 x, F87 y, F87 z) { return single((x * x + y * y) + z * z); }

}  // namespace

// The length is rounded to a float before the test and the division; for (3, 0, 4) it is 5, and v
// becomes about (0.6, 0, 0.8).
F87 vec3_normalize_eps_host(float* v) {
  const F87 sq = sum_of_squares(v[0], v[1], v[2]);
  const F87 l = single(sqrt87(sq));
  if (l < F87(K_FLOAT_EPSILON())) return F87(K_FLOAT_ZERO());
  const F87 r = single(F87(K_FLOAT_ONE()) / l);  // also when l is a NaN
  v[0] = (r * F87(v[0])).to_float();
  v[1] = (r * F87(v[1])).to_float();
  v[2] = (r * F87(v[2])).to_float();
  return l;
}

F87 vec3_normalize_eps(uint32_t v) { return vec3_normalize_eps_host(fp(v)); }

F87 vec3_normalized_copy(uint32_t out, uint32_t in) {
  const float* p = fp(in);
  const F87 sq = sum_of_squares(p[0], p[1], p[2]);
  const F87 l = single(sqrt87(sq));
  float* o = fp(out);
  // Only an exact zero stops here, with no epsilon, but components near 1e-30 also count, since
  // their squares round to zero as floats.
  if (l == F87(K_FLOAT_ZERO())) {
    math87::stw(out, 0);
    math87::stw(out + 4, 0);
    math87::stw(out + 8, 0);
    return F87(K_FLOAT_ZERO());
  }
  const F87 r = single(F87(K_FLOAT_ONE()) / l);
  // All three products are formed before the first store, because out may be in.
  const F87 x = r * F87(p[0]);
  const F87 y = r * F87(p[1]);
  const F87 z = r * F87(p[2]);
  o[0] = x.to_float();
  o[1] = y.to_float();
  o[2] = z.to_float();
  return l;
}

F87 vec3_normalized_copy_entry(uint32_t out, uint32_t in) {
  const F87 l = vec3_normalized_copy(out, in);
  // The length travels on the x87 stack, which leaves eax free to carry out.
  guest_regs().eax = out;
  return l;
}

F87 vec3_distance_sq(uint32_t a, uint32_t b) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  // Each difference is rounded to a float before squaring, a step vec3_distance does not take, so
  // the last bits can differ.
  const F87 dx = single(F87(pa[0]) - F87(pb[0]));
  const F87 dy = single(F87(pa[1]) - F87(pb[1]));
  const F87 dz = single(F87(pa[2]) - F87(pb[2]));
  return sum_of_squares(dx, dy, dz);
}

// The squared distance is already rounded; the root is returned as computed.
F87 vec3_distance_b(uint32_t a, uint32_t b) { return sqrt87(vec3_distance_sq(a, b)); }

F87 vec3_length_b(uint32_t v) {
  const float* p = fp(v);
  return sqrt87(sum_of_squares(p[0], p[1], p[2]));
}
