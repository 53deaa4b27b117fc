// The voice processor's resampler: each voice's position walk (worked out ahead for several
// voices per vector), the blend of the fetched frames at the voice's step, and a batch's samples.
#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/apu.h"
#include "audio/apu_settings.h"
#include "audio/apu_voice_internal.h"

namespace {

// The walks go 16 voices at a time (a walk worked out ahead holds each voice's taken counts and
// fractions in rows of its own).
constexpr int kWalkLanes = 16;

// The resampler's blend with 128-bit vectors, two outputs per vector (the same operations per
// sample as blend_avx2): each output's frames load as [prev L, prev R, next L, next R], and the
// two outputs' fractions come from one 64-bit load. A whole frame of outputs runs its passes four
// at a time. Returns the outputs done.
int blend_pairs(const float (*e)[2], const int* taken, const float* fraction, int n, float (*out)[2]) {
  const auto pass = [&](int j) {
    const __m128 a = _mm_loadu_ps(e[taken[j]]), b = _mm_loadu_ps(e[taken[j + 1]]);
    const __m128 prev = _mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0));
    const __m128 next = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2));
    const __m128 fk = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(fraction + j)));
    const __m128 f = _mm_unpacklo_ps(fk, fk);
    _mm_storeu_ps(out[j], _mm_add_ps(prev, _mm_mul_ps(_mm_sub_ps(next, prev), f)));
  };
  if (n == APU_FRAME_SAMPLES) {
#pragma GCC unroll 4
    for (int j = 0; j < APU_FRAME_SAMPLES; j += 2) pass(j);
    return APU_FRAME_SAMPLES;
  }
  int j = 0;
  for (; j + 2 <= n; j += 2) pass(j);
  return j;
}

#ifdef VEXLIN_APU_AVX2
// The resampler's blend, four outputs per 256-bit vector (the same operations per sample):
// out[j] = e[taken[j]] + (e[taken[j] + 1] - e[taken[j]]) x fraction[j]. Returns the outputs done.
// (A whole frame of outputs runs its passes in a straight line, as blend_mono_of does.)
__attribute__((target("avx2"))) int blend_avx2(const float (*e)[2], const int* taken, const float* fraction, int n,
                                               float (*out)[2]) {
  // f: outputs j .. j + 3's fractions, each twice (one per channel).
  const auto pass = [&](int j, __m256 f) __attribute__((target("avx2"))) {
    // Outputs j and j + 2 in a, j + 1 and j + 3 in b, each as [prev L, prev R, next L, next R].
    const int* t = taken + j;
    const __m256 a = halves(e[t[0]], e[t[2]]);
    const __m256 b = halves(e[t[1]], e[t[3]]);
    const __m256 prev = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 next = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2));
    _mm256_storeu_ps(out[j], _mm256_add_ps(prev, _mm256_mul_ps(_mm256_sub_ps(next, prev), f)));
  };
  if (n == APU_FRAME_SAMPLES) {
    // Two passes' fractions from one load.
#pragma GCC unroll 4
    for (int j = 0; j < APU_FRAME_SAMPLES; j += 8) {
      const __m256 f = _mm256_loadu_ps(fraction + j);
      pass(j, doubled_low(f));
      pass(j + 4, doubled_high(f));
    }
    return APU_FRAME_SAMPLES;
  }
  int j = 0;
  for (; j + 4 <= n; j += 4)
    pass(j, doubled_low(_mm256_castps128_ps256(_mm_loadu_ps(fraction + j))));
  return j;
}
#endif

