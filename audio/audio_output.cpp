/*
 * Provides the output side that is independent of the platform: a counting null sink, the choice
 * between it and a device, sleeping inside a submit, underrun detection, and a WAV dump. The
 * opener hands back an operations table with its context, and later calls go through that pair.
 * The dump keeps its state in one process-wide record behind a mutex, so helpers ending in
 * "_locked" expect the caller to hold it. The submit lock is instead tracked per thread.
 */
#include "audio/audio_output.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/env_switches.h"
#include "runtime/log.h"

namespace {

// A count of zero or less still counts as a period but adds no frames. Relaxed order is enough
// because the two counters publish no other data.
bool null_submit(void* ctx, const int16_t*, int count) {
  auto* n = static_cast<NullOutput*>(ctx);
  if (count > 0) n->frames.fetch_add(static_cast<uint64_t>(count), std::memory_order_relaxed);
  n->periods.fetch_add(1, std::memory_order_relaxed);
  return true;
}
// A negative depth makes output_queued_frames return before its underrun logic, so this output
// never reports one.
int null_queued(void*) { return -1; }
void null_close(void*) {}
const AudioOutputOps kNullOps{"null", &null_submit, &null_queued, &null_close, nullptr, nullptr};

thread_local std::unique_lock<std::mutex>* t_submit_lock = nullptr;

// ---------------------------------------------------------------- WAV dump
constexpr uint32_t WAV_RATE = 48000;
// Leaves room for the 44-byte header: data plus header then ends at 0xFFFFFFFF, so the 32-bit size
// fields cannot wrap.
constexpr uint64_t WAV_MAX_DATA = 0xFFFFFFD3ull;

struct WavDumpState {
  std::mutex lock;
  std::FILE* file = nullptr;
  uint64_t frames = 0;
  uint64_t cap = 0;  // 0 = none
  uint64_t next_header = 0;
  bool exit_handler = false;
};
WavDumpState g_wav;

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}

// Rewrites the 44-byte header with the sizes of what has been written; the file stays a valid
// WAV at least once per second of audio.
void write_header_locked() {
  uint64_t data = g_wav.frames * 4;
  if (data > WAV_MAX_DATA) data = WAV_MAX_DATA;
  uint8_t h[44];
  std::memcpy(h, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36 on top of the data.
  put32(h + 4, static_cast<uint32_t>(data + 36));
  std::memcpy(h + 8, "WAVEfmt ", 8);
  put32(h + 16, 16);
  put16(h + 20, 1);
  put16(h + 22, 2);
  put32(h + 24, WAV_RATE);
  put32(h + 28, WAV_RATE * 4);
  put16(h + 32, 4);
  put16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put32(h + 40, static_cast<uint32_t>(data));
  std::fseek(g_wav.file, 0, SEEK_SET);
  std::fwrite(h, 1, sizeof h, g_wav.file);
  // Back to the end, or the next samples would overwrite the start of the data.
  std::fseek(g_wav.file, 0, SEEK_END);
  std::fflush(g_wav.file);
}

// Does nothing without an open file, so the exit handler may run after an explicit close. The
// frame count is kept for later queries.
void close_locked() {
  if (!g_wav.file) return;
  write_header_locked();
  std::fclose(g_wav.file);
  g_wav.file = nullptr;
  log_line("[AUDIO-WAV] closed: %llu samples (%.2f s)\n", static_cast<unsigned long long>(g_wav.frames),
           static_cast<double>(g_wav.frames) / WAV_RATE);
}

void wav_at_exit() { wav_dump_close(); }

}  // namespace

// Keeps the earlier pointer so nested scopes restore it; `held` must outlive the scope.
SubmitLockScope::SubmitLockScope(std::unique_lock<std::mutex>& held) : previous_(t_submit_lock) {
  t_submit_lock = &held;
}
SubmitLockScope::~SubmitLockScope() { t_submit_lock = previous_; }

// The lock is retaken before returning, but other threads may have changed the state it guards
// meanwhile. Without a scope, or with the lock not owned, this is a plain sleep.
void output_sleep_ms(int ms) {
  std::unique_lock<std::mutex>* held = t_submit_lock;
  const bool release = held && held->owns_lock();
  if (release) held->unlock();
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  if (release) held->lock();
}

