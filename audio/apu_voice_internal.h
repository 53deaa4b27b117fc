// What the voice processor's stages share (the list walk and samples in apu_voice.cpp, the HRTF
// in apu_voice_hrtf.cpp, the sends in apu_voice_sends.cpp, the filter in apu_voice_filter.cpp): the vector path chosen, the processor's state record, the small helpers
// every stage inlines, and the HRTF stage's entry points the mix calls.
#pragma once
#include <emmintrin.h>
#include <immintrin.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include "audio/apu.h"
#include "runtime/log.h"

// The 256-bit paths run where the processor has AVX2, chosen once at start-up; SSE2 is the
// baseline. Both give the same bits: each lane does the same operations in the same order.
// The Windows build keeps SSE2 (its compiler does not align the stack for spilled 256-bit values).
#if (defined(__x86_64__) || defined(__i386__)) && !defined(_WIN32) && (defined(__GNUC__) || defined(__clang__))
#define VEXLIN_APU_AVX2 1
inline bool apu_avx2_supported() { return __builtin_cpu_supports("avx2"); }
#else
inline bool apu_avx2_supported() { return false; }
#endif

// The voice processor's own state: its log limits, the vector path chosen and the attenuation
// table (worked out at the first render). Defined in apu_voice.cpp.
struct ApuVoiceState {
  RateLimit list_range_log, envelope_log, hrir_entry_log;
  bool avx2 = apu_avx2_supported();
  float attenuation[4096];
  std::once_flag attenuation_once;
};
extern ApuVoiceState g_voice;

inline float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// Bit-for-bit comparison (a -0.0 that becomes +0.0 is a change; a float compare would miss it).
inline bool same_bits(__m128 a, __m128 b) {
  return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(a), _mm_castps_si128(b))) == 0xFFFF;
}

inline bool same_bits(float a, float b) {
  uint32_t x, y;
  std::memcpy(&x, &a, sizeof x);
  std::memcpy(&y, &b, sizeof y);
  return x == y;
}

#ifdef VEXLIN_APU_AVX2
// Two 128-bit loads as one vector's halves.
__attribute__((target("avx2"))) inline __m256 halves(const float* lo, const float* hi) {
  return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(lo)), _mm_loadu_ps(hi), 1);
}
// The pairs of floats of a 256-bit vector whose 128-bit halves were shuffled apart, in order
// again (pairs 0, 2, 1, 3 to 0, 1, 2, 3).
__attribute__((target("avx2"))) inline __m256 pairs_in_order(__m256 v) {
  return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(v), _MM_SHUFFLE(3, 1, 2, 0)));
}
#endif

// ---------------------------------------------------------------- a voice's frame
// The resampler's position walk for one call of count outputs from fraction `frac` at `step`:
// for output j, the input frames taken before it (taken[j]) and the fraction it blends at
// (fraction[j]), each voice's one after the other (so the blend loads four of each at once and
// a voice's counts lie in two cache lines). Worked out ahead for several voices at once
// (walk_voices); a call whose fraction and step are these, bit for bit, uses it instead of
// walking again.
struct ResampleWalk {
  bool valid;
  float frac, step;
  const int* taken;
  const float* fraction;
};

// One voice's frame between the renderer's steps. vp_process_lists gathers the voices of a list
// into a batch (up to 32) and renders them step by step: each voice's envelopes when its turn in
// the list comes (begin_voice), then, for the whole batch, the resampler's position walks
// (several voices per vector), the samples (make_samples), the filters (several voices per
// vector) and the HRTF and sends (mix_voice), voice after voice in list order. Every voice does
// the same operations on the same values as when rendered alone, and the sends add into the bins
// in list order, so the bits do not depend on the batching.
struct VoiceJob {
  uint32_t v;
  VoiceHostRecord* host;  // the voice's host record
  bool live;    // still to be mixed after its samples were made
  bool filter;  // its filter runs
  // Its samples are one channel, buf's first APU_FRAME_SAMPLES floats, not frames: a mono voice
  // without the filter and the HRTF whose frame the vector blend made whole (its kept sends read
  // the one channel; what takes frames gets them from it first, see frames_from_one_channel).
  bool one_channel;
  float inverse_step;
  float step;  // the resampler's step: 1 / inverse_step (1 for a step of 0)
  uint32_t fmt;
  // What sets the send gains, in the order of the kept plan's fields (plan_holds compares them
  // at once): the send words, the format word's send bits, the envelope gain, the mix-layout
  // count the frame's sends use, and whether the HRTF runs.
  uint32_t w0, w96, w100, w104, w4;
  float ev;  // volume envelope gain
  uint32_t layout;
  bool hrtf;  // its HRTF runs
  uint8_t* record;  // the voice's record in host memory as the list walk found it (null: word by word)
  uint32_t record_base;  // VOICEBASE when it was found (under another base it is translated again)
  float F[2], Q[2], scale[2];
  ResampleWalk walk;
  alignas(32) float buf[APU_FRAME_SAMPLES][2];
};

