// The voice processor's filter: the resonant low-pass over several voices' frames at once, each
// lane the operations of one voice's channel.
#include <emmintrin.h>
#include <immintrin.h>

#include "audio/apu.h"
#include "audio/apu_voice_internal.h"

namespace {

// The lanes' states at the end of a pass of kVoices voices, which go back to the voices' records.
template <int kVoices>
struct FilterLanes {
  alignas(32) float band[2 * kVoices], low[2 * kVoices], high[2 * kVoices];
  void store(ApuState& s, VoiceJob* const* jobs, int n) const {
    for (int k = 0; k < n; ++k)
      for (int c = 0; c < 2; ++c) {
        ApuFilterState& f = s.vhost[jobs[k]->v].filter[c];
        f.band = band[2 * k + c];
        f.low = low[2 * k + c];
        f.high = high[2 * k + c];
        f.notch = f.low + f.high;
        f.peak = f.low - f.high;
      }
  }
};

// Two floats at a and two at b as one vector [a0, a1, b0, b1]; neither pair needs more than a
// float's alignment (the low pair goes through a 64-bit integer load, not a double's).
inline __m128 two_pairs(const float* a, const float* b) {
  return _mm_castpd_ps(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a))),
                                    reinterpret_cast<const double*>(b)));
}

// Two voices' samples i as one vector [voice a left, right, voice b left, right] and back.
inline __m128 load_pair(const VoiceJob* a, const VoiceJob* b, int i) { return two_pairs(a->buf[i], b->buf[i]); }
inline void store_pair(VoiceJob* a, VoiceJob* b, int i, __m128 x) {
  _mm_storel_pi(reinterpret_cast<__m64*>(a->buf[i]), x);
  _mm_storeh_pi(reinterpret_cast<__m64*>(b->buf[i]), x);
}

// The voices of a filter pass: jobs, then a scratch frame for the lanes past n, and their filter
// states, then scratch states for the lanes past n. The scratches start as zeros and only those
// lanes, whose output is 0 for a finite input, ever write them; their states and coefficients are
// zeros, so their filter stays at 0 (and their states, if stored, stay zeros).
template <int kVoices>
void filter_pass_voices(ApuState& s, VoiceJob* const* jobs, int n, VoiceJob** at, ApuFilterState** f) {
  alignas(32) static thread_local VoiceJob silent{};
  static thread_local ApuFilterState still[2] = {};
  for (int k = 0; k < kVoices; ++k) {
    at[k] = k < n ? jobs[k] : &silent;
    f[k] = k < n ? s.vhost[jobs[k]->v].filter : still;
  }
}

// Four lanes [voice a channel 0, 1, voice b channel 0, 1] of a filter state field and of the
// voices' coefficients (a VoiceJob's pair F, Q or scale, through two_pairs), built in registers: a vector load of
// lanes stored one float at a time would wait for those stores to complete.
inline __m128 state_lanes(const ApuFilterState* a, const ApuFilterState* b, float ApuFilterState::*m) {
  return _mm_movelh_ps(_mm_unpacklo_ps(_mm_load_ss(&(a[0].*m)), _mm_load_ss(&(a[1].*m))),
                       _mm_unpacklo_ps(_mm_load_ss(&(b[0].*m)), _mm_load_ss(&(b[1].*m))));
}

#ifdef VEXLIN_APU_AVX2
// Lane I of v stored at p.
template <int I>
__attribute__((target("avx2"))) inline void store_lane(float* p, __m128 v) {
  const int bits = _mm_extract_ps(v, I);
  std::memcpy(p, &bits, sizeof bits);
}