// The blend for a voice whose two channels are the same in every frame of e (a mono voice): the
// left channel only (the same operations on the same values), each output written to both
// channels of its frame. Output j's frame e[u] loads as [left, right, next left, next right]; the
// lefts of four such loads shuffle into the previous and next samples. The vector operations on
// each path: 128-bit ones (four outputs a pass), and (AVX2) 256-bit ones, whose halves each do the
// 128-bit shuffles on the loads of four outputs (the low half outputs j .. j + 3, the high half
// j + 4 .. j + 7), so the fractions load in order. (Everything here is inlined into the path's
// blend.)
struct Sse2Mono {
  using Vec = __m128;
  static constexpr int kOutputs = 4;
  // v = the frames of output i of the pass from t (and, in a 256-bit high half, of output i + 4).
  static void frames(Vec& v, const float (*e)[2], const int* t, int i) { v = _mm_loadu_ps(e[t[i]]); }
  template <int kPick>
  static void shuffle(Vec& v, const Vec& a, const Vec& b) { v = _mm_shuffle_ps(a, b, kPick); }
  static Vec blend(const Vec& prev, const Vec& next, const float* fraction) {
    return _mm_add_ps(prev, _mm_mul_ps(_mm_sub_ps(next, prev), _mm_loadu_ps(fraction)));
  }
  // The pass's outputs (from j) from prev and next in order, each into both channels of its frame.
  static void blend_to(float (*out)[2], int j, const Vec& prev, const Vec& next, const float* fraction) {
    const Vec y = blend(prev, next, fraction);
    _mm_storeu_ps(out[j], _mm_unpacklo_ps(y, y));
    _mm_storeu_ps(out[j + 2], _mm_unpackhi_ps(y, y));
  }
};
// The same blend with its outputs as one channel: output j is float j of out (see
// VoiceJob::one_channel).
struct Sse2MonoRun : Sse2Mono {
  static void blend_to(float (*out)[2], int j, const Vec& prev, const Vec& next, const float* fraction) {
    _mm_storeu_ps(out[0] + j, blend(prev, next, fraction));
  }
};
#ifdef VEXLIN_APU_AVX2
struct Avx2Mono {
  using Vec = __m256;
  static constexpr int kOutputs = 8;
  __attribute__((target("avx2"))) static void frames(Vec& v, const float (*e)[2], const int* t, int i) {
    v = halves(e[t[i]], e[t[i + 4]]);
  }
  template <int kPick>
  __attribute__((target("avx2"))) static void shuffle(Vec& v, const Vec& a, const Vec& b) {
    v = _mm256_shuffle_ps(a, b, kPick);
  }
  __attribute__((target("avx2"))) static Vec blend(const Vec& prev, const Vec& next, const float* fraction) {
    return _mm256_add_ps(prev, _mm256_mul_ps(_mm256_sub_ps(next, prev), _mm256_loadu_ps(fraction)));
  }
  __attribute__((target("avx2"))) static void blend_to(float (*out)[2], int j, const Vec& prev, const Vec& next,
                                                       const float* fraction) {
    const Vec y = blend(prev, next, fraction);
    store_doubled(out[j], y);
  }
};
// The same blend with its outputs as one channel: output j is float j of out (see
// VoiceJob::one_channel).
struct Avx2MonoRun : Avx2Mono {
  __attribute__((target("avx2"))) static void blend_to(float (*out)[2], int j, const Vec& prev, const Vec& next,
                                                       const float* fraction) {
    _mm256_storeu_ps(out[0] + j, blend(prev, next, fraction));
  }
};
#endif

// One pass: outputs j .. j + V::kOutputs - 1.
template <class V>
inline __attribute__((always_inline)) void blend_mono_pass(const float (*e)[2], const int* taken, const float* fraction,
                                                           int j, float (*out)[2]) {
  constexpr int kLefts = _MM_SHUFFLE(2, 0, 2, 0), kRights = _MM_SHUFFLE(3, 1, 3, 1);
  const int* t = taken + j;
  typename V::Vec f[4], ab, cd, prev, next;
  for (int i = 0; i < 4; ++i) V::frames(f[i], e, t, i);
  V::template shuffle<kLefts>(ab, f[0], f[1]);
  V::template shuffle<kLefts>(cd, f[2], f[3]);
  V::template shuffle<kLefts>(prev, ab, cd);
  V::template shuffle<kRights>(next, ab, cd);
  V::blend_to(out, j, prev, next, fraction + j);
}

// Returns the outputs done (whole passes). A whole frame of outputs (the most frequent call) runs
// its passes in a straight line, with no count kept or tested.
template <class V>
inline __attribute__((always_inline)) int blend_mono_of(const float (*e)[2], const int* taken, const float* fraction,
                                                        int n, float (*out)[2]) {
  if (n == APU_FRAME_SAMPLES) {
#pragma GCC unroll 8
    for (int j = 0; j < APU_FRAME_SAMPLES; j += V::kOutputs) blend_mono_pass<V>(e, taken, fraction, j, out);
    return APU_FRAME_SAMPLES;
  }
  int j = 0;
  for (; j + V::kOutputs <= n; j += V::kOutputs) blend_mono_pass<V>(e, taken, fraction, j, out);
  return j;
}

