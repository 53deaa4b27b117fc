// Math library: the vector records Vec2, Vec3, Vec4 in guest layout, the two sets of
// vector routines and the length and normalisation variants.
//
// Conventions of every math routine: guest cdecl; pointers are guest addresses; the output
// pointer comes first; a routine that fills an output and returns it gives it back in eax; a
// float result is left on the x87 stack (a routine returning `float` passes it through a 32-bit
// float word first, one returning F87 leaves the x87 value as computed). An output may coincide
// with an input only where the routine's comment says so.
#pragma once
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "game/math/math_x87.h"
#include "runtime/x87.h"

struct Vec2 {
  float x, y;
};
static_assert(sizeof(Vec2) == 8);

struct Vec3 {
  float x, y, z;
};
static_assert(sizeof(Vec3) == 12);
static_assert(offsetof(Vec3, y) == 4 && offsetof(Vec3, z) == 8);

struct Vec4 {
  float x, y, z, w;
};
static_assert(sizeof(Vec4) == 16);

// ---------------------------------------------------------------- main set
// Each reads every input before its first store: out may be the same Vec3 as a or b.
// vec3_dot, vec3_sub and vec3_normalize are defined inline below (the chain routines), with
// vec3_sub_normalize and vec3_sub_normalize_dot, which run them one after another.
inline float vec3_dot(uint32_t a, uint32_t b);
inline uint32_t vec3_sub(uint32_t out, uint32_t a, uint32_t b);
inline float vec3_normalize(uint32_t v);  // the length
inline float vec3_sub_normalize(uint32_t out, uint32_t a, uint32_t b);  // the length
inline float vec3_sub_normalize_dot(uint32_t out, uint32_t a, uint32_t b, uint32_t c);  // out . c
uint32_t vec3_cross(uint32_t out, uint32_t a, uint32_t b);
uint32_t vec3_add(uint32_t out, uint32_t a, uint32_t b);
uint32_t vec3_scale(uint32_t out, uint32_t a, float s);
void empty_routine_b();
uint32_t vec3_scale_add(uint32_t out, uint32_t a, uint32_t b, float s);  // a + s b
uint32_t vec3_lerp(uint32_t out, uint32_t a, uint32_t b, float t);
float vec3_distance(uint32_t a, uint32_t b);
float vec3_length(uint32_t v);

// ---------------------------------------------------------------- render set
void vec3_copy(uint32_t dst, uint32_t src);
uint32_t vec3_set(uint32_t out, float x, float y, float z);
uint32_t vec4_set(uint32_t out, float x, float y, float z, float w);
void vec2_copy(uint32_t dst, uint32_t src);
F87 vec3_dot_b(uint32_t a, uint32_t b);  // z + y + x, not stored
// out must not overlap a or b: each component is stored before the next is computed.
void vec3_cross_b(uint32_t out, uint32_t a, uint32_t b);
// vec3_add_b, vec3_sub_b, vec3_scale_b and vec3_scale_add_b (MATH_ROUTINE_COPIES in
// math_routines.h) compute per component exactly what the main set's vec3_add,
// vec3_sub, vec3_scale and vec3_scale_add compute (a.i + b.i x s is the same product as
// a.i + s x b.i), and component i reads only component i, so overlapping outputs behave alike.
// They differ only in leaving eax undefined where the main set returns out: one function serves
// both names.
inline constexpr auto* vec3_add_b = &vec3_add;
inline constexpr auto* vec3_sub_b = &vec3_sub;
inline constexpr auto* vec3_scale_b = &vec3_scale;
inline constexpr auto* vec3_scale_add_b = &vec3_scale_add;
void vec3_clamp(uint32_t v, float lo, float hi);

// ---------------------------------------------------------------- lengths
// The length, or FLOAT_ZERO when v is shorter than FLOAT_EPSILON (then left unchanged).
F87 vec3_normalize_eps(uint32_t v);
// out = in normalised (out may be in); the length, or FLOAT_ZERO with out zeroed. The guest
// entry also returns out in eax.
F87 vec3_normalized_copy(uint32_t out, uint32_t in);
// The guest entry of vec3_normalized_copy: it also returns out in eax.
F87 vec3_normalized_copy_entry(uint32_t out, uint32_t in);
F87 vec3_distance_b(uint32_t a, uint32_t b);
F87 vec3_distance_sq(uint32_t a, uint32_t b);
F87 vec3_length_b(uint32_t v);

// Host forms for routines of the library that keep a vector in a local of their own.
F87 vec3_normalize_eps_host(float* v);

