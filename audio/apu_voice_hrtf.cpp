// The voice processor's HRTF stage: the HRIR entry a voice selects, the taps' glide to it, and
// each ear's FIR over its delay line (the settled frame filters a whole frame at once).
#include <emmintrin.h>
#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "audio/apu.h"
#include "audio/apu_voice_internal.h"
#include "runtime/log.h"

void hrtf_set_entry(ApuState& s, uint32_t v, uint32_t entry) {
  if (v >= 64) return;
  if (entry >= HRIR_ENTRIES) {
    if (rate_first(g_voice.hrir_entry_log, 20))
      log_line("[APU] voice %u selects HRIR entry %u; the table holds %d, filter unchanged\n", v, entry, HRIR_ENTRIES);
    return;
  }
  ApuHrtfState& h = s.vhost[v].hrtf;
  const float* e = s.hrir[entry];
  for (int ear = 0; ear < 2; ++ear) {
    float sum = 0;
    for (int k = 0; k < HRIR_TAPS; ++k) sum += std::fabs(e[ear * HRIR_TAPS + k]);
    const bool undivided = sum == 0.0f || sum == 1.0f;
    for (int k = 0; k < HRIR_TAPS; ++k) h.target[ear][k] = undivided ? e[ear * HRIR_TAPS + k] : e[ear * HRIR_TAPS + k] / sum;
  }
  h.target_delay = clampf(e[62], -42.0f, 42.0f);
  h.settled = false;
}

namespace {

// Reverses the four lanes: {a0, a1, a2, a3} -> {a3, a2, a1, a0}.
inline __m128 reversed(__m128 a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 1, 2, 3)); }

// One ear's FIR: lane j of the accumulator sums taps j, j + 4, ... in tap order, the taps that do
// not fill a whole vector are added to their lanes after, and the lanes are joined as
// (0 + 1) + (2 + 3). at[-m] is the sample d + m positions before the one just written; with a
// fractional delay f each tap reads f * at[-m - 1] + (1 - f) * at[-m].
float hrtf_taps(const float* taps, const float* at, float f) {
  constexpr int kWhole = HRIR_TAPS & ~3;
  __m128 acc = _mm_setzero_ps();
  if (f == 0.0f) {
    for (int k = 0; k < kWhole; k += 4)
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(taps + k), reversed(_mm_loadu_ps(at - k - 3))));
  } else {
    const __m128 fv = _mm_set1_ps(f), gv = _mm_set1_ps(1.0f - f);
    for (int k = 0; k < kWhole; k += 4) {
      const __m128 older = reversed(_mm_loadu_ps(at - k - 4)), newer = reversed(_mm_loadu_ps(at - k - 3));
      const __m128 x = _mm_add_ps(_mm_mul_ps(fv, older), _mm_mul_ps(gv, newer));
      acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(taps + k), x));
    }
  }
  alignas(16) float lane[4];
  _mm_store_ps(lane, acc);
  const float g = 1.0f - f;
  for (int k = kWhole; k < HRIR_TAPS; ++k)
    lane[k & 3] += f == 0.0f ? taps[k] * at[-k] : taps[k] * (f * at[-k - 1] + g * at[-k]);
  return (lane[0] + lane[1]) + (lane[2] + lane[3]);
}

}  // namespace