int blend_mono(const float (*e)[2], const int* taken, const float* fraction, int n, float (*out)[2]) {
  return blend_mono_of<Sse2Mono>(e, taken, fraction, n, out);
}
// A whole frame of outputs as one channel (on each path).
void blend_mono_run(const float (*e)[2], const int* taken, const float* fraction, float (*out)[2]) {
  blend_mono_of<Sse2MonoRun>(e, taken, fraction, APU_FRAME_SAMPLES, out);
}
#ifdef VEXLIN_APU_AVX2
// (The 128-bit blend_mono does the four outputs or more that this leaves.)
__attribute__((target("avx2"))) int blend_mono_avx2(const float (*e)[2], const int* taken, const float* fraction, int n,
                                                    float (*out)[2]) {
  return blend_mono_of<Avx2Mono>(e, taken, fraction, n, out);
}
__attribute__((target("avx2"))) void blend_mono_run_avx2(const float (*e)[2], const int* taken, const float* fraction,
                                                         float (*out)[2]) {
  blend_mono_of<Avx2MonoRun>(e, taken, fraction, APU_FRAME_SAMPLES, out);
}
#endif

// Whether the two floats of each of two frames side by side have the same bits (one compare of
// each channel with the other).
inline bool same_channels(const float (*frames)[2]) {
  const __m128i x = _mm_castps_si128(_mm_loadu_ps(frames[0]));
  return _mm_movemask_epi8(_mm_cmpeq_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)))) == 0xFFFF;
}

}  // namespace

