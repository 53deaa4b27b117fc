/*
 * Watches the audio processor through a const ApuState and turns what it sees into raw sample
 * files and tagged log lines. Each hook checks the settings, or relies on its caller to, and
 * gathers numbers in the single global g_diag. Fetched frames go to the looping-buffer detector,
 * the per-voice statistics and the dump files. apu_diag_pass drives the periodic flushes and
 * reports by counting passes, while the bin and host-output hooks report on their own sample or
 * time counts. apu_diag_close releases the files and resets nearly all of the gathered state, so a
 * later run starts afresh.
 */
#include "audio/apu_diag.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "audio/apu_settings.h"
#include "platform/platform.h"
#include "runtime/log.h"

namespace {

constexpr uint64_t HASH_PRIME = 0x100000001B3ull, HASH_SEED = 0x9E3779B97F4A7C15ull;
// Together these limit the detector to the first 1 MiB of a buffer (1024 blocks of 1024 bytes);
// positions beyond that are ignored.
constexpr uint32_t RING_BLOCK = 1024, RING_MAX_BLOCKS = 1024;

struct VoiceDumps {
  std::mutex lock;
  std::FILE* files[APU_VOICES] = {};
  // Set when an open fails, so that apu_diag_fetch does not retry it on each fetch; apu_diag_close
  // clears it.
  bool failed[APU_VOICES] = {};
  bool announced = false;
  uint32_t passes = 0;
};

struct IrqStats {
  // Zero means no interval is running yet; the first traced pass sets it and reports nothing.
  int64_t interval_start_us = 0;
  int32_t positions_frame = -1;  // the frame whose list positions were logged last
};

// Levels of the mix bins over 5 s of audio (VEXLIN_APU_BINSTAT).
constexpr uint32_t BIN_REPORT_SAMPLES = 240000;
// Holds sums of squares, not levels: the root mean square is taken once, at the report.
struct BinStats {
  double sum[APU_BINS] = {};
  uint32_t samples = 0;
};

// The staleness detector's record of one looping buffer voice.
struct RingBlock {
  // content hashes the buffer memory as it was when playback last entered the block; play hashes
  // the samples fetched during its last complete pass.
  uint64_t content = 0, play = 0;
  // These flags say whether the two hashes hold anything yet, since zero is also a possible hash.
  bool hashed = false, played = false;
};

struct RingVoice {
  // start and bytes identify the buffer: ring_fetch throws the record away when either changes.
  uint32_t start = 0, bytes = 0, blocks = 0;
  int32_t current = -1;
  uint32_t laps = 0;
  std::vector<RingBlock> block;
  uint64_t play = HASH_SEED;
  uint32_t samples = 0;
  // data is about the current pass of one block (some frame was not zero); armed is about the
  // buffer and stays set for the life of the record.
  bool data = false, armed = false;
  uint32_t stale = 0, stale_total = 0, entries = 0;
  // lead_min means something only while lead_count is not zero.
  uint32_t lead_min = 0, lead_count = 0;
  uint64_t lead_sum = 0;
};

struct RingDetector {
  std::unique_ptr<RingVoice> voice[APU_VOICES];
  uint32_t stale_logged = 0;
  uint32_t passes = 0, reports = 0;
};

// What each voice fetched in the current second, with what the renderer last worked out for it.
struct VoiceStat {
  uint32_t frames = 0, sign_changes = 0;
  double sum_squares = 0;
  // Kept across reports, so a sign change between the last frame of one second and the first of
  // the next still counts.
  float last = 0;
  uint32_t addr = 0;
  const char* label = nullptr;  // null: no address taken yet this second
  uint32_t format = 0;
  float inverse_step = 0, envelope_gain = 0;
  uint32_t volume[2] = {}, bin[2] = {};
};

struct VoiceStats {
  VoiceStat voice[APU_VOICES];
  uint32_t passes = 0, reports = 0;
};

// The state log's memory of each voice on the list walk.
struct VoiceStateLog {
  uint8_t pause[APU_VOICES] = {};
  // locked_reported holds the stamp of the lock last reported, not a time of reporting, which
  // gives one line for each lock.
  uint64_t pos_ms[APU_VOICES] = {}, inactive_ms[APU_VOICES] = {}, locked_reported[APU_VOICES] = {};
  bool pos_logged[APU_VOICES] = {}, inactive_logged[APU_VOICES] = {};
};

// Who last selected the current and antecedent voice on the method port.
struct MethodPortLog {
  // Atomic because methods may arrive from several threads; zero means nobody has selected a voice
  // yet.
  std::atomic<uint32_t> cv_thread{0}, av_thread{0};
  std::atomic<uint32_t> interleaves{0};
};

struct HostStats {
  bool started = false;
  int64_t first_us = 0, prev_us = 0, second_us = 0;
  // wav counts the frames of every submission, refused ones included; taken counts the accepted
  // ones only.
  uint64_t wav = 0, taken = 0;
  // The highest shortfall accepted as normal so far, in frames; a starve is measured from this
  // mark.
  double high = 0;
  uint32_t starves = 0, refused = 0;
  double starved_ms = 0, gap_max_ms = 0;
  // -1 means no queue reading in the current second.
  int q_min = -1;
  bool in_spell = false;
  int64_t spell_start_us = 0;
  uint32_t spells = 0, spells_long = 0;
  double spell_max_ms = 0;
};

struct ApuDiagState {
  VoiceDumps dumps;
  IrqStats irq_stats;
  BinStats bin_stats;
  RingDetector ring;
  VoiceStats vstat;
  VoiceStateLog state;
  MethodPortLog port;
  HostStats host;
};
ApuDiagState g_diag;




// Where every active voice of the three lists stands (at most 256 voices a list: a damaged list
// cannot loop the log).
void log_list_positions(const ApuState& s) {
  for (uint32_t list = 0; list < 3; ++list) {
    uint32_t v = apu_reg(s, apureg::LIST0HEAD + apureg::LIST_STRIDE * list) & 0xFFFF;
    // A link of APU_VOICES or more, such as 0xFFFF, ends the list, and the test also keeps
    // voice_word within the voice table.
    for (int steps = 0; v < APU_VOICES && steps < APU_VOICES; ++steps) {
      if (voice_word(s, v, 84) & (1u << 21))
        log_line("[APU] voice %u pos=%u/%u\n", v, voice_word(s, v, 88) & 0xFFFFFF, voice_word(s, v, 92) & 0xFFFFFF);
      v = voice_word(s, v, 124) & 0xFFFF;
    }
  }
}

// apu_diag_list_voice subtracts lock stamps from this value, so both must count from the same
// clock.
uint64_t now_ms() { return plat::clock_ns() / 1000000; }


uint64_t hash_bytes(uint64_t h, const uint8_t* p, uint32_t n) {
  uint32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    // Copying avoids an unaligned or wrongly typed read of the byte pointer.
    std::memcpy(&w, p + i, 8);
    h = (h ^ w) * HASH_PRIME;
    // A multiplication carries differences only towards the higher bits; this shift brings them
    // back to the lower ones.
    h ^= h >> 29;
  }
  // Takes the last n % 8 bytes one at a time. A 1024-byte block is exactly 128 words and leaves
  // none.
  for (; i < n; ++i) h = (h ^ p[i]) * HASH_PRIME;
  return h;
}