// A 256-bit vector's lanes for four voices (f[0..3], at[0..3]; channel c of voice k in lane
// 2k + c): their states and coefficients. Each channel's state is loaded as it lies (its high,
// band, low and notch), voices 0 and 2 in one vector's halves and 1 and 3 in another's, then
// interleaved; the F and Q pairs of a job lie side by side and load as one.
__attribute__((target("avx2"))) inline void filter_lanes8(ApuFilterState* const* f, VoiceJob* const* at,
                                                          __m256& band, __m256& low, __m256& high, __m256& F,
                                                          __m256& Q, __m256& S) {
  static_assert(offsetof(ApuFilterState, band) == offsetof(ApuFilterState, high) + 4 &&
                    offsetof(ApuFilterState, low) == offsetof(ApuFilterState, high) + 8 &&
                    offsetof(ApuFilterState, notch) == offsetof(ApuFilterState, high) + 12 &&
                    offsetof(VoiceJob, Q) == offsetof(VoiceJob, F) + 8,
                "a channel's high, band, low and notch in a row; a job's Q pair after its F pair");
  const __m256 a0 = halves(&f[0][0].high, &f[2][0].high), a1 = halves(&f[0][1].high, &f[2][1].high);
  const __m256 b0 = halves(&f[1][0].high, &f[3][0].high), b1 = halves(&f[1][1].high, &f[3][1].high);
  // Each voice's [high 0, high 1, band 0, band 1] and [low 0, low 1, notch 0, notch 1].
  const __m256 ua = _mm256_unpacklo_ps(a0, a1), va = _mm256_unpackhi_ps(a0, a1);
  const __m256 ub = _mm256_unpacklo_ps(b0, b1), vb = _mm256_unpackhi_ps(b0, b1);
  high = _mm256_shuffle_ps(ua, ub, _MM_SHUFFLE(1, 0, 1, 0));
  band = _mm256_shuffle_ps(ua, ub, _MM_SHUFFLE(3, 2, 3, 2));
  low = _mm256_shuffle_ps(va, vb, _MM_SHUFFLE(1, 0, 1, 0));
  const __m256 fq_a = halves(at[0]->F, at[2]->F), fq_b = halves(at[1]->F, at[3]->F);
  F = _mm256_shuffle_ps(fq_a, fq_b, _MM_SHUFFLE(1, 0, 1, 0));
  Q = _mm256_shuffle_ps(fq_a, fq_b, _MM_SHUFFLE(3, 2, 3, 2));
  S = _mm256_set_m128(two_pairs(at[2]->scale, at[3]->scale), two_pairs(at[0]->scale, at[1]->scale));
}

