// The voice processor: list walk, sample fetch (PCM and IMA ADPCM), resampling, envelopes,
// filter, HRTF and the sends into the mix bins. Runs on the frame thread under the APU lock,
// each voice under its spin lock.
#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <thread>

#include "audio/apu.h"
#include "audio/apu_diag.h"
#include "audio/apu_settings.h"
#include "audio/apu_voice_internal.h"
#include "runtime/log.h"

ApuVoiceState g_voice;

namespace {



void build_attenuation() {
  for (int x = 0; x < 4095; ++x) g_voice.attenuation[x] = static_cast<float>(std::pow(10.0, -x / 1280.0));
  g_voice.attenuation[4095] = 0.0f;
}

struct Envelope {
  uint32_t attack_off, decay_off, release_off, release_mask, level_off, counter_mask, state_mask;
};
constexpr Envelope kEnvelopes[2] = {
    {8, 12, 108, 0xFFF, 88, 0xFFFF, 0xF0000000u},
    {16, 20, 24, 0xFFF, 92, 0xFFFF0000u, 0x0F000000u},
};

// Waits up to VEXLIN_APU_LOCK_WAIT_US for the guest to clear the voice's lock request.
void voice_lock_wait(ApuState& s, uint32_t v) {
  const int limit = apu_settings().lock_wait_us;
  if (limit <= 0) return;
  s.counters.lock_waits.fetch_add(1, std::memory_order_relaxed);
  voice_spin_unlock(s, v);
  const uint64_t end = plat::clock_ns() + static_cast<uint64_t>(limit) * 1000;
  while (s.lock_request[v].load()) {
    if (plat::clock_ns() >= end) {
      s.counters.lock_timeouts.fetch_add(1, std::memory_order_relaxed);
      break;
    }
    std::this_thread::yield();
  }
  voice_spin_lock(s, v);
}

}  // namespace

void voice_reset_host(ApuState& s, uint32_t v) {
  VoiceHostRecord& h = s.vhost[v];
  std::memset(h.prev, 0, sizeof h.prev);
  std::memset(h.next, 0, sizeof h.next);
  h.frac = 0;
  h.primed = 0;
  std::memset(h.filter, 0, sizeof h.filter);
  h.gains_valid = false;
  h.hrtf.pos = 0;
  std::memset(h.hrtf.line, 0, sizeof h.hrtf.line);
  s.adpcm[v].bytes = 0;
}

void voice_off(ApuState& s, uint32_t v) {
  if (v >= APU_VOICES) return;
  if (apu_settings().statelog && (voice_word(s, v, 4) & (1u << 25)))
    log_line("[APU-ST] t=%llu OFF looping v=%u fmt %08X\n",
             static_cast<unsigned long long>(plat::clock_ns() / 1000000), v, voice_word(s, v, 4));
  voice_field_set(s, v, 84, 1u << 21, 0);
  const bool stream = voice_word(s, v, 4) & (1u << 24);
  voice_notify(s, v, stream ? s.vstream[v].list : 0);
}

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

// The resampler's step for the inverse of the pitch ratio: 1 / inverse_step (1 for a step of 0).
inline float resample_step(float inverse_step) { return inverse_step > 0 ? 1.0f / inverse_step : 1.0f; }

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