// Closes the block playback is leaving: a block played whole before and now played differently
// shows the game refills the buffer (the detector arms); played the same, with sound, while the
// game is known to refill, it is a stale block.
void ring_close_block(RingVoice& r, uint32_t v, uint32_t frames_per_block) {
  // Only a pass that fetched the whole block can be compared. With 4-byte frames a block is 256
  // frames, so a voice that starts at frame 100 gathers 156 and is skipped here; its partial hash
  // would otherwise differ and arm the detector wrongly.
  if (r.current < 0 || r.samples < frames_per_block) return;
  RingBlock& b = r.block[static_cast<uint32_t>(r.current)];
  if (b.played) {
    if (b.play != r.play) {
      r.armed = true;
    } else if (r.data && r.armed) {
      ++r.stale;
      ++r.stale_total;
      // Limits the lines only; the counters above go on.
      if (g_diag.ring.stale_logged < 200) {
        ++g_diag.ring.stale_logged;
        log_line("[APU-RING] stale v=%u blk=%d/%u lap=%u ms=%llu\n", v, r.current, r.blocks, r.laps,
                 static_cast<unsigned long long>(now_ms()));
      }
    }
  }
  b.play = r.play;
  b.played = true;
}

void ring_enter_block(const ApuState& s, RingVoice& r, uint32_t v, uint32_t blk, uint32_t frames_per_block) {
  // Must come first: it judges the block being left by the index, hash and sample count that the
  // next lines reset.
  ring_close_block(r, v, frames_per_block);
  // A step to a lower block counts as a lap, for example from block 7 to block 0 of 8.
  if (r.current >= 0 && blk < static_cast<uint32_t>(r.current)) ++r.laps;
  r.current = static_cast<int32_t>(blk);
  r.play = HASH_SEED;
  r.samples = 0;
  r.data = false;
  ++r.entries;
  const uint64_t content = apu_ring_hash(s, r.start, blk * RING_BLOCK, RING_BLOCK);
  if (r.armed) {
    // How far the game has written ahead: the blocks after this one whose contents changed since
    // playback last entered them.
    uint32_t ahead = 0;
    // Counts only the unbroken run of changed blocks. Entering block 6 of 8 with 7, 0 and 1
    // rewritten and 2 unchanged gives 3, which at 256 frames a block is a lead of 768 frames.
    for (uint32_t k = 1; k < r.blocks; ++k) {
      const uint32_t next = (blk + k) % r.blocks;
      const RingBlock& b = r.block[next];
      // A block never entered has no earlier contents to compare with, so it ends the run too.
      if (!b.hashed || apu_ring_hash(s, r.start, next * RING_BLOCK, RING_BLOCK) == b.content) break;
      ++ahead;
    }
    const uint32_t lead = ahead * frames_per_block;
    r.lead_min = r.lead_count == 0 || lead < r.lead_min ? lead : r.lead_min;
    r.lead_sum += lead;
    ++r.lead_count;
  }
  r.block[blk].content = content;
  r.block[blk].hashed = true;
}

