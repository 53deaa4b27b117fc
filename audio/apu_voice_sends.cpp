// The voice processor's sends: each voice's channel runs into the mix bins, with the gains
// ramping from the previous frame's or, where nothing that sets them changed, the kept plan's
// sends with each bin's samples held in registers across its sends.
#include <emmintrin.h>
#include <immintrin.h>

#include <cstring>

#include "audio/apu.h"
#include "audio/apu_voice_internal.h"

namespace {

// dst[i] += g * x[i]: a send whose gain did not change over the frame. The bins and the channel
// runs are aligned (so the 128-bit path takes the bin as the add's operand).
inline void send_add(float* dst, const float* x, float g) {
  static_assert(APU_FRAME_SAMPLES % 4 == 0, "the send loop works in fours");
  const __m128 gv = _mm_set1_ps(g);
#pragma GCC unroll 8
  for (int i = 0; i < APU_FRAME_SAMPLES; i += 4)
    _mm_store_ps(dst + i, _mm_add_ps(_mm_load_ps(dst + i), _mm_mul_ps(gv, _mm_load_ps(x + i))));
}

// dst[i] += (p + (i + 1) * (g - p) / 32) * x[i]: the gain ramps from the previous frame's p to g.
// Dividing by 32 and multiplying by 1/32 give the same bits (a power of two).
void send_ramp(float* dst, const float* x, float p, float g) {
  // An unchanged gain: p + (i + 1) x 0 / 32 is p itself (gains are finite and not negative).
  if (p == g) return send_add(dst, x, g);
  const __m128 pv = _mm_set1_ps(p), dv = _mm_set1_ps(g - p), scale = _mm_set1_ps(1.0f / 32.0f), four = _mm_set1_ps(4.0f);
  __m128 index = _mm_setr_ps(1.0f, 2.0f, 3.0f, 4.0f);
  for (int i = 0; i < APU_FRAME_SAMPLES; i += 4) {
    const __m128 gain = _mm_add_ps(pv, _mm_mul_ps(_mm_mul_ps(index, dv), scale));
    _mm_storeu_ps(dst + i, _mm_add_ps(_mm_loadu_ps(dst + i), _mm_mul_ps(gain, _mm_load_ps(x + i))));
    index = _mm_add_ps(index, four);
  }
}

#ifdef VEXLIN_APU_AVX2
// send_add and send_ramp with 256-bit vectors (the same operations per sample).
__attribute__((target("avx2"))) inline void send_add_avx2(float* dst, const float* x, float g) {
  const __m256 gv = _mm256_set1_ps(g);
#pragma GCC unroll 4
  for (int i = 0; i < APU_FRAME_SAMPLES; i += 8)
    _mm256_storeu_ps(dst + i, _mm256_add_ps(_mm256_loadu_ps(dst + i), _mm256_mul_ps(gv, _mm256_load_ps(x + i))));
}

__attribute__((target("avx2"))) void send_ramp_avx2(float* dst, const float* x, float p, float g) {
  if (p == g) return send_add_avx2(dst, x, g);
  const __m256 pv = _mm256_set1_ps(p), dv = _mm256_set1_ps(g - p), scale = _mm256_set1_ps(1.0f / 32.0f),
               eight = _mm256_set1_ps(8.0f);
  __m256 index = _mm256_setr_ps(1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f, 8.0f);
  for (int i = 0; i < APU_FRAME_SAMPLES; i += 8) {
    const __m256 gain = _mm256_add_ps(pv, _mm256_mul_ps(_mm256_mul_ps(index, dv), scale));
    _mm256_storeu_ps(dst + i, _mm256_add_ps(_mm256_loadu_ps(dst + i), _mm256_mul_ps(gain, _mm256_loadu_ps(x + i))));
    index = _mm256_add_ps(index, eight);
  }
}
#endif

// The bins' samples and a voice's channel runs as one run each, which the sends' offsets index.
inline float* all_bins(ApuState& s) { return reinterpret_cast<float*>(&s.bins); }
inline const float* both_runs(const Planar& planar) { return reinterpret_cast<const float*>(&planar); }

// A kept send of a run of sends to one bin (place p of the plan's arrays) into the bin's vectors
// `acc`, which the run reads from the bin at its first send and writes back at its last: the
// bin's samples stay in registers between sends to it (each sample gets the same adds in the
// same order as through memory, without a reload of what was just stored). Add gives the path's
// vectors: load, store and mac (acc += gain x the send's source).
template <class Add>
inline __attribute__((always_inline)) void run_send(float* bins, const ApuSendPlan& kept, int p, const Add& add,
                                                    typename Add::Acc& acc) {
  // The bin's address in a register of its own, which the send's vectors are addressed from
  // (the compiler otherwise works out each vector's address apart).
  float* dst = bins + kept.dst[p];
  __asm__("" : "+r"(dst));
  // (Written apart, the run's first send adds to the bin's samples as its adds read them from
  // memory, with no loads of their own.)
  if (kept.first & (1u << p)) {
    add.load(acc, dst);
    add.mac(acc, kept.src[p], kept.gain[p]);
  } else {
    add.mac(acc, kept.src[p], kept.gain[p]);
  }
  if (kept.last & (1u << p)) add.store(acc, dst);
}

// A kept send that is the only one to its bin (place p): straight from the bin and back, the
// same load, add and store of each sample as a run's.
template <class Add>
inline __attribute__((always_inline)) void single_send(float* bins, const ApuSendPlan& kept, int p, const Add& add) {
  float* dst = bins + kept.dst[p];
  typename Add::Acc alone;
  add.load(alone, dst);
  add.mac(alone, kept.src[p], kept.gain[p]);
  add.store(alone, dst);
}

// The kept sends back to back (see ApuSendPlan): first the runs of two or more sends to one bin,
// from place n - singles - 1 down to place 0, then the single sends, from place 8 - singles up to
// place 7. Each of the two is entered by a switch at its first send and falls through to its last,
// with no count or kind tested between sends.
template <class Add>
inline __attribute__((always_inline)) void kept_sends(ApuState& s, const ApuSendPlan& kept, const Add& add) {
  float* const bins = all_bins(s);
  typename Add::Acc acc{};  // (every run starts with a load: the zeros are never added to)
  switch (kept.n - kept.singles) {
    case 8: run_send(bins, kept, 7, add, acc); [[fallthrough]];
    case 7: run_send(bins, kept, 6, add, acc); [[fallthrough]];
    case 6: run_send(bins, kept, 5, add, acc); [[fallthrough]];
    case 5: run_send(bins, kept, 4, add, acc); [[fallthrough]];
    case 4: run_send(bins, kept, 3, add, acc); [[fallthrough]];
    case 3: run_send(bins, kept, 2, add, acc); [[fallthrough]];
    case 2: run_send(bins, kept, 1, add, acc); [[fallthrough]];
    case 1: run_send(bins, kept, 0, add, acc); [[fallthrough]];
    default: break;
  }
  switch (kept.singles) {
    case 8: single_send(bins, kept, 0, add); [[fallthrough]];
    case 7: single_send(bins, kept, 1, add); [[fallthrough]];
    case 6: single_send(bins, kept, 2, add); [[fallthrough]];
    case 5: single_send(bins, kept, 3, add); [[fallthrough]];
    case 4: single_send(bins, kept, 4, add); [[fallthrough]];
    case 3: single_send(bins, kept, 5, add); [[fallthrough]];
    case 2: single_send(bins, kept, 6, add); [[fallthrough]];
    case 1: single_send(bins, kept, 7, add); [[fallthrough]];
    default: break;
  }
}

// A kept send from the voice's channel runs, a bin's samples in eight 128-bit vectors (each
// sample as send_add adds it).
struct RunsAdd {
  const float* runs;
  struct Acc {
    __m128 v[APU_FRAME_SAMPLES / 4];
  };
  static void load(Acc& acc, const float* dst) {
#pragma GCC unroll 8
    for (int q = 0; q < APU_FRAME_SAMPLES / 4; ++q) acc.v[q] = _mm_load_ps(dst + 4 * q);
  }
  static void store(const Acc& acc, float* dst) {
#pragma GCC unroll 8
    for (int q = 0; q < APU_FRAME_SAMPLES / 4; ++q) _mm_store_ps(dst + 4 * q, acc.v[q]);
  }
  void mac(Acc& acc, uint16_t src, float g) const {
    const __m128 gv = _mm_set1_ps(g);
    const float* x = runs + src;
#pragma GCC unroll 8
    for (int q = 0; q < APU_FRAME_SAMPLES / 4; ++q) acc.v[q] = _mm_add_ps(acc.v[q], _mm_mul_ps(gv, _mm_load_ps(x + 4 * q)));
  }
};

#ifdef VEXLIN_APU_AVX2
// The 256-bit vectors of a bin's samples (see run_send), each sample as send_add_avx2 adds it.
struct BinAvx2 {
  struct Acc {
    __m256 v[APU_FRAME_SAMPLES / 8];
  };
  __attribute__((target("avx2"))) static void load(Acc& acc, const float* dst) {
#pragma GCC unroll 4
    for (int q = 0; q < APU_FRAME_SAMPLES / 8; ++q) acc.v[q] = _mm256_loadu_ps(dst + 8 * q);
  }
  __attribute__((target("avx2"))) static void store(const Acc& acc, float* dst) {
#pragma GCC unroll 4
    for (int q = 0; q < APU_FRAME_SAMPLES / 8; ++q) _mm256_storeu_ps(dst + 8 * q, acc.v[q]);
  }
  __attribute__((target("avx2"))) static void mac(Acc& acc, const __m256* x, float g) {
    const __m256 gv = _mm256_set1_ps(g);
#pragma GCC unroll 4
    for (int q = 0; q < APU_FRAME_SAMPLES / 8; ++q) acc.v[q] = _mm256_add_ps(acc.v[q], _mm256_mul_ps(gv, x[q]));
  }
};
struct RunsAddAvx2 : BinAvx2 {
  const float* runs;
  explicit RunsAddAvx2(const float* r) : runs(r) {}
  // The runs are aligned (see MixRuns).
  __attribute__((target("avx2"))) void mac(Acc& acc, uint16_t src, float g) const {
    BinAvx2::mac(acc, reinterpret_cast<const __m256*>(runs + src), g);
  }
};

// A kept send of a mono voice without the HRTF: its channel in four vectors, the same for every
// send.
struct MonoAddAvx2 : BinAvx2 {
  __m256 x[APU_FRAME_SAMPLES / 8];
  __attribute__((target("avx2"))) void mac(Acc& acc, uint16_t, float g) const { BinAvx2::mac(acc, x, g); }
};
#endif

}  // namespace