// One step of envelope `which` of the voice whose record r is (the record translated once for
// both of a voice's envelopes; each envelope's fields are constants of its own copy).
template <int which>
inline __attribute__((always_inline)) float envelope_step(const VoiceRecord& r) {
  ApuState& s = r.s;
  const uint32_t v = r.v;
  constexpr Envelope e = kEnvelopes[which];
  const uint32_t state = r.field(84, e.state_mask);
  const int64_t t = r.field(52, e.counter_mask);
  const uint32_t level = r.field(e.level_off, 0xFF000000u);
  auto set_state = [&](uint32_t st) { r.set_field(84, e.state_mask, st); };
  auto set_counter = [&](int64_t c) { r.set_field(52, e.counter_mask, static_cast<uint32_t>(c)); };
  auto set_level = [&](uint32_t l) { r.set_field(e.level_off, 0xFF000000u, l); };
  switch (state) {
    case 0:
      // (Mostly both hold these already: the words are written only when they change.)
      if (t != 0) set_counter(0);
      if (level != 255) set_level(255);
      return 1.0f;
    case 1:
      set_level(0);
      if (t > 0) set_counter(t - 1);
      else set_state(2);
      return 0.0f;
    case 2: {
      const int64_t a = r.field(e.attack_off, 0xFFF) * 16;
      const float L = (a > 0 && a >= t) ? static_cast<float>(t) * 255.0f / static_cast<float>(a) : 255.0f;
      set_level(static_cast<uint32_t>(L));
      if (t == a || a == 0) {
        set_state(3);
        set_counter(r.field(e.decay_off, 0xFFF000) * 16);
      } else {
        set_counter(t + 1);
      }
      return L / 255.0f;
    }
    case 3:
      set_level(255);
      if (t > 0) {
        set_counter(t - 1);
      } else {
        set_state(4);
        set_counter(r.field(e.decay_off, 0xFFF) * 16);
      }
      return 1.0f;
    case 4: {
      const int64_t d = r.field(e.decay_off, 0xFFF);
      const float sustain = static_cast<float>(r.field(e.decay_off, 0xFF000000u));
      const float L =
          d > 0 ? 255.0f * static_cast<float>(std::pow(0.999888, static_cast<double>(d * 16 - t) * 4096.0 / d)) : 0.0f;
      if (L <= sustain + 0.2f || L > 255.0f) {
        set_state(5);
      } else {
        set_counter(t - 1);
        set_level(static_cast<uint32_t>(L));
      }
      return L / 255.0f;
    }
    case 5: {
      const uint32_t sustain = r.field(e.decay_off, 0xFF000000u);
      set_counter(0);
      set_level(sustain);
      return static_cast<float>(sustain) / 255.0f;
    }
    case 6: {
      const int64_t release = r.field(e.release_off, e.release_mask);
      if (release > 0 && t > 0) {
        set_counter(t - 1);
        const float x = clampf(1.0f - static_cast<float>(t) / static_cast<float>(release * 16), 0.0f, 1.0f);
        return std::exp(-6.91f * x) * static_cast<float>(level) / 255.0f;
      }
      set_state(7);
      return 0.0f;
    }
    case 7:
      if (which == 0) voice_off(s, v);
      return 0.0f;
    default:
      if (rate_first(g_voice.envelope_log, 100)) log_line("[APU] Unknown envelope state 0x%x\n", state);
      return 0.0f;
  }
}

}  // namespace

float vp_envelope_step(ApuState& s, uint32_t v, int which) {
  return which == 0 ? envelope_step<0>(VoiceRecord(s, v)) : envelope_step<1>(VoiceRecord(s, v));
}