void ring_fetch(const ApuState& s, uint32_t v, const float (*frames)[2], int count, uint32_t first_pos) {
  const uint32_t fmt = voice_word(s, v, 4);
  if ((fmt & (1u << 24)) || (fmt >> 30) == 2 || !(fmt & (1u << 25))) return;  // stream, ADPCM, not looping
  // The zero entry is never used, because format 2 has already returned; it would otherwise make
  // the remainder below divide by zero.
  static constexpr uint32_t kContainerBytes[4] = {1, 2, 0, 4};
  const uint32_t frame_bytes = (((fmt >> 16) & 0x1F) + 1) * kContainerBytes[fmt >> 30];
  // Word 92 holds the last position, hence the plus one: 4095 with 4-byte frames gives 16384
  // bytes, or 16 blocks.
  const uint32_t bytes = ((voice_word(s, v, 92) & 0xFFFFFF) + 1) * frame_bytes;
  // Blocks must hold whole frames. A 6-byte frame does not divide 1024, so such voices are not
  // tracked, nor are buffers shorter than two blocks.
  if (bytes < 2 * RING_BLOCK || RING_BLOCK % frame_bytes) return;
  const uint32_t start = voice_word(s, v, 32) & 0xFFFFFF;
  std::unique_ptr<RingVoice>& slot = g_diag.ring.voice[v];
  // The old hashes describe other memory, so a new start or size begins a new, unarmed record;
  // only the running stale total is carried over.
  if (!slot || slot->start != start || slot->bytes != bytes) {
    const uint32_t carried = slot ? slot->stale_total : 0;
    slot = std::make_unique<RingVoice>();
    slot->start = start;
    slot->bytes = bytes;
    slot->blocks = std::min(bytes / RING_BLOCK, RING_MAX_BLOCKS);
    slot->block.resize(slot->blocks);
    slot->stale_total = carried;
  }
  RingVoice& r = *slot;
  const uint32_t frames_per_block = RING_BLOCK / frame_bytes;
  for (int i = 0; i < count; ++i) {
    // At 256 frames a block, position 700 falls in block 2.
    const uint32_t blk = (first_pos + static_cast<uint32_t>(i)) / frames_per_block;
    if (blk >= r.blocks) continue;  // the tail past the last whole block
    if (static_cast<int32_t>(blk) != r.current) ring_enter_block(s, r, v, blk, frames_per_block);
    uint32_t left, right;
    // The hash works on the bit patterns, so two passes match only when every sample is identical.
    std::memcpy(&left, &frames[i][0], 4);
    std::memcpy(&right, &frames[i][1], 4);
    const uint64_t value = (static_cast<uint64_t>(left) << 32) | right;
    r.play = (value ^ r.play) * HASH_PRIME;
    r.play ^= r.play >> 29;
    if (value) r.data = true;
    ++r.samples;
  }
}