namespace {

// The vector operations of the settled ear filter on each path: 128-bit ones, and (AVX2) 256-bit.
// Vectors pass by reference (everything here is inlined into the path's filter). Taps holds the
// taps as the path reads them: the 128-bit path broadcasts each once a frame into a vector of its
// own (a broadcast there is two instructions, and a vector in memory is a multiply's operand), the
// 256-bit one broadcasts from the taps as it goes (one instruction, once a frame). kVectors: the
// output vectors a pass works on (as many as keep every partial sum in registers).
struct Sse2Ear {
  using Vec = __m128;
  static constexpr int kWidth = 4, kVectors = 2;
  struct Taps {
    __m128 v[HRIR_TAPS];
    explicit Taps(const float* taps) {
#pragma GCC unroll 31
      for (int k = 0; k < HRIR_TAPS; ++k) v[k] = _mm_set1_ps(taps[k]);
    }
    void tap(Vec& t, int k) const { t = v[k]; }
  };
  // acc = t x x[0..]; acc += t x x[0..]
  static void mul(Vec& acc, const Vec& t, const float* x) { acc = _mm_mul_ps(_mm_loadu_ps(x), t); }
  static void mac(Vec& acc, const Vec& t, const float* x) { acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(x), t)); }
  static void add(Vec& a, const Vec& b) { a = _mm_add_ps(a, b); }
  // out[0..] = (a + (b + c)) + 0
  static void store_sum(float* out, const Vec& a, const Vec& b, const Vec& c) {
    _mm_storeu_ps(out, _mm_add_ps(_mm_add_ps(a, _mm_add_ps(b, c)), _mm_setzero_ps()));
  }
};
#ifdef VEXLIN_APU_AVX2
struct Avx2Ear {
  using Vec = __m256;
  static constexpr int kWidth = 8, kVectors = 4;
  struct Taps {
    const float* taps;
    explicit Taps(const float* t) : taps(t) {}
    __attribute__((target("avx2"))) void tap(Vec& t, int k) const { t = _mm256_broadcast_ss(taps + k); }
  };
  __attribute__((target("avx2"))) static void mul(Vec& acc, const Vec& t, const float* x) {
    acc = _mm256_mul_ps(t, _mm256_loadu_ps(x));
  }
  __attribute__((target("avx2"))) static void mac(Vec& acc, const Vec& t, const float* x) {
    acc = _mm256_add_ps(acc, _mm256_mul_ps(t, _mm256_loadu_ps(x)));
  }
  __attribute__((target("avx2"))) static void add(Vec& a, const Vec& b) { a = _mm256_add_ps(a, b); }
  __attribute__((target("avx2"))) static void store_sum(float* out, const Vec& a, const Vec& b, const Vec& c) {
    _mm256_storeu_ps(out, _mm256_add_ps(_mm256_add_ps(a, _mm256_add_ps(b, c)), _mm256_setzero_ps()));
  }
};
#endif

// Partial sum J of one ear's FIR for a pass's output vectors from `at` on: taps J, J + 4, ... in
// tap order, from tap J's product rather than from zero. Tap k reads now[i - k] for output sample i.
// A sum from zero differs from it only where it is -0 (0 + -0 is +0; past a value that is not -0
// the two sums are the same), and a sum of values one of which is -0 only where the other is too
// (x + y is -0 only for -0 + -0, as nothing here flushes small results to zero). So the filter's
// output, these partial sums joined and then added to +0 (store_sum), has the bits of the sums
// from zero joined, with one addition an output vector in place of four.
template <class V, int J>
inline __attribute__((always_inline)) void ear_partial(const typename V::Taps& taps, const float* at,
                                                       typename V::Vec (&sum)[V::kVectors]) {
#pragma GCC unroll 8
  for (int k = J; k < HRIR_TAPS; k += 4) {
    typename V::Vec t;
    taps.tap(t, k);
    for (int q = 0; q < V::kVectors; ++q) {
      if (k == J) V::mul(sum[q], t, at + V::kWidth * q - k);
      else V::mac(sum[q], t, at + V::kWidth * q - k);
    }
  }
}

// One ear's FIR over the whole frame with fixed taps and delay: each output sample's four
// partial sums (taps k, k + 4, ...) in tap order, joined as (0 + 1) + (2 + 3), as hrtf_taps sums
// them, so the bits do not depend on which of the two paths ran. Each partial sum runs over all
// of a pass's output vectors at once (the whole frame with 256-bit ones). Tap k reads now[i - k]
// for output sample i (now: see settled_frame).
template <class V>
inline __attribute__((always_inline)) void ear_frame(const float* taps, const float* now, float* out) {
  constexpr int kPass = V::kVectors * V::kWidth;
  static_assert(HRIR_TAPS == 31 && APU_FRAME_SAMPLES % kPass == 0, "whole passes");
  const typename V::Taps tv(taps);
  for (int i = 0; i < APU_FRAME_SAMPLES; i += kPass) {
    typename V::Vec a[V::kVectors], b[V::kVectors], c[V::kVectors];
    ear_partial<V, 0>(tv, now + i, a);
    ear_partial<V, 1>(tv, now + i, b);
    for (int q = 0; q < V::kVectors; ++q) V::add(a[q], b[q]);
    ear_partial<V, 2>(tv, now + i, b);
    ear_partial<V, 3>(tv, now + i, c);
    for (int q = 0; q < V::kVectors; ++q) V::store_sum(out + i + V::kWidth * q, a[q], b[q], c[q]);
  }
}

// Out of line (each is called for both ears): one copy of the unrolled filter keeps the frame's
// code smaller.
__attribute__((noinline)) void hrtf_frame_ear(const float* taps, const float* now, float* out) {
  ear_frame<Sse2Ear>(taps, now, out);
}
#ifdef VEXLIN_APU_AVX2
__attribute__((target("avx2"), noinline)) void hrtf_frame_ear_avx2(const float* taps, const float* now, float* out) {
  ear_frame<Avx2Ear>(taps, now, out);
}
#endif

