// Math library: the plain float test of a whole Mat4 for the point transforms, with the verdict
// for the last matrix kept per thread. A run of transforms with one matrix (every vertex of a
// mesh, every point of a path) then compares the matrix with the one last tested (four vector
// compares) instead of testing its sixteen words again; the test of the point itself stays per
// call.
#pragma once
#include <cstdint>

#include <emmintrin.h>

#include "game/math/math_x87.h"
#include "runtime/guest_cpu.h"

namespace math87 {

// plain_float_mode() of a guest control word the routine has read already (it passes the word on
// to its x87 block, which then reads no guest register).
inline bool plain_float_mode(uint16_t guest_cw) { return (guest_cw & 0x0F00u) == 0; }

// The sixteen words of the matrix this thread last tested and whether one of them lay outside
// the plain float range. Zero words with a clear flag are a true pair: the zero matrix is in
// range. Kept on ELF builds only, where a thread-local word is one load at a fixed offset from
// the thread pointer; elsewhere a thread-local costs a call, more than the test it would save.
struct PlainMatrixVerdict {
  __m128i words[4];
  uint32_t out_of_range;
};
#if defined(__ELF__)
VEXLIN_TLS_FIXED inline constinit thread_local PlainMatrixVerdict t_plain_matrix{};
#endif

// plain_float_operands<16>(m): 1 when every float of the Mat4 at m is zero or of magnitude in
// [2^-60, 2^61). The verdict depends on the sixteen words alone, so a matrix equal word for word
// to the last one tested takes its verdict (a change of any word, a sign or a NaN's payload
// included, is a different matrix and is tested). The record is written after the test, by the
// thread that owns it.
inline bool plain_float_matrix(const float* m) {
  const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
  const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 4));
  const __m128i w2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 8));
  const __m128i w3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 12));
#if defined(__ELF__)
  PlainMatrixVerdict& last = t_plain_matrix;
  const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(w0, last.words[0]), _mm_cmpeq_epi32(w1, last.words[1])),
                                     _mm_and_si128(_mm_cmpeq_epi32(w2, last.words[2]), _mm_cmpeq_epi32(w3, last.words[3])));
  if (__builtin_expect(_mm_movemask_epi8(same) == 0xFFFF, 1)) return last.out_of_range == 0;
#endif
  const __m128i good = _mm_and_si128(_mm_and_si128(plain_float_lanes(w0), plain_float_lanes(w1)),
                                     _mm_and_si128(plain_float_lanes(w2), plain_float_lanes(w3)));
  const bool in_range = _mm_movemask_epi8(good) == 0xFFFF;
#if defined(__ELF__)
  last.words[0] = w0;
  last.words[1] = w1;
  last.words[2] = w2;
  last.words[3] = w3;
  last.out_of_range = in_range ? 0 : 1;
#endif
  return in_range;
}

}  // namespace math87