// The number of the report is printed as seconds, so the 1500 passes between calls stand for one
// second. Voices not yet armed are skipped without a reset, so their first line also counts the
// entries made before arming.
void ring_report() {
  const uint32_t t = ++g_diag.ring.reports;
  for (uint32_t v = 0; v < APU_VOICES; ++v) {
    RingVoice* r = g_diag.ring.voice[v].get();
    if (!r || !r->armed || !r->entries) continue;
    log_line("[APU-RING] t=%us v=%u bytes=%u entries=%u stale=%u stale_total=%u lead_min=%u lead_avg=%llu\n", t, v,
             r->bytes, r->entries, r->stale, r->stale_total, r->lead_min,
             static_cast<unsigned long long>(r->lead_count ? r->lead_sum / r->lead_count : 0));
    r->entries = r->stale = r->lead_min = r->lead_count = 0;
    r->lead_sum = 0;
  }
}


void vstat_fetch(const ApuState& s, uint32_t v, const float (*frames)[2], int count, uint32_t addr) {
  VoiceStat& st = g_diag.vstat.voice[v];
  if (st.frames == 0) {
    st.addr = addr;
    st.label = apu_dma_page_kind(s, addr);
  }
  st.format = voice_word(s, v, 4);
  for (int i = 0; i < count; ++i) {
    // Only the first channel is measured.
    const float x = frames[i][0];
    st.sum_squares += static_cast<double>(x) * x;
    // Zero counts as positive: -0.1, 0.0, 0.2 holds one change.
    if ((x < 0.0f) != (st.last < 0.0f)) ++st.sign_changes;
    st.last = x;
  }
  st.frames += static_cast<uint32_t>(count);
}

// One line for each voice that fetched anything this second, then a fresh second.
void vstat_report() {
  const uint32_t t = ++g_diag.vstat.reports;
  for (uint32_t v = 0; v < APU_VOICES; ++v) {
    VoiceStat& st = g_diag.vstat.voice[v];
    // Also keeps the divisions by st.frames below from dividing by zero.
    if (!st.frames) continue;
    const uint32_t f = st.format;
    // rms is printed on a 16-bit scale, so a steady 0.5 shows as 16384; zcr is sign changes per
    // frame.
    log_line("[APU-VSTAT] t=%us v=%u fmt=%08X stream=%u st=%u ss=%u cs=%u spb=%u rate=%.3f ea=%.2f vol=%03X/%03X "
             "bin=%u/%u addr=%08X %s frames=%u rms=%.0f zcr=%.2f\n",
             t, v, f, (f >> 24) & 1, (f >> 27) & 1, (f >> 28) & 3, f >> 30, (f >> 16) & 0x1F,
             static_cast<double>(st.inverse_step), static_cast<double>(st.envelope_gain), st.volume[0], st.volume[1],
             st.bin[0], st.bin[1], st.addr, st.label ? st.label : "?", st.frames,
             std::sqrt(st.sum_squares / st.frames) * 32768.0, static_cast<double>(st.sign_changes) / st.frames);
    st.frames = st.sign_changes = 0;
    st.sum_squares = 0;
    st.label = nullptr;
  }
}



// The host output's statistics.
constexpr double FRAMES_PER_MS = 48.0;

bool dumps_voice(uint32_t v) {
  const int mode = apu_settings().voice_dump;
  // The sign is tested before the cast, so that a negative mode cannot turn into a large voice
  // number.
  return mode == VOICE_DUMP_ALL || (mode >= 0 && static_cast<uint32_t>(mode) == v);
}

int16_t dump_sample(float x) {
  float v = x * 32767.0f;
  // The clamp must precede the cast, which is undefined for values outside the 16-bit range: -1.5
  // scales to -49150.5 and is stored as -32768.
  v = v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v;
  return static_cast<int16_t>(v);
}

}  // namespace

bool apu_diag_dumping() { return apu_settings().voice_dump != VOICE_DUMP_OFF; }

void apu_diag_open() {
  const ApuSettings& cfg = apu_settings();
  std::lock_guard<std::mutex> g(g_diag.dumps.lock);
  // With every voice selected, nothing is opened here: apu_diag_fetch opens a file at a voice's
  // first fetch, so silent voices leave none.
  if (cfg.voice_dump == VOICE_DUMP_ALL && !g_diag.dumps.announced) {
    g_diag.dumps.announced = true;
    log_line("[APU] voice dump: every voice -> %s.<voice>.raw\n", cfg.voice_dump_file);
  } else if (cfg.voice_dump >= 0 && cfg.voice_dump < APU_VOICES && !g_diag.dumps.files[cfg.voice_dump]) {
    std::FILE*& f = g_diag.dumps.files[cfg.voice_dump];
    f = std::fopen(cfg.voice_dump_file, "wb");
    g_diag.dumps.failed[cfg.voice_dump] = !f;
    log_line("[APU] voice dump: voice %d -> %s\n", cfg.voice_dump, f ? cfg.voice_dump_file : "(open failed)");
  }
}