namespace {

// floor(x) as an int: for x >= 0 the truncation is the same value and costs one conversion (no
// rounding instruction in the baseline instruction set).
inline int floor_int(float x) { return x >= 0.0f ? static_cast<int>(x) : static_cast<int>(std::floor(x)); }

// The two frames the position lies between, h.prev and h.next, to and from two frames side by side
// (e[0] and e[1]): one 16-byte copy each way, as prev and next lie side by side too.
static_assert(offsetof(VoiceHostRecord, next) == offsetof(VoiceHostRecord, prev) + 8 &&
                  offsetof(VoiceHostRecord, prev) % 16 == 0,
              "prev and next: one aligned 16-byte run");
inline void position_frames_out(const VoiceHostRecord& h, float (*e)[2]) { _mm_storeu_ps(e[0], _mm_load_ps(h.prev)); }
inline void position_frames_in(VoiceHostRecord& h, const float (*e)[2]) { _mm_store_ps(h.prev, _mm_loadu_ps(e[0])); }

// The resampler's blend of outputs j to n - 1 without AVX2 (and whatever the AVX2 blends leave,
// mostly nothing: a whole frame is whole passes): four mono outputs at a time while four or more
// are left, then two per vector, then one.
__attribute__((noinline)) void blend_rest(const float (*e)[2], const int* taken, const float* fraction, int j, int n,
                                          bool mono, float (*out)[2]) {
  if (mono && n - j >= 4) j += blend_mono(e, taken + j, fraction + j, n - j, out + j);
  if (n - j >= 2) j += blend_pairs(e, taken + j, fraction + j, n - j, out + j);
  for (; j < n; ++j) {
    const float* p = e[taken[j]];
    out[j][0] = p[0] + (p[2] - p[0]) * fraction[j];
    out[j][1] = p[1] + (p[3] - p[1]) * fraction[j];
  }
}

// Where a position walk leaves the position: the frames taken in all and the fraction.
struct WalkEnd {
  int used;
  float frac;
};

// The position walk of one resampler call of count outputs from fraction frac at step: the
// frames taken before each output and the fraction it blends at. It assumes the fetched frames
// last (they do unless the voice's data ended); only positions are noted, nothing is read, so
// going past them costs nothing but the caller's check after. Out of line: a voice's first
// call of a frame mostly has its walk worked out ahead.
__attribute__((noinline)) WalkEnd walk_positions(float frac, float step, int count, int* taken, float* fraction) {
  int used = 0;
  for (int j = 0; j < count; ++j) {
    while (frac >= 1.0f) {
      ++used;
      frac -= 1.0f;
    }
    taken[j] = used;
    fraction[j] = frac;
    frac += step;
  }
  return {used, frac};
}

// A voice's first two input frames, the position frames of its start, one fetch each: 1, or
// what the fetch that gave no frame returned. Out of line: a voice primes once.
template <class Record>
__attribute__((noinline)) int prime(const Record& rec, VoiceHostRecord& h, const ApuSettings& cfg) {
  while (h.primed < 2) {
    float one[1][2];
    const int r = fetch(rec, one, 1, cfg);
    if (r <= 0) return r;
    float* dst = h.primed == 0 ? h.prev : h.next;
    dst[0] = one[0][0];
    dst[1] = one[0][1];
    ++h.primed;
    h.frac = 0;
  }
  return 1;
}

// The resampler's output at a unit step from a whole frame: every output is an input frame as
// it was fetched (the blend a + (b - a) x 0 gives a back for finite samples other than -0, and
// fetch makes no other). e: the position frames and the `got` frames fetched after them (none
// when got <= 0). Out of line: most voices resample at another step.
template <class Record>
__attribute__((noinline)) int unit_step(const Record& rec, VoiceHostRecord& h, float (*e)[2], float (*out)[2], int count,
                                        int got) {
  const int avail = got > 0 ? got : 0;
  position_frames_out(h, e);
  const int first = h.frac == 1.0f ? 1 : 0;  // a position at 1 moves on before its first output
  const int produced = std::min(count, avail + 1 - first);
  if (produced > 0) std::memcpy(out, e + first, sizeof(float) * 2 * static_cast<size_t>(produced));
  // Where the position stands after the last output (or, when the frames ran out first, after
  // moving on as far as they go).
  const int last = produced > 0 && produced == count ? first + count - 1 : avail;
  position_frames_in(h, e + last);
  h.frac = produced == 0 && first == 0 ? 0.0f : 1.0f;
  if (produced == count) return count;
  return produced > 0 ? produced : got > 0 ? 0 : rec.active() ? 0 : -1;
}


// (Inlined into make_samples_of, which calls it once a voice mostly.) host: the voice's host
// record; step: resample_step of the voice's inverse pitch ratio (a walk worked out ahead has it).
// one_channel (when not null): on entry, whether the caller takes a mono voice's whole frame as
// one channel (out's first count floats, see VoiceJob::one_channel); on return, whether the
// outputs went there so (else they are frames).
template <class Record>
inline __attribute__((always_inline)) int resample(const Record& rec, VoiceHostRecord* host, float (*out)[2], int count,
                                                   float step, const ResampleWalk* ahead, const ApuSettings& cfg,
                                                   bool* one_channel = nullptr) {
  const bool take_one_channel = one_channel && *one_channel;
  if (one_channel) *one_channel = false;
  // (Opaque to the compiler: it keeps the address rather than working it out from the voice
  // number again at each use.)
  __asm__("" : "+r"(host));
  VoiceHostRecord& h = *host;
  if (h.primed < 2) {
    const int r = prime(rec, h, cfg);
    if (r <= 0) return r;
  }
  // At most one frame of output per call (the caller asks again for the rest).
  if (count > APU_FRAME_SAMPLES) count = APU_FRAME_SAMPLES;
  int need = floor_int((count - 1) * step + h.frac);
  while (need > RESAMPLE_MAX_FETCH && count > 1) {
    count /= 2;
    need = floor_int((count - 1) * step + h.frac);
  }
  if (need > RESAMPLE_MAX_FETCH) need = RESAMPLE_MAX_FETCH;
  // e[0] and e[1]: the two input frames the position lies between; the fetched frames follow.
  float e[RESAMPLE_MAX_FETCH + 2][2];
  float (*const buf)[2] = e + 2;
  const int got = need > 0 ? fetch(rec, buf, need, cfg) : 0;
  const int avail = got > 0 ? got : 0;
  if (step == 1.0f && (h.frac == 0.0f || h.frac == 1.0f)) return unit_step(rec, h, e, out, count, got);
  // Two passes. The first walks the position exactly as one output at a time would (the sums
  // of the step round the same way; taking whole frames off the position is exact) and notes,
  // for each output, how many input frames had been taken and the fraction; the second blends:
  // output j = e[u] + (e[u + 1] - e[u]) x fraction, two outputs per vector, the same
  // operations per sample as a one-output loop.
  float frac = h.frac;
  int used = 0, produced = count;
  int walked_taken[APU_FRAME_SAMPLES];
  alignas(16) float walked_fraction[APU_FRAME_SAMPLES];
  const int* taken = walked_taken;
  const float* fraction = walked_fraction;
  // (A valid walk's step is the step here.)
  if (ahead && ahead->valid && count > 0 && same_bits(ahead->frac, frac)) {
    // The walk below, done ahead: the same positions, and where it leaves the fraction.
    taken = ahead->taken;
    fraction = ahead->fraction;
    used = taken[count - 1];
    frac = fraction[count - 1] + step;
  } else {
    const WalkEnd end = walk_positions(frac, step, count, walked_taken, walked_fraction);
    used = end.used;
    frac = end.frac;
  }
  if (count > 0 && used > avail) {
    // The frames ran out at the first output that needs more than were fetched: the position
    // stops after the last fetched frame, with what the taken frames leave of it.
    int j = 0;
    while (taken[j] <= avail) ++j;
    const float before = j == 0 ? h.frac : fraction[j - 1] + step;
    frac = before - static_cast<float>(avail - (j == 0 ? 0 : taken[j - 1]));
    used = avail;
    produced = j > 0 ? j : got > 0 ? 0 : -2;
  }
  position_frames_out(h, e);
  // Where the position stands after the call (the blend reads only e, so the position is written
  // back before it: nothing of it has to last across the blend's call).
  position_frames_in(h, e + used);
  h.frac = frac;
  const int blended = produced > 0 ? produced : 0;
  int j = 0;
  // A mono voice fetches frames whose channels are the same; its position frames are too
  // unless it played as stereo before (then both channels are blended as they are).
  // (Asked only where four outputs or more are to be blended.)
  const bool mono = blended >= 4 && !(rec.word(4) & (1u << 27)) && same_channels(e);
  if (mono && take_one_channel && blended == APU_FRAME_SAMPLES) {
#ifdef VEXLIN_APU_AVX2
    if (g_voice.avx2) blend_mono_run_avx2(e, taken, fraction, out);
    else
#endif
      blend_mono_run(e, taken, fraction, out);
    *one_channel = true;
    j = blended;
  }
#ifdef VEXLIN_APU_AVX2
  else if (g_voice.avx2) {
    j = mono ? blend_mono_avx2(e, taken, fraction, blended, out) : blend_avx2(e, taken, fraction, blended, out);
  }
#endif
  if (j < blended) blend_rest(e, taken, fraction, j, blended, mono, out);
  if (produced == -2) return rec.active() ? 0 : -1;
  return produced;
}

}  // namespace

