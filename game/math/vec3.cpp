// vector routines of the main set and of the render set.
#include "game/math/vec3.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "game/math/math_x87.h"
#include "runtime/guest_abi.h"

namespace {

inline float* fp(uint32_t addr) { return reinterpret_cast<float*>(g2h(addr)); }

// fld / fstp of a 32-bit float: every value passes unchanged but a signalling NaN, which comes
// back quiet.
inline uint32_t through_x87(uint32_t bits) {
  // An all-ones exponent with a zero significand is an infinity and must pass unchanged, hence the
  // second test. Setting bit 22 makes a NaN quiet: 0x7F800001 becomes 0x7FC00001.
  const bool nan = (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
  return nan ? bits | 0x00400000u : bits;
}

}  // namespace

// ---------------------------------------------------------------- the chain routines' exact paths
// (their plain float paths are inline in vec3.h)

namespace vec3_chain {

float dot_exact(const float* pa, const float* pb) {
  const auto T = math87::exact_operands();
  // The order (x + y) + z matches sum3 in vec3.h; another grouping could round differently and
  // break the agreement between the exact and plain paths.
  return ((T(pa[0]) * T(pb[0]) + T(pa[1]) * T(pb[1])) + T(pa[2]) * T(pb[2])).to_float();  // through a float word
}

// All three differences are formed before the first store (out may be a or b).
void sub_exact(const float* pa, const float* pb, float* o) {
  const auto T = math87::exact_operands();
  const float x = (T(pa[0]) - T(pb[0])).to_float();
  const float y = (T(pa[1]) - T(pb[1])).to_float();
  const float z = (T(pa[2]) - T(pb[2])).to_float();
  o[0] = x;
  o[1] = y;
  o[2] = z;
}

// Scales v in place and returns its former length: (3, 0, 4) gives q = 25, l = 5 and k = 0.2, so v
// becomes about (0.6, 0, 0.8) and 5 is returned. A vector whose squared length is zero is left
// unstored.
float normalize_exact(float* v) {
  const auto T = math87::exact_operands();
  const long double q = ((T(v[0]) * T(v[0]) + T(v[1]) * T(v[1])) + T(v[2]) * T(v[2])).v;
  if (q <= 0) return static_cast<float>(q);  // greater than zero, or a NaN, goes on
  const long double l = sqrt87(T(q)).v;
  // The reciprocal is rounded once and then multiplied into each component. Dividing each
  // component by l would round differently and no longer match normalize_in_range.
  const long double k = (T(1.0f) / T(l)).v;  // fld1
  const float x = (T(k) * T(v[0])).to_float();
  const float y = (T(k) * T(v[1])).to_float();
  const float z = (T(k) * T(v[2])).to_float();
  v[2] = z;
  v[1] = y;
  v[0] = x;
  return static_cast<float>(l);
}

// The difference goes through memory at o, so the normalisation sees it already rounded to floats.
// Each step picks its own exact or plain path, and a zero difference stays stored at o with 0
// returned.
float sub_normalize_general(const float* pa, const float* pb, float* o) {
  sub_host(pa, pb, o);
  return vec3_normalize_host(o);
}

}  // namespace vec3_chain

// ---------------------------------------------------------------- main set

uint32_t vec3_cross(uint32_t out, uint32_t a, uint32_t b) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  const auto T = math87::exact_operands();
  // Right-handed product: (1, 0, 0) and (0, 1, 0) give (0, 0, 1). The locals hold all three
  // results until the stores, which is what lets out coincide with a or b.
  const float x = (T(pa[1]) * T(pb[2]) - T(pa[2]) * T(pb[1])).to_float();
  const float y = (T(pa[2]) * T(pb[0]) - T(pa[0]) * T(pb[2])).to_float();
  const float z = (T(pa[0]) * T(pb[1]) - T(pa[1]) * T(pb[0])).to_float();
  float* o = fp(out);
  o[2] = z;
  o[1] = y;
  o[0] = x;
  return out;
}

uint32_t vec3_add(uint32_t out, uint32_t a, uint32_t b) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  const auto T = math87::exact_operands();
  const float x = (T(pa[0]) + T(pb[0])).to_float();
  const float y = (T(pa[1]) + T(pb[1])).to_float();
  const float z = (T(pa[2]) + T(pb[2])).to_float();
  float* o = fp(out);
  o[0] = x;
  o[1] = y;
  o[2] = z;
  return out;
}


uint32_t vec3_scale(uint32_t out, uint32_t a, float s) {
  const float* pa = fp(a);
  const auto T = math87::exact_operands();
  const float x = (T(pa[0]) * T(s)).to_float();
  const float y = (T(pa[1]) * T(s)).to_float();
  const float z = (T(pa[2]) * T(s)).to_float();
  float* o = fp(out);
  o[0] = x;
  o[1] = y;
  o[2] = z;
  return out;
}

void empty_routine_b() {}

uint32_t vec3_scale_add(uint32_t out, uint32_t a, uint32_t b, float s) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  const auto T = math87::exact_operands();
  const float x = (T(pa[0]) + T(s) * T(pb[0])).to_float();
  const float y = (T(pa[1]) + T(s) * T(pb[1])).to_float();
  const float z = (T(pa[2]) + T(s) * T(pb[2])).to_float();
  float* o = fp(out);
  o[2] = z;
  o[0] = x;
  o[1] = y;
  return out;
}