void run_sends(ApuState& s, const Planar& planar, const SendPlan& plan) {
  for (int k = 0; k < plan.n; ++k) send_ramp(all_bins(s) + plan.dst[k], both_runs(planar) + plan.src[k], plan.p[k], plan.g[k]);
}
void run_kept_sends(ApuState& s, const Planar& planar, const ApuSendPlan& kept) {
  kept_sends(s, kept, RunsAdd{both_runs(planar)});
}

#ifdef VEXLIN_APU_AVX2
__attribute__((target("avx2"))) void run_sends_avx2(ApuState& s, const Planar& planar, const SendPlan& plan) {
  for (int k = 0; k < plan.n; ++k)
    send_ramp_avx2(all_bins(s) + plan.dst[k], both_runs(planar) + plan.src[k], plan.p[k], plan.g[k]);
}
__attribute__((target("avx2"))) void run_kept_sends_avx2(ApuState& s, const Planar& planar, const ApuSendPlan& kept) {
  kept_sends(s, kept, RunsAddAvx2{both_runs(planar)});
}

// The kept sends of a mono voice without the HRTF (all of them read its one channel): the
// channel is taken from the interleaved frames once, as deinterleave_avx2 takes it, and stays in
// vectors for all the sends.
__attribute__((target("avx2"))) void run_kept_mono_sends_avx2(ApuState& s, const float (*buf)[2], const ApuSendPlan& kept) {
  MonoAddAvx2 add;
#pragma GCC unroll 4
  for (int q = 0; q < APU_FRAME_SAMPLES / 8; ++q) {
    const __m256 a = _mm256_loadu_ps(buf[8 * q]), b = _mm256_loadu_ps(buf[8 * q + 4]);
    add.x[q] = pairs_in_order(_mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)));
  }
  kept_sends(s, kept, add);
}

// The kept sends of a voice whose samples are one channel (VoiceJob::one_channel; aligned: the
// job's buf), which loads into the vectors as it lies.
__attribute__((target("avx2"))) void run_kept_one_channel_sends_avx2(ApuState& s, const float* channel,
                                                                     const ApuSendPlan& kept) {
  MonoAddAvx2 add;
#pragma GCC unroll 4
  for (int q = 0; q < APU_FRAME_SAMPLES / 8; ++q) add.x[q] = _mm256_load_ps(channel + 8 * q);
  kept_sends(s, kept, add);
}
#endif

// A one-channel job's samples (see VoiceJob::one_channel) as frames again, each sample in both
// channels, for what takes frames.
void frames_from_one_channel(float (*buf)[2]) {
  float channel[APU_FRAME_SAMPLES];
  std::memcpy(channel, buf, sizeof channel);
  for (int i = 0; i < APU_FRAME_SAMPLES; ++i) buf[i][0] = buf[i][1] = channel[i];
}

