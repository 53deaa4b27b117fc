// Cost of the audio frame thread's work: one 32-sample frame with all 256 voices playing (PCM
// mono and stereo, IMA ADPCM, HRTF on voices 0-63, the filter on every fourth voice, eight sends
// each). One second of audio is 1500 frames; the counter core_share_pct is the share of one core
// that rendering one second of audio takes (goal: at most 5 %).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

#include "app/subsystem_set.h"
#include "audio/apu.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/ram_pages.h"

namespace {

struct DropOutput {
  static bool submit(void*, const int16_t*, int) { return true; }
  static int queued(void*) { return -1; }
  static void close(void*) {}
};
const AudioOutputOps kDrop{"drop", &DropOutput::submit, &DropOutput::queued, &DropOutput::close, nullptr, nullptr};

void method(ApuState& s, uint32_t m, uint32_t arg) { apu_fe_method(s, m, arg); }

// One timed frame of render_256_voices (out of line, so that a profiler can count the timed
// frames apart from the set-up and the first second: valgrind --toggle-collect='*timed_frame*').
__attribute__((noinline)) void timed_frame(ApuState& s, bool moving, uint32_t frame) {
  if (moving && frame % 8 == 0)
    for (uint32_t v = 0; v < 64; ++v) {
      method(s, 0x2F8, v);
      method(s, 0x31C, (frame / 8) & 1);
    }
  apu_frame_step(s);
}

// A processor over the guest RAM of `set` with all 256 voices playing (the mix described at the
// top), its output dropped; with `start_thread` its frame thread is started (parked until the
// engine runs).
ApuState* start_256_voices(bool start_thread) {
  const uint32_t first = ram_pages_alloc(512, 1, RamOwner::Reserved, false);
  const uint32_t base = first << 12, samples = base + 0x10000;
  std::mt19937 rng(3);
  for (uint32_t i = 0; i < 0x1F0000; i += 4) guest_write<uint32_t>(samples + i, rng() & 0x3FFF3FFF);
  ApuOptions o;
  o.start_thread = start_thread;
  o.output = AudioOutput{&kDrop, nullptr};
  ApuState* s = apu_init_with(xbox_ram_view(), xbox_ram_size(), o);
  apu_write_trapped(*s, apureg::VOICEBASE, base, 4);
  apu_write_trapped(*s, apureg::SGEBASE, base + 0x8000, 4);
  for (uint32_t k = 0; k < 0x1F0; ++k) {
    method(*s, 0x804, k);
    method(*s, 0x808, samples + k * 0x1000);
  }
  for (int l = 0; l < 3; ++l) apu_write_trapped(*s, apureg::LIST0HEAD + 12 * l, 0xFFFF, 4);
  method(*s, 0x160, 0);
  for (uint32_t m = 0x400; m <= 0x43C; m += 4) method(*s, m, rng());
  method(*s, 0x2C0, 0x03020100);
  for (uint32_t v = 0; v < APU_VOICES; ++v) {
    const uint32_t kind = v % 3;  // PCM mono, PCM stereo, ADPCM mono
    const uint32_t fmt = (1u << 25) | (kind == 2 ? (2u << 30) : (1u << 28) | (1u << 30)) |
                         (kind == 1 ? (1u << 27) | (1u << 16) : 0);
    method(*s, 0x2F8, v);
    method(*s, 0x300, (v & 31) | ((v + 1) & 31) << 5 | ((v + 2) & 31) << 10 | ((v + 3) & 31) << 16);
    method(*s, 0x304, fmt);
    method(*s, 0x318, (v % 4 == 0) ? (1u << 16) : 0);
    method(*s, 0x360, 0x10001000u);
    method(*s, 0x364, 0x20002000u);
    method(*s, 0x368, 0x30003000u);
    method(*s, 0x374, 0x2000F000u);
    method(*s, 0x37C, (v * 37 % 2000) << 16);
    method(*s, 0x3A0, (v * 0x1000) & 0xFFFFF);
    method(*s, 0x3DC, 4000);
    method(*s, 0x31C, v < 64 ? 0 : 0xFFFF);
    method(*s, 0x120, (1u + v % 3) << 16);
    method(*s, 0x124, v);
  }
  return s;
}

// `moving`: the 64 HRTF voices select another HRIR entry every eighth frame (entries 0 and 1 in
// turn), as 3-D sounds that move do, so their taps are always gliding.
void render_256_voices(benchmark::State& state, bool moving) {
  SubsystemSetOptions options;
  options.start = false;
  SubsystemSet set(options);
  ApuState* s = start_256_voices(false);
  // One second first: the HRTF voices' taps glide to their entry over their first frames and
  // ADPCM caches fill, so what is timed is the steady state, the same on a fast run as a slow one.
  for (int i = 0; i < 1500; ++i) apu_frame_step(*s);
  const uint64_t before = s->counters.frames_rendered.load();
  uint32_t frame = 0;
  for (auto _ : state) timed_frame(*s, moving, ++frame);
  // seconds spent / seconds of audio (iterations / 1500) x 100, as an inverted rate.
  state.counters["core_share_pct"] = benchmark::Counter(static_cast<double>(state.iterations()) / 150000.0,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (s->counters.frames_rendered.load() - before < static_cast<uint64_t>(state.iterations())) state.SkipWithError("frames were not rendered");
  apu_shutdown(s);
}
// One IMA ADPCM block of 36 bytes per channel (64 nibbles each) decoded, over 64 blocks of the
// frame benchmark's random bytes (their step index mostly near the top) and 64 of a quiet signal
// (small nibbles, the index near the bottom), in turn: the decode's chains per nibble, with its
// table in the cache. The argument: the channels.
void BM_ApuAdpcmDecodeBlock(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  std::mt19937 rng(5);
  uint8_t blocks[128][72];
  for (int b = 0; b < 128; ++b)
    for (int i = 0; i < 72; ++i) {
      const uint32_t r = rng();
      blocks[b][i] = static_cast<uint8_t>(b < 64 ? (i % 4 == 1 || i % 4 == 3 ? r & 0x3F : r) : r & 0x33);
    }
  int16_t out[ADPCM_MAX_SAMPLES];
  int b = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(adpcm_decode_block(out, blocks[b], 36 * channels, channels));
    benchmark::ClobberMemory();
    b = (b + 1) & 127;
  }
}
BENCHMARK(BM_ApuAdpcmDecodeBlock)->Arg(1)->Arg(2);

// One settled HRTF frame (both ears' filters with fixed taps, a fractional delay) of a voice, on
// random input: the frame benchmark's 64 HRTF voices each run one a frame.
void BM_ApuHrtfSettledFrame(benchmark::State& state) {
  auto s = std::make_unique<ApuState>();
  ApuHrtfState& h = s->vhost[1].hrtf;
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int ear = 0; ear < 2; ++ear)
    for (int k = 0; k < HRIR_TAPS; ++k) h.cur[ear][k] = h.target[ear][k] = u(rng);
  h.cur_delay = h.target_delay = 13.4f;
  h.settled = true;
  float frames[8][APU_FRAME_SAMPLES][2];
  for (auto& f : frames)
    for (auto& x : f) x[0] = u(rng), x[1] = u(rng);
  float out[APU_FRAME_SAMPLES][2];
  int f = 0;
  for (auto _ : state) {
    // (A copy in: the filter writes its frame in place, and its output fed back in would grow.)
    std::memcpy(out, frames[f], sizeof out);
    hrtf_apply(*s, 1, out);
    benchmark::ClobberMemory();
    f = (f + 1) & 7;
  }
}
BENCHMARK(BM_ApuHrtfSettledFrame);

