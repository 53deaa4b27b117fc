// Math library: the test of a whole Mat4 for the point transforms (plain float, or x87 memory
// operands), with the verdict for the last matrix kept per thread. A run of transforms with one
// matrix (every vertex of a mesh, every point of a path) then compares the matrix with the one
// last tested (four vector compares) instead of testing its sixteen words again; the test of the
// point itself stays per call.
#pragma once
#include <cstdint>

#include <emmintrin.h>

#include "game/math/math_x87.h"
#include "runtime/guest_cpu.h"

namespace math87 {

// plain_float_mode() of a guest control word the routine has read already (it passes the word on
// to its x87 block, which then reads no guest register).
inline bool plain_float_mode(uint16_t guest_cw) { return (guest_cw & 0x0F00u) == 0; }

// What the point transforms may do with the sixteen words of a Mat4. An x87 product or sum that
// takes a float word as its memory operand gives the bits of loading the word first and then
// computing (fld converts it exactly, as the memory operand is converted) for every word but a
// signalling NaN: fld makes it quiet before it meets the other operand, which then, if a NaN too,
// loses to it when the quieted significand is the larger, whereas the instruction with the
// signalling word as memory operand returns the other (quiet) operand.
enum class MatrixWords : uint32_t {
  PlainFloat = 0,     // every word zero or of magnitude in [2^-60, 2^61) (plain_float_operands)
  MemoryOperands = 1, // some word outside that range, none a signalling NaN
  SignallingNaN = 2,  // some word a signalling NaN: each word is loaded before it is used
};

// The lanes of four float words that are signalling NaNs (all ones): with the sign dropped and
// the word moved up a bit, above the infinity 0xFF000000 and below the quiet bit 0xFF800000,
// compared signed after both sides are moved by 2^31.
inline __m128i signalling_nan_lanes(__m128i words) {
  const __m128i x = _mm_xor_si128(_mm_slli_epi32(words, 1), _mm_set1_epi32(INT32_MIN));
  return _mm_and_si128(_mm_cmpgt_epi32(x, _mm_set1_epi32(0x7F000000)), _mm_cmplt_epi32(x, _mm_set1_epi32(0x7F800000)));
}

// The sixteen words of the matrix this thread last tested and their kind. Zero words with
// PlainFloat are a true pair: the zero matrix is in range. Kept on ELF builds only, where a
// thread-local word is one load at a fixed offset from the thread pointer; elsewhere a
// thread-local costs a call, more than the test it would save.
struct MatrixWordsVerdict {
  __m128i words[4];
  MatrixWords kind;
};
#if defined(__ELF__)
VEXLIN_TLS_FIXED inline constinit thread_local MatrixWordsVerdict t_matrix_words{};
#endif

// The kind of a Mat4 whose sixteen words are w0-w3, tested.
[[gnu::always_inline]] inline MatrixWords matrix_words_tested(__m128i w0, __m128i w1, __m128i w2, __m128i w3) {
  const __m128i good = _mm_and_si128(_mm_and_si128(plain_float_lanes(w0), plain_float_lanes(w1)),
                                     _mm_and_si128(plain_float_lanes(w2), plain_float_lanes(w3)));
  if (_mm_movemask_epi8(good) == 0xFFFF) return MatrixWords::PlainFloat;
  const __m128i signalling = _mm_or_si128(_mm_or_si128(signalling_nan_lanes(w0), signalling_nan_lanes(w1)),
                                          _mm_or_si128(signalling_nan_lanes(w2), signalling_nan_lanes(w3)));
  return _mm_movemask_epi8(signalling) == 0 ? MatrixWords::MemoryOperands : MatrixWords::SignallingNaN;
}

// The kind of the Mat4 at m. It depends on the sixteen words alone, so a matrix equal word for
// word to the last one tested takes its kind (a change of any word, a sign or a NaN's payload
// included, is a different matrix and is tested). The record is written after the test, by the
// thread that owns it. The signalling NaN test runs only for a matrix outside the plain range.
[[gnu::always_inline]] inline MatrixWords matrix_words(const float* m) {
  const __m128i w0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m));
  const __m128i w1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 4));
  const __m128i w2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 8));
  const __m128i w3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(m + 12));
#if defined(__ELF__)
  MatrixWordsVerdict& last = t_matrix_words;
  const __m128i same = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(w0, last.words[0]), _mm_cmpeq_epi32(w1, last.words[1])),
                                     _mm_and_si128(_mm_cmpeq_epi32(w2, last.words[2]), _mm_cmpeq_epi32(w3, last.words[3])));
  if (__builtin_expect(_mm_movemask_epi8(same) == 0xFFFF, 1)) return last.kind;
#endif
  const MatrixWords kind = matrix_words_tested(w0, w1, w2, w3);
#if defined(__ELF__)
  last.words[0] = w0;
  last.words[1] = w1;
  last.words[2] = w2;
  last.words[3] = w3;
  last.kind = kind;
#endif
  return kind;
}

}  // namespace math87
