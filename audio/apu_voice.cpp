// The voice processor's list walk: the voices of the three lists gathered into batches and each
// batch rendered stage by stage (envelopes, samples, filter, HRTF and the sends into the mix bins,
// each stage in a file of its own over apu_voice_internal.h), with each voice's send plan. Runs
// on the frame thread under the APU lock, each voice under its spin lock.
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

// The sends' attenuation table: index x is 10^(-x / 1280), the last entry silence.
void build_attenuation() {
  for (int x = 0; x < 4095; ++x) g_voice.attenuation[x] = static_cast<float>(std::pow(10.0, -x / 1280.0));
  g_voice.attenuation[4095] = 0.0f;
}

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
  h.ahead = nullptr;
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

// A one-channel job's samples as the sends' runs take them: its channel is the first run, the
// one every kept send of a mono voice without the HRTF reads (the second is not read).
inline const Planar& runs_of(const VoiceJob& j) { return reinterpret_cast<const Planar&>(j.buf); }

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
  VoiceJob* group[kBatchVoices];
  const int m = make_batch_samples(s, cfg, jobs, n, group);
#ifdef VEXLIN_APU_AVX2
  if (g_voice.avx2) {
    for (int i = 0; i < m; i += 16) filter_voices_avx2(s, group + i, std::min(16, m - i));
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