void BM_ApuFrame256Voices(benchmark::State& state) { render_256_voices(state, false); }
void BM_ApuFrame256VoicesMovingHrtf(benchmark::State& state) { render_256_voices(state, true); }
BENCHMARK(BM_ApuFrame256Voices)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ApuFrame256VoicesMovingHrtf)->Unit(benchmark::kMicrosecond);

#if defined(__linux__)
// The frame thread with the 256 voices on one core that it shares with a thread that never
// sleeps (a busy machine: another program, or the game's own busy threads). Each iteration lets
// it run a quarter of a second of wall time; the counter realtime_pct is the sound made per
// second of wall time, in percent (100: it keeps up; the output drops what it is given, so the
// thread paces itself by the host clock and never runs ahead). Linux only (thread affinity).
void BM_ApuThreadBesideBusyThread(benchmark::State& state) {
  SubsystemSetOptions options;
  options.start = false;
  SubsystemSet set(options);
  cpu_set_t all, one;
  pthread_getaffinity_np(pthread_self(), sizeof all, &all);
  int cpu = 0;
  while (cpu < CPU_SETSIZE - 1 && !CPU_ISSET(cpu, &all)) ++cpu;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  // The frame thread and the busy thread inherit the one core; this thread goes back to all.
  pthread_setaffinity_np(pthread_self(), sizeof one, &one);
  ApuState* s = start_256_voices(true);
  std::atomic<bool> stop{false};
  std::thread busy([&stop] {
    while (!stop.load(std::memory_order_relaxed)) {
    }
  });
  pthread_setaffinity_np(pthread_self(), sizeof all, &all);
  apu_write_trapped(*s, apureg::SECTL, 0x18, 4);  // the engine runs: the thread leaves its park
  double made_s = 0, wall_s = 0;
  for (auto _ : state) {
    const uint64_t before = s->counters.frames_rendered.load();
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    wall_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    made_s += static_cast<double>(s->counters.frames_rendered.load() - before) * APU_FRAME_SAMPLES / 48000.0;
  }
  state.counters["realtime_pct"] = wall_s > 0 ? 100.0 * made_s / wall_s : 0.0;
  stop.store(true);
  busy.join();
  apu_shutdown(s);
}
BENCHMARK(BM_ApuThreadBesideBusyThread)->Iterations(8)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