// A short copy of n floats as vector moves. The compiler turns a plain copy loop of a few
// hundred bytes into a string move whose start-up costs more than the copy; the empty asm on
// each vector keeps the loop as written. Eight floats a pass; a run of four or more that is not
// whole vectors ends with the vector of its last four (overlapping what was copied: source and
// destination never overlap each other).
inline void copy_four(float* dst, const float* src) {
  __m128 v = _mm_loadu_ps(src);
#if defined(__GNUC__) || defined(__clang__)
  __asm__("" : "+x"(v));
#endif
  _mm_storeu_ps(dst, v);
}
inline void copy_floats(float* dst, const float* src, int n) {
  if (n < 4) {
    for (int i = 0; i < n; ++i) dst[i] = src[i];
    return;
  }
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    copy_four(dst + i, src + i);
    copy_four(dst + i + 4, src + i + 4);
  }
  if (i + 4 <= n) {
    copy_four(dst + i, src + i);
    i += 4;
  }
  if (i < n) copy_four(dst + n - 4, src + n - 4);
}

// The taps read x[42..103] (x[j]: run sample j delayed) and the delay is at most 42, so they
// never read below x[d] (x[d + 1] when fractional), nor a run below 41 - d.
constexpr int kFirstX = HRTF_LINE - HRIR_TAPS;
static_assert(kFirstX >= 42, "the taps read no further back than the longest delay allows");

// The rest of a frame's two copies in the delay line once the frame lies at pos on as one run
// (line[pos..pos + 31]) and wraps the line's end (pos + 32 > 73): its first 73 - pos samples
// belong at pos + 73 on (up to the line's end) and the rest at 0 on (up to pos - 41). Each is
// copied as a whole frame's length from where the frame lies: line[41..72] to 114 on and
// line[73..104] to 0 on. Past the frame's samples these rewrite older samples (positions 41 to
// pos - 1 and pos - 41 to 31, which the frame does not write) with their other copy: the same
// values, as every sample before the frame lies in both copies.
template <class Path>
inline __attribute__((always_inline)) void wrapped_frame_copies(float* line) {
  constexpr int kTail = HRTF_LINE - APU_FRAME_SAMPLES;
  Path::copy(line + HRTF_LINE + kTail, line + kTail, APU_FRAME_SAMPLES);
  Path::copy(line, line + HRTF_LINE, APU_FRAME_SAMPLES);
}

// An ear's frame: the samples of its run before the frame (lin[0..71], from the delay line's copy
// of it, as whole vectors; the filter reads it from lin[lo] on), the frame into the delay line (at pos, into
// both copies: at pos + 73 as well when it does not wrap the line's end, else through
// wrapped_frame_copies), then for a fractional delay x[j] = f x lin[j - d - 1] + (1 - f) x
// lin[j - d] (x from kFirstX on). Path gives the vector path's operations (moves,
// interpolation, deinterleave, the run and the FIR).
template <class Path>
inline __attribute__((always_inline)) void ear_run(float* lin, float* line, int pos, float* x, int d, float f) {
  const float* frame = lin + kEarFrame;
  // The line is stored twice over, so the 72 samples before the write position are one run.
  Path::copy(lin, line + pos + 1, kEarFrame);
  Path::copy(line + pos, frame, APU_FRAME_SAMPLES);
  if (pos + APU_FRAME_SAMPLES <= HRTF_LINE)
    Path::copy(line + pos + HRTF_LINE, frame, APU_FRAME_SAMPLES);
  else
    wrapped_frame_copies<Path>(line);
  if (f != 0.0f) Path::interpolate(x, lin, d, f);
}

// Path (for ear_run and settled_frame): the vector path's moves (copy, and deinterleave of the
// interleaved frames), interpolation, one ear's run (make_run, as ear_run) and one ear's FIR.
struct Sse2Run {
  static void copy(float* dst, const float* src, int n) { copy_floats(dst, src, n); }
  static void deinterleave(const float (*buf)[2], float* left, float* right) { ::deinterleave(buf, left, right); }
  static void make_run(float* lin, float* line, int pos, float* x, int d, float f) {
    ear_run<Sse2Run>(lin, line, pos, x, d, f);
  }
  static void fir(const float* taps, const float* now, float* out) { hrtf_frame_ear(taps, now, out); }
  static void interpolate(float* x, const float* lin, int d, float f) {
    const float g = 1.0f - f;
    for (int j = kFirstX; j < kEarRun; ++j) x[j] = f * lin[j - d - 1] + g * lin[j - d];
  }
};