// The lanes' states back to the four voices' records (filter_lanes8's lanes): notch = low + high
// and peak = low - high per lane, each channel's high, band, low and notch stored as one row and
// its peak alone.
__attribute__((target("avx2"))) inline void store_lanes8(ApuFilterState* const* f, __m256 band, __m256 low,
                                                         __m256 high) {
  const __m256 notch = _mm256_add_ps(low, high), peak = _mm256_sub_ps(low, high);
  // [high 0, band 0, high 1, band 1] and [low 0, notch 0, low 1, notch 1] of voices 0 and 2
  // (hb0, ln0) and of 1 and 3 (hb1, ln1).
  const __m256 hb0 = _mm256_unpacklo_ps(high, band), hb1 = _mm256_unpackhi_ps(high, band);
  const __m256 ln0 = _mm256_unpacklo_ps(low, notch), ln1 = _mm256_unpackhi_ps(low, notch);
  const __m256 rows[2][2] = {{_mm256_shuffle_ps(hb0, ln0, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(hb0, ln0, _MM_SHUFFLE(3, 2, 3, 2))},
                             {_mm256_shuffle_ps(hb1, ln1, _MM_SHUFFLE(1, 0, 1, 0)), _mm256_shuffle_ps(hb1, ln1, _MM_SHUFFLE(3, 2, 3, 2))}};
  for (int k = 0; k < 2; ++k)
    for (int c = 0; c < 2; ++c) {
      _mm_storeu_ps(&f[k][c].high, _mm256_castps256_ps128(rows[k][c]));
      _mm_storeu_ps(&f[k + 2][c].high, _mm256_extractf128_ps(rows[k][c], 1));
    }
  const __m128 peak_lo = _mm256_castps256_ps128(peak), peak_hi = _mm256_extractf128_ps(peak, 1);
  // (Channel c of voice k in lane 2k + c.)
  store_lane<0>(&f[0][0].peak, peak_lo);
  store_lane<0>(&f[2][0].peak, peak_hi);
  store_lane<1>(&f[0][1].peak, peak_lo);
  store_lane<1>(&f[2][1].peak, peak_hi);
  store_lane<2>(&f[1][0].peak, peak_lo);
  store_lane<2>(&f[3][0].peak, peak_hi);
  store_lane<3>(&f[1][1].peak, peak_lo);
  store_lane<3>(&f[3][1].peak, peak_hi);
}

// Samples i and i + 1 of four voices (at[0..3]) as the lanes of a vector each (see
// filter_lanes8), and back: each voice's two frames are one 128-bit load or store, voices 0 and 2
// in one vector's halves and 1 and 3 in another's, whose 64-bit pairs interleave to the samples.
__attribute__((target("avx2"))) inline __m256 pairs_low(__m256 a, __m256 b) {
  return _mm256_castpd_ps(_mm256_unpacklo_pd(_mm256_castps_pd(a), _mm256_castps_pd(b)));
}
__attribute__((target("avx2"))) inline __m256 pairs_high(__m256 a, __m256 b) {
  return _mm256_castpd_ps(_mm256_unpackhi_pd(_mm256_castps_pd(a), _mm256_castps_pd(b)));
}
__attribute__((target("avx2"))) inline void load_two_samples(VoiceJob* const* at, int i, __m256 (&x)[2]) {
  const __m256 ac = halves(at[0]->buf[i], at[2]->buf[i]), bd = halves(at[1]->buf[i], at[3]->buf[i]);
  x[0] = pairs_low(ac, bd);
  x[1] = pairs_high(ac, bd);
}
__attribute__((target("avx2"))) inline void store_two_samples(VoiceJob* const* at, int i, const __m256 (&y)[2]) {
  const __m256 ac = pairs_low(y[0], y[1]), bd = pairs_high(y[0], y[1]);
  _mm_storeu_ps(at[0]->buf[i], _mm256_castps256_ps128(ac));
  _mm_storeu_ps(at[2]->buf[i], _mm256_extractf128_ps(ac, 1));
  _mm_storeu_ps(at[1]->buf[i], _mm256_castps256_ps128(bd));
  _mm_storeu_ps(at[3]->buf[i], _mm256_extractf128_ps(bd, 1));
}

#endif

}  // namespace

// The resonant low-pass over up to four voices' frames (SSE2: two vectors of two
// voices, channel c of voice k in lane 2k + c), each lane the operations of the one-channel loop:
// band -= band^3 x 0.001; high = x x scale - low - band x Q; band += high x F; low += band x F;
// the output is low clamped to -1..1 (min(1, low) then max(-1, .): a NaN passes unchanged).
void filter_voices(ApuState& s, VoiceJob* const* jobs, int n) {
  FilterLanes<4> l;
  VoiceJob* at[4];
  ApuFilterState* f[4];
  filter_pass_voices<4>(s, jobs, n, at, f);
  __m128 band0 = state_lanes(f[0], f[1], &ApuFilterState::band), band1 = state_lanes(f[2], f[3], &ApuFilterState::band);
  __m128 low0 = state_lanes(f[0], f[1], &ApuFilterState::low), low1 = state_lanes(f[2], f[3], &ApuFilterState::low);
  __m128 high0 = state_lanes(f[0], f[1], &ApuFilterState::high), high1 = state_lanes(f[2], f[3], &ApuFilterState::high);
  const __m128 F0 = two_pairs(at[0]->F, at[1]->F), F1 = two_pairs(at[2]->F, at[3]->F);
  const __m128 Q0 = two_pairs(at[0]->Q, at[1]->Q), Q1 = two_pairs(at[2]->Q, at[3]->Q);
  const __m128 S0 = two_pairs(at[0]->scale, at[1]->scale), S1 = two_pairs(at[2]->scale, at[3]->scale);
  const __m128 k = _mm_set1_ps(0.001f);
  const __m128 one = _mm_set1_ps(1.0f), minus_one = _mm_set1_ps(-1.0f);
  for (int i = 0; i < APU_FRAME_SAMPLES; ++i) {
    const __m128 x0 = load_pair(at[0], at[1], i), x1 = load_pair(at[2], at[3], i);
    band0 = _mm_sub_ps(band0, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(band0, band0), band0), k));
    band1 = _mm_sub_ps(band1, _mm_mul_ps(_mm_mul_ps(_mm_mul_ps(band1, band1), band1), k));
    high0 = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(x0, S0), low0), _mm_mul_ps(band0, Q0));
    high1 = _mm_sub_ps(_mm_sub_ps(_mm_mul_ps(x1, S1), low1), _mm_mul_ps(band1, Q1));
    band0 = _mm_add_ps(_mm_mul_ps(high0, F0), band0);
    band1 = _mm_add_ps(_mm_mul_ps(high1, F1), band1);
    low0 = _mm_add_ps(_mm_mul_ps(band0, F0), low0);
    low1 = _mm_add_ps(_mm_mul_ps(band1, F1), low1);
    store_pair(at[0], at[1], i, _mm_max_ps(minus_one, _mm_min_ps(one, low0)));
    store_pair(at[2], at[3], i, _mm_max_ps(minus_one, _mm_min_ps(one, low1)));
  }
  _mm_store_ps(l.band, band0);
  _mm_store_ps(l.band + 4, band1);
  _mm_store_ps(l.low, low0);
  _mm_store_ps(l.low + 4, low1);
  _mm_store_ps(l.high, high0);
  _mm_store_ps(l.high + 4, high1);
  l.store(s, jobs, n);
}