void apu_diag_close() {
  // Keeps a fetch on another thread from writing to a file while it is being closed.
  std::lock_guard<std::mutex> g(g_diag.dumps.lock);
  for (int v = 0; v < APU_VOICES; ++v) {
    if (g_diag.dumps.files[v]) std::fclose(g_diag.dumps.files[v]);
    g_diag.dumps.files[v] = nullptr;
    g_diag.dumps.failed[v] = false;
  }
  g_diag.dumps.announced = false;
  g_diag.irq_stats = IrqStats{};
  g_diag.bin_stats = BinStats{};
  for (auto& r : g_diag.ring.voice) r.reset();
  g_diag.ring.passes = g_diag.ring.reports = 0;
  g_diag.state = VoiceStateLog{};
  g_diag.port.cv_thread = g_diag.port.av_thread = g_diag.port.interleaves = 0;
  g_diag.host = HostStats{};
  g_diag.vstat = VoiceStats{};
}

// Keeps only the latest values, so a report shows the last frame rendered in its second.
void apu_diag_render(uint32_t v, float inverse_step, float envelope_gain, const uint32_t volume[2],
                     const uint32_t bin[2]) {
  if (v >= APU_VOICES) return;
  VoiceStat& st = g_diag.vstat.voice[v];
  st.inverse_step = inverse_step;
  st.envelope_gain = envelope_gain;
  st.volume[0] = volume[0];
  st.volume[1] = volume[1];
  st.bin[0] = bin[0];
  st.bin[1] = bin[1];
}

void apu_diag_fetch(const ApuState& s, uint32_t v, const float (*frames)[2], int count, uint32_t first_pos,
                    uint32_t addr) {
  if (count <= 0 || v >= APU_VOICES) return;
  if (apu_settings().ring) ring_fetch(s, v, frames, count, first_pos);
  const bool dumped = dumps_voice(v);
  if (apu_settings().trace || dumped) vstat_fetch(s, v, frames, count, addr);
  if (!dumped) return;
  // Held from the lookup to the write, so the file cannot be closed in between.
  std::lock_guard<std::mutex> g(g_diag.dumps.lock);
  std::FILE*& f = g_diag.dumps.files[v];
  if (!f) {
    // A single-voice file is opened only by apu_diag_open; here a missing one means the dump is
    // off or failed.
    if (g_diag.dumps.failed[v] || apu_settings().voice_dump != VOICE_DUMP_ALL) return;
    char name[300];
    std::snprintf(name, sizeof name, "%s.%u.raw", apu_settings().voice_dump_file, v);
    f = std::fopen(name, "wb");
    if (!f) {
      g_diag.dumps.failed[v] = true;
      return;
    }
  }
  int16_t out[APU_FRAME_SAMPLES][2];
  // Frames beyond the local buffer are dropped.
  const int n = count < APU_FRAME_SAMPLES ? count : APU_FRAME_SAMPLES;
  for (int i = 0; i < n; ++i) {
    out[i][0] = dump_sample(frames[i][0]);
    out[i][1] = dump_sample(frames[i][1]);
  }
  // Each item is one stereo frame of two 16-bit samples, interleaved, with no header.
  std::fwrite(out, 4, static_cast<size_t>(n), f);
}

void apu_diag_pass(const ApuState& s, int64_t now_us) {
  // The pass count advances only while dumping is on. The flush bounds how much buffered sound is
  // lost if the process ends abruptly.
  if (apu_diag_dumping() && ++g_diag.dumps.passes % 1500 == 0) {
    std::lock_guard<std::mutex> g(g_diag.dumps.lock);
    for (std::FILE* f : g_diag.dumps.files)
      if (f) std::fflush(f);
  }
  if (apu_settings().ring && ++g_diag.ring.passes % 1500 == 0) ring_report();
  if (!apu_settings().trace) return;
  if (++g_diag.vstat.passes % 1500 == 0) vstat_report();
  // Several passes can see the same frame number; the remembered one keeps the positions from
  // being logged twice.
  if (s.frame_counter % 60 == 0 && s.frame_counter != g_diag.irq_stats.positions_frame) {
    g_diag.irq_stats.positions_frame = s.frame_counter;
    log_list_positions(s);
  }
  if (!g_diag.irq_stats.interval_start_us) {
    g_diag.irq_stats.interval_start_us = now_us;
    return;
  }
  if (now_us - g_diag.irq_stats.interval_start_us < 5000000) return;
  g_diag.irq_stats.interval_start_us = now_us;
  // These are running totals, not amounts per interval: nothing here resets them.
  log_line("[APU-IRQ] traps %u se_frames %u fe-trapped-frames %u underruns %u\n", s.counters.idle_traps.load(),
           s.counters.frames_rendered.load(), s.counters.trapped_frames.load(), s.output.underruns.count);
}