#ifdef VEXLIN_APU_AVX2
// Sse2Run with 256-bit vectors (the same operations per sample); a copy of eight or more ends
// with the vector of its last eight, and the empty asm keeps it vector moves (see copy_floats).
struct Avx2Run {
  __attribute__((target("avx2"))) static void copy(float* dst, const float* src, int n) {
    if (n < 8) return copy_floats(dst, src, n);
    for (int i = 0;; i += 8) {
      const int at = std::min(i, n - 8);
      __m256 v = _mm256_loadu_ps(src + at);
      __asm__("" : "+x"(v));
      _mm256_storeu_ps(dst + at, v);
      if (i + 8 >= n) break;
    }
  }
  __attribute__((target("avx2"))) static void interpolate(float* x, const float* lin, int d, float f) {
    // Whole vectors from kFirstX, the last one ending at the run's end (overlapping the one
    // before it with the same values).
    // (The delayed run's start in a register of its own: each vector's loads are then addressed
    // from it by a constant, not by an index worked out per vector.)
    const __m256 fv = _mm256_set1_ps(f), gv = _mm256_set1_ps(1.0f - f);
    const float* delayed = lin - d;
    __asm__("" : "+r"(delayed));
    for (int i = kFirstX;; i += 8) {
      const int j = std::min(i, kEarRun - 8);
      _mm256_storeu_ps(x + j, _mm256_add_ps(_mm256_mul_ps(fv, _mm256_loadu_ps(delayed + j - 1)),
                                            _mm256_mul_ps(gv, _mm256_loadu_ps(delayed + j))));
      if (i + 8 >= kEarRun) break;
    }
  }
  __attribute__((target("avx2"))) static void deinterleave(const float (*buf)[2], float* left, float* right) {
    deinterleave_avx2(buf, left, right);
  }
  static void make_run(float* lin, float* line, int pos, float* x, int d, float f);
  __attribute__((target("avx2"))) static void fir(const float* taps, const float* now, float* out) {
    hrtf_frame_ear_avx2(taps, now, out);
  }
};
// Out of line: the settled frame copies a run only for long delays at some write positions.
__attribute__((target("avx2"), noinline)) void Avx2Run::make_run(float* lin, float* line, int pos, float* x, int d, float f) {
  ear_run<Avx2Run>(lin, line, pos, x, d, f);
}
#endif

}  // namespace

#ifdef VEXLIN_APU_AVX2
// deinterleave with 256-bit vectors, eight frames a pass: the shuffles pick each channel per
// 128-bit half and pairs_in_order puts the halves' pairs in order.
__attribute__((target("avx2"))) void deinterleave_avx2(const float (*buf)[2], float* left, float* right) {
  for (int i = 0; i < APU_FRAME_SAMPLES; i += 8) {
    const __m256 a = _mm256_loadu_ps(buf[i]), b = _mm256_loadu_ps(buf[i + 4]);
    _mm256_storeu_ps(left + i, pairs_in_order(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))));
    if (right) _mm256_storeu_ps(right + i, pairs_in_order(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
  }
}
#endif

void deinterleave(const float (*buf)[2], float* left, float* right) {
#ifdef VEXLIN_APU_AVX2
  if (g_voice.avx2) return deinterleave_avx2(buf, left, right);
#endif
  for (int i = 0; i < APU_FRAME_SAMPLES; i += 4) {
    const __m128 a = _mm_loadu_ps(buf[i]), b = _mm_loadu_ps(buf[i + 2]);
    _mm_storeu_ps(left + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
    if (right) _mm_storeu_ps(right + i, _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)));
  }
}
void interleave(const float (*planar)[APU_FRAME_SAMPLES], float (*buf)[2]) {
  for (int i = 0; i < APU_FRAME_SAMPLES; i += 4) {
    const __m128 l = _mm_loadu_ps(planar[0] + i), r = _mm_loadu_ps(planar[1] + i);
    _mm_storeu_ps(buf[i], _mm_unpacklo_ps(l, r));
    _mm_storeu_ps(buf[i + 2], _mm_unpackhi_ps(l, r));
  }
}