// ---------------------------------------------------------------- the chain routines
// vec3_sub, vec3_normalize and vec3_dot run one after another on the same vectors. Each has an
// exact path under the guest control word (read once per call) and a plain float path where that
// gives the same bits (math_x87.h: control word at single precision, operands zero or of magnitude
// in [2^-60, 2^61); vec3_sub and vec3_dot: the tests at each). The plain paths are inline and work on whole vectors (lanes x, y, z and a
// zero), loaded once for the range test and the arithmetic; each lane operation is the scalar float operation of the exact formula, in
// the same order. The exact paths (vec3.cpp) are out of line.

namespace vec3_chain {

float dot_exact(const float* pa, const float* pb);
void sub_exact(const float* pa, const float* pb, float* o);  // out may be a or b
float normalize_exact(float* v);

inline float* host(uint32_t addr) { return reinterpret_cast<float*>(g2h(addr)); }
// The three floats at p in lanes 0-2 (lane 3 zero): reads 12 bytes, bits unchanged. Loaded and
// stored as one 8-byte and one 4-byte access, so that a load of a vector stored just before
// takes its bytes straight from the two stores.
inline __m128 load3(const float* p) {
  return _mm_castsi128_ps(_mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), math87::load_word(p + 2)));
}
inline void store3(float* o, __m128 v) {
  _mm_storel_pi(reinterpret_cast<__m64*>(o), v);
  _mm_store_ss(o + 2, _mm_movehl_ps(v, v));
}
inline bool plain_vectors(__m128 a, __m128 b) {
  return math87::plain_float_mode() &&
         _mm_movemask_epi8(_mm_and_si128(math87::plain_float_lanes(_mm_castps_si128(a)),
                                         math87::plain_float_lanes(_mm_castps_si128(b)))) == 0xFFFF;
}
// (p.x + p.y) + p.z
inline __m128 sum3(__m128 p) { return _mm_add_ss(_mm_add_ss(p, _mm_shuffle_ps(p, p, 1)), _mm_movehl_ps(p, p)); }

}  // namespace vec3_chain

// The dot product is tested on its products and result rather than its operands. A product whose
// magnitude is above FLT_MIN is rounded as the x87 rounds it, and one of a zero operand is an exact
// zero; any other (at most FLT_MIN) lost bits or its sign in the denormal range. Sums of such
// products that fall below FLT_MIN are exact in both, and a sum that overflows leaves an infinity
// (or a NaN) in the result, which the x87 might have brought back into range: only a finite
// result with no lost product is taken from plain float.
namespace vec3_chain {
// The dot product of the vectors at pa and pb, whose words va and vb hold, once the caller found
// the control word at single precision (plain_float_mode()).
inline float dot_in_plain_mode(const float* pa, const float* pb, __m128 va, __m128 vb) {
  const __m128 p = _mm_mul_ps(va, vb);
  const float r = _mm_cvtss_f32(sum3(p));
  const __m128 zero = _mm_setzero_ps();
  // FLT_MIN as a word, so that the compiler loads the whole vector constant at once.
  const __m128 flt_min = _mm_castsi128_ps(_mm_set1_epi32(0x00800000));
  const __m128 lost = _mm_andnot_ps(_mm_or_ps(_mm_cmpeq_ps(va, zero), _mm_cmpeq_ps(vb, zero)),
                                    _mm_cmple_ps(math87::abs_lanes(p), flt_min));
  if (_mm_movemask_ps(lost) == 0 && std::fabs(r) < INFINITY) return r;
  return dot_exact(pa, pb);
}
inline float dot_host(const float* pa, const float* pb) {
  if (!math87::plain_float_mode()) return dot_exact(pa, pb);
  return dot_in_plain_mode(pa, pb, load3(pa), load3(pb));
}
}  // namespace vec3_chain

inline float vec3_dot(uint32_t a, uint32_t b) { return vec3_chain::dot_host(vec3_chain::host(a), vec3_chain::host(b)); }

// The difference needs no operand range: the difference of two floats that falls below the float
// range is a multiple of the smallest denormal and exact in both, and one that rounds past it is
// stored as an infinity by both. Only NaN results differ (of two NaNs the x87 keeps the one with
// the larger significand, SSE the first), and only they take the exact path.
namespace vec3_chain {
inline void sub_host(const float* pa, const float* pb, float* o) {
  const __m128 d = _mm_sub_ps(load3(pa), load3(pb));
  if (math87::plain_float_mode() && _mm_movemask_ps(_mm_cmpunord_ps(d, d)) == 0) store3(o, d);
  else sub_exact(pa, pb, o);
}
}  // namespace vec3_chain

inline uint32_t vec3_sub(uint32_t out, uint32_t a, uint32_t b) {
  vec3_chain::sub_host(vec3_chain::host(a), vec3_chain::host(b), vec3_chain::host(out));
  return out;
}