void apu_diag_bins(const ApuState& s) {
  if (!apu_settings().binstat) return;
  BinStats& b = g_diag.bin_stats;
  for (int bin = 0; bin < APU_BINS; ++bin)
    for (float x : s.bins[bin]) b.sum[bin] += static_cast<double>(x) * x;
  b.samples += APU_FRAME_SAMPLES;
  if (b.samples < BIN_REPORT_SAMPLES) return;
  std::string list;
  for (int bin = 0; bin < APU_BINS; ++bin) {
    const double rms = std::sqrt(b.sum[bin] / b.samples);
    // Leaves out bins below -100 dB and keeps zero away from the logarithm; an rms of 0.5 prints
    // as -6.0dB.
    if (rms <= 0.00001) continue;
    char item[48];
    std::snprintf(item, sizeof item, " b%d=%.1fdB/hr%u", bin, 20.0 * std::log10(rms), s.bin_headroom[bin]);
    list += item;
  }
  log_line("[APU-BIN] hrtf_hr=%u hrtf_bins=%u/%u/%u/%u%s\n", s.hrtf_headroom, s.hrtf_bins[0], s.hrtf_bins[1],
           s.hrtf_bins[2], s.hrtf_bins[3], list.empty() ? " (silent)" : list.c_str());
  b = BinStats{};
}

uint64_t apu_ring_hash(const ApuState& s, uint32_t start, uint32_t offset, uint32_t length) {
  // The bytes are gathered page by page (a block may straddle two pages of the buffer) and hashed
  // as one run, so the 8-byte steps do not depend on where the pages break.
  std::vector<uint8_t> bytes(length);
  uint32_t done = 0;
  while (done < length) {
    const uint32_t at = start + offset + done;
    const uint32_t in_page = at & 0xFFF, n = std::min(length - done, 0x1000 - in_page);
    // Each 4096-byte page has an 8-byte table entry. For start 0x1F00 and length 0x400, the first
    // turn takes 0x100 bytes through entry 1 and the second 0x300 bytes through entry 2.
    const uint32_t page = apu_dma_read32(s, apu_reg(s, apureg::SGEBASE) + (at >> 12) * 8);
    const uint8_t* p = apu_dma_pointer(s, page + in_page, n);
    // Memory that cannot be reached counts as zeros, so the hash always covers the full length.
    if (p) std::memcpy(bytes.data() + done, p, n);
    else std::memset(bytes.data() + done, 0, n);
    done += n;
  }
  return hash_bytes(HASH_SEED, bytes.data(), length);
}

void apu_diag_list_voice(const ApuState& s, uint32_t v) {
  if (v >= APU_VOICES) return;
  const uint32_t w84 = voice_word(s, v, 84), fmt = voice_word(s, v, 4);
  const bool looping = fmt & (1u << 25);
  const uint64_t now = now_ms();
  const auto t = static_cast<unsigned long long>(now);
  // An inactive voice gets at most one line a second, and only if it loops; the checks below are
  // for active voices.
  if (!(w84 & (1u << 21))) {
    if (looping && (!g_diag.state.inactive_logged[v] || now - g_diag.state.inactive_ms[v] >= 1000)) {
      g_diag.state.inactive_logged[v] = true;
      g_diag.state.inactive_ms[v] = now;
      log_line("[APU-ST] t=%llu VP looping v=%u in list but INACTIVE (idle trap)\n", t, v);
    }
    return;
  }
  const uint8_t pause = (w84 >> 18) & 1;
  const uint32_t pos = voice_word(s, v, 88) & 0xFFFFFF;
  // The memory starts at zero, so a voice first met paused is logged as 0 -> 1.
  if (pause != g_diag.state.pause[v]) {
    log_line("[APU-ST] t=%llu VP v=%u paused %u -> %u (state %08X fmt %08X cbo %u)\n", t, v, g_diag.state.pause[v], pause,
             w84, fmt, pos);
    g_diag.state.pause[v] = pause;
  }
  const bool locked = s.lock_request[v].load();
  if (looping && (!g_diag.state.pos_logged[v] || now - g_diag.state.pos_ms[v] >= 2000)) {
    g_diag.state.pos_logged[v] = true;
    g_diag.state.pos_ms[v] = now;
    log_line("[APU-POS] t=%llu v=%u cbo %u lbo %u ebo %u locked %d\n", t, v, pos, voice_word(s, v, 36) & 0xFFFFFF,
             voice_word(s, v, 92) & 0xFFFFFF, locked ? 1 : 0);
  }
  const uint64_t stamp = s.lock_stamp_ms[v];
  // A zero stamp means no lock time is known. A later lock has a new stamp and is reported again.
  if (locked && stamp && now - stamp > 1000 && g_diag.state.locked_reported[v] != stamp) {
    g_diag.state.locked_reported[v] = stamp;
    log_line("[APU-ST] t=%llu v=%u LOCKED for %llu ms\n", t, v, static_cast<unsigned long long>(now - stamp));
  }
}

