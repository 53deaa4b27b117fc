// The emulated audio processor: one record holding the register file, the per-voice host state
// (resampler, filter, HRTF, send gains, stream lists, ADPCM cache), the mix-state set by
// front-end methods, the frame thread's pacing and output ring. One record per run; the frame
// thread and the trapped guest accesses share it (see apu_core.h for who locks what).
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "audio/audio_output.h"
#include "runtime/apu_register_map.h"
#include "runtime/owned_thread.h"

constexpr int APU_VOICES = 256;
constexpr int APU_BINS = 32;
constexpr int APU_FRAME_SAMPLES = 32;   // one frame: 32 samples at 48000 Hz
constexpr int APU_PERIOD_FRAMES = 8;    // one host period: 8 frames
constexpr int APU_PERIOD_SAMPLES = APU_FRAME_SAMPLES * APU_PERIOD_FRAMES;
constexpr int64_t APU_PERIOD_US = 5333;  // 256 samples at 48000 Hz, rounded down
constexpr uint32_t APU_REG_SLOTS = 0x20000;
constexpr int HRIR_ENTRIES = 128;
constexpr int HRIR_TAPS = 31;
constexpr int HRIR_WORDS = 63;  // 31 left taps, 31 right taps, interaural delay
constexpr int HRTF_LINE = 73;   // 42 samples of delay + 31 taps
constexpr int RESAMPLE_MAX_FETCH = 130;
// The largest ADPCM block: 32 blocks of 36 bytes per block frame; decoded, at most twice as many
// 16-bit samples as source bytes.
constexpr int ADPCM_MAX_BLOCK_BYTES = 36 * 32;
constexpr int ADPCM_MAX_SAMPLES = 2 * ADPCM_MAX_BLOCK_BYTES + 2;


struct ApuFilterState {
  float high, band, low, notch, peak;
};

struct ApuHrtfState {
  int pos;
  // Each ear's delay line, written twice (at pos and pos + HRTF_LINE) so that the samples up
  // to HRTF_LINE positions back are read without wrapping.
  float line[2][2 * HRTF_LINE];
  float cur[2][HRIR_TAPS];
  float target[2][HRIR_TAPS];
  float cur_delay, target_delay;
  // Set once a glide step left every current tap and the current delay unchanged (they have
  // reached their targets as far as float steps go); cleared when a new entry is loaded.
  bool settled;
};

// A voice's sends as they stand while nothing that sets them changes: the record words and the
// envelope gain they were worked out from (with the state's mix-layout count, which covers the
// bins' headroom and the HRTF bins), then the sends that add something, each with where it adds
// and what it reads (offsets in floats from the first bin's first sample and from the voice's
// first channel run: bin x frame samples, channel x frame samples) and its gain. Of the n sends,
// those to a bin with two or more (`n - singles` of them) fill the arrays' first places, the
// sends to one bin next to each other, from the last of those places down in send order, and the
// `singles` that are the only send to their bin the arrays' last places, in send order. Valid
// while the voice's previous gains are.
struct ApuSendPlan {
  uint32_t w0, w96, w100, w104;  // in the order the voice's frame holds them (compared at once)
  uint32_t w4, ev_bits, layout;
  bool hrtf;
  int n;
  uint16_t dst[8], src[8];
  float gain[8];
  // Places (bit k: place k) where a run of two or more sends to one bin starts (the bin is read)
  // and ends (it is written back).
  uint8_t first, last;
  uint8_t singles;
};

// The host side of one voice: resampler, filters, HRTF and the previous frame's send gains. The
// record starts on a cache line, and the fields are grouped by the renderer's steps that use
// them, so that each step touches few lines of it: the first line holds what the list walk and
// the resampler read every frame (the position, the pitch values, the filter words), the next
// two the send plan the sends read every frame, the fourth the filter's coefficients and state
// (for the voices whose filter runs); then the gains (read when the plan is worked out again)
// and the HRTF state (only the first 64 voices use it).
struct alignas(64) VoiceHostRecord {
  float prev[2], next[2];
  float frac;
  int primed;  // input frames read since start (0-2)
  // Values worked out from voice words, kept with the word they came from while it stays the
  // same: the inverse of the pitch ratio 2^(x / 4096) and the resampler's step from that (key:
  // the bits of x), and each channel's filter coefficients (key: its filter word).
  bool ratio_valid;
  uint32_t ratio_key;
  float inverse_step, step;
  bool filter_coef_valid[2];
  uint32_t filter_word[2];
  // Where the voice's next frame of data starts in the RAM view, as its last fetch found it (null:
  // not known). Only a hint for the cache: the renderer asks for these bytes shortly before the
  // voice's samples are made, and reads them through the fetch as always.
  const uint8_t* ahead = nullptr;
  alignas(64) ApuSendPlan sends;
  bool gains_valid;
  alignas(64) float filter_F[2];
  float filter_Q[2], filter_scale[2];
  ApuFilterState filter[2];
  float gains[8];
  ApuHrtfState hrtf;
};
static_assert(offsetof(VoiceHostRecord, ahead) + sizeof(const uint8_t*) <= 64 &&
                  offsetof(VoiceHostRecord, gains_valid) < 3 * 64 &&
                  offsetof(VoiceHostRecord, filter) + sizeof(ApuFilterState[2]) <= 4 * 64,
              "the walk's and the resampler's fields in the first cache line, the sends' in the next "
              "two, the filter's in the fourth");