namespace {

// The write position a frame on: pos is always below HRTF_LINE and a frame is shorter than the
// line, so one subtraction wraps it (a remainder is a multiply and five more operations).
static_assert(APU_FRAME_SAMPLES < HRTF_LINE, "a frame wraps the write position at most once");
inline int advance_pos(int pos) {
  const int next = pos + APU_FRAME_SAMPLES;
  return next >= HRTF_LINE ? next - HRTF_LINE : next;
}

// The frame once the taps have settled, from the interleaved samples: no glide, so each ear is
// one FIR over its run (the 72 samples before the frame, oldest first, then the frame's 32; the
// filtered frame goes to out). What a tap reads depends only on the sample's distance from it, so
// the delayed (and, for a fractional delay, interpolated) input is made once per frame:
// x[j] = run sample j delayed by d, or f x the one before + (1 - f) x it.
//
// The run is read where it lies in the delay line when it lies there contiguously. The line holds
// sample p at p and p + HRTF_LINE, and the frame is written to the line at pos: the copy at
// pos + HRTF_LINE follows the 72 samples before it when it ends inside the line (pos + 32 <= 73),
// and the copy at pos (written at pos + i for every sample i: past HRTF_LINE that is the second
// copy's place) follows the samples before it from run sample lo on (the first one the ear reads)
// when they do not start before the line. The frame's other copy is written once both filters have
// read their runs, as it overwrites the oldest samples. Otherwise (a long delay with the write
// position in between) the run is copied to `in` (the frame from kEarFrame on) first, as on the
// gliding path.
template <class Path>
inline __attribute__((always_inline)) void settled_frame(ApuHrtfState& h, const float (*buf)[2], EarInput& in,
                                                         float (*out)[APU_FRAME_SAMPLES]) {
  enum Run { kCopied, kAfterSecondCopy, kAfterFirstCopy };
  alignas(32) float x[2][kEarRun];
  Run run[2];
  float* lin[2];  // lin[ear][j]: run sample j (only j >= lo[ear] is read)
  float* frame[2];
  int d[2], lo[2];
  float f[2];
  const int pos = h.pos;
  for (int ear = 0; ear < 2; ++ear) {
    float D = ear == 0 ? h.cur_delay : -h.cur_delay;
    if (D < 0) D = 0;
    d[ear] = static_cast<int>(std::floor(D));
    f[ear] = D - static_cast<float>(d[ear]);
    lo[ear] = std::max(0, kFirstX - d[ear] - 1);
    float* line = h.line[ear];
    if (pos + APU_FRAME_SAMPLES <= HRTF_LINE) {
      run[ear] = kAfterSecondCopy;
      lin[ear] = line + pos + 1;
    } else if (pos >= kEarFrame - lo[ear]) {
      run[ear] = kAfterFirstCopy;
      lin[ear] = line + pos - kEarFrame;
    } else {
      run[ear] = kCopied;
      lin[ear] = in[ear];
    }
    frame[ear] = lin[ear] + kEarFrame;
  }
  Path::deinterleave(buf, frame[0], frame[1]);
  // Both ears' runs are made before either ear's filter reads its run: the filter's loads straddle
  // the run's stores, which they cannot take from the stores in flight, so the first ear's stores
  // have the second ear's run to reach the cache.
  const float* now[2];
  for (int ear = 0; ear < 2; ++ear) {
    if (run[ear] == kCopied) {
      Path::make_run(lin[ear], h.line[ear], pos, x[ear], d[ear], f[ear]);
    } else if (f[ear] != 0.0f) {
      Path::interpolate(x[ear], lin[ear], d[ear], f[ear]);
    }
    // now[i - k]: what tap k reads for sample i, x[72 + i - k]. A whole delay needs no x: x[j]
    // is lin[j - d].
    now[ear] = f[ear] != 0.0f ? x[ear] + kEarFrame : lin[ear] + kEarFrame - d[ear];
  }
  for (int ear = 0; ear < 2; ++ear) Path::fir(h.cur[ear], now[ear], out[ear]);
  for (int ear = 0; ear < 2; ++ear) {
    float* line = h.line[ear];
    if (run[ear] == kAfterSecondCopy) {
      Path::copy(line + pos, frame[ear], APU_FRAME_SAMPLES);
    } else if (run[ear] == kAfterFirstCopy) {
      wrapped_frame_copies<Path>(line);  // the frame lies at pos on
    }
  }
  h.pos = advance_pos(pos);
}

}  // namespace

