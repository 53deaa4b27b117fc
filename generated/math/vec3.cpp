// vector routines of the main set and of the render set.
#include "generated/math/vec3.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "generated/math/math_x87.h"
#include "runtime/guest_abi.h"

namespace {

inline float* fp(uint32_t addr) { return reinterpret_cast<float*>(g2h(addr)); }

// fld / fstp of a 32-bit float: every value passes unchanged but a signalling NaN, which comes
// back quiet.
inline uint32_t through_x87(uint32_t bits) {
  const bool nan = (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0;
  return nan ? bits | 0x00400000u : bits;
}

// ---------------------------------------------------------------- formulas over either numeric type
// T is F87, or float where that gives the same bits (math_x87.h: control word at single precision,
// operands zero or of magnitude in [2^-60, 2^61)).

inline bool plain_operands(const float* pa, const float* pb) {
  return math87::plain_float_mode() && math87::plain_float_operands<3, 3>(pa, pb);
}

template <class T>
inline float dot_as(const float* pa, const float* pb) {
  T d = T(pa[0]) * T(pb[0]);
  d = d + T(pa[1]) * T(pb[1]);
  d = d + T(pa[2]) * T(pb[2]);
  return math87::as_float(d);
}

// All three differences are formed before the first store (out may be a or b).
template <class T>
inline void sub_as(const float* pa, const float* pb, float* o) {
  const T x = T(pa[0]) - T(pb[0]);
  const T y = T(pa[1]) - T(pb[1]);
  const T z = T(pa[2]) - T(pb[2]);
  o[0] = math87::as_float(x);
  o[1] = math87::as_float(y);
  o[2] = math87::as_float(z);
}

inline F87 sqrt_as(F87 x) { return sqrt87(x); }
inline float sqrt_as(float x) { return std::sqrt(x); }  // correctly rounded, as fsqrt at single precision

// With operands in range q is zero only for the zero vector, and l, k and the products stay normal.
template <class T>
inline float normalize_as(float* v) {
  T q = T(v[0]) * T(v[0]);
  q = q + T(v[1]) * T(v[1]);
  q = q + T(v[2]) * T(v[2]);
  if (!(q <= T(0.0f))) {  // greater than zero, or a NaN
    const T l = sqrt_as(q);
    const T k = T(1.0f) / l;  // fld1
    const T x = k * T(v[0]);
    const T y = k * T(v[1]);
    const T z = k * T(v[2]);
    v[2] = math87::as_float(z);
    v[1] = math87::as_float(y);
    v[0] = math87::as_float(x);
    return math87::as_float(l);
  }
  return math87::as_float(q);
}

}  // namespace

// ---------------------------------------------------------------- main set

float vec3_dot(uint32_t a, uint32_t b) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  if (plain_operands(pa, pb)) return dot_as<float>(pa, pb);
  return dot_as<F87>(pa, pb);  // through a float word on the guest stack
}

uint32_t vec3_cross(uint32_t out, uint32_t a, uint32_t b) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  const F87 ax = pa[0], ay = pa[1], az = pa[2];
  const F87 bx = pb[0], by = pb[1], bz = pb[2];
  const F87 x = ay * bz - az * by;
  const F87 y = az * bx - ax * bz;
  const F87 z = ax * by - ay * bx;
  float* o = fp(out);
  o[2] = z.to_float();
  o[1] = y.to_float();
  o[0] = x.to_float();
  return out;
}

uint32_t vec3_add(uint32_t out, uint32_t a, uint32_t b) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  const F87 x = F87(pa[0]) + F87(pb[0]);
  const F87 y = F87(pa[1]) + F87(pb[1]);
  const F87 z = F87(pa[2]) + F87(pb[2]);
  float* o = fp(out);
  o[0] = x.to_float();
  o[1] = y.to_float();
  o[2] = z.to_float();
  return out;
}