AudioOutput null_output(NullOutput& sink) { return AudioOutput{&kNullOps, &sink}; }

AudioOutput open_host_output(NullOutput& null_sink) {
  const auto choice = env_value("VEXLIN_AUDIO_OUTPUT");
  if (choice && *choice == "null") {
    log_line("[AUDIO-HOST] null output (VEXLIN_AUDIO_OUTPUT=null): periods are counted and dropped\n");
    return null_output(null_sink);
  }
  AudioOutput device;
  if (open_device_output(device)) return device;
  log_line("[AUDIO-HOST] no audio device could be opened; periods are rendered and dropped\n");
  return null_output(null_sink);
}

bool wav_dump_open(const char* path, double seconds) {
  if (!path || !*path) return false;
  std::lock_guard<std::mutex> g(g_wav.lock);
  if (g_wav.file) return true;
  g_wav.file = std::fopen(path, "wb");
  if (!g_wav.file) {
    log_line("[AUDIO-WAV] cannot open %s\n", path);
    return false;
  }
  g_wav.frames = 0;
  // Rounds to the nearest frame: 2.5 s gives 120000.
  g_wav.cap = seconds > 0 ? static_cast<uint64_t>(seconds * WAV_RATE + 0.5) : 0;
  g_wav.next_header = WAV_RATE;
  write_header_locked();
  log_line("[AUDIO-WAV] writing %s (48000 Hz s16 stereo%s)\n", path, g_wav.cap ? ", capped" : "");
  if (!g_wav.exit_handler) {
    g_wav.exit_handler = true;
    std::atexit(&wav_at_exit);
  }
  return true;
}

void wav_dump_write(const int16_t* frames, int count) {
  if (!frames || count <= 0) return;
  std::lock_guard<std::mutex> g(g_wav.lock);
  while (g_wav.file && count > 0) {
    uint64_t chunk = static_cast<uint64_t>(count < 1024 ? count : 1024);
    // With a cap of 48000, 47616 frames written and 512 arriving, only 384 are taken; the file
    // then closes and the other 128 are discarded.
    if (g_wav.cap && g_wav.frames + chunk > g_wav.cap) chunk = g_wav.cap - g_wav.frames;
    if (chunk) std::fwrite(frames, 4, chunk, g_wav.file);
    g_wav.frames += chunk;
    frames += chunk * 2;
    count -= static_cast<int>(chunk);
    if (g_wav.cap && g_wav.frames >= g_wav.cap) {
      close_locked();
      return;
    }
    if (g_wav.frames >= g_wav.next_header) {
      write_header_locked();
      g_wav.next_header += WAV_RATE;
    }
  }
}

void wav_dump_close() {
  std::lock_guard<std::mutex> g(g_wav.lock);
  close_locked();
}

bool wav_dump_close_wait(int ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms < 0 ? 0 : ms);
  for (;;) {
    // Tried before the deadline check, so even a zero or negative wait makes one attempt. The
    // calling thread must not already hold this mutex.
    if (g_wav.lock.try_lock()) {
      close_locked();
      g_wav.lock.unlock();
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

int output_queued_frames(AudioOutput& out, int64_t now_ms) {
  if (!out.ops) return -1;
  const int q = out.ops->queued_frames(out.ctx);
  if (q < 0) return q;
  UnderrunDetector& u = out.underruns;
  // Depths of 512, 0, 0, 512, 0 count two underruns, since only a nonzero depth rearms the
  // detector. Those inside the log interval still raise the count shown next time.
  if (q > 0) {
    u.reported = false;
  } else if (!u.reported) {
    u.reported = true;
    ++u.count;
    if (now_ms - u.last_log_ms > 999) {
      u.last_log_ms = now_ms;
      log_line("[%s] underrun x%u\n", out.ops->log_tag ? out.ops->log_tag : "AUDIO-HOST", u.count);
    }
  }
  return q;
}

bool wav_dump_is_open() {
  std::lock_guard<std::mutex> g(g_wav.lock);
  return g_wav.file != nullptr;
}

uint64_t wav_dump_frames() {
  std::lock_guard<std::mutex> g(g_wav.lock);
  return g_wav.frames;
}
