// Four pixels at once: one float per pixel in each SSE2 lane. Every operation is the IEEE
// operation the one-pixel code does on each pixel, in the same order (x86-64 compiles the scalar
// code to the same single-precision instructions and contracts nothing), so a value shaded four at
// a time has the bits it has when shaded alone.
#pragma once
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

using F4 = __m128;
using M4 = __m128;  // lane masks: all ones or all zeros per lane

// Some four-pixel code has 256-bit paths that run where the processor has AVX2, chosen at
// start-up; SSE2 is the baseline. Both give the same bits: each lane does the same operations in
// the same order. The Windows build keeps SSE2 (its compiler does not align the stack for spilled
// 256-bit values).
#if (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define VEXLIN_LANES_AVX2 1
#endif
// Whether samplers and combiner programs made now take their 256-bit paths.
bool lanes_avx2();
// Makes samplers and combiner programs made from now on take the 256-bit paths when `on` and the
// processor has AVX2, else the SSE2 ones; returns whether AVX2 is now used.
bool lanes_use_avx2(bool on);

// GCC's vector operators (+ - * /) act lane by lane on these, as addps, subps, mulps, divps.
inline F4 f4(float v) { return _mm_set1_ps(v); }
// m ? a : b per lane.
inline F4 lane_select(M4 m, F4 a, F4 b) { return _mm_or_ps(_mm_and_ps(m, a), _mm_andnot_ps(m, b)); }
inline F4 lane_negate(F4 a) { return _mm_xor_ps(a, _mm_set1_ps(-0.0f)); }
// The clamps below are minps/maxps with the bound first: _mm_min_ps(a, x) is a < x ? a : x, which
// gives x itself when x is NaN and when a and x are zeros of either sign, as the one-pixel
// comparisons do.
// x < 0 ? 0 : x (NaN and -0 kept).
inline F4 lane_non_negative(F4 x) { return _mm_max_ps(_mm_setzero_ps(), x); }
// x < 0 ? 0 : (x > 1 ? 1 : x) (NaN and -0 kept).
inline F4 lane_clamp01(F4 x) { return _mm_max_ps(_mm_setzero_ps(), _mm_min_ps(f4(1.0f), x)); }
// x < -1 ? -1 : (x > 1 ? 1 : x) (NaN kept).
inline F4 lane_clamp_signed(F4 x) { return _mm_max_ps(f4(-1.0f), _mm_min_ps(f4(1.0f), x)); }
inline float lane_get(F4 v, int i) {
  alignas(16) float f[4];
  _mm_store_ps(f, v);
  return f[i];
}
// Bit i set when lane i of the mask is set.
inline uint32_t lane_bits(M4 m) { return static_cast<uint32_t>(_mm_movemask_ps(m)); }
// The mask of lanes whose bit is set in `bits` (0-15).
inline M4 lane_mask(uint32_t bits) {
  const __m128i b = _mm_set1_epi32(static_cast<int>(bits));
  const __m128i sel = _mm_set_epi32(8, 4, 2, 1);
  return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(b, sel), sel));
}
// b / 255 of each lane (a byte 0-255 as an integer), with the bits of the division but without
// a divps: with x = b * 257 / 65536 (exact), b / 255 = x * (1 + 2^-16 + 2^-32 + ...), and
// x + x * (2^-16 + 2^-32) is within 2^-39 of it relatively. b / 255 repeats b's eight bits
// endlessly, so it lies nowhere that near a midpoint between two floats and both round alike
// (a test checks every byte).
inline F4 byte_unit4(__m128i b) {
  const F4 x = _mm_cvtepi32_ps(b) * f4(0x1.01p-8f);
  return x + x * f4(0x1.0001p-16f);
}
// Channel c (red, green, blue, alpha) of four packed A8R8G8B8 colours in [0, 1]: each byte
// converted exactly and divided by 255, the values of unpack_argb's table.
template <int C>
inline F4 unpack_channel4(__m128i v) {
  const __m128i byte = _mm_set1_epi32(0xFF);
  if (C == 0) return byte_unit4(_mm_and_si128(_mm_srli_epi32(v, 16), byte));
  if (C == 1) return byte_unit4(_mm_and_si128(_mm_srli_epi32(v, 8), byte));
  if (C == 2) return byte_unit4(_mm_and_si128(v, byte));
  return byte_unit4(_mm_srli_epi32(v, 24));
}
inline void unpack_argb4(__m128i v, F4 out[4]) {
  out[0] = unpack_channel4<0>(v);
  out[1] = unpack_channel4<1>(v);
  out[2] = unpack_channel4<2>(v);
  out[3] = unpack_channel4<3>(v);
}
inline __m128i lanes_u32(const uint32_t c[4]) {
  return _mm_set_epi32(static_cast<int>(c[3]), static_cast<int>(c[2]), static_cast<int>(c[1]), static_cast<int>(c[0]));
}

// `count` copies of the 32-bit value `v` from `p` on (any alignment), four to a store: the fills
// of clears, whose one-value-at-a-time loops the compiler leaves unvectorised.
inline void lanes_fill32(void* p, size_t count, uint32_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  const __m128i x = _mm_set1_epi32(static_cast<int>(v));
  size_t i = 0;
  for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(b + 4 * i), x);
  for (; i < count; ++i) std::memcpy(b + 4 * i, &v, 4);
}
// The same for 16-bit values.
inline void lanes_fill16(void* p, size_t count, uint16_t v) {
  lanes_fill32(p, count / 2, uint32_t{v} * 0x10001u);
  if (count & 1) std::memcpy(static_cast<uint8_t*>(p) + 2 * (count - 1), &v, 2);
}