int vp_resample(ApuState& s, uint32_t v, float (*out)[2], int count, float inverse_step) {
  return resample(VoiceRecord(s, v), &s.vhost[v], out, count, resample_step(inverse_step), nullptr, apu_settings());
}

namespace {

// The resampler's first position walk of each voice in the batch that reads memory, eight (AVX2)
// or four voices per vector: lane k walks voice k as the one-voice loop does. Taking whole frames
// off the position is exact, so subtracting their count at once gives the loop's bits.
// A batch's voices make their samples this many at a time (see make_batch_samples).
constexpr int kSampleVoices = 32;
static_assert(kSampleVoices % kWalkLanes == 0, "a part is whole walks");

// The walks of up to kWalkLanes voices: taken and fraction row k hold voice k's outputs in order
// (the walks turn each four outputs of the lanes into four outputs of each voice).
struct WalkRows {
  alignas(32) int taken[kWalkLanes][APU_FRAME_SAMPLES];
  alignas(32) float fraction[kWalkLanes][APU_FRAME_SAMPLES];
  // The taken rows as floats of the same bits, for the transposes the walks share with fraction.
  float (*taken_bits())[APU_FRAME_SAMPLES] { return reinterpret_cast<float (*)[APU_FRAME_SAMPLES]>(taken); }
};

// Voice k of jobs in lane k: its fraction and step, and whether its walk can be done in lanes; its
// walk is given rows k of `rows` (which the walk then fills). A lane that cannot walk, or has no
// voice, walks from 0 at a step of 0. The bounds are tested four lanes a vector.
void walk_setup(VoiceJob* const* jobs, int n, float* frac, float* step, WalkRows& rows) {
  alignas(16) float f[kWalkLanes], st[kWalkLanes];
  for (int k = 0; k < kWalkLanes; ++k) {
    f[k] = k < n ? jobs[k]->host->frac : 0.0f;
    st[k] = k < n ? jobs[k]->step : 0.0f;
  }
  // Whole-frame counts fit an int and subtract exactly well inside these bounds (a NaN is outside).
  const __m128 zero = _mm_setzero_ps(), frac_limit = _mm_set1_ps(1048576.0f), step_limit = _mm_set1_ps(32768.0f);
  uint32_t valid = 0;  // bit k: lane k walks
  for (int q = 0; q < kWalkLanes; q += 4) {
    const __m128 fv = _mm_load_ps(f + q), sv = _mm_load_ps(st + q);
    const __m128 in = _mm_and_ps(_mm_and_ps(_mm_cmpge_ps(fv, zero), _mm_cmplt_ps(fv, frac_limit)),
                                 _mm_and_ps(_mm_cmpge_ps(sv, zero), _mm_cmplt_ps(sv, step_limit)));
    _mm_store_ps(frac + q, _mm_and_ps(fv, in));
    _mm_store_ps(step + q, _mm_and_ps(sv, in));
    valid |= static_cast<uint32_t>(_mm_movemask_ps(in)) << q;
  }
  for (int k = 0; k < n; ++k) {
    ResampleWalk& w = jobs[k]->walk;
    w.frac = f[k];
    w.step = st[k];
    w.valid = (valid >> k) & 1;
    w.taken = rows.taken[k];
    w.fraction = rows.fraction[k];
  }
}

// The resampler's first position walk of up to 16 voices at once, voice k in lane k, each lane
// doing what the one-voice loop does: take the whole frames off the position (exact, so taking
// their count at once gives the loop's bits), note the frames taken and the fraction, add the
// step. Four vectors side by side keep the chain of each busy.
void walk_voices(VoiceJob* const* jobs, int n, WalkRows& rows) {
  static_assert(kWalkLanes == 16, "four vectors of four lanes");
  alignas(32) float frac[kWalkLanes], step[kWalkLanes];
  walk_setup(jobs, n, frac, step, rows);
  float (*const taken)[APU_FRAME_SAMPLES] = rows.taken_bits();
  auto& fraction = rows.fraction;
  __m128 f[4], st[4];
  __m128i used[4];
  for (int q = 0; q < 4; ++q) {
    f[q] = _mm_load_ps(frac + 4 * q);
    st[q] = _mm_load_ps(step + 4 * q);
    used[q] = _mm_setzero_si128();
  }
  for (int j = 0; j < APU_FRAME_SAMPLES; j += 4) {
    __m128 at[4][4], tk[4][4];  // at[q][i], tk[q][i]: lanes 4q .. 4q + 3 of output j + i
    for (int i = 0; i < 4; ++i)
      for (int q = 0; q < 4; ++q) {
        const __m128i whole = _mm_cvttps_epi32(f[q]);
        used[q] = _mm_add_epi32(used[q], whole);
        f[q] = _mm_sub_ps(f[q], _mm_cvtepi32_ps(whole));
        tk[q][i] = _mm_castsi128_ps(used[q]);
        at[q][i] = f[q];
        f[q] = _mm_add_ps(f[q], st[q]);
      }
    for (int q = 0; q < 4; ++q) {
      _MM_TRANSPOSE4_PS(at[q][0], at[q][1], at[q][2], at[q][3]);
      _MM_TRANSPOSE4_PS(tk[q][0], tk[q][1], tk[q][2], tk[q][3]);
      for (int i = 0; i < 4; ++i) {
        _mm_store_ps(fraction[4 * q + i] + j, at[q][i]);
        _mm_store_ps(taken[4 * q + i] + j, tk[q][i]);
      }
    }
  }
}

#ifdef VEXLIN_APU_AVX2
// Four outputs (r[i]: output j + i of eight voices, voice k in lane k) into the eight voices'
// rows at j (fractions, or taken counts as floats of the same bits): each 128-bit half is a 4 x 4 transpose (lane k of its result holds voice
// k's four outputs, the high half voices k + 4).
__attribute__((target("avx2"))) inline void transpose4_lanes(const __m256* r, float (*rows)[APU_FRAME_SAMPLES], int j) {
  const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
  const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
  const __m256 c[4] = {_mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2)),
                       _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2))};
  for (int k = 0; k < 4; ++k) {
    _mm_store_ps(rows[k] + j, _mm256_castps256_ps128(c[k]));
    _mm_store_ps(rows[k + 4] + j, _mm256_extractf128_ps(c[k], 1));
  }
}