// t is not clamped, so values outside 0..1 extrapolate. At t = 1 the result can miss b, because b
// - a is rounded first: at single precision a = 1e8 and b = 1 give a difference of -1e8 and a
// result of 0.
uint32_t vec3_lerp(uint32_t out, uint32_t a, uint32_t b, float t) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  const auto T = math87::exact_operands();
  const float x = (T(pa[0]) + T(t) * (T(pb[0]) - T(pa[0]))).to_float();
  const float y = (T(pa[1]) + T(t) * (T(pb[1]) - T(pa[1]))).to_float();
  const float z = (T(pa[2]) + T(t) * (T(pb[2]) - T(pa[2]))).to_float();
  float* o = fp(out);
  o[0] = x;
  o[1] = y;
  o[2] = z;
  return out;
}


float vec3_distance(uint32_t a, uint32_t b) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  const auto T = math87::exact_operands();
  const long double dx = (T(pa[0]) - T(pb[0])).v;
  const long double dy = (T(pa[1]) - T(pb[1])).v;
  const long double dz = (T(pa[2]) - T(pb[2])).v;
  // Here y and z are summed before x is added, unlike vec3_length, and the differences are not
  // stored as floats first. Replacing this with vec3_sub and vec3_length could therefore change
  // the last bits.
  return sqrt87(T(dx) * T(dx) + (T(dy) * T(dy) + T(dz) * T(dz))).to_float();
}

float vec3_length(uint32_t v) {
  const float* p = fp(v);
  const auto T = math87::exact_operands();
  return sqrt87((T(p[0]) * T(p[0]) + T(p[1]) * T(p[1])) + T(p[2]) * T(p[2])).to_float();
}

// ---------------------------------------------------------------- render set

void vec3_copy(uint32_t dst, uint32_t src) {
  // The components move as 32-bit integer words, so a NaN keeps its bits, which a pass through
  // through_x87 might not.
  for (uint32_t i = 0; i < 3; ++i) math87::stw(dst + 4 * i, math87::ldw(src + 4 * i));
}

uint32_t vec3_set(uint32_t out, float x, float y, float z) {
  // Only x takes the x87 route: a signalling NaN in x is stored quiet, while one in y or z keeps
  // its bits. vec4_set treats its components the same way.
  math87::stw(out, through_x87(std::bit_cast<uint32_t>(x)));
  math87::stw(out + 4, std::bit_cast<uint32_t>(y));
  math87::stw(out + 8, std::bit_cast<uint32_t>(z));
  return out;
}

uint32_t vec4_set(uint32_t out, float x, float y, float z, float w) {
  math87::stw(out, through_x87(std::bit_cast<uint32_t>(x)));
  math87::stw(out + 4, std::bit_cast<uint32_t>(y));
  math87::stw(out + 8, std::bit_cast<uint32_t>(z));
  math87::stw(out + 12, std::bit_cast<uint32_t>(w));
  return out;
}

void vec2_copy(uint32_t dst, uint32_t src) {
  math87::stw(dst, math87::ldw(src));
  math87::stw(dst + 4, math87::ldw(src + 4));
}

// Adding z and y first, and returning the value without a float word, means the result can differ
// in its last bits from vec3_dot on the same vectors; the two are not interchangeable.
F87 vec3_dot_b(uint32_t a, uint32_t b) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  const auto T = math87::exact_operands();
  return ((T(pa[2]) * T(pb[2]) + T(pa[1]) * T(pb[1])) + T(pa[0]) * T(pb[0])).f87();
}

void vec3_cross_b(uint32_t out, uint32_t a, uint32_t b) {
  // Each component reads a and b after the previous one was stored (out must not overlap them).
  const float* pa = fp(a);
  const float* pb = fp(b);
  float* o = fp(out);
  const auto T = math87::exact_operands();
  // With out equal to a = (0, 1, 0) and b = (0, 0, 1), this store turns a.x into 1, and the next
  // line then yields -1 where the true y is 0.
  o[0] = (T(pa[1]) * T(pb[2]) - T(pa[2]) * T(pb[1])).to_float();
  o[1] = (T(pa[2]) * T(pb[0]) - T(pa[0]) * T(pb[2])).to_float();
  o[2] = (T(pa[0]) * T(pb[1]) - T(pa[1]) * T(pb[0])).to_float();
}

// Clamps each component in place. The bounds are not checked against each other, and lo is tested
// first: with lo 5 and hi 3, a 4 becomes 5 and a 6 becomes 3.
void vec3_clamp(uint32_t v, float lo, float hi) {
  float* p = fp(v);
  for (int i = 0; i < 3; ++i) {
    const F87 c = p[i];
    F87 n;
    if (c < F87(lo)) {
      n = F87(lo);
    } else if (c > F87(hi)) {
      n = F87(hi);
    } else {
      n = c;  // c <= hi, or a NaN
    }
    p[i] = n.to_float();
  }
}


// The render set's add, sub, scale and scale-add are the main set's functions (vec3.h).