// Two stream segment lists per voice (methods 0x320 and 0x35C) and where playback stands.
struct VoiceStreamRecord {
  uint32_t base[2];
  uint32_t count[2];
  uint32_t list;
  uint32_t segment;
};

// The last ADPCM block decoded for a voice, kept so a block is decoded once, not once a frame.
struct AdpcmCache {
  int channels;
  int bytes;  // 0 = empty
  uint8_t source[ADPCM_MAX_BLOCK_BYTES];
  int16_t decoded[ADPCM_MAX_SAMPLES];
};

// Counters read by tests, benchmarks and the diagnostics.
struct ApuCounters {
  std::atomic<uint32_t> frames_rendered{0}, trapped_frames{0}, idle_traps{0}, lock_skips{0}, lock_waits{0},
      lock_timeouts{0}, interrupts_delivered{0}, decode_failures{0}, trapped_accesses{0};
};

struct ApuState {
  // Frame thread control.
  std::atomic<bool> stop_request{false};
  std::atomic<bool> idle_request{true};
  bool idle_parked = false;
  std::atomic<bool> irq_update_pending{false};
  std::atomic<bool> irq_line{false};
  std::mutex lock;
  // Threads other than the frame thread waiting to take `lock` (start-up, shut-down): the frame
  // thread hands the lock over at the end of a pass only while one waits, so that on a busy core
  // it does not give its time slice away after every frame.
  std::atomic<int> lock_waiters{0};
  std::condition_variable work_cv;
  std::condition_variable parked_cv;
  OwnedThread thread;

  uint8_t* ram = nullptr;  // host address of guest 0
  uint32_t ram_size = 0;   // 0 while ram is null (apu_dma_pointer counts on it)

  // Clock: the performance counter, or (tests) a clock that waits advance instead of sleeping.
  bool fake_clock = false;
  std::atomic<int64_t> fake_now_us{0};
  int64_t fake_limit_us = 0;  // no period starts that would end past this time: the loop ends
  std::atomic<bool> thread_done{false};
  int64_t clock_origin_us = 0;

  // Per-voice state.
  VoiceHostRecord vhost[APU_VOICES];
  VoiceStreamRecord vstream[APU_VOICES];
  AdpcmCache adpcm[APU_VOICES];
  std::atomic<uint8_t> lock_request[APU_VOICES];
  std::atomic<uint32_t> spin[APU_VOICES];
  uint64_t lock_stamp_ms[APU_VOICES];

  // Mix state from front-end methods.
  uint32_t stream_segment_base = 0;
  uint8_t hrtf_headroom = 0;
  uint8_t hrtf_bins[4] = {};
  uint8_t bin_headroom[APU_BINS] = {};
  // The headroom and HRTF bins the voices' kept send plans were worked out with, and a count that
  // steps each time the renderer finds them changed (apu_voice.cpp).
  uint8_t mix_layout_seen[1 + 4 + APU_BINS] = {};
  uint32_t mix_layout = 0;
  uint32_t hrir_index = 0;
  float hrir[HRIR_ENTRIES][HRIR_WORDS] = {};
  uint32_t sge_index_a = 0, sge_index_b = 0;

  // Registers: one slot per byte offset.
  std::atomic<uint32_t> regs[APU_REG_SLOTS];
  std::atomic<uint64_t> sample_counter{0};
  int32_t frame_counter = 0;