// walk_voices with two 256-bit vectors; the whole frames come from a floor (the same value as
// the truncation, the position is never negative) that keeps the chain short.
__attribute__((target("avx2"))) void walk_voices_avx2(VoiceJob* const* jobs, int n, WalkRows& rows) {
  alignas(32) float frac[kWalkLanes], step[kWalkLanes];
  walk_setup(jobs, n, frac, step, rows);
  float (*const taken)[APU_FRAME_SAMPLES] = rows.taken_bits();
  auto& fraction = rows.fraction;
  __m256 f0 = _mm256_load_ps(frac), f1 = _mm256_load_ps(frac + 8);
  const __m256 st0 = _mm256_load_ps(step), st1 = _mm256_load_ps(step + 8);
  __m256 used0 = _mm256_setzero_ps(), used1 = used0;
  // Four outputs of lanes 0-7 (f0 ...) into their rows at j, or of lanes 8-15: one half at a time,
  // so that the other half's values are not held (and spilled) meanwhile; both chains still
  // advance in each pass of j.
  const auto four = [&](__m256& f, const __m256 st, __m256& used, int j, int lanes) __attribute__((target("avx2"), always_inline)) {
    __m256 at[4], tk[4];  // output j + i
    for (int i = 0; i < 4; ++i) {
      const __m256 whole = _mm256_floor_ps(f);
      used = _mm256_add_ps(used, whole);
      f = _mm256_sub_ps(f, whole);
      tk[i] = _mm256_castsi256_ps(_mm256_cvttps_epi32(used));
      at[i] = f;
      f = _mm256_add_ps(f, st);
    }
    transpose4_lanes(at, fraction + lanes, j);
    transpose4_lanes(tk, taken + lanes, j);
  };
  for (int j = 0; j < APU_FRAME_SAMPLES; j += 4) {
    four(f0, st0, used0, j, 0);
    four(f1, st1, used1, j, 8);
  }
}
#endif