#ifdef VEXLIN_APU_AVX2
__attribute__((target("avx2"))) void hrtf_settled_frame_avx2(ApuHrtfState& h, const float (*buf)[2], EarInput& in,
                                                             float (*out)[APU_FRAME_SAMPLES]) {
  settled_frame<Avx2Run>(h, buf, in, out);
}
#endif
void hrtf_settled_frame(ApuHrtfState& h, const float (*buf)[2], EarInput& in, float (*out)[APU_FRAME_SAMPLES]) {
#ifdef VEXLIN_APU_AVX2
  if (g_voice.avx2) return hrtf_settled_frame_avx2(h, buf, in, out);
#endif
  settled_frame<Sse2Run>(h, buf, in, out);
}

namespace {

// Both ears' taps as one run of 2 x 31 (the rows of cur and target follow each other).
constexpr int kGlideTaps = 2 * HRIR_TAPS;
inline float* both_ears(float (&taps)[2][HRIR_TAPS]) { return reinterpret_cast<float*>(&taps); }

#ifdef VEXLIN_APU_AVX2
// A gliding ear's input reversed: rev[p] = run sample kEarRun - 1 - p (the run as ear_run makes
// it), zeros after the run. Tap k of output sample i with whole delay d reads run sample
// kEarFrame + i - d - k, which is rev[31 - i + d + k]: the taps k .. k + 7 read eight floats in
// a row from there (and, with a fraction, the eight after them for the samples one older).
constexpr int kRevFloats = kEarRun + 8;  // the furthest read: 31 + 42 + 31 (+ 1 older) < kEarRun + 8
__attribute__((target("avx2"))) inline void reverse_run(const float* lin, float* rev) {
  static_assert(kEarRun % 8 == 0 && kRevFloats % 8 == 0, "whole vectors");
  const __m256i reverse = _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0);
  for (int p = 0; p < kEarRun; p += 8)
    _mm256_store_ps(rev + p, _mm256_permutevar8x32_ps(_mm256_loadu_ps(lin + kEarRun - 8 - p), reverse));
  _mm256_store_ps(rev + kEarRun, _mm256_setzero_ps());
}