void apu_diag_method(const ApuState& s, uint32_t method, uint32_t arg, int voice, bool uses_current) {
  const uint32_t me = plat::current_thread_id();
  // Recorded before the comparison below, so a thread that selects a voice itself is not reported
  // for it.
  if (method == apumethod::SET_CURRENT) g_diag.port.cv_thread = me;
  if (method == apumethod::SET_ANTECEDENT) g_diag.port.av_thread = me;
  const uint32_t cv_setter = g_diag.port.cv_thread, av_setter = g_diag.port.av_thread;
  const char* which = nullptr;
  uint32_t setter = 0;
  if (uses_current && cv_setter && cv_setter != me) {
    which = "FECV";
    setter = cv_setter;
  } else if (method == apumethod::VOICE_START && av_setter && av_setter != me) {
    which = "FEAV";
    setter = av_setter;
  }
  const auto t = static_cast<unsigned long long>(now_ms());
  if (which) {
    const uint32_t n = ++g_diag.port.interleaves;
    // The first 80 are logged, then every 500th, while the counter keeps the true number.
    if (n <= 80 || n % 500 == 0)
      log_line("[APU-FE] t=%llu interleave #%u: thread %lu method %04X arg %08X uses %s set by thread %lu (FECV %u "
               "FEAV %08X)\n",
               t, n, static_cast<unsigned long>(me), method, arg, which, static_cast<unsigned long>(setter),
               apu_reg(s, apureg::FECV), apu_reg(s, apureg::FEAV));
  }
  const bool volume_or_lock = method == apumethod::VOICE_LOCK || method == apumethod::VOLUME_A ||
                              method == apumethod::VOLUME_B || method == apumethod::VOLUME_C ||
                              method == apumethod::PITCH;
  if (voice < 0 || voice >= APU_VOICES || volume_or_lock) return;
  const auto v = static_cast<uint32_t>(voice);
  if (voice_word(s, v, 4) & (1u << 25))
    log_line("[APU-LOOPW] t=%llu thread %lu method %04X arg %08X on looping v=%d (active %u)\n", t,
             static_cast<unsigned long>(me), method, arg, voice, (voice_word(s, v, 84) >> 21) & 1);
}

bool apu_diag_host_on(const ApuState& s) {
  const ApuSettings& cfg = apu_settings();
  // A negative queue length marks an output that cannot tell what it holds, and the statistics
  // need that number.
  return (cfg.audio_host || cfg.trace) && s.output.ops && s.output.ops->queued_frames(s.output.ctx) >= 0;
}

// Only the time base and the mark start again at the next submission; the frame totals go on.
void apu_diag_host_forget() { g_diag.host.started = false; }