// The rest of a frame whose first resampler call made `got` outputs (fewer than a frame, none
// lost): the calls go on until the frame is full, the data ends (a call gives less than
// nothing) or five calls gave nothing. The outputs made, or -1 when the voice stopped meanwhile.
// Out of line: a voice's first call mostly fills its frame.
template <class Record>
__attribute__((noinline)) int more_samples(const Record& r, VoiceJob& j, int got, const ApuSettings& cfg) {
  int zeros = got == 0 ? 1 : 0;
  while (got < APU_FRAME_SAMPLES) {
    if (!r.active()) return -1;
    const int n = resample(r, j.host, j.buf + got, APU_FRAME_SAMPLES - got, j.step, nullptr, cfg);
    if (n < 0) break;
    if (n == 0 && ++zeros >= 5) break;
    got += n;
  }
  return got;
}

// Of the format word only the last two sends' bins and the channel count set the sends.
inline uint32_t send_format_bits(uint32_t fmt) { return fmt & (0x3FFu | (1u << 27)); }

// The record words the later steps use, then the frame's samples from a mix bin or memory and
// whether the voice still adds anything. r: the voice's record as the list walk translated it.
template <class Record>
inline __attribute__((always_inline)) void make_samples_of(ApuState& s, const ApuSettings& cfg, VoiceJob& j,
                                                           const Record& r) {
  const uint32_t v = j.v;
  j.live = false;
  j.one_channel = false;
  const uint32_t fmt = r.word(4);
  // What the later steps take from the record, read before the samples are made (the resampler
  // writes none of these words): then little has to last across its calls.
  const int channels = (fmt & (1u << 27)) ? 2 : 1;
  const uint32_t mode = (r.word(24) >> 16) & 3;
  j.filter = v < 64 ? mode == 1 : channels == 2 ? mode == 1 : (mode == 1 || mode == 3);
  if (j.filter) {
    VoiceHostRecord& h = *j.host;
    for (int c = 0; c < 2; ++c) {
      const uint32_t w = r.word(channels == 2 && c == 1 ? 120 : 116);
      // The coefficients of a filter word, kept per channel until the word changes.
      if (!h.filter_coef_valid[c] || h.filter_word[c] != w) {
        h.filter_F[c] = clampf(std::exp2(static_cast<float>(static_cast<int16_t>(w)) / 4096.0f), 0.003906f, 1.0f);
        h.filter_Q[c] = clampf(static_cast<float>(w >> 16) / 32768.0f, 0.079407f, 1.0f);
        h.filter_scale[c] = std::sqrt(h.filter_Q[c] * 0.5f + 0.01f);
        h.filter_word[c] = w;
        h.filter_coef_valid[c] = true;
      }
      j.F[c] = h.filter_F[c];
      j.Q[c] = h.filter_Q[c];
      j.scale[c] = h.filter_scale[c];
    }
  }
  j.hrtf = v < 64 && (r.word(28) & 0xFFFF) != 0xFFFF && cfg.hrtf;
  j.fmt = fmt;
  j.w0 = r.word(0);
  j.w96 = r.word(96);
  j.w100 = r.word(100);
  j.w104 = r.word(104);
  j.w4 = send_format_bits(fmt);
  j.layout = s.mix_layout;
  int got = 0;
  if (fmt & (1u << 21)) {
    const uint32_t bin = (fmt >> 16) & 0x1F;
    for (int i = 0; i < APU_FRAME_SAMPLES; ++i) j.buf[i][0] = j.buf[i][1] = s.bins[bin][i];
    if (fmt & (1u << 26)) std::memset(s.bins[bin], 0, sizeof s.bins[bin]);
    got = APU_FRAME_SAMPLES;
  } else {
    // The first call starts where the walk was worked out and mostly makes the whole frame; the
    // rest of the frame, if any, comes from more_samples.
    if (!r.active()) return;
    // A mono voice without the filter and the HRTF may keep one channel (see VoiceJob::one_channel):
    // only a call that makes the whole frame makes it so, and then it is the only call.
    bool one_channel = channels == 1 && !j.filter && !j.hrtf;
    const int n = resample(r, j.host, j.buf, APU_FRAME_SAMPLES, j.step, &j.walk, cfg, &one_channel);
    j.one_channel = one_channel;
    got = n < 0 ? 0 : n;
    if (n >= 0 && n < APU_FRAME_SAMPLES && (got = more_samples(r, j, n, cfg)) < 0) return;
  }
  if (!r.active()) return;
  if (cfg.solo >= 0 && static_cast<uint32_t>(cfg.solo) != v) return;
  // What the resampler did not fill is silence.
  if (got < APU_FRAME_SAMPLES)
    std::memset(j.buf + got, 0, sizeof(float) * 2 * static_cast<size_t>(APU_FRAME_SAMPLES - got));
  j.live = true;
}