// Both ears' FIR for one gliding sample, ear 0 in the low half of each sum and ear 1 in the high
// half: row[32e + k] is ear e's tap k (tap 31 a 0 that stays 0), r[e] points at the
// ear's first read in its reversed input (at 31 - i + d for sample i). Each half sums the products of taps
// j, j + 4, ... into lane j in tap order, from 0, as the one-lane filter does: products of taps
// 8q .. 8q + 3, then of 8q + 4 .. 8q + 7, for each q in turn. The last vector's product for tap 31
// is masked to +0, which leaves its partial sum as it is (a sum from +0 is never -0). With a
// fraction (kFrac0, kFrac1 per ear) a tap reads f x the sample one older + (1 - f) x its own.
// The halves' lanes are joined as (0 + 1) + (2 + 3), each ear's result in lane 0 of its half.
template <bool kFrac0, bool kFrac1>
__attribute__((target("avx2"))) inline __m256 glide_ears(const float* row, const float* const (&r)[2],
                                                         const __m256 (&f)[2], const __m256 (&g)[2]) {
  const __m256 last = _mm256_castsi256_ps(_mm256_setr_epi32(-1, -1, -1, -1, -1, -1, -1, 0));
  __m256 acc = _mm256_setzero_ps();
#pragma GCC unroll 4
  for (int q = 0; q < 4; ++q) {
    __m256 p[2];
    for (int e = 0; e < 2; ++e) {
      __m256 x = _mm256_loadu_ps(r[e] + 8 * q);
      if (e == 0 ? kFrac0 : kFrac1)
        x = _mm256_add_ps(_mm256_mul_ps(f[e], _mm256_loadu_ps(r[e] + 8 * q + 1)), _mm256_mul_ps(g[e], x));
      p[e] = _mm256_mul_ps(_mm256_load_ps(row + 32 * e + 8 * q), x);
      if (q == 3) p[e] = _mm256_and_ps(p[e], last);
    }
    acc = _mm256_add_ps(acc, _mm256_permute2f128_ps(p[0], p[1], 0x20));
    acc = _mm256_add_ps(acc, _mm256_permute2f128_ps(p[0], p[1], 0x31));
  }
  const __m256 pairs = _mm256_add_ps(acc, _mm256_shuffle_ps(acc, acc, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm256_add_ps(pairs, _mm256_shuffle_ps(pairs, pairs, _MM_SHUFFLE(1, 0, 3, 2)));
}

// A gliding frame on the AVX2 path. The glide's steps (next = current + (target - current) x
// 0.01 for both ears' taps and the delay, as in the one-sample loop) run first, the taps in eight
// vectors, four per ear (each ear's 31 taps and a 32nd that stays 0), each step's taps kept as a
// row; then each sample is filtered by both ears with its step's taps, one ear in each half of
// the sums (glide_ears), each ear at its own whole delay and fraction. The input comes from each
// ear's run (72 line samples, then the frame, as ear_run makes it), reversed once a frame so that
// the taps read it forwards.
__attribute__((target("avx2"))) void hrtf_glide_frame_avx2(ApuHrtfState& h, float (*samples)[2]) {
  constexpr int N = APU_FRAME_SAMPLES;
  alignas(32) EarInput in;
  alignas(32) float rev[2][kRevFloats];
  deinterleave_avx2(samples, in[0] + kEarFrame, in[1] + kEarFrame);
  for (int ear = 0; ear < 2; ++ear) {
    ear_run<Avx2Run>(in[ear], h.line[ear], h.pos, nullptr, 0, 0.0f);
    reverse_run(in[ear], rev[ear]);
  }
  h.pos = advance_pos(h.pos);
  // (Each row's 32nd tap set alone: a zeroed array is a string store, slow to start.)
  alignas(32) float cur[2][32], target[2][32];
  static_assert(HRIR_TAPS == 31, "one zero tap after each ear's taps");
  for (int ear = 0; ear < 2; ++ear) {
    copy_floats(cur[ear], h.cur[ear], HRIR_TAPS);
    copy_floats(target[ear], h.target[ear], HRIR_TAPS);
    cur[ear][HRIR_TAPS] = target[ear][HRIR_TAPS] = 0.0f;
  }
  // The glide's steps first, a row of both ears' taps and a delay for each sample: the eight tap
  // vectors' chains and the delay's run side by side, and each sample's filter then waits on no
  // chain (the filters of several samples overlap).
  // As in the one-sample loop, a step that changed nothing settles the taps for later frames.
  // Such a step changes nothing again (the same taps, targets and delay), so a frame's steps
  // changed nothing from some step on exactly when its last step changed nothing: only that one
  // is compared.
  alignas(32) float rows[N][64];
  alignas(32) float delays[N];
  __m256 t[2][4];
  for (int e = 0; e < 2; ++e)
    for (int q = 0; q < 4; ++q) t[e][q] = _mm256_load_ps(cur[e] + 8 * q);
  const __m256 rate = _mm256_set1_ps(0.01f);
  __m256i same = _mm256_set1_epi32(-1);
  float delay = h.cur_delay;
  const float target_delay = h.target_delay;
  bool delay_same = false;
  for (int i = 0; i < N; ++i) {
    // (The targets are loaded again at each step, not held: the eight tap vectors, their targets
    // and the rate are more vectors than there are registers, and a tap vector spilled lengthens
    // its chain by a store and a load at each step.)
    const float* goal = target[0];
    __asm__("" : "+r"(goal));
    for (int e = 0; e < 2; ++e)
      for (int q = 0; q < 4; ++q) {
        const __m256 n = _mm256_add_ps(t[e][q], _mm256_mul_ps(_mm256_sub_ps(_mm256_load_ps(goal + 32 * e + 8 * q), t[e][q]), rate));
        if (i == N - 1) same = _mm256_and_si256(same, _mm256_cmpeq_epi32(_mm256_castps_si256(n), _mm256_castps_si256(t[e][q])));
        _mm256_store_ps(rows[i] + 32 * e + 8 * q, t[e][q] = n);
      }
    const float next = delay + (target_delay - delay) * 0.01f;
    if (i == N - 1) delay_same = same_bits(next, delay);
    delays[i] = delay = next;
  }
  if (_mm256_movemask_epi8(same) == -1 && delay_same) h.settled = true;
  // Each ear's delay at each sample as the one-sample loop finds it (0 when below 0; -0 stays -0),
  // its whole part (as the first read in the ear's reversed input) and fraction, eight samples a
  // vector.
  alignas(32) float fraction[2][N], rest[2][N];
  alignas(32) int start[2][N];
  uint32_t frac_lanes[2] = {0, 0};  // bit i: the ear's delay has a fraction at sample i
  for (int i = 0; i < N; i += 8)
    for (int e = 0; e < 2; ++e) {
      __m256 D = _mm256_load_ps(delays + i);
      if (e == 1) D = _mm256_xor_ps(D, _mm256_set1_ps(-0.0f));
      D = _mm256_andnot_ps(_mm256_cmp_ps(D, _mm256_setzero_ps(), _CMP_LT_OQ), D);
      const __m256i d = _mm256_cvttps_epi32(_mm256_floor_ps(D));
      const __m256 f = _mm256_sub_ps(D, _mm256_cvtepi32_ps(d));
      _mm256_store_ps(fraction[e] + i, f);
      _mm256_store_ps(rest[e] + i, _mm256_sub_ps(_mm256_set1_ps(1.0f), f));
      // The first read for sample i + l (lane l): 31 - (i + l) + d.
      const __m256i first = _mm256_sub_epi32(_mm256_set1_epi32(APU_FRAME_SAMPLES - 1 - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
      _mm256_store_si256(reinterpret_cast<__m256i*>(start[e] + i), _mm256_add_epi32(first, d));
      const int whole = _mm256_movemask_ps(_mm256_cmp_ps(f, _mm256_setzero_ps(), _CMP_EQ_OQ));
      frac_lanes[e] |= static_cast<uint32_t>(~whole & 0xFF) << i;
    }
  for (int i = 0; i < N; ++i) {
    const float* const r[2] = {rev[0] + start[0][i], rev[1] + start[1][i]};
    const __m256 f[2] = {_mm256_broadcast_ss(fraction[0] + i), _mm256_broadcast_ss(fraction[1] + i)};
    const __m256 g[2] = {_mm256_broadcast_ss(rest[0] + i), _mm256_broadcast_ss(rest[1] + i)};
    const bool frac0 = (frac_lanes[0] >> i) & 1, frac1 = (frac_lanes[1] >> i) & 1;
    const float* row = rows[i];
    const __m256 y = frac0 ? (frac1 ? glide_ears<true, true>(row, r, f, g) : glide_ears<true, false>(row, r, f, g))
                           : (frac1 ? glide_ears<false, true>(row, r, f, g) : glide_ears<false, false>(row, r, f, g));
    _mm_storel_pi(reinterpret_cast<__m64*>(samples[i]),
                  _mm_unpacklo_ps(_mm256_castps256_ps128(y), _mm256_extractf128_ps(y, 1)));
  }
  for (int e = 0; e < 2; ++e)
    for (int q = 0; q < 4; ++q) _mm256_store_ps(cur[e] + 8 * q, t[e][q]);
  h.cur_delay = delay;
  for (int ear = 0; ear < 2; ++ear) copy_floats(h.cur[ear], cur[ear], HRIR_TAPS);
}
#endif

}  // namespace

void hrtf_apply(ApuState& s, uint32_t v, float (*samples)[2]) {
  ApuHrtfState& h = s.vhost[v].hrtf;
  if (h.settled) {
    alignas(32) EarInput in;
    alignas(16) float planar[2][APU_FRAME_SAMPLES];
    hrtf_settled_frame(h, samples, in, planar);
    interleave(planar, samples);
    return;
  }
#ifdef VEXLIN_APU_AVX2
  if (g_voice.avx2) return hrtf_glide_frame_avx2(h, samples);
#endif
  const __m128 rate = _mm_set1_ps(0.01f);
  for (int i = 0; i < APU_FRAME_SAMPLES; ++i) {
    bool unchanged = true;
    float* cur = both_ears(h.cur);
    const float* target = both_ears(h.target);
    int k = 0;
    for (; k + 4 <= kGlideTaps; k += 4) {
      const __m128 c = _mm_loadu_ps(cur + k);
      const __m128 n = _mm_add_ps(c, _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(target + k), c), rate));
      unchanged &= same_bits(n, c);
      _mm_storeu_ps(cur + k, n);
    }
    for (; k < kGlideTaps; ++k) {
      const float n = cur[k] + (target[k] - cur[k]) * 0.01f;
      unchanged &= same_bits(n, cur[k]);
      cur[k] = n;
    }
    const float delay = h.cur_delay + (h.target_delay - h.cur_delay) * 0.01f;
    unchanged &= same_bits(delay, h.cur_delay);
    h.cur_delay = delay;
    // A step that changed nothing changes nothing again while the targets stay: later frames
    // skip the glide and filter the whole frame at once.
    if (unchanged) h.settled = true;
    for (int ear = 0; ear < 2; ++ear) {
      float* line = h.line[ear];
      line[h.pos] = line[h.pos + HRTF_LINE] = samples[i][ear];
      float D = ear == 0 ? h.cur_delay : -h.cur_delay;
      if (D < 0) D = 0;
      const int d = static_cast<int>(std::floor(D));
      const float* at = line + h.pos + HRTF_LINE - d;
      samples[i][ear] = hrtf_taps(h.cur[ear], at, D - static_cast<float>(d));
    }
    h.pos = (h.pos + 1) % HRTF_LINE;
  }
}