  // Pacing.
  int64_t pace_deadline_us = 0;
  int32_t pace_last_queued = 0;
  int64_t pace_consume_stamp_us = 0;
  bool host_paced = false;
  // The host clock's bound on a queued output: when period n may be made at the earliest.
  int64_t pace_clock_origin_us = 0;
  int64_t pace_clock_periods = 0;
  int32_t pace_low_bytes = 1024, pace_high_bytes = 3072;

  // The frame's mix bins and the period being built.
  alignas(32) float bins[APU_BINS][APU_FRAME_SAMPLES];  // aligned: the sends add whole vectors
  int16_t ring[APU_PERIOD_FRAMES][APU_FRAME_SAMPLES][2];
  int16_t period[APU_PERIOD_SAMPLES][2];

  AudioOutput output;
  // Set by audio_set_muted (the settings overlay's thread). An output that cannot mute itself is
  // handed silent periods meanwhile.
  std::atomic<bool> muted{false};
  ApuCounters counters;
};


inline uint32_t apu_reg(const ApuState& s, uint32_t offset) { return s.regs[offset].load(std::memory_order_relaxed); }
inline void apu_reg_set(ApuState& s, uint32_t offset, uint32_t v) { s.regs[offset].store(v, std::memory_order_relaxed); }

// The processor's address translation of a guest physical address: a host pointer to `bytes`
// readable bytes of the RAM view, null when the range falls outside guest RAM. Inline: the voice
// processor translates several times per voice and frame.
inline uint8_t* apu_dma_pointer(const ApuState& s, uint32_t addr, uint32_t bytes) {
  // Guest RAM and the contiguous window are views of one mapping, so every page the kernel, the
  // arena or the image holds reads the same bytes in the RAM view; addresses above RAM wrap at 64 MB.
  uint32_t a = addr & 0x0FFFFFFFu;
  if (a >= s.ram_size) {
    a &= 0x03FFFFFFu;
    // A wrapped range also ends by the next 64 MB: past it the guest's bytes wrap again (to the
    // start of RAM, where a view larger than 64 MB would not have them).
    if (uint64_t{a} + bytes > 0x04000000u) return nullptr;
  }
  // One test for both a view too small for `bytes` and a range past its end (in 64 bits, where
  // the sum cannot wrap). Without RAM the size is 0, so every range but an empty one at 0 fails,
  // and that one gives null + 0.
  if (uint64_t{a} + bytes > s.ram_size) return nullptr;
  return s.ram + a;
}
// For logs, where apu_dma_pointer finds an address: "ram" inside guest RAM, "wrap" when it wraps
// at 64 MB, null when it falls outside guest RAM.
inline const char* apu_dma_page_kind(const ApuState& s, uint32_t addr) {
  if (!apu_dma_pointer(s, addr, 1)) return nullptr;
  return (addr & 0x0FFFFFFFu) < s.ram_size ? "ram" : "wrap";
}
inline uint32_t apu_dma_read32(const ApuState& s, uint32_t addr) {
  const uint8_t* p = apu_dma_pointer(s, addr, 4);
  uint32_t v = 0;
  if (p) std::memcpy(&v, p, 4);
  return v;
}
inline void apu_dma_write32(ApuState& s, uint32_t addr, uint32_t value) {
  if (uint8_t* p = apu_dma_pointer(s, addr, 4)) std::memcpy(p, &value, 4);
}

// Voice field access on the guest record (VOICEBASE + 128 x voice + offset), through the
// processor's address translation. Out-of-range addresses read 0 and ignore writes.
inline uint32_t voice_word(const ApuState& s, uint32_t voice, uint32_t offset) {
  return apu_dma_read32(s, apu_reg(s, apureg::VOICEBASE) + 128 * voice + offset);
}
inline void voice_word_set(ApuState& s, uint32_t voice, uint32_t offset, uint32_t value) {
  apu_dma_write32(s, apu_reg(s, apureg::VOICEBASE) + 128 * voice + offset, value);
}
// A field of a voice word: the bits of `mask`, shifted down to bit 0 (and up again to set it).
inline uint32_t voice_field_get(const ApuState& s, uint32_t voice, uint32_t offset, uint32_t mask) {
  return mask ? (voice_word(s, voice, offset) & mask) >> __builtin_ctz(mask) : 0;
}
inline void voice_field_set(ApuState& s, uint32_t voice, uint32_t offset, uint32_t mask, uint32_t value) {
  if (!mask) return;
  const uint32_t w = voice_word(s, voice, offset);
  voice_word_set(s, voice, offset, (w & ~mask) | ((value << __builtin_ctz(mask)) & mask));
}
