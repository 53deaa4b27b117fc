// Math library: what its routines share beyond the F87 type of runtime/x87.h:
// float loads and stores of guest memory, integer loads (fild), the plain float path where it
// gives the same bits, and the calls of the guest C runtime's routines that take and return
// their value on the x87 stack.
#pragma once
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

namespace math87 {

// The processor's truncating conversion of a float to a 32-bit integer: a value outside the
// 32-bit range (or not a number) gives the integer indefinite, INT32_MIN.
inline int32_t float_to_int_trunc(float v) {
  return v > -2147483648.0f && v < 2147483648.0f ? static_cast<int32_t>(v) : INT32_MIN;
}
// The same conversion of an x87 value at its full width (a result of F87 arithmetic, or a double
// loaded onto the stack), with no rounding to float on the way.
inline int32_t x87_to_int_trunc(F87 v) {
  return v.v > -2147483649.0L && v.v < 2147483648.0L ? static_cast<int32_t>(v.v) : INT32_MIN;
}

// A float field of guest memory loaded onto the x87 stack (exact widening).
inline F87 ld(uint32_t addr) { return F87(guest_read<float>(addr)); }
// fstp to a float field: rounds to single precision (to nearest).
inline void st(uint32_t addr, F87 v) { guest_write<float>(addr, v.to_float()); }
// A value stored to a 32-bit float local and loaded back.
inline F87 single(F87 v) { return F87(v.to_float()); }

inline uint32_t ldw(uint32_t addr) { return guest_read<uint32_t>(addr); }
inline void stw(uint32_t addr, uint32_t w) { guest_write<uint32_t>(addr, w); }

// Element addresses: m[r][c] of a Mat3 (12-byte rows) and of a Mat4 (16-byte rows).
constexpr uint32_t m3(uint32_t m, int r, int c) { return m + 12u * r + 4u * c; }
constexpr uint32_t m4(uint32_t m, int r, int c) { return m + 16u * r + 4u * c; }

// fild of a signed 32-bit word: exact. A product or sum with it is rounded once like any other.
inline F87 fild(int32_t i) { return F87(i); }

// ---------------------------------------------------------------- plain float where it is exact
// Under a control word at single precision the x87 rounds every product, sum, difference, quotient
// and square root of single-precision operands to 24 bits, which is the rounding of IEEE single
// arithmetic (to nearest, as the host runs it) except where a result leaves the normal float
// range (the x87's wider exponent then keeps a value that a float overflows or denormalises).
// With every operand zero or of magnitude in [2^-60, 2^61), a
// product lies in [2^-120, 2^122) and a sum of up to eight such terms stays below 2^125; a sum
// that cancels is a multiple of 2^-143 and, when it is small, exact in both. So the hot routines
// may compute their formula, in the same order, in plain float once their operands pass this
// test, and keep the F87 path for everything else (other operands, double precision).

// 1 when the guest control word selects single precision and rounding to nearest (read once per
// routine call).
inline bool plain_float_mode() { return (x87_guest_control_word() & 0x0F00u) == 0; }

// The lanes of four float words that are zero or of magnitude in [2^LOW, 2^HIGH) (all ones), in
// SSE2 integer arithmetic: x = the word without its sign; in range when x - 2^LOW's word < the
// span (unsigned), compared signed after both sides are moved by 2^31.
template <int LOW, int HIGH>
inline __m128i float_lanes_in(__m128i words) {
  static_assert(-126 <= LOW && LOW < HIGH && HIGH <= 128);
  constexpr uint32_t LOW_WORD = uint32_t{127 + LOW} << 24;  // biased exponent, sign dropped
  constexpr uint32_t SPAN = uint32_t{HIGH - LOW} << 24;
  const __m128i x = _mm_slli_epi32(words, 1);
  const __m128i moved = _mm_sub_epi32(x, _mm_set1_epi32(static_cast<int32_t>(LOW_WORD ^ 0x80000000u)));
  const __m128i inside = _mm_cmplt_epi32(moved, _mm_set1_epi32(static_cast<int32_t>(SPAN ^ 0x80000000u)));
  return _mm_or_si128(inside, _mm_cmpeq_epi32(x, _mm_setzero_si128()));
}

// The lanes of four float words that lie in that range (all ones).
inline __m128i plain_float_lanes(__m128i words) { return float_lanes_in<-60, 61>(words); }

// The magnitudes of four floats (sign bits cleared).
inline __m128 abs_lanes(__m128 v) { return _mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF))); }

// A float word of guest memory in the low lane of an SSE register, the others zero.
inline __m128i load_word(const float* p) {
  int32_t w;
  std::memcpy(&w, p, 4);
  return _mm_cvtsi32_si128(w);
}

// The test of the N float words at p, four at a time; the lanes past N are zero (in range).
// Reads exactly 4N bytes: no byte past the operand.
template <int N>
inline __m128i plain_float_lanes(const float* p) {
  static_assert(N > 0);
  __m128i good = _mm_set1_epi32(-1);
  int i = 0;
#pragma GCC unroll 4
  for (; i + 4 <= N; i += 4)
    good = _mm_and_si128(good, plain_float_lanes(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i))));
  if constexpr (N % 4 != 0) {
    __m128i rest;
    if constexpr (N % 4 == 1) {
      rest = load_word(p + i);
    } else {
      rest = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i));
      if constexpr (N % 4 == 3) rest = _mm_unpacklo_epi64(rest, load_word(p + i + 2));
    }
    good = _mm_and_si128(good, plain_float_lanes(rest));
  }
  return good;
}

// 1 when each of the N floats at p is zero or has a magnitude in [2^-60, 2^61). Free of branches:
// a Mat4 takes four vector loads and one test.
template <int N>
inline bool plain_float_operands(const float* p) {
  return _mm_movemask_epi8(plain_float_lanes<N>(p)) == 0xFFFF;
}
// The same for two operands (of NA and NB floats), with one test.
template <int NA, int NB>
inline bool plain_float_operands(const float* a, const float* b) {
  return _mm_movemask_epi8(_mm_and_si128(plain_float_lanes<NA>(a), plain_float_lanes<NB>(b))) == 0xFFFF;
}

// 1 when the guest byte ranges [a, a + na) and [b, b + nb) do not overlap.
inline bool disjoint(uint32_t a, uint32_t na, uint32_t b, uint32_t nb) {
  return uint64_t{a} + na <= b || uint64_t{b} + nb <= a;
}

// A result of any numeric type as the float a store writes.
inline float as_float(float f) { return f; }
inline float as_float(F87 v) { return v.to_float(); }
inline float as_float(F87Cw v) { return v.to_float(); }

// Operand makers of the formulas written once for both paths: a float as itself (the plain float
// path), or as the numeric type under the calling thread's guest control word, read once here
// (or under the word given, read from guest registers the routine already holds).
inline float float_operands(float f) { return f; }
inline auto exact_operands(uint16_t guest_cw) {
  return [guest_cw](F87 f) { return F87Cw(f, guest_cw); };
}
inline auto exact_operands() { return exact_operands(x87_guest_control_word()); }

// A value stored to a 32-bit float local and loaded back, for values held as long double.
inline long double single(long double v) { return static_cast<float>(v); }

}  // namespace math87
