// lengths, distances and normalisation variants. "single" values are stored to a
// 32-bit float local and read back.
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"

using math87::single;

namespace {

inline float* fp(uint32_t addr) { return reinterpret_cast<float*>(g2h(addr)); }

// (u.x u.x + u.y u.y) + u.z u.z, single, under the word that T carries.
template <class Make>
inline long double sum_of_squares(long double x, long double y, long double z, Make T) {
  return single(((T(x) * T(x) + T(y) * T(y)) + T(z) * T(z)).v);
}

}  // namespace

// Scales v in place and returns the length it had before: (3, 0, 4) gives l = 5, r = 0.2, v =
// (0.6, 0, 0.8).
F87 vec3_normalize_eps_host(float* v) {
  const auto T = math87::exact_operands();
  const long double sq = sum_of_squares(v[0], v[1], v[2], T);
  const long double l = single(sqrt87(T(sq)).v);
  // A vector this short stays unscaled, and only the zero result tells the caller so.
  if (l < K_FLOAT_EPSILON()) return F87(K_FLOAT_ZERO());
  const long double r = single((T(K_FLOAT_ONE()) / T(l)).v);  // also when l is a NaN
  v[0] = (T(r) * T(v[0])).to_float();
  v[1] = (T(r) * T(v[1])).to_float();
  v[2] = (T(r) * T(v[2])).to_float();
  return l;
}

F87 vec3_normalize_eps(uint32_t v) { return vec3_normalize_eps_host(fp(v)); }

F87 vec3_normalized_copy(uint32_t out, uint32_t in) {
  const float* p = fp(in);
  const auto T = math87::exact_operands();
  const long double sq = sum_of_squares(p[0], p[1], p[2], T);
  const long double l = single(sqrt87(T(sq)).v);
  float* o = fp(out);
  // Unlike the epsilon variant, only a length of exactly zero is caught here. The squared sum is
  // rounded to a float, so tiny components such as 1e-30 underflow to zero and also end here.
  if (l == K_FLOAT_ZERO()) {
    math87::stw(out, 0);
    math87::stw(out + 4, 0);
    math87::stw(out + 8, 0);
    return F87(K_FLOAT_ZERO());
  }
  const long double r = single((T(K_FLOAT_ONE()) / T(l)).v);
  // All three products are finished before the first store, so out may be the same vector as in.
  const float x = (T(r) * T(p[0])).to_float();
  const float y = (T(r) * T(p[1])).to_float();
  const float z = (T(r) * T(p[2])).to_float();
  o[0] = x;
  o[1] = y;
  o[2] = z;
  return l;
}

F87 vec3_normalized_copy_entry(uint32_t out, uint32_t in) {
  const F87 l = vec3_normalized_copy(out, in);
  // The length is the F87 result, so the address of out travels separately in the guest's eax.
  guest_regs().eax = out;
  return l;
}

F87 vec3_distance_sq(uint32_t a, uint32_t b) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  const auto T = math87::exact_operands();
  // Each difference is rounded to a float before it is squared; squaring the unrounded difference
  // could change the low bits.
  const long double dx = single((T(pa[0]) - T(pb[0])).v);
  const long double dy = single((T(pa[1]) - T(pb[1])).v);
  const long double dz = single((T(pa[2]) - T(pb[2])).v);
  return sum_of_squares(dx, dy, dz, T);
}

// The root is taken from the already rounded square and is not stored to a float here, unlike l in
// the normalising routines.
F87 vec3_distance_b(uint32_t a, uint32_t b) { return sqrt87(vec3_distance_sq(a, b)); }

F87 vec3_length_b(uint32_t v) {
  const float* p = fp(v);
  const auto T = math87::exact_operands();
  return sqrt87(T(sum_of_squares(p[0], p[1], p[2], T))).f87();
}