uint32_t vec3_sub(uint32_t out, uint32_t a, uint32_t b) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  if (plain_operands(pa, pb)) sub_as<float>(pa, pb, fp(out));
  else sub_as<F87>(pa, pb, fp(out));
  return out;
}

uint32_t vec3_scale(uint32_t out, uint32_t a, float s) {
  const float* pa = fp(a);
  const F87 x = F87(pa[0]) * F87(s);
  const F87 y = F87(pa[1]) * F87(s);
  const F87 z = F87(pa[2]) * F87(s);
  float* o = fp(out);
  o[0] = x.to_float();
  o[1] = y.to_float();
  o[2] = z.to_float();
  return out;
}

void empty_routine_b() {}

uint32_t vec3_scale_add(uint32_t out, uint32_t a, uint32_t b, float s) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  const F87 x = F87(pa[0]) + F87(s) * F87(pb[0]);
  const F87 y = F87(pa[1]) + F87(s) * F87(pb[1]);
  const F87 z = F87(pa[2]) + F87(s) * F87(pb[2]);
  float* o = fp(out);
  o[2] = z.to_float();
  o[0] = x.to_float();
  o[1] = y.to_float();
  return out;
}

uint32_t vec3_lerp(uint32_t out, uint32_t a, uint32_t b, float t) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  const F87 x = F87(pa[0]) + F87(t) * (F87(pb[0]) - F87(pa[0]));
  const F87 y = F87(pa[1]) + F87(t) * (F87(pb[1]) - F87(pa[1]));
  const F87 z = F87(pa[2]) + F87(t) * (F87(pb[2]) - F87(pa[2]));
  float* o = fp(out);
  o[0] = x.to_float();
  o[1] = y.to_float();
  o[2] = z.to_float();
  return out;
}

float vec3_normalize_host(float* v) {
  if (math87::plain_float_mode() && math87::plain_float_operands<3>(v)) return normalize_as<float>(v);
  return normalize_as<F87>(v);
}

float vec3_normalize(uint32_t v) { return vec3_normalize_host(fp(v)); }

float vec3_distance(uint32_t a, uint32_t b) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  const F87 dx = F87(pa[0]) - F87(pb[0]);
  const F87 dy = F87(pa[1]) - F87(pb[1]);
  const F87 dz = F87(pa[2]) - F87(pb[2]);
  const F87 s = dx * dx + (dy * dy + dz * dz);
  return sqrt87(s).to_float();
}

float vec3_length(uint32_t v) {
  const float* p = fp(v);
  const F87 s = (F87(p[0]) * F87(p[0]) + F87(p[1]) * F87(p[1])) + F87(p[2]) * F87(p[2]);
  return sqrt87(s).to_float();
}

// ---------------------------------------------------------------- render set

void vec3_copy(uint32_t dst, uint32_t src) {
  for (uint32_t i = 0; i < 3; ++i) math87::stw(dst + 4 * i, math87::ldw(src + 4 * i));
}

uint32_t vec3_set(uint32_t out, float x, float y, float z) {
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

F87 vec3_dot_b(uint32_t a, uint32_t b) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  F87 d = F87(pa[2]) * F87(pb[2]);
  d = d + F87(pa[1]) * F87(pb[1]);
  d = d + F87(pa[0]) * F87(pb[0]);
  return d;
}

void vec3_cross_b(uint32_t out, uint32_t a, uint32_t b) {
  // Each component reads a and b after the previous one was stored (out must not overlap them).
  const float* pa = fp(a);
  const float* pb = fp(b);
  float* o = fp(out);
  o[0] = (F87(pa[1]) * F87(pb[2]) - F87(pa[2]) * F87(pb[1])).to_float();
  o[1] = (F87(pa[2]) * F87(pb[0]) - F87(pa[0]) * F87(pb[2])).to_float();
  o[2] = (F87(pa[0]) * F87(pb[1]) - F87(pa[1]) * F87(pb[0])).to_float();
}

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