namespace {

// A one-channel job's samples as the sends' runs take them: its channel is the first run, the
// one every kept send of a mono voice without the HRTF reads (the second is not read).
inline const Planar& runs_of(const VoiceJob& j) { return reinterpret_cast<const Planar&>(j.buf); }

constexpr int kBatchVoices = 32;

// A batch's jobs, and which voices it holds: a voice's stamp is the number of the batch it was
// last added to, so emptying the batch (a new number) drops them all at once. A list walk empties
// it at most once per voice it walks (3 x APU_VOICES), far below the stamps' wrap.
struct VoiceBatch {
  VoiceJob job[kBatchVoices];
  uint16_t stamp[APU_VOICES] = {};
};

// Renders the batch's first n jobs and releases their voices' spin locks.
__attribute__((noinline)) void render_jobs(ApuState& s, VoiceJob* jobs, int n);

// The list walk's place in its batch: the next voice's job `top` (filled in place, with no index
// to scale) and the batch's number. The walk keeps it in a variable of its own that no other code
// sees, so that it stays in registers across the spin locks' atomics.
struct BatchFill {
  VoiceBatch& batch;
  VoiceJob* top = batch.job;
  uint16_t number = 1;
  int count() const { return static_cast<int>(top - batch.job); }
  bool full() const { return top == batch.job + kBatchVoices; }
  bool holds(uint32_t v) const { return batch.stamp[v] == number; }
  void add(uint32_t v) {
    batch.stamp[v] = number;
    ++top;
  }
  // Renders the voices added so far and empties the batch.
  void flush(ApuState& s) {
    if (top == batch.job) return;
    render_jobs(s, batch.job, count());
    top = batch.job;
    ++number;
  }
};
static_assert(3 * APU_VOICES + 1 < 65536, "a list walk's batches never wrap the stamps");

// The inverse of the pitch ratio 2^(x / 4096) and the resampler's step, kept per voice: most voices
// keep their pitch from frame to frame.
const VoiceHostRecord& pitch_ratio(VoiceHostRecord& h, float x) {
  uint32_t key;
  std::memcpy(&key, &x, sizeof key);
  if (h.ratio_valid && h.ratio_key == key) return h;
  h.inverse_step = 1.0f / std::exp2(x / 4096.0f);
  h.step = resample_step(h.inverse_step);
  h.ratio_key = key;
  h.ratio_valid = true;
  return h;
}

// The job's pitch values, with the pitch envelope's gain ep (the record's pitch words are read
// after the pitch envelope has stepped, before the volume envelope steps).
inline __attribute__((always_inline)) void begin_pitch(const VoiceRecord& r, VoiceJob& j, float ep) {
  const float pitch_amount = static_cast<float>(static_cast<int8_t>(r.word(8) >> 24));
  const float pitch_offset = static_cast<float>(static_cast<int16_t>(r.word(124) >> 16));
  VoiceHostRecord& h = r.s.vhost[r.v];
  const VoiceHostRecord& pitch = pitch_ratio(h, pitch_amount * 32.0f * ep + pitch_offset);
  j.v = r.v;
  j.host = &h;
  j.inverse_step = pitch.inverse_step;
  j.step = pitch.step;
}

// A voice's start with its envelopes stepping: the pitch envelope, the pitch values, then the
// volume envelope. Out of line: most voices' envelopes are idle, and the list walk keeps the
// idle start small. The record comes by value: the list walk's record then never leaves it, and
// its host address stays in a register across the walk's atomics.
__attribute__((noinline)) void begin_stepped(const VoiceRecord r, VoiceJob& j) {
  const float ep = envelope_step<1>(r);
  begin_pitch(r, j, ep);
  j.ev = clampf(envelope_step<0>(r), 0.0f, 1.0f);
}

// The start of a voice's frame: a paused voice renders nothing (false); otherwise both envelopes
// step and the pitch ratio is set. The attenuation table the sends read is built by then
// (vp_render_voice and vp_process_lists make sure of it once per call, not once per voice).
inline __attribute__((always_inline)) bool begin_voice(const VoiceRecord& r, VoiceJob& j) {
  const uint32_t w84 = r.word(84);
  if (w84 & (1u << 18)) return false;
  // Both envelopes off (state 0) with their counters at 0 and levels at 255, as state 0 keeps
  // them: each step would give 1 and write nothing.
  constexpr Envelope e0 = kEnvelopes[0], e1 = kEnvelopes[1];
  const bool idle = (w84 & (e0.state_mask | e1.state_mask)) == 0 &&
                    (r.word(52) & (e0.counter_mask | e1.counter_mask)) == 0 &&
                    r.field(e0.level_off, 0xFF000000u) == 255 && r.field(e1.level_off, 0xFF000000u) == 255;
  if (!idle) {
    begin_stepped(r, j);
    return true;
  }
  begin_pitch(r, j, 1.0f);
  j.ev = 1.0f;
  return true;
}

// The resampler's first position walk of each voice in the batch that reads memory, eight (AVX2)
// or four voices per vector: lane k walks voice k as the one-voice loop does. Taking whole frames
// off the position is exact, so subtracting their count at once gives the loop's bits.
static_assert(kBatchVoices % kWalkLanes == 0, "a batch is whole walks");

// The walks of up to kWalkLanes voices: taken and fraction row k hold voice k's outputs in order
// (the walks turn each four outputs of the lanes into four outputs of each voice).
struct WalkRows {
  alignas(32) int taken[kWalkLanes][APU_FRAME_SAMPLES];
  alignas(32) float fraction[kWalkLanes][APU_FRAME_SAMPLES];
  // The taken rows as floats of the same bits, for the transposes the walks share with fraction.
  float (*taken_bits())[APU_FRAME_SAMPLES] { return reinterpret_cast<float (*)[APU_FRAME_SAMPLES]>(taken); }
};

// Voice k of jobs in lane k: its fraction and step, and whether its walk can be done in lanes; its
// walk is given rows k of `rows` (which the walk then fills).
void walk_setup(ApuState& s, VoiceJob* const* jobs, int n, float* frac, float* step, WalkRows& rows) {
  for (int k = n; k < kWalkLanes; ++k) frac[k] = step[k] = 0.0f;
  for (int k = 0; k < n; ++k) {
    ResampleWalk& w = jobs[k]->walk;
    const float f = s.vhost[jobs[k]->v].frac, st = jobs[k]->step;
    // Whole-frame counts fit an int and subtract exactly well inside these bounds.
    const bool valid = f >= 0.0f && f < 1048576.0f && st >= 0.0f && st < 32768.0f;
    w.frac = f;
    w.step = st;
    w.valid = valid;
    w.taken = rows.taken[k];
    w.fraction = rows.fraction[k];
    frac[k] = valid ? f : 0.0f;
    step[k] = valid ? st : 0.0f;
  }
}

// The resampler's first position walk of up to 16 voices at once, voice k in lane k, each lane
// doing what the one-voice loop does: take the whole frames off the position (exact, so taking
// their count at once gives the loop's bits), note the frames taken and the fraction, add the
// step. Four vectors side by side keep the chain of each busy.
void walk_voices(ApuState& s, VoiceJob* const* jobs, int n, WalkRows& rows) {
  static_assert(kWalkLanes == 16, "four vectors of four lanes");
  alignas(32) float frac[kWalkLanes], step[kWalkLanes];
  walk_setup(s, jobs, n, frac, step, rows);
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
__attribute__((target("avx2"))) void walk_voices_avx2(ApuState& s, VoiceJob* const* jobs, int n, WalkRows& rows) {
  alignas(32) float frac[kWalkLanes], step[kWalkLanes];
  walk_setup(s, jobs, n, frac, step, rows);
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

// The eight sends' volumes (attenuation table indices) and bins from the record words.
void decode_sends(uint32_t w0, uint32_t w4, uint32_t w96, uint32_t w100, uint32_t w104, uint32_t* volumes,
                  uint32_t* bins) {
  const uint32_t vol[8] = {(w96 >> 4) & 0xFFF,
                           w96 >> 20,
                           (w100 >> 4) & 0xFFF,
                           w100 >> 20,
                           (w104 >> 4) & 0xFFF,
                           w104 >> 20,
                           (w96 & 0xF) | ((w100 & 0xF) << 4) | ((w104 & 0xF) << 8),
                           ((w96 >> 16) & 0xF) | (((w100 >> 16) & 0xF) << 4) | (((w104 >> 16) & 0xF) << 8)};
  const uint32_t bin[8] = {w0 & 0x1F,         (w0 >> 5) & 0x1F,  (w0 >> 10) & 0x1F, (w0 >> 16) & 0x1F,
                           (w0 >> 21) & 0x1F, (w0 >> 26) & 0x1F, w4 & 0x1F,         (w4 >> 5) & 0x1F};
  std::memcpy(volumes, vol, sizeof vol);
  std::memcpy(bins, bin, sizeof bin);
}

// Steps the state's mix-layout count when the headroom or the HRTF bins differ from what the
// kept send plans were worked out with (once a batch: a few dozen bytes compared).
void note_mix_layout(ApuState& s) {
  uint8_t now[sizeof s.mix_layout_seen];
  now[0] = s.hrtf_headroom;
  std::memcpy(now + 1, s.hrtf_bins, sizeof s.hrtf_bins);
  std::memcpy(now + 1 + sizeof s.hrtf_bins, s.bin_headroom, sizeof s.bin_headroom);
  if (std::memcmp(now, s.mix_layout_seen, sizeof now) == 0) return;
  std::memcpy(s.mix_layout_seen, now, sizeof now);
  ++s.mix_layout;
}

// The send plan worked out again (something that sets the gains changed): each send's gain from
// the record words, its ramp from the previous frame's gain, and the sends that add something
// run. Out of line: most frames keep the plan, and mix_voice stays small for them.
__attribute__((noinline)) void plan_sends(ApuState& s, const VoiceJob& j, const Planar& planar, uint32_t w4, uint32_t ev_bits) {
  const uint32_t v = j.v;
  VoiceHostRecord& h = s.vhost[v];
  const int channels = (j.fmt & (1u << 27)) ? 2 : 1;
  const uint32_t w0 = j.w0, w96 = j.w96, w100 = j.w100, w104 = j.w104;
  const bool hrtf_voice = v < 64;
  const float ev = j.ev;
  ApuSendPlan& kept = h.sends;
  uint32_t volumes[8], send_bins[8];
  decode_sends(w0, w4, w96, w100, w104, volumes, send_bins);
  // Headroom h scales by 2^-h: the same bits as dividing by 2^h (no gain here is small enough
  // to lose bits).
  static constexpr float kHeadroom[8] = {1.0f, 0.5f, 0.25f, 0.125f, 0.0625f, 0.03125f, 0.015625f, 0.0078125f};
  SendPlan plan;
  plan.n = 0;
  kept.n = 0;
  for (int send = 0; send < 8; ++send) {
    const bool hrtf_send = hrtf_voice && send < 4;
    const uint32_t bin = hrtf_send ? s.hrtf_bins[send] : send_bins[send];
    const int headroom = hrtf_send ? s.hrtf_headroom : s.bin_headroom[bin];
    const float g = g_voice.attenuation[volumes[send]] * kHeadroom[headroom & 7] * ev;
    const float p = h.gains_valid ? h.gains[send] : g;
    h.gains[send] = g;
    // A silent send adds nothing: both gains +0 or -0 (their bits past the sign are all 0; a
    // test of the bits is cheaper than two float compares).
    uint32_t g_bits, p_bits;
    std::memcpy(&g_bits, &g, sizeof g_bits);
    std::memcpy(&p_bits, &p, sizeof p_bits);
    // Through the HRTF a mono voice has two ears as well: its odd HRTF sends take the right
    // ear's output, not a second copy of the left.
    const int channel = (j.hrtf && hrtf_send) || channels == 2 ? send & 1 : 0;
    const auto dst = static_cast<uint16_t>(bin * APU_FRAME_SAMPLES), src = static_cast<uint16_t>(channel * APU_FRAME_SAMPLES);
    if ((g_bits << 1) != 0) {
      kept.dst[kept.n] = dst;
      kept.src[kept.n] = src;
      kept.gain[kept.n] = g;
      ++kept.n;
    }
    if (((g_bits | p_bits) << 1) == 0) continue;
    plan.dst[plan.n] = dst;
    plan.src[plan.n] = src;
    plan.p[plan.n] = p;
    plan.g[plan.n] = g;
    ++plan.n;
  }
  // The kept sends move to their places (see ApuSendPlan): in send order, those to a bin with
  // two or more sends next to each other from place n - singles - 1 down, then those to a bin
  // with one from place 8 - singles up (sends to different bins touch different samples, so their
  // order does not change the bits).
  const ApuSendPlan sent = kept;
  int sends_to[8] = {};  // sends to each send's bin
  for (int k = 0; k < sent.n; ++k)
    for (int m = 0; m < sent.n; ++m) sends_to[k] += sent.dst[m] == sent.dst[k];
  int runs = 0;
  for (int k = 0; k < sent.n; ++k) runs += sends_to[k] > 1;
  kept.singles = static_cast<uint8_t>(sent.n - runs);
  kept.first = kept.last = 0;
  const auto place = [&](int to, int k) {
    kept.dst[to] = sent.dst[k];
    kept.src[to] = sent.src[k];
    kept.gain[to] = sent.gain[k];
  };
  bool placed[8] = {};
  for (int k = 0, to = runs - 1; k < sent.n; ++k) {
    if (placed[k] || sends_to[k] == 1) continue;
    kept.first |= 1u << to;
    for (int m = k; m < sent.n; ++m) {
      if (sent.dst[m] != sent.dst[k]) continue;
      placed[m] = true;
      place(to--, m);
    }
    kept.last |= 1u << (to + 1);
  }
  for (int k = 0, to = 8 - kept.singles; k < sent.n; ++k)
    if (sends_to[k] == 1) place(to++, k);
  kept.w0 = w0;
  kept.w4 = w4;
  kept.w96 = w96;
  kept.w100 = w100;
  kept.w104 = w104;
  kept.ev_bits = ev_bits;
  kept.layout = s.mix_layout;
  kept.hrtf = j.hrtf;
  h.gains_valid = true;
#ifdef VEXLIN_APU_AVX2
  if (g_voice.avx2) return run_sends_avx2(s, planar, plan);
#endif
  run_sends(s, planar, plan);
}

// mix_voice's working runs, kept by the batch's caller for all its voices (so each voice's
// frame needs no stack aligned for them).
struct MixRuns {
  alignas(32) Planar planar;
  alignas(32) EarInput in;
};

// Whether nothing that sets the gains changed since the last frame: then each is the previous
// one and the sends that add something are the kept plan's. The send words, the format word's
// send bits, the bits of the envelope gain, the mix-layout count and the HRTF flag lie in the
// same order in the job and the plan: 29 bytes compared in two vectors (the plan's three bytes
// after its HRTF flag are padding, not compared).
inline bool plan_holds(const VoiceHostRecord& h, const VoiceJob& j) {
  const ApuSendPlan& kept = h.sends;
  static_assert(offsetof(VoiceJob, w4) - offsetof(VoiceJob, w0) == offsetof(ApuSendPlan, w4) - offsetof(ApuSendPlan, w0) &&
                    offsetof(VoiceJob, ev) - offsetof(VoiceJob, w0) == offsetof(ApuSendPlan, ev_bits) - offsetof(ApuSendPlan, w0) &&
                    offsetof(VoiceJob, layout) - offsetof(VoiceJob, w0) == offsetof(ApuSendPlan, layout) - offsetof(ApuSendPlan, w0) &&
                    offsetof(VoiceJob, hrtf) - offsetof(VoiceJob, w0) == 28 &&
                    offsetof(ApuSendPlan, hrtf) - offsetof(ApuSendPlan, w0) == 28 && offsetof(ApuSendPlan, w0) == 0 &&
                    offsetof(VoiceHostRecord, sends) % 16 == 0 && sizeof(ApuSendPlan) >= 32 &&
                    sizeof(VoiceJob) - offsetof(VoiceJob, w0) >= 32,
                "the fields plan_holds compares in the same order in the job and the plan");
  const auto* job = reinterpret_cast<const __m128i*>(&j.w0);
  const auto* plan = reinterpret_cast<const __m128i*>(&kept);
  const __m128i padding = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1);
  const __m128i same = _mm_and_si128(_mm_cmpeq_epi8(_mm_loadu_si128(job), _mm_load_si128(plan)),
                                     _mm_or_si128(_mm_cmpeq_epi8(_mm_loadu_si128(job + 1), _mm_load_si128(plan + 1)), padding));
  return h.gains_valid && _mm_movemask_epi8(same) == 0xFFFF;
}
inline uint32_t bits_of(float x) {
  uint32_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

// The end of a voice's frame: HRTF, then the eight sends into the bins.
__attribute__((noinline)) void mix_voice_full(ApuState& s, const ApuSettings& cfg, VoiceJob& j, MixRuns& runs) {
  const uint32_t v = j.v;
  VoiceHostRecord& h = s.vhost[v];
  const int channels = (j.fmt & (1u << 27)) ? 2 : 1;
  const uint32_t w4 = j.w4;
  if (apu_diag_voice_stats(cfg)) {
    uint32_t volumes[8], send_bins[8];
    decode_sends(j.w0, w4, j.w96, j.w100, j.w104, volumes, send_bins);
    const bool hrtf_voice = v < 64;
    const uint32_t bin01[2] = {hrtf_voice ? s.hrtf_bins[0] : send_bins[0], hrtf_voice ? s.hrtf_bins[1] : send_bins[1]};
    apu_diag_render(v, j.inverse_step, j.ev, volumes, bin01);
  }
  const uint32_t ev_bits = bits_of(j.ev);
  const ApuSendPlan& kept = h.sends;
  const bool keep = plan_holds(h, j);
  if (j.one_channel) {
    // Its kept sends read the one channel as it lies; anything else takes frames.
    if (keep) {
#ifdef VEXLIN_APU_AVX2
      if (g_voice.avx2) return run_kept_one_channel_sends_avx2(s, j.buf[0], kept);
#endif
      return run_kept_sends(s, runs_of(j), kept);
    }
    frames_from_one_channel(j.buf);
    j.one_channel = false;
  }
#ifdef VEXLIN_APU_AVX2
  // A mono voice without the HRTF: its kept sends all read its one channel.
  if (keep && g_voice.avx2 && !j.hrtf && channels == 1) return run_kept_mono_sends_avx2(s, j.buf, kept);
#endif
  // The sends (and settled HRTF) work on one run of samples per channel; a mono voice's sends
  // all read the left run, unless its HRTF makes two ears of it.
  Planar& planar = runs.planar;
  if (j.hrtf && h.hrtf.settled) {
    hrtf_settled_frame(h.hrtf, j.buf, runs.in, planar);
  } else {
    if (j.hrtf) hrtf_apply(s, v, j.buf);
    deinterleave(j.buf, planar[0], j.hrtf || channels == 2 ? planar[1] : nullptr);
  }
  if (keep) {
#ifdef VEXLIN_APU_AVX2
    if (g_voice.avx2) return run_kept_sends_avx2(s, planar, kept);
#endif
    return run_kept_sends(s, planar, kept);
  }
  plan_sends(s, j, planar, w4, ev_bits);
}

// mix_voice_full, with the most frequent cases of the AVX2 path in line: a voice whose plan
// holds (its sends are the kept plan's) and that has no HRTF or a settled one. A mono voice's
// sends all read its one channel; a stereo voice's read its two runs, and an HRTF voice's its
// two ears, as mix_voice_full makes them.
// in_line: the AVX2 path without the per-voice statistics (render_batch asks once per batch).
inline void mix_voice(ApuState& s, const ApuSettings& cfg, VoiceJob& j, MixRuns& runs,
                      [[maybe_unused]] bool in_line) {
#ifdef VEXLIN_APU_AVX2
  VoiceHostRecord& h = *j.host;
  if (in_line && plan_holds(h, j)) {
    if (!j.hrtf) {
      if (j.one_channel) return run_kept_one_channel_sends_avx2(s, j.buf[0], h.sends);
      if (!(j.fmt & (1u << 27))) return run_kept_mono_sends_avx2(s, j.buf, h.sends);
      deinterleave_avx2(j.buf, runs.planar[0], runs.planar[1]);
      return run_kept_sends_avx2(s, runs.planar, h.sends);
    }
    if (h.hrtf.settled) {
      hrtf_settled_frame_avx2(h.hrtf, j.buf, runs.in, runs.planar);
      return run_kept_sends_avx2(s, runs.planar, h.sends);
    }
  }
#endif
  mix_voice_full(s, cfg, j, runs);
}

// The rest of the frame of every voice of the batch (their envelopes have stepped).
void render_batch(ApuState& s, VoiceJob* jobs, int n) {
  const ApuSettings& cfg = apu_settings();
  note_mix_layout(s);
  // The voices that read memory walk their positions. A voice that reads a mix bin comes only
  // first in its batch (the list walk starts a new batch for it), so they are all the others.
  const int first = n > 0 && (jobs[0].fmt & (1u << 21)) ? 1 : 0;
  VoiceJob* group[kBatchVoices];
  int m = n - first;
  for (int i = 0; i < m; ++i) group[i] = &jobs[first + i];
  WalkRows rows[kBatchVoices / kWalkLanes];
  for (int i = 0; i < m; i += kWalkLanes) {
#ifdef VEXLIN_APU_AVX2
    if (g_voice.avx2) {
      walk_voices_avx2(s, group + i, std::min(kWalkLanes, m - i), rows[i / kWalkLanes]);
      continue;
    }
#endif
    walk_voices(s, group + i, std::min(kWalkLanes, m - i), rows[i / kWalkLanes]);
  }
  // The voices whose filter runs, gathered as their samples are made.
  m = 0;
  for (int i = 0; i < n; ++i) {
    make_samples(s, cfg, jobs[i]);
    if (jobs[i].live && jobs[i].filter) group[m++] = &jobs[i];
  }
#ifdef VEXLIN_APU_AVX2
  if (g_voice.avx2) {
    for (int i = 0; i < m; i += 8) filter_voices_avx2(s, group + i, std::min(8, m - i));
  } else
#endif
  {
    for (int i = 0; i < m; i += 4) filter_voices(s, group + i, std::min(4, m - i));
  }
  MixRuns runs;
  const bool in_line = g_voice.avx2 && !apu_diag_voice_stats(cfg);
  for (int i = 0; i < n; ++i)
    if (jobs[i].live) mix_voice(s, cfg, jobs[i], runs, in_line);
}

// The voice records' host addresses for the list walk, worked out once for all voices while
// VOICEBASE stays the same. When the whole table (APU_VOICES records from VOICEBASE) lies in one
// run of the RAM view and stays below the 64 MB wrap, each record is 128 x voice bytes on from
// the table's start, as VoiceRecord::translate finds it one by one; otherwise each voice is
// translated alone.
struct VoiceTable {
  uint32_t base;
  uint8_t* at;
  // `base` while the table is one run, else a value no VOICEBASE equals (bit 32 set): one test
  // finds the records 128 bytes apart from `at`.
  uint64_t in_run;
  explicit VoiceTable(ApuState& s) { locate(s, apu_reg(s, apureg::VOICEBASE)); }
  void locate(ApuState& s, uint32_t now) {
    constexpr uint32_t kBytes = 128 * APU_VOICES;
    base = now;
    at = apu_dma_pointer(s, now, kBytes);
    in_run = at ? now : uint64_t{1} << 32;
  }
  uint8_t* record(ApuState& s, uint32_t v) {
    const uint32_t now = apu_reg(s, apureg::VOICEBASE);
    if (now == in_run) {
      if (!at) __builtin_unreachable();  // (in_run is a base only with `at` set)
      return at + 128 * v;
    }
    return other_record(s, v, now);
  }
  // (Out of line: the walk comes here only when VOICEBASE moved or the table is not one run.)
  __attribute__((noinline)) uint8_t* other_record(ApuState& s, uint32_t v, uint32_t now) {
    if (now != base) locate(s, now);
    return at ? at + 128 * v : VoiceRecord(s, v).at;
  }
};

void render_jobs(ApuState& s, VoiceJob* jobs, int n) {
  render_batch(s, jobs, n);
#pragma GCC unroll 4
  for (int i = 0; i < n; ++i) voice_spin_unlock(s, jobs[i].v);
}

}  // namespace

void vp_render_voice(ApuState& s, uint32_t v) {
  VoiceJob j;
  j.fmt = voice_word(s, v, 4);
  std::call_once(g_voice.attenuation_once, &build_attenuation);
  j.record_base = apu_reg(s, apureg::VOICEBASE);
  const VoiceRecord r(s, v);
  j.record = r.at;
  if (!begin_voice(r, j)) return;
  render_batch(s, &j, 1);
}

void vp_process_lists(ApuState& s) {
  const bool fe_lock = apu_settings().fe_lock, statelog = apu_settings().statelog;
  std::call_once(g_voice.attenuation_once, &build_attenuation);
  static thread_local uint32_t frames = 0, reported_skips = 0;
  if (++frames % 90000 == 0 && s.counters.lock_skips.load() != reported_skips) {
    const uint32_t skips = s.counters.lock_skips.load();
    log_line("[APU] voice-lock skips %u (+%u), waits %u, wait timeouts %u\n", skips, skips - reported_skips,
             s.counters.lock_waits.load(), s.counters.lock_timeouts.load());
    reported_skips = skips;
  }
  VoiceBatch batch;
  BatchFill fill{batch};
  VoiceTable table(s);
  for (uint32_t list = 0; list < 3; ++list) {
    const uint32_t head = apureg::LIST0HEAD + list * 12, cur_reg = head + 4, next_reg = head + 8;
    uint32_t cur = apu_reg(s, head) & 0xFFFF;
    apu_reg_set(s, cur_reg, cur);
    for (int walked = 0; walked < APU_VOICES; ++walked) {
      // (One test for the list's end, 0xFFFF, and a link past the voices.)
      if (cur >= APU_VOICES) {
        if (cur != 0xFFFF && rate_first(g_voice.list_range_log, 20))
          log_line("[APU] list %u links voice %u; only voices 0-%d exist, the list ends there\n", list, cur,
                   APU_VOICES - 1);
        break;
      }
      // The voice's record, translated once for the list walk's reads and its envelopes.
      VoiceRecord r(s, cur, table.record(s, cur));
      apu_reg_set(s, next_reg, r.word(124) & 0xFFFF);
      if (statelog) apu_diag_list_voice(s, cur);
      if (r.active()) {
        // A voice already in the batch (listed twice) is rendered again after the batch.
        if (fill.full() || fill.holds(cur)) fill.flush(s);
        voice_spin_lock(s, cur);
        // The lock request changes only under the voice's spin lock (voice_set_lock), so what is
        // read here holds until the walk lets the voice go: one read, again after a wait.
        bool requested = fe_lock && s.lock_request[cur].load();
        if (requested) {
          // The batch's voices are released first: the game may be waiting on one of them.
          fill.flush(s);
          voice_lock_wait(s, cur);
          // (The guest ran meanwhile and may have moved the records: the table finds this one
          // again under VOICEBASE as it is now, the base the job is stamped with below.)
          r.at = table.record(s, cur);
          requested = s.lock_request[cur].load();
        }
        if (requested) {
          s.counters.lock_skips.fetch_add(1, std::memory_order_relaxed);
          voice_spin_unlock(s, cur);
        } else {
          const uint32_t fmt = r.word(4);
          // A voice that reads a mix bin reads it after the voices before it have added theirs
          // (and so is always its batch's first voice, as render_batch counts on).
          if (fmt & (1u << 21)) fill.flush(s);
          VoiceJob& job = *fill.top;
          job.fmt = fmt;
          job.record = r.at;
          job.record_base = table.base;
          if (begin_voice(r, job)) fill.add(cur);
          else voice_spin_unlock(s, cur);
        }
      } else if ((apu_reg(s, apureg::FECTL) & 0xE0) != 0xE0) {
        // The method takes the voice's spin lock: a voice the batch holds (listed earlier and
        // stopped meanwhile by the game) is rendered and released first.
        if (fill.holds(cur)) fill.flush(s);
        apu_fe_method(s, 0x8000, cur);
      }
      cur = apu_reg(s, next_reg) & 0xFFFF;
      apu_reg_set(s, cur_reg, cur);
    }
  }
  fill.flush(s);
}

bool apu_use_avx2(bool on) {
  g_voice.avx2 = on && apu_avx2_supported();
  return g_voice.avx2;
}