namespace vec3_chain {
// The plain float normalisation of x, once its words passed the range test under a control word
// at single precision: the normalised vector in *n (x itself for the zero vector, which the
// routine leaves as it is) and the length. The caller stores *n.
inline float normalize_in_range(__m128 x, __m128* n) {
  const __m128 p = _mm_mul_ps(x, x);
  // (p.x + p.y) + p.z in every lane: the three broadcasts run side by side, so no shuffle waits
  // for the square root or the quotient.
  const __m128 q =
      _mm_add_ps(_mm_add_ps(_mm_shuffle_ps(p, p, 0x00), _mm_shuffle_ps(p, p, 0x55)), _mm_shuffle_ps(p, p, 0xAA));
  if (_mm_cvtss_f32(q) <= 0.0f) {  // operands in range: zero only for the zero vector
    *n = x;
    return _mm_cvtss_f32(q);
  }
  const __m128 l = _mm_sqrt_ps(q);
  *n = _mm_mul_ps(_mm_div_ps(_mm_set1_ps(1.0f), l), x);
  return _mm_cvtss_f32(l);
}
// vec3_sub then vec3_normalize on host pointers, each deciding for itself (vec3.cpp): the chains'
// path for a difference outside the plain float range.
float sub_normalize_general(const float* pa, const float* pb, float* o);
}  // namespace vec3_chain

// The host form, for routines of the library that keep a vector in a local of their own.
inline float vec3_normalize_host(float* v) {
  using namespace vec3_chain;
  const __m128 x = load3(v);
  if (!plain_vectors(x, _mm_setzero_ps())) return normalize_exact(v);
  __m128 n;
  const float length = normalize_in_range(x, &n);
  if (length > 0.0f) store3(v, n);  // the zero vector is not stored
  return length;
}

inline float vec3_normalize(uint32_t v) { return vec3_normalize_host(vec3_chain::host(v)); }

// ---------------------------------------------------------------- the chains
// vec3_sub(out, a, b) then vec3_normalize(out) (giving the length), and the same followed by
// vec3_dot(out, c) (giving the dot product): the same stores and results, bit for bit, with one
// decision for the chain. The plain float paths of the sub and of the normalisation both hold
// when the control word is at single precision and the difference lies in the plain float range
// (which leaves out the NaN differences the sub's own test sends to its exact path), so the
// difference is tested once, in its register, and the normalised vector stays in its register for
// the dot product, whose own test follows; c is read after out is stored (c may be out). Any other
// difference takes the routines one by one. out may be a or b.
namespace vec3_chain {
// The chain up to the normalisation: true with the length in *length and the words stored at o
// in *n (the difference's store is left out: the normalised vector, or for the zero vector the
// difference itself, overwrites it), or false with nothing stored when the difference must take
// the routines one by one.
inline bool sub_normalize_in_range(const float* pa, const float* pb, float* o, __m128* n, float* length) {
  const __m128 d = _mm_sub_ps(load3(pa), load3(pb));
  if (!plain_vectors(d, _mm_setzero_ps())) return false;
  *length = normalize_in_range(d, n);
  store3(o, *n);
  return true;
}
}  // namespace vec3_chain

inline float vec3_sub_normalize(uint32_t out, uint32_t a, uint32_t b) {
  using namespace vec3_chain;
  float* o = host(out);
  __m128 n;
  float length;
  if (sub_normalize_in_range(host(a), host(b), o, &n, &length)) return length;
  return sub_normalize_general(host(a), host(b), o);
}

// The dot product's own test needs the products; for the chain a test of its operands serves,
// which the processor runs beside the arithmetic. With every lane of the difference zero or of
// magnitude in [2^-30, 2^31), each lane of the normalised vector is zero or of magnitude in
// [2^-63, 1 + 2^-22] (the length is below 2^32), and with every lane of c zero or in the plain
// float range [2^-60, 2^61), each product is zero (of a zero operand) or of magnitude in
// (2^-124, 2^62): none is lost and the sum is finite, so the dot product's test would pass. A
// difference outside that range takes the routines one by one, and c outside it the dot
// product's own test.
inline float vec3_sub_normalize_dot(uint32_t out, uint32_t a, uint32_t b, uint32_t c) {
  using namespace vec3_chain;
  const float* pa = host(a);
  const float* pb = host(b);
  float* o = host(out);
  const float* pc = host(c);
  const __m128 d = _mm_sub_ps(load3(pa), load3(pb));
  if (math87::plain_float_mode() &&
      _mm_movemask_epi8(math87::float_lanes_in<-30, 31>(_mm_castps_si128(d))) == 0xFFFF) {
    __m128 n;
    normalize_in_range(d, &n);
    store3(o, n);
    const __m128 vc = load3(pc);
    if (_mm_movemask_epi8(math87::plain_float_lanes(_mm_castps_si128(vc))) == 0xFFFF)
      return _mm_cvtss_f32(sum3(_mm_mul_ps(n, vc)));
    return dot_in_plain_mode(o, pc, n, vc);
  }
  sub_normalize_general(pa, pb, o);
  return dot_host(o, pc);
}