// ---------------------------------------------------------------- filter
// The resonant low-pass over up to four voices' frames (SSE2) and up to eight (AVX2), in place.
void filter_voices(ApuState& s, VoiceJob* const* jobs, int n);
#ifdef VEXLIN_APU_AVX2
__attribute__((target("avx2"))) void filter_voices_avx2(ApuState& s, VoiceJob* const* jobs, int n);
#endif

// ---------------------------------------------------------------- HRTF stage
// What the settled filter reads for each ear (see settled_frame): the 72 samples before the
// frame, oldest first, then the frame's 32 (from kEarFrame on).
constexpr int kEarFrame = HRTF_LINE - 1;
constexpr int kEarRun = kEarFrame + APU_FRAME_SAMPLES;
using EarInput = float[2][kEarRun];

// Interleaved frames (left, right) to one run per channel and back, four frames per pass.
// `right` null: the left run only (the right is not read).
void deinterleave(const float (*buf)[2], float* left, float* right);
void interleave(const float (*planar)[APU_FRAME_SAMPLES], float (*buf)[2]);
// A settled voice's frame through both ears' filters: buf's interleaved samples in, one run per
// ear out (`in` is the working copy of the runs where the delay line does not hold them whole).
void hrtf_settled_frame(ApuHrtfState& h, const float (*buf)[2], EarInput& in, float (*out)[APU_FRAME_SAMPLES]);
#ifdef VEXLIN_APU_AVX2
__attribute__((target("avx2"))) void deinterleave_avx2(const float (*buf)[2], float* left, float* right);
__attribute__((target("avx2"))) void hrtf_settled_frame_avx2(ApuHrtfState& h, const float (*buf)[2], EarInput& in,
                                                             float (*out)[APU_FRAME_SAMPLES]);
#endif

// ---------------------------------------------------------------- sends
// A voice's sends that add something this frame, in send order: where to and from what (as in
// ApuSendPlan), from which gain to which. The gains are worked out first, then the sends run back
// to back.
struct SendPlan {
  int n;
  uint16_t dst[8], src[8];
  float p[8], g[8];
};

using Planar = float[2][APU_FRAME_SAMPLES];

// A frame's sends as planned, each ramping from its previous gain to its new one.
void run_sends(ApuState& s, const Planar& planar, const SendPlan& plan);
// The kept plan's sends (nothing that sets the gains changed), from the voice's two channel runs.
void run_kept_sends(ApuState& s, const Planar& planar, const ApuSendPlan& kept);
// A one-channel job's samples (see VoiceJob::one_channel) as frames again, each sample in both
// channels, for what takes frames.
void frames_from_one_channel(float (*buf)[2]);
#ifdef VEXLIN_APU_AVX2
__attribute__((target("avx2"))) void run_sends_avx2(ApuState& s, const Planar& planar, const SendPlan& plan);
__attribute__((target("avx2"))) void run_kept_sends_avx2(ApuState& s, const Planar& planar, const ApuSendPlan& kept);
// The kept sends of a mono voice without the HRTF, its channel taken from the interleaved frames.
__attribute__((target("avx2"))) void run_kept_mono_sends_avx2(ApuState& s, const float (*buf)[2], const ApuSendPlan& kept);
// The kept sends of a voice whose samples are one channel (aligned: the job's buf).
__attribute__((target("avx2"))) void run_kept_one_channel_sends_avx2(ApuState& s, const float* channel,
                                                                     const ApuSendPlan& kept);
#endif
