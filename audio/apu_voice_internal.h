// What the voice processor's stages share (the list walk and samples in apu_voice.cpp, the sample
// fetch in apu_voice_fetch.cpp, the HRTF in apu_voice_hrtf.cpp, the sends in apu_voice_sends.cpp,
// the resampler in apu_voice_resample.cpp, the envelopes in apu_voice_envelope.cpp, the filter in
// apu_voice_filter.cpp): the vector path chosen, the processor's state record, the small helpers
// every stage inlines, and the HRTF stage's entry points the mix calls.
#pragma once
#include <emmintrin.h>
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "audio/apu.h"
#include "audio/apu_diag.h"
#include "audio/apu_settings.h"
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
// Lanes 0-3 (low) or 4-7 (high) of x, each twice: four samples as four frames of two equal
// channels, or four fractions as one per channel.
__attribute__((target("avx2"))) inline __m256 doubled_low(__m256 x) {
  return _mm256_permutevar8x32_ps(x, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
}
__attribute__((target("avx2"))) inline __m256 doubled_high(__m256 x) {
  return _mm256_permutevar8x32_ps(x, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
}
// Eight samples as eight frames at o (16 floats), each sample in both channels.
__attribute__((target("avx2"))) inline void store_doubled(float* o, __m256 x) {
  _mm256_storeu_ps(o, doubled_low(x));
  _mm256_storeu_ps(o + 8, doubled_high(x));
}

// The pairs of floats of a 256-bit vector whose 128-bit halves were shuffled apart, in order
// again (pairs 0, 2, 1, 3 to 0, 1, 2, 3).
__attribute__((target("avx2"))) inline __m256 pairs_in_order(__m256 v) {
  return _mm256_castpd_ps(_mm256_permute4x64_pd(_mm256_castps_pd(v), _MM_SHUFFLE(3, 1, 2, 0)));
}
#endif

// ---------------------------------------------------------------- a voice's record
// One voice's 128-byte record in guest memory, translated once instead of at every word: `at`
// is its host address when all of it translates as one run (apu_dma_pointer finds it: inside guest
// RAM, no 64 MB wrap within it), else null and each word goes through voice_word's translation. Every read and
// write still goes to guest memory.
struct VoiceRecord {
  ApuState& s;
  uint32_t v;
  uint8_t* at;
  VoiceRecord(ApuState& state, uint32_t voice) : s(state), v(voice), at(nullptr) { translate(); }
  // With the record's host address (or null) as translate() finds it.
  VoiceRecord(ApuState& state, uint32_t voice, uint8_t* record) : s(state), v(voice), at(record) {}
  void translate() { at = apu_dma_pointer(s, apu_reg(s, apureg::VOICEBASE) + 128 * v, 128); }
  // kRun: the caller knows `at` is set (the record is one run), and no read or write tests it.
  template <bool kRun = false>
  uint32_t word(uint32_t offset) const {
    if (!kRun && !at) return voice_word(s, v, offset);
    uint32_t w;
    std::memcpy(&w, at + offset, 4);
    return w;
  }
  template <bool kRun = false>
  void set(uint32_t offset, uint32_t w) const {
    if (kRun || at) std::memcpy(at + offset, &w, 4);
    else voice_word_set(s, v, offset, w);
  }
  template <bool kRun = false>
  uint32_t field(uint32_t offset, uint32_t mask) const {
    return mask ? (word<kRun>(offset) & mask) >> __builtin_ctz(mask) : 0;
  }
  void set_field(uint32_t offset, uint32_t mask, uint32_t value) const {
    if (!mask) return;
    set(offset, (word(offset) & ~mask) | ((value << __builtin_ctz(mask)) & mask));
  }
  template <bool kRun = false>
  bool active() const { return word<kRun>(84) & (1u << 21); }
};

// A voice record known to lie in one run of guest RAM (`at` set): the same reads and writes
// without the test for the word-by-word path. The renderer's set-up takes it for such records,
// VoiceRecord for the rest; it passes as a VoiceRecord to the functions that take any record.
struct RunRecord : VoiceRecord {
  RunRecord(ApuState& state, uint32_t voice, uint8_t* record) : VoiceRecord(state, voice, record) {}
  uint32_t word(uint32_t offset) const { return VoiceRecord::word<true>(offset); }
  void set(uint32_t offset, uint32_t w) const { VoiceRecord::set<true>(offset, w); }
  uint32_t field(uint32_t offset, uint32_t mask) const { return VoiceRecord::field<true>(offset, mask); }
  bool active() const { return VoiceRecord::active<true>(); }
};

// A buffer offset's guest address through the page table (inlined where each voice translates
// once a frame; a call elsewhere).
inline __attribute__((always_inline)) uint32_t sge_translate_inline(const ApuState& s, uint32_t offset) {
  return apu_dma_read32(s, apu_reg(s, apureg::SGEBASE) + (offset >> 12) * 8) + (offset & 0xFFF);
}

// ---------------------------------------------------------------- sample fetch
// A buffer offset's guest address through the page table, out of line.
uint32_t sge_translate(const ApuState& s, uint32_t offset);
// Marks the voice's notifier entry and raises the processor's interrupt.
void voice_notify(ApuState& s, uint32_t v, uint32_t entry);
// Runs of 16-bit frames shorter than one pass of pcm16_packed, a frame at a time.
void pcm16_short(const uint8_t* p, int frames, int channels, float (*out)[2]);
// pcm16_packed's passes on each vector path (a run of eight samples or more).
void pcm16_packed_sse2(const uint8_t* p, int frames, int channels, float (*out)[2]);
#ifdef VEXLIN_APU_AVX2
__attribute__((target("avx2"))) void pcm16_packed_avx2(const uint8_t* p, int frames, int channels, float (*out)[2]);
#endif
// 16-bit frames packed one after the other (mono: 2 bytes a frame; stereo: left then right,
// 4 bytes), eight samples per pass: each becomes the same float as pcm_sample makes (a 16-bit
// value converts exactly and the scale is a power of two). The passes end with one over the run's
// last eight samples, which, where the run is not whole passes, writes again, with the same
// values, frames the passes before wrote. (Inlined where a fetch reads its run, so the run goes
// straight to its path's passes.)
inline __attribute__((always_inline)) void pcm16_packed(const uint8_t* p, int frames, int channels, float (*out)[2]) {
  if (frames * channels < 8) return pcm16_short(p, frames, channels, out);
#ifdef VEXLIN_APU_AVX2
  if (g_voice.avx2) return pcm16_packed_avx2(p, frames, channels, out);
#endif
  pcm16_packed_sse2(p, frames, channels, out);
}

// The end of a fetch, once its frames are read: at the end of the data the position moves to
// the next segment (a stream), the loop point, or the voice stops; then the position is written
// back and where the next frame's first bytes lie is kept in the host record, so that the next
// frame asks for them shortly before it reads them (a voice reads a few new lines a frame, too
// few for the processor to see the stream); none is kept for a stream voice that moved to
// another segment. `container`, `n`: the container kind and bytes per frame (ADPCM: per block).
// `page`: where the buffer's page `page_index` starts in the RAM view, `page_room` bytes of it
// readable, when the caller has it (else null): a next frame in that page is found there without
// translating its address again.
template <class Record>
inline __attribute__((always_inline)) void fetch_finish(const Record& r, uint32_t fmt, int64_t pos, int64_t end,
                                                        uint32_t loop, uint32_t start, uint32_t base, uint32_t container,
                                                        uint32_t n, const uint8_t* page = nullptr,
                                                        uint32_t page_index = 0, uint32_t page_room = 0) {
  ApuState& s = r.s;
  const uint32_t v = r.v;
  const bool stream = fmt & (1u << 24);
  VoiceStreamRecord& st = s.vstream[v];
  bool next_segment = false;
  if (pos > end) {
    if (stream) {
      next_segment = true;
      if (++st.segment >= st.count[st.list]) {
        voice_notify(s, v, st.list);
        st.list ^= 1;
        st.segment = 0;
      }
      pos = 0;
    } else if (fmt & (1u << 25)) {
      pos = loop;
    } else {
      voice_off(s, v);
    }
  }
  // (set_field's work for the position's field, written out: a call on every fetch otherwise.)
  r.set(88, (r.word(88) & ~0xFFFFFFu) | (static_cast<uint32_t>(pos) & 0xFFFFFFu));
  const uint8_t* p = nullptr;
  if (!next_segment) {
    // (For ADPCM the block at the position, which the next frame reads again, and the next
    // block right after it.)
    const uint32_t at = static_cast<uint32_t>(container == 2 ? pos / 64 * n : pos * n);
    const uint32_t offset = start + at;
    p = stream ? apu_dma_pointer(s, base + at, 1)
        : page && (offset >> 12) == page_index && (offset & 0xFFF) < page_room
            ? page + (offset & 0xFFF)
            : apu_dma_pointer(s, sge_translate(s, offset), 1);
  }
  // (A voice that stopped keeps the hint: only a voice started again reads there, and a hint
  // never reads.)
  s.vhost[v].ahead = p;
}

// vp_fetch of what fetch does not read itself (instantiated for VoiceRecord and RunRecord).
template <class Record>
__attribute__((noinline)) int fetch_other(const Record& r, float (*out)[2], int count, const ApuSettings& cfg);

// vp_fetch. 16-bit PCM frames packed one after the other in a buffer (not a stream), mono or
// stereo, whose frames wanted all start in one page and fit in the RAM view (one run), are read
// here with what fetch_any does for them, in the same order (inlined into the resampler, which
// fetches once a voice mostly: no call, and the record's words at hand); the rest goes to
// fetch_other.
template <class Record>
inline __attribute__((always_inline)) int fetch(const Record& r, float (*out)[2], int count, const ApuSettings& cfg) {
  ApuState& s = r.s;
  const uint32_t fmt = r.word(4);
  const uint32_t stereo = (fmt >> 27) & 1, channels = 1 + stereo;
  // Size 1 and container 1 (16-bit samples in 2 bytes), no stream, one block per channel.
  if ((fmt & 0xF1000000u) == 0x50000000u && ((fmt >> 16) & 0x1F) == stereo && count > 0 &&
      !apu_diag_fetching(cfg)) {
    const int64_t end = r.word(92) & 0xFFFFFF, pos = r.word(88) & 0xFFFFFF;
    const uint32_t start = r.word(32) & 0xFFFFFF;
    const uint32_t n = 2 * channels;
    const uint32_t offset = start + static_cast<uint32_t>(pos) * n, in_page = offset & 0xFFF;
    const uint8_t* page = pos <= end ? apu_dma_pointer(s, sge_translate_inline(s, offset & ~0xFFFu), 1) : nullptr;
    const int64_t run = std::min<int64_t>(count, end - pos + 1);
    const int64_t last = in_page + (run - 1) * static_cast<int64_t>(n);
    const uint32_t page_room = page ? s.ram_size - static_cast<uint32_t>(page - s.ram) : 0;
    if (page && last <= 0xFFF && last + n <= page_room) {
      const uint32_t loop = r.word(36) & 0xFFFFFF;
      const uint32_t w84 = r.word(84);
      r.set(84, w84 & ~(1u << 20));
      if (w84 & (1u << 18)) return -1;
      pcm16_packed(page + in_page, static_cast<int>(run), static_cast<int>(channels), out);
      fetch_finish(r, fmt, pos + run, end, loop, start, 0, 1, n, page, offset >> 12, page_room);
      return static_cast<int>(run);
    }
  }
  return fetch_other(r, out, count, cfg);
}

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

// ---------------------------------------------------------------- resampler
// A list walk's batch holds up to this many voices.
constexpr int kBatchVoices = 64;

// The resampler's step for the inverse of the pitch ratio: 1 / inverse_step (1 for a step of 0).
inline float resample_step(float inverse_step) { return inverse_step > 0 ? 1.0f / inverse_step : 1.0f; }

// The samples of a batch's n jobs (their envelopes have stepped): the position walks of the voices
// that read memory, then each voice's frame. The jobs whose filter runs go to group (room for
// kBatchVoices), in order; returns their count.
int make_batch_samples(ApuState& s, const ApuSettings& cfg, VoiceJob* jobs, int n, VoiceJob** group);

// ---------------------------------------------------------------- envelopes
// Where each envelope's fields lie in the voice record: 0 the volume envelope, 1 the pitch one.
struct Envelope {
  uint32_t attack_off, decay_off, release_off, release_mask, level_off, counter_mask, state_mask;
};
constexpr Envelope kEnvelopes[2] = {
    {8, 12, 108, 0xFFF, 88, 0xFFFF, 0xF0000000u},
    {16, 20, 24, 0xFFF, 92, 0xFFFF0000u, 0x0F000000u},
};

// A voice's start with its envelopes stepping (see begin_voice). Out of line: most voices'
// envelopes are idle.
__attribute__((noinline)) void begin_stepped(const VoiceRecord r, VoiceJob& j);

// The inverse of the pitch ratio 2^(x / 4096) and the resampler's step, kept per voice: most voices
// keep their pitch from frame to frame.
inline const VoiceHostRecord& pitch_ratio(VoiceHostRecord& h, float x) {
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

// ---------------------------------------------------------------- filter
// The resonant low-pass over up to four voices' frames (SSE2) and up to sixteen (AVX2), in place.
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
