/*
 * Turns environment variables into one shared settings record, filled on the first call of
 * apu_settings. A mutex lets one thread load while later callers pass on an atomic flag alone.
 * apu_settings_forget clears the flag, so the next call reads the environment again into the same
 * record, and references handed out earlier then show the new values.
 */
#include "audio/apu_settings.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "runtime/env_switches.h"
#include "runtime/log.h"

namespace {

struct ApuSettingsState {
  std::mutex mutex;
  std::atomic<bool> loaded{false};
  ApuSettings settings;
};
ApuSettingsState g_apu_settings;

MixdownMode read_mixdown() {
  const auto mode = env_value("VEXLIN_APU_MIXDOWN");
  // When this variable is set it decides alone: an unknown word means stereo, and
  // VEXLIN_APU_MIXDOWN_ALL is not consulted.
  if (mode) {
    if (*mode == "all") return MixdownMode::AllEvenOdd;
    if (*mode == "front") return MixdownMode::FrontOnly;
    return MixdownMode::Stereo;
  }
  const auto all = env_value("VEXLIN_APU_MIXDOWN_ALL");
  // Base 0 accepts hex and octal. Text that isn't a number counts as 0 and gives FrontOnly.
  if (all && !all->empty()) return std::strtol(all->c_str(), nullptr, 0) ? MixdownMode::AllEvenOdd : MixdownMode::FrontOnly;
  return MixdownMode::Stereo;
}

// "0x1000,0,0x2000": up to 8 addresses, zeros skipped, parsing stops at the first non-number.
void read_dsp_ack(ApuSettings& s) {
  s.dsp_ack_auto = true;
  s.dsp_ack_count = 0;
  const auto v = env_value("VEXLIN_APU_DSP_ACK");
  if (!v || v->empty() || *v == "auto") return;
  s.dsp_ack_auto = false;
  if (*v == "0" || *v == "off") return;
  const std::string text = v->substr(0, 255);
  const char* p = text.c_str();
  while (*p && s.dsp_ack_count < 8) {
    char* end = nullptr;
    const unsigned long n = std::strtoul(p, &end, 0);
    // No digits were consumed, so going on would loop on the same character.
    if (end == p) break;
    if (n) s.dsp_ack_addrs[s.dsp_ack_count++] = static_cast<uint32_t>(n);
    p = end;
    if (*p != ',') break;
    ++p;
  }
}

void load() {
  ApuSettings s{};
  s.trace = env_set_not_zero("VEXLIN_APU_TRACE");
  s.audio_host = env_set_not_zero("VEXLIN_AUDIO_HOST");
  s.ring = env_set_not_zero("VEXLIN_APU_RING");
  s.fe_lock = env_default_on("VEXLIN_APU_FE_LOCK");
  s.hrtf = env_default_on("VEXLIN_APU_HRTF");
  const auto fe_ctx = env_value("VEXLIN_APU_FE_CTX");
  // Just the first character counts: "10" turns it on, "true" does not.
  s.fe_ctx = fe_ctx && !fe_ctx->empty() && (*fe_ctx)[0] == '1';
  s.dirql_wait = env_default_on("VEXLIN_APU_DIRQL_WAIT");
  s.lock_wait_us = static_cast<int>(env_int("VEXLIN_APU_LOCK_WAIT_US", 2000, -1000000000, 1000000000));
  if (s.lock_wait_us < 0) s.lock_wait_us = 0;
  s.solo = -1;
  const auto solo = env_value("VEXLIN_APU_SOLO");
  if (solo && !solo->empty()) {
    s.solo = std::atoi(solo->c_str());
    log_line("[APU] solo: only voice %d is mixed\n", s.solo);
  }
  s.mixdown = read_mixdown();
  s.send_gain = static_cast<float>(env_double("VEXLIN_APU_SEND_GAIN", 0.18, -1e9, 1e9));
  if (s.send_gain < 0) s.send_gain = 0;
  if (s.send_gain > 1) s.send_gain = 1;
  s.headroom_restore = env_int("VEXLIN_APU_HEADROOM_RESTORE", 0, INT64_MIN, INT64_MAX) != 0;
  s.binstat = env_int("VEXLIN_APU_BINSTAT", 0, INT64_MIN, INT64_MAX) != 0;
  read_dsp_ack(s);
  s.statelog = env_present("VEXLIN_APU_STATELOG");
  s.voice_dump = VOICE_DUMP_OFF;
  const auto dump = env_value("VEXLIN_APU_VOICE_DUMP");
  if (dump && *dump == "all") s.voice_dump = VOICE_DUMP_ALL;
  else if (dump && !dump->empty()) s.voice_dump = std::atoi(dump->c_str());
  const auto file = env_value("VEXLIN_APU_VOICE_DUMP_FILE");
  // Needs voice_dump decided first, as the default name depends on it. Longer names are cut to fit
  // the buffer.
  std::snprintf(s.voice_dump_file, sizeof s.voice_dump_file, "%s",
                file && !file->empty() ? file->c_str() : s.voice_dump == VOICE_DUMP_ALL ? "voice_dump" : "voice_dump.raw");
  g_apu_settings.settings = s;
}

}  // namespace

const ApuSettings& apu_settings() {
  if (!g_apu_settings.loaded.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> g(g_apu_settings.mutex);
    // Another thread may have finished loading while this one waited for the mutex.
    if (!g_apu_settings.loaded.load()) {
      load();
      // Stored after the record is filled; the release pairs with the acquire above, so a thread
      // that sees the flag also sees the settings.
      g_apu_settings.loaded.store(true, std::memory_order_release);
    }
  }
  return g_apu_settings.settings;
}

void apu_settings_forget() {
  std::lock_guard<std::mutex> g(g_apu_settings.mutex);
  g_apu_settings.loaded.store(false);
}