#ifdef VEXLIN_APU_AVX2
namespace {

// filter_voices with kChains 256-bit vectors side by side, four voices each: up to 4 x kChains
// voices a pass, two samples a step. Each sample's operations wait on the sample before (some 24
// cycles a sample), so the passes are as long as their chains: more vectors side by side filter
// more voices in the same time.
template <int kChains>
__attribute__((target("avx2"))) inline void filter_chains_avx2(ApuState& s, VoiceJob* const* jobs, int n) {
  constexpr int kVoices = 4 * kChains;
  VoiceJob* at[kVoices];
  ApuFilterState* f[kVoices];
  filter_pass_voices<kVoices>(s, jobs, n, at, f);
  __m256 band[kChains], low[kChains], high[kChains], F[kChains], Q[kChains], S[kChains];
  for (int c = 0; c < kChains; ++c) filter_lanes8(f + 4 * c, at + 4 * c, band[c], low[c], high[c], F[c], Q[c], S[c]);
  const __m256 k = _mm256_set1_ps(0.001f);
  const __m256 one = _mm256_set1_ps(1.0f), minus_one = _mm256_set1_ps(-1.0f);
  static_assert(APU_FRAME_SAMPLES % 2 == 0, "whole steps of two samples");
  for (int i = 0; i < APU_FRAME_SAMPLES; i += 2) {
    __m256 x[kChains][2], y[kChains][2];
    for (int c = 0; c < kChains; ++c) load_two_samples(at + 4 * c, i, x[c]);
    for (int t = 0; t < 2; ++t)
      for (int c = 0; c < kChains; ++c) {
        band[c] = _mm256_sub_ps(band[c], _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(band[c], band[c]), band[c]), k));
        high[c] = _mm256_sub_ps(_mm256_sub_ps(_mm256_mul_ps(x[c][t], S[c]), low[c]), _mm256_mul_ps(band[c], Q[c]));
        band[c] = _mm256_add_ps(_mm256_mul_ps(high[c], F[c]), band[c]);
        low[c] = _mm256_add_ps(_mm256_mul_ps(band[c], F[c]), low[c]);
        y[c][t] = _mm256_max_ps(minus_one, _mm256_min_ps(one, low[c]));
      }
    for (int c = 0; c < kChains; ++c) store_two_samples(at + 4 * c, i, y[c]);
  }
  // (The lanes past n store into the scratch states, as zeros.)
  for (int c = 0; c < kChains; ++c) store_lanes8(f + 4 * c, band[c], low[c], high[c]);
}

}  // namespace

// Up to eight voices in two vectors, up to sixteen in four.
__attribute__((target("avx2"))) void filter_voices_avx2(ApuState& s, VoiceJob* const* jobs, int n) {
  if (n > 8) return filter_chains_avx2<4>(s, jobs, n);
  filter_chains_avx2<2>(s, jobs, n);
}
#endif
