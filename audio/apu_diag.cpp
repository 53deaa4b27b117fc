#include "audio/apu_diag.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <mutex>

#include "audio/apu_settings.h"
#include "runtime/log.h"

namespace {

struct VoiceDumps {
  std::mutex lock;
  std::FILE* files[APU_VOICES] = {};
  bool failed[APU_VOICES] = {};
  bool announced = false;
  uint32_t passes = 0;
};
VoiceDumps g_dumps;

struct IrqStats {
  int64_t interval_start_us = 0;
  int32_t positions_frame = -1;  // the frame whose list positions were logged last
};
IrqStats g_irq_stats;

// Where every active voice of the three lists stands (at most 256 voices a list: a damaged list
// cannot loop the log).
void log_list_positions(const ApuState& s) {
  for (uint32_t list = 0; list < 3; ++list) {
    uint32_t v = apu_reg(s, apureg::LIST0HEAD + apureg::LIST_STRIDE * list) & 0xFFFF;
    for (int steps = 0; v < APU_VOICES && steps < APU_VOICES; ++steps) {
      if (voice_word(s, v, 84) & (1u << 21))
        log_line("[APU] voice %u pos=%u/%u\n", v, voice_word(s, v, 88) & 0xFFFFFF, voice_word(s, v, 92) & 0xFFFFFF);
      v = voice_word(s, v, 124) & 0xFFFF;
    }
  }
}

// Levels of the mix bins over 5 s of audio (VEXLIN_APU_BINSTAT).
constexpr uint32_t BIN_REPORT_SAMPLES = 240000;
struct BinStats {
  double sum[APU_BINS] = {};
  uint32_t samples = 0;
};
BinStats g_bin_stats;

bool dumps_voice(uint32_t v) {
  const int mode = apu_settings().voice_dump;
  return mode == VOICE_DUMP_ALL || (mode >= 0 && static_cast<uint32_t>(mode) == v);
}

int16_t dump_sample(float x) {
  float v = x * 32767.0f;
  v = v > 32767.0f ? 32767.0f : v < -32768.0f ? -32768.0f : v;
  return static_cast<int16_t>(v);
}

}  // namespace

bool apu_diag_dumping() { return apu_settings().voice_dump != VOICE_DUMP_OFF; }

void apu_diag_open() {
  const ApuSettings& cfg = apu_settings();
  std::lock_guard<std::mutex> g(g_dumps.lock);
  if (cfg.voice_dump == VOICE_DUMP_ALL && !g_dumps.announced) {
    g_dumps.announced = true;
    log_line("[APU] voice dump: every voice -> %s.<voice>.raw\n", cfg.voice_dump_file);
  } else if (cfg.voice_dump >= 0 && cfg.voice_dump < APU_VOICES && !g_dumps.files[cfg.voice_dump]) {
    std::FILE*& f = g_dumps.files[cfg.voice_dump];
    f = std::fopen(cfg.voice_dump_file, "wb");
    g_dumps.failed[cfg.voice_dump] = !f;
    log_line("[APU] voice dump: voice %d -> %s\n", cfg.voice_dump, f ? cfg.voice_dump_file : "(open failed)");
  }
}

void apu_diag_close() {
  std::lock_guard<std::mutex> g(g_dumps.lock);
  for (int v = 0; v < APU_VOICES; ++v) {
    if (g_dumps.files[v]) std::fclose(g_dumps.files[v]);
    g_dumps.files[v] = nullptr;
    g_dumps.failed[v] = false;
  }
  g_dumps.announced = false;
  g_irq_stats = IrqStats{};
  g_bin_stats = BinStats{};
}

void apu_diag_fetch(uint32_t v, const float (*frames)[2], int count) {
  if (count <= 0 || v >= APU_VOICES || !dumps_voice(v)) return;
  std::lock_guard<std::mutex> g(g_dumps.lock);
  std::FILE*& f = g_dumps.files[v];
  if (!f) {
    if (g_dumps.failed[v] || apu_settings().voice_dump != VOICE_DUMP_ALL) return;
    char name[300];
    std::snprintf(name, sizeof name, "%s.%u.raw", apu_settings().voice_dump_file, v);
    f = std::fopen(name, "wb");
    if (!f) {
      g_dumps.failed[v] = true;
      return;
    }
  }
  int16_t out[APU_FRAME_SAMPLES][2];
  const int n = count < APU_FRAME_SAMPLES ? count : APU_FRAME_SAMPLES;
  for (int i = 0; i < n; ++i) {
    out[i][0] = dump_sample(frames[i][0]);
    out[i][1] = dump_sample(frames[i][1]);
  }
  std::fwrite(out, 4, static_cast<size_t>(n), f);
}

void apu_diag_pass(const ApuState& s, int64_t now_us) {
  if (apu_diag_dumping() && ++g_dumps.passes % 1500 == 0) {
    std::lock_guard<std::mutex> g(g_dumps.lock);
    for (std::FILE* f : g_dumps.files)
      if (f) std::fflush(f);
  }
  if (!apu_settings().trace) return;
  if (s.frame_counter % 60 == 0 && s.frame_counter != g_irq_stats.positions_frame) {
    g_irq_stats.positions_frame = s.frame_counter;
    log_list_positions(s);
  }
  if (!g_irq_stats.interval_start_us) {
    g_irq_stats.interval_start_us = now_us;
    return;
  }
  if (now_us - g_irq_stats.interval_start_us < 5000000) return;
  g_irq_stats.interval_start_us = now_us;
  log_line("[APU-IRQ] traps %u se_frames %u fe-trapped-frames %u underruns %u\n", s.counters.idle_traps.load(),
           s.counters.frames_rendered.load(), s.counters.trapped_frames.load(), s.output.underruns.count);
}

void apu_diag_bins(const ApuState& s) {
  if (!apu_settings().binstat) return;
  BinStats& b = g_bin_stats;
  for (int bin = 0; bin < APU_BINS; ++bin)
    for (float x : s.bins[bin]) b.sum[bin] += static_cast<double>(x) * x;
  b.samples += APU_FRAME_SAMPLES;
  if (b.samples < BIN_REPORT_SAMPLES) return;
  std::string list;
  for (int bin = 0; bin < APU_BINS; ++bin) {
    const double rms = std::sqrt(b.sum[bin] / b.samples);
    if (rms <= 0.00001) continue;
    char item[48];
    std::snprintf(item, sizeof item, " b%d=%.1fdB/hr%u", bin, 20.0 * std::log10(rms), s.bin_headroom[bin]);
    list += item;
  }
  log_line("[APU-BIN] hrtf_hr=%u hrtf_bins=%u/%u/%u/%u%s\n", s.hrtf_headroom, s.hrtf_bins[0], s.hrtf_bins[1],
           s.hrtf_bins[2], s.hrtf_bins[3], list.empty() ? " (silent)" : list.c_str());
  b = BinStats{};
}