void apu_diag_host_submit(const ApuState& s, bool taken, int64_t now_us) {
  if (!apu_diag_host_on(s)) return;
  HostStats& h = g_diag.host;
  const int queued = s.output.ops->queued_frames(s.output.ctx);
  h.wav += APU_PERIOD_SAMPLES;
  if (taken) h.taken += APU_PERIOD_SAMPLES;
  // What the device has played: every frame it took less what it still holds.
  const uint64_t played = h.taken > static_cast<uint64_t>(queued) ? h.taken - static_cast<uint64_t>(queued) : 0;
  const double buffer = APU_PERIOD_SAMPLES;
  // The first submission after a restart has no usable predecessor, so its gap is zero.
  const double gap_ms = h.started ? static_cast<double>(now_us - h.prev_us) / 1000.0 : 0.0;
  if (!h.started) {
    h.started = true;
    h.first_us = h.prev_us = h.second_us = now_us;
    log_line("[APU] first submit t=%.6f\n", static_cast<double>(now_us) / 1e6);
    // No time has passed yet, so the shortfall equals this value exactly and the first submission
    // cannot count as a starve.
    h.high = -static_cast<double>(played);
  }
  // Frames due since the first submission less frames played: after 100 ms 4800 are due, and 4300
  // played leave 500. It grows whenever the device plays nothing.
  const double shortfall = FRAMES_PER_MS * static_cast<double>(now_us - h.first_us) / 1000.0 - static_cast<double>(played);
  if (s.output.underruns.count > 0 && shortfall > h.high + buffer) {
    const double ms = (shortfall - h.high) / FRAMES_PER_MS;
    ++h.starves;
    h.starved_ms += ms;
    log_line("[AUDIO-HOST] starve wav=%llu ms=%.1f queued=%d gap_ms=%.1f trapped=%d\n",
             static_cast<unsigned long long>(h.wav), ms, queued, gap_ms, h.in_spell ? 1 : 0);
    // Raising the mark to the new level keeps the same starve from being counted again.
    h.high = shortfall;
  } else if (shortfall > h.high) {
    // Past the first 250 ms a slowly rising shortfall is the device's clock running slower than
    // ours (up to 200 parts per million), not a starve: the mark follows it at that rate only.
    const double cap = h.high + 0.0096 * gap_ms;
    // The rate is 48 frames per ms times 0.0002, or 0.0096, so a 10 ms gap lifts the mark by at
    // most 0.096 frames. What exceeds that stays above the mark and can add up to a starve.
    h.high = now_us - h.first_us > 250000 && shortfall > cap ? cap : shortfall;
  } else if (shortfall < h.high - buffer) {
    // Keeps the mark within one period of a falling shortfall; left high, it would hide the next
    // starve.
    h.high = shortfall + buffer;
  }
  // Every refusal is counted, but only the first 100 are logged.
  if (!taken && ++h.refused <= 100)
    log_line("[AUDIO-HOST] refused wav=%llu queued=%d\n", static_cast<unsigned long long>(h.wav), queued);
  h.gap_max_ms = std::max(h.gap_max_ms, gap_ms);
  h.q_min = h.q_min < 0 ? queued : std::min(h.q_min, queued);
  h.prev_us = now_us;
  if (now_us - h.second_us < 1000000) return;
  h.second_us = now_us;
  log_line("[AUDIO-HOST] wav=%llu played=%llu starves=%u starved_ms=%.1f pending_ms=%.1f deficit=%lld refused=%u "
           "gap_max_ms=%.1f q_min=%d trap_spells=%u trap_long=%u trap_max_ms=%.1f underruns=%u\n",
           static_cast<unsigned long long>(h.wav), static_cast<unsigned long long>(played), h.starves, h.starved_ms,
           queued / FRAMES_PER_MS, static_cast<long long>(shortfall), h.refused, h.gap_max_ms, h.q_min, h.spells,
           h.spells_long, h.spell_max_ms, s.output.underruns.count);
  log_line("[APU] last submit t=%.6f samples=%llu\n", static_cast<double>(now_us) / 1e6,
           static_cast<unsigned long long>(h.wav));
  // These three describe one second; the other figures in the line are running totals.
  h.gap_max_ms = 0;
  h.q_min = -1;
  h.spell_max_ms = 0;
}

void apu_diag_trap_pass(const ApuState& s, bool trapped, int64_t now_us) {
  HostStats& h = g_diag.host;
  // Only a change of state does any work, so the many passes within a spell cost one comparison.
  if (trapped == h.in_spell || !apu_diag_host_on(s)) return;
  if (trapped) {
    h.in_spell = true;
    h.spell_start_us = now_us;
    return;
  }
  h.in_spell = false;
  ++h.spells;
  const double ms = static_cast<double>(now_us - h.spell_start_us) / 1000.0;
  // The longest spell of the current second, credited to the second in which it ends.
  h.spell_max_ms = std::max(h.spell_max_ms, ms);
  if (ms > 20.0) {
    ++h.spells_long;
    log_line("[AUDIO-HOST] trap spell %.1f ms ending at wav=%llu\n", ms, static_cast<unsigned long long>(h.wav));
  }
}