inline __attribute__((always_inline)) void make_samples(ApuState& s, const ApuSettings& cfg, VoiceJob& j) {
  // The guest may have moved the voice records since the list walk found this one: then it is
  // translated again, as the walk would find it now.
  if (j.record && apu_reg(s, apureg::VOICEBASE) == j.record_base) make_samples_of(s, cfg, j, RunRecord(s, j.v, j.record));
  else make_samples_of(s, cfg, j, VoiceRecord(s, j.v));
}

// A voice's samples are made this many voices after its first bytes are asked for (ask_ahead).
constexpr int kAheadVoices = 4;

// Asks for the first bytes of the voice's frame (where its last fetch left the next frame) to
// be brought into the nearest cache: its reads then wait far less than when the lines come
// from the outer caches while its samples are made. Only a hint: nothing is read.
inline void ask_ahead(const VoiceJob& j) {
  if (const uint8_t* p = j.host->ahead) {
    _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(p) + 64, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(p) + 128, _MM_HINT_T0);
  }
}

}  // namespace

int make_batch_samples(ApuState& s, const ApuSettings& cfg, VoiceJob* jobs, int n, VoiceJob** group) {
  // The voices that read memory walk their positions. A voice that reads a mix bin comes only
  // first in its batch (the list walk starts a new batch for it), so they are all the others.
  // The batch goes kSampleVoices at a time, each part's walks and then its voices' samples: the
  // walks' rows are those of one part (a whole batch's would crowd the cache the samples use).
  const int first = n > 0 && (jobs[0].fmt & (1u << 21)) ? 1 : 0;
  WalkRows rows[kSampleVoices / kWalkLanes];
  VoiceJob* walking[kSampleVoices];
  int filtered = 0;  // the voices whose filter runs, gathered as their samples are made
  for (int part = 0; part < n; part += kSampleVoices) {
    const int end = std::min(n, part + kSampleVoices), from = part == 0 ? first : part, m = end - from;
    for (int i = 0; i < m; ++i) walking[i] = &jobs[from + i];
    if (part == 0)
      for (int i = 0; i < std::min(n, kAheadVoices); ++i) ask_ahead(jobs[i]);
    for (int i = 0; i < m; i += kWalkLanes) {
#ifdef VEXLIN_APU_AVX2
      if (g_voice.avx2) {
        walk_voices_avx2(walking + i, std::min(kWalkLanes, m - i), rows[i / kWalkLanes]);
        continue;
      }
#endif
      walk_voices(walking + i, std::min(kWalkLanes, m - i), rows[i / kWalkLanes]);
    }
    for (int i = part; i < end; ++i) {
      if (i + kAheadVoices < n) ask_ahead(jobs[i + kAheadVoices]);
      make_samples(s, cfg, jobs[i]);
      if (jobs[i].live && jobs[i].filter) group[filtered++] = &jobs[i];
    }
  }
  return filtered;
}
