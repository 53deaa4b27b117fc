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

// ---------------------------------------------------------------- the chain routines
// vec3_sub, vec3_normalize and vec3_dot run one after another on the same vectors. Each has an
// exact path under the guest control word (read once per call) and a plain float path where that
// gives the same bits (math_x87.h: control word at single precision, operands zero or of magnitude
// in [2^-60, 2^61)). The plain paths work on whole vectors (lanes x, y, z and a zero), loaded once
// for the range test and the arithmetic; each lane operation is the scalar float operation of the
// exact formula, in the same order.

// The three words at p in lanes 0-2 (lane 3 zero); reads 12 bytes.
inline __m128i load3(const float* p) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), math87::load_word(p + 2));
}
inline bool plain_vectors(__m128i a, __m128i b) {
  return math87::plain_float_mode() &&
         _mm_movemask_epi8(_mm_and_si128(math87::plain_float_lanes(a), math87::plain_float_lanes(b))) == 0xFFFF;
}
inline void store3(float* o, __m128 v) {
  _mm_storel_pi(reinterpret_cast<__m64*>(o), v);
  _mm_store_ss(o + 2, _mm_movehl_ps(v, v));
}
// (p.x + p.y) + p.z
inline __m128 sum3(__m128 p) { return _mm_add_ss(_mm_add_ss(p, _mm_shuffle_ps(p, p, 1)), _mm_movehl_ps(p, p)); }

// The exact paths, out of line, so that the plain float paths stay small leaf functions.
[[gnu::noinline]] float dot_exact(const float* pa, const float* pb) {
  const auto T = math87::exact_operands();
  return ((T(pa[0]) * T(pb[0]) + T(pa[1]) * T(pb[1])) + T(pa[2]) * T(pb[2])).to_float();  // through a float word
}

// All three differences are formed before the first store (out may be a or b).
[[gnu::noinline]] void sub_exact(const float* pa, const float* pb, float* o) {
  const auto T = math87::exact_operands();
  const float x = (T(pa[0]) - T(pb[0])).to_float();
  const float y = (T(pa[1]) - T(pb[1])).to_float();
  const float z = (T(pa[2]) - T(pb[2])).to_float();
  o[0] = x;
  o[1] = y;
  o[2] = z;
}

[[gnu::noinline]] float normalize_exact(float* v) {
  const auto T = math87::exact_operands();
  const long double q = ((T(v[0]) * T(v[0]) + T(v[1]) * T(v[1])) + T(v[2]) * T(v[2])).v;
  if (q <= 0) return static_cast<float>(q);  // greater than zero, or a NaN, goes on
  const long double l = sqrt87(T(q)).v;
  const long double k = (T(1.0f) / T(l)).v;  // fld1
  const float x = (T(k) * T(v[0])).to_float();
  const float y = (T(k) * T(v[1])).to_float();
  const float z = (T(k) * T(v[2])).to_float();
  v[2] = z;
  v[1] = y;
  v[0] = x;
  return static_cast<float>(l);
}

}  // namespace

// ---------------------------------------------------------------- main set

float vec3_dot(uint32_t a, uint32_t b) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  const __m128i wa = load3(pa), wb = load3(pb);
  if (plain_vectors(wa, wb)) return _mm_cvtss_f32(sum3(_mm_mul_ps(_mm_castsi128_ps(wa), _mm_castsi128_ps(wb))));
  return dot_exact(pa, pb);
}

uint32_t vec3_cross(uint32_t out, uint32_t a, uint32_t b) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  const auto T = math87::exact_operands();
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

uint32_t vec3_sub(uint32_t out, uint32_t a, uint32_t b) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  const __m128i wa = load3(pa), wb = load3(pb);
  if (plain_vectors(wa, wb)) store3(fp(out), _mm_sub_ps(_mm_castsi128_ps(wa), _mm_castsi128_ps(wb)));
  else sub_exact(pa, pb, fp(out));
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

float vec3_normalize_host(float* v) {
  const __m128i w = load3(v);
  if (!plain_vectors(w, _mm_setzero_si128())) return normalize_exact(v);
  const __m128 x = _mm_castsi128_ps(w);
  const __m128 q = sum3(_mm_mul_ps(x, x));
  if (_mm_cvtss_f32(q) <= 0.0f) return _mm_cvtss_f32(q);  // operands in range: zero only for the zero vector
  const __m128 l = _mm_sqrt_ss(q);
  const __m128 k = _mm_div_ss(_mm_set_ss(1.0f), l);
  store3(v, _mm_mul_ps(_mm_shuffle_ps(k, k, 0), x));
  return _mm_cvtss_f32(l);
}

float vec3_normalize(uint32_t v) { return vec3_normalize_host(fp(v)); }

float vec3_distance(uint32_t a, uint32_t b) {
  const float* pa = fp(a);
  const float* pb = fp(b);
  const auto T = math87::exact_operands();
  const long double dx = (T(pa[0]) - T(pb[0])).v;
  const long double dy = (T(pa[1]) - T(pb[1])).v;
  const long double dz = (T(pa[2]) - T(pb[2])).v;
  return sqrt87(T(dx) * T(dx) + (T(dy) * T(dy) + T(dz) * T(dz))).to_float();
}

float vec3_length(uint32_t v) {
  const float* p = fp(v);
  const auto T = math87::exact_operands();
  return sqrt87((T(p[0]) * T(p[0]) + T(p[1]) * T(p[1])) + T(p[2]) * T(p[2])).to_float();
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
  const auto T = math87::exact_operands();
  return ((T(pa[2]) * T(pb[2]) + T(pa[1]) * T(pb[1])) + T(pa[0]) * T(pb[0])).f87();
}

void vec3_cross_b(uint32_t out, uint32_t a, uint32_t b) {
  // Each component reads a and b after the previous one was stored (out must not overlap them).
  const float* pa = fp(a);
  const float* pb = fp(b);
  float* o = fp(out);
  const auto T = math87::exact_operands();
  o[0] = (T(pa[1]) * T(pb[2]) - T(pa[2]) * T(pb[1])).to_float();
  o[1] = (T(pa[2]) * T(pb[0]) - T(pa[0]) * T(pb[2])).to_float();
  o[2] = (T(pa[0]) * T(pb[1]) - T(pa[1]) * T(pb[0])).to_float();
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
