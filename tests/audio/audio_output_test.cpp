// The mix-down of the 32 bins to 16-bit stereo, the DSP doorbell and the WAV dump.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <atomic>

#include "tests/audio/apu_fixture.h"
#include "tests/support/temp_path.h"

#ifdef _WIN32
#include <windows.h>
#include <mmsystem.h>
#endif
#ifdef VEXLIN_HAVE_SDL3
#include <SDL3/SDL.h>
#endif

namespace {

using ApuMixdown = ApuTest;

std::pair<int, int> fold(ApuState& s, std::initializer_list<int> full_scale_bins) {
  std::memset(s.bins, 0, sizeof s.bins);
  for (int b : full_scale_bins) s.bins[b][0] = 1.0f;
  mixbin_fold_down(s);
  const int16_t* out = s.ring[s.frame_counter % APU_PERIOD_FRAMES][0];
  return {out[0], out[1]};
}

TEST_F(ApuMixdown, BinsFoldToStereoByMode) {
  const int side = static_cast<int>(0.18f * 0.70710677f * 32767.0f);
  struct Case {
    const char* mode;      // VEXLIN_APU_MIXDOWN (null: unset)
    const char* mode_all;  // VEXLIN_APU_MIXDOWN_ALL
    std::initializer_list<int> bins;
    int left, right;
  };
  const Case cases[] = {
      {nullptr, nullptr, {0}, 32767, 0},         {nullptr, nullptr, {3}, 16383, 16383},
      {nullptr, nullptr, {20}, side, side},      {nullptr, nullptr, {0, 6}, 32767, 0},
      {nullptr, nullptr, {5}, 0, 23169},
      {nullptr, "1", {3}, 0, 32767},             {"front", "1", {3}, 0, 0},
      {"front", nullptr, {1}, 0, 32767},
  };
  for (const Case& c : cases) {
    ScopedEnv mode("VEXLIN_APU_MIXDOWN", c.mode), all("VEXLIN_APU_MIXDOWN_ALL", c.mode_all);
    reset_subsystem_set();
    const auto [l, r] = fold(*s, c.bins);
    EXPECT_EQ(l, c.left) << (c.mode ? c.mode : "-") << " " << (c.mode_all ? c.mode_all : "-") << " bin " << *c.bins.begin();
    EXPECT_EQ(r, c.right) << (c.mode ? c.mode : "-") << " " << (c.mode_all ? c.mode_all : "-");
  }
}

// Every sample of the frame folds on its own: a ramp on bin 2 (both channels) gives each sample
// its own value, and some samples instead hold values past full scale, infinities and a NaN (a
// channel that adds a NaN, or infinity x 0, comes out 0).
TEST_F(ApuMixdown, EachSampleOfTheFrameFoldsAndClampsOnItsOwn) {
  reset_subsystem_set();
  constexpr float H = 0.70710677f, inf = INFINITY;
  struct Special {
    int k;
    float bin0, bin1, bin3;
    int left, right;
  };
  const Special specials[] = {
      {5, 2.0f, 0, 0, 32767, 0},       {10, 0, -3.0f, 0, 0, -32767},        {15, NAN, 0, 0, 0, 0},
      {22, inf, 0, 0, 32767, 0},       {27, 0, -inf, 0, 0, -32767},         {31, 0.75f, 0, 0.5f, 32767, 8191},
  };
  std::memset(s->bins, 0, sizeof s->bins);
  int want[APU_FRAME_SAMPLES][2];
  for (int k = 0; k < APU_FRAME_SAMPLES; ++k) {
    const float x = static_cast<float>(k + 1) / 64.0f;
    s->bins[2][k] = x;
    want[k][0] = want[k][1] = static_cast<int>(x * H * 32767.0f);
  }
  for (const Special& c : specials) {
    s->bins[2][c.k] = 0;
    s->bins[0][c.k] = c.bin0;
    s->bins[1][c.k] = c.bin1;
    s->bins[3][c.k] = c.bin3;
    want[c.k][0] = c.left;
    want[c.k][1] = c.right;
  }
  mixbin_fold_down(*s);
  const int16_t (*out)[2] = s->ring[s->frame_counter % APU_PERIOD_FRAMES];
  for (int k = 0; k < APU_FRAME_SAMPLES; ++k) {
    EXPECT_EQ(out[k][0], want[k][0]) << "sample " << k;
    EXPECT_EQ(out[k][1], want[k][1]) << "sample " << k;
  }
}

TEST_F(ApuMixdown, DoorbellWordsAreAcknowledged) {
  // Auto: the GP scratch table's first page, word 0x810.
  const uint32_t page = base + 0x4000, table = base + 0x300;
  plant<uint32_t>(table, page);
  plant<uint32_t>(page + 0x810, 0x80000001u);
  dsp_doorbell_ack(*s);
  EXPECT_EQ(guest_read<uint32_t>(page + 0x810), 0x80000001u);  // no GPSADDR yet
  write(apureg::GPSADDR, table);
  dsp_doorbell_ack(*s);
  EXPECT_EQ(guest_read<uint32_t>(page + 0x810), 0u);

  // Listed addresses, a zero item skipped.
  char list[64];
  std::snprintf(list, sizeof list, "0x%X,0,0x%X", base + 0x100, base + 0x200);
  ScopedEnv ack("VEXLIN_APU_DSP_ACK", list);
  reset_subsystem_set();
  plant<uint32_t>(base + 0x100, 7);
  plant<uint32_t>(base + 0x200, 9);
  plant<uint32_t>(page + 0x810, 5);
  dsp_doorbell_ack(*s);
  EXPECT_EQ(guest_read<uint32_t>(base + 0x100), 0u);
  EXPECT_EQ(guest_read<uint32_t>(base + 0x200), 0u);
  EXPECT_EQ(guest_read<uint32_t>(page + 0x810), 5u);  // auto is off with a list
}

TEST(WavDump, CapWritesExactlyThatManyFramesAndClosesWithAValidHeader) {
  const std::string path = process_temp_path("wav_cap", ".wav");
  LogCapture log;
  ASSERT_TRUE(wav_dump_open(path.c_str(), 1.0));
  std::vector<int16_t> frames(2 * 1000);
  for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int16_t>(i);
  for (int i = 0; i < 50; ++i) wav_dump_write(frames.data(), 1000);
  EXPECT_FALSE(wav_dump_is_open());
  EXPECT_TRUE(log.contains("[AUDIO-WAV] closed: 48000 samples (1.00 s)"));
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 44u + 48000u * 4);
  const uint8_t header[36] = {'R', 'I', 'F', 'F', 0x24, 0xEE, 0x02, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0,
                              0,   0,   1,    0,    2,    0, 0x80, 0xBB, 0, 0, 0, 0xEE, 2, 0, 4, 0, 16, 0};
  EXPECT_EQ(std::memcmp(bytes.data(), header, sizeof header), 0);
  uint32_t data;
  std::memcpy(&data, &bytes[40], 4);
  EXPECT_EQ(data, 48000u * 4);
  std::remove(path.c_str());
  EXPECT_FALSE(wav_dump_open("", 0));
}

}  // namespace

namespace {

// An output whose queue depth the test sets, and which records mute requests.
struct ScriptedQueue {
  int queued = 0;
  int muted = -1;
  static bool submit(void*, const int16_t*, int) { return true; }
  static int queue(void* ctx) { return static_cast<ScriptedQueue*>(ctx)->queued; }
  static void close(void*) {}
  static void set_muted(void* ctx, bool m) { static_cast<ScriptedQueue*>(ctx)->muted = m ? 1 : 0; }
  AudioOutput output() {
    static const AudioOutputOps ops{"scripted", &submit, &queue, &close, &set_muted, "TQ"};
    return AudioOutput{&ops, this, 1024};
  }
};

// An empty queue after frames were queued is one underrun; the line shows at most once a second.
TEST(AudioOutputQueue, UnderrunsAreCountedOncePerEmptyingAndLoggedOnceASecond) {
  LogCapture log;
  ScriptedQueue q;
  AudioOutput out = q.output();
  struct Step {
    int queued;
    int64_t now_ms;
    uint32_t count;
    size_t lines;
  };
  const Step steps[] = {{0, 0, 0, 0},      // nothing queued yet: no underrun
                        {512, 10, 0, 0},   {0, 20, 1, 1}, {0, 30, 1, 1},  // counted once
                        {256, 40, 1, 1},   {0, 50, 2, 1},                 // counted, not logged again
                        {256, 1100, 2, 1}, {0, 1200, 3, 2}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now_ms);
    q.queued = s.queued;
    EXPECT_EQ(output_queued_frames(out, s.now_ms), s.queued);
    EXPECT_EQ(out.underruns.count, s.count);
    EXPECT_EQ(log.count("[TQ] underrun x"), s.lines);
  }
  EXPECT_TRUE(log.contains("[TQ] underrun x3"));
}

class AudioMute : public ApuTest {
 protected:
  ApuOptions options() const override {
    ApuOptions o = ApuTest::options();
    o.output = const_cast<ScriptedQueue&>(q).output();
    return o;
  }
  ScriptedQueue q;
};

TEST_F(AudioMute, MuteReachesTheOutputOfThePublishedProcessor) {
  ASSERT_EQ(apu_published(), s);
  LogCapture log;
  audio_set_muted(true);
  EXPECT_EQ(q.muted, 1);
  audio_set_muted(true);  // already muted: nothing more
  audio_set_muted(false);
  EXPECT_EQ(q.muted, 0);
  EXPECT_EQ(log.count("[TQ] output muted"), 1u);
  EXPECT_EQ(log.count("[TQ] output unmuted"), 1u);
}

// An output that cannot mute itself (waveOut, the null output) is handed silent periods while
// muted; the WAV dump keeps the game's sound.
using AudioMuteWithoutDevice = ApuTest;
TEST_F(AudioMuteWithoutDevice, PeriodsGoSilentWhileMuted) {
  const std::string path = process_temp_path("muted_dump", ".wav");
  ASSERT_TRUE(wav_dump_open(path.c_str(), 0));
  auto one_period = [this] {
    for (auto& frame : s->ring)
      for (int i = 0; i < APU_FRAME_SAMPLES; ++i) frame[i][0] = 1000, frame[i][1] = static_cast<int16_t>(-2000 - i);
    s->frame_counter = APU_PERIOD_FRAMES - 1;
    capture.samples.clear();
    apu_output_period(*s);
    int peak = 0;
    for (int16_t v : capture.samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
    return std::make_pair(capture.samples.size(), peak);
  };
  const size_t period = static_cast<size_t>(APU_PERIOD_SAMPLES) * 2;
  EXPECT_EQ(one_period(), std::make_pair(period, 2000 + APU_FRAME_SAMPLES - 1));
  audio_set_muted(true);
  EXPECT_EQ(one_period(), std::make_pair(period, 0));
  audio_set_muted(false);
  EXPECT_EQ(one_period(), std::make_pair(period, 2000 + APU_FRAME_SAMPLES - 1));
  EXPECT_EQ(wav_dump_frames(), 3u * APU_PERIOD_SAMPLES);
  wav_dump_close();
  std::ifstream f(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 44u + 3 * period * 2);
  int16_t muted_period_sample;
  std::memcpy(&muted_period_sample, bytes.data() + 44 + period * 2, 2);
  EXPECT_EQ(muted_period_sample, 1000) << "the dump records the muted period's sound";
  std::remove(path.c_str());
}

// A thread that waits for `m` and notes when it got it (and lets it go at once).
struct LockTaker {
  enum Mode { wait_for_it, keep_trying };
  explicit LockTaker(std::mutex& m, Mode mode = wait_for_it)
      : thread([this, &m, mode] {
          if (mode == keep_trying)
            while (!m.try_lock()) std::this_thread::yield();
          else
            m.lock();
          taken = true;
          m.unlock();
        }) {}
  ~LockTaker() {
    if (thread.joinable()) thread.join();
  }
  std::atomic<bool> taken{false};
  std::thread thread;
};

// An output's wait inside a submit releases the lock its caller named for the submit (the frame
// thread's), so another thread gets it meanwhile, and holds it again when it returns; without a
// named lock it only sleeps.
TEST(AudioOutputWait, SleepReleasesTheSubmitLockAndTakesItBack) {
  std::mutex m;
  std::unique_lock<std::mutex> held(m);
  {
    LockTaker other(m);
    {
      const SubmitLockScope scope(held);
      for (int i = 0; i < 2000 && !other.taken.load(); ++i) output_sleep_ms(1);
      EXPECT_TRUE(held.owns_lock());
    }
    EXPECT_TRUE(other.taken.load());
    held.unlock();
  }
  // Outside a scope the lock stays held throughout.
  held.lock();
  LockTaker again(m);
  for (int i = 0; i < 20; ++i) output_sleep_ms(1);
  EXPECT_FALSE(again.taken.load());
  held.unlock();
  again.thread.join();
  EXPECT_TRUE(again.taken.load());
}

TEST(WavDump, CloseWaitClosesAnOpenDump) {
  EXPECT_TRUE(wav_dump_close_wait(0));  // none open
  const std::string path = process_temp_path("wav_close_wait", ".wav");
  ASSERT_TRUE(wav_dump_open(path.c_str(), 0));
  std::vector<int16_t> frames(2 * 100, 7);
  wav_dump_write(frames.data(), 100);
  EXPECT_TRUE(wav_dump_close_wait(50));
  EXPECT_FALSE(wav_dump_is_open());
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 44u + 400u);
  uint32_t data;
  std::memcpy(&data, &bytes[40], 4);
  EXPECT_EQ(data, 400u);
  std::remove(path.c_str());
}

#if defined(VEXLIN_HAVE_SDL3) && !defined(_WIN32)
// SDL's dummy driver consumes in real time like a device: periods are queued, the queue stays
// under its limit (what does not fit is dropped) and drains while the test waits.
TEST(SdlAudioOutput, DummyDeviceTakesPeriodsAndItsQueueDrains) {
  ScopedEnv driver("SDL_AUDIO_DRIVER", "dummy");
  // The hint too: SDL keeps its own copy of the environment from its first start (an earlier test's).
  SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
  LogCapture log;
  AudioOutput out;
  const bool opened = open_device_output(out);
  SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(log.contains("[AUDIO-HOST] Using SDL audio backend on dummy"));
  EXPECT_EQ(out.pace_samples, 4096);
  std::vector<int16_t> period(2 * 256, 1000);
  int refused = 0;
  for (int i = 0; i < 64; ++i) refused += out.ops->submit(out.ctx, period.data(), 256) ? 0 : 1;
  EXPECT_GT(refused, 0);
  const int full = out.ops->queued_frames(out.ctx);
  EXPECT_GT(full, 4096);
  EXPECT_LE(full, 2 * 4096);
  out.ops->set_muted(out.ctx, true);
  int now = full;
  for (int i = 0; i < 3000 && now >= full; ++i) {
    plat::sleep_ns(1'000'000);
    now = out.ops->queued_frames(out.ctx);
  }
  EXPECT_LT(now, full);
  out.ops->close(out.ctx);
  EXPECT_TRUE(log.contains("[AUDIO-HOST] SDL audio output shut down"));
}
#endif

#ifdef _WIN32
// The Windows outputs play like a device: a tone of 48 periods of 256 frames, each sent when the
// queue is under the output's pacing mark as the frame thread does, is played whole (the output's
// own count of frames played reaches every frame sent), nothing is refused and the queue never
// runs dry while the tone is being fed.
constexpr int kTonePeriods = 48, kPeriod = 256;

// Plays the tone through `out` paced by its queue, checks it was played whole (`played`: the
// output's own count of frames played), then closes the output and checks its closing line.
void expect_tone_played_whole(AudioOutput& out, uint64_t (*played)(), const LogCapture& log, const char* closing) {
  std::vector<int16_t> period(2 * kPeriod);
  int sent = 0, refused = 0;
  const uint64_t start = plat::clock_ns();
  // Whether this thread itself was late: more time passed between two of its looks at the queue
  // than the frames the queue held after the first of them last (a loaded machine that did not
  // run it); the queue may then run dry through no fault of the output's.
  uint64_t last_look_ns = start;
  int64_t held = -1;  // frames queued after the last look (-1: none yet)
  bool feeder_late = false;
  while (sent < kTonePeriods) {
    const uint64_t now_ns = plat::clock_ns();
    const int64_t now_ms = static_cast<int64_t>((now_ns - start) / 1'000'000);
    ASSERT_LT(now_ms, 5000) << "the output stopped taking periods after " << sent;
    if (held >= 0 && static_cast<int64_t>((now_ns - last_look_ns) * 48 / 1'000'000) > held) feeder_late = true;
    const int queued = output_queued_frames(out, now_ms);
    last_look_ns = now_ns;
    held = queued;
    if (queued >= out.pace_samples) {
      plat::sleep_ns(1'000'000);
      continue;
    }
    held += kPeriod;
    for (int i = 0; i < kPeriod; ++i) {
      const int n = sent * kPeriod + i;
      const auto v = static_cast<int16_t>(8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * n / 48000.0));
      period[2 * i] = v;
      period[2 * i + 1] = static_cast<int16_t>(-v);
    }
    refused += out.ops->submit(out.ctx, period.data(), kPeriod) ? 0 : 1;
    ++sent;
  }
  EXPECT_EQ(refused, 0);
  // The queue never ran dry while the tone was fed in time.
  if (!feeder_late) {
    EXPECT_EQ(out.underruns.count, 0u);
  }
  int left = -1;
  for (int i = 0; i < 2000 && (left = out.ops->queued_frames(out.ctx)) > 0; ++i) plat::sleep_ns(1'000'000);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(played(), uint64_t{kTonePeriods * kPeriod});
  out.ops->close(out.ctx);
  EXPECT_TRUE(log.contains(closing)) << closing;
  EXPECT_EQ(played(), 0u);
}

// Whether this machine has a sound device at all (wine without one, or without its null ALSA
// device, has none): the only case in which these tests skip.
bool have_sound_device() { return waveOutGetNumDevs() > 0; }

TEST(WindowsAudioOutput, XAudio2PlaysAToneWhole) {
  if (!have_sound_device()) GTEST_SKIP() << "no sound device (waveOutGetNumDevs() = 0): nothing can play here";
  ScopedEnv samples("VEXLIN_AUDIO_BUF_SAMPLES", "512"), count("VEXLIN_AUDIO_BUF_COUNT", "4");
  LogCapture log;
  AudioOutput out;
  ASSERT_TRUE(open_device_output(out));
  ASSERT_STREQ(out.ops->name, "XAudio2");
  EXPECT_TRUE(log.contains("[APU] Using XAudio2 audio backend (pacing: 1024..2048 samples queued)"));
  expect_tone_played_whole(out, &xaudio2_samples_played, log, "[XA2] Shut down (24 frames written)");
}

// The waveOut output, as a missing XAudio2 library leaves it.
void open_wave_out(AudioOutput& out) {
  ASSERT_TRUE(open_device_output_from(out, L"vexlin_absent_xaudio2.dll"));
  ASSERT_STREQ(out.ops->name, "waveOut");
}

// A library that does not load is XAudio2 unavailable: waveOut takes over with its lines, and
// plays the tone whole in its 2048-frame buffers.
TEST(WindowsAudioOutput, MissingXAudio2FallsBackToWaveOutWhichPlaysAToneWhole) {
  if (!have_sound_device()) GTEST_SKIP() << "no sound device (waveOutGetNumDevs() = 0): nothing can play here";
  LogCapture log;
  AudioOutput out;
  ASSERT_NO_FATAL_FAILURE(open_wave_out(out));
  EXPECT_TRUE(log.contains("[XA2] XAudio2Create failed: 0x8007007E"));
  EXPECT_TRUE(log.contains("[APU] XAudio2 unavailable, falling back to waveOut"));
  EXPECT_TRUE(log.contains("[APU] waveOut audio output initialized (48kHz stereo 16-bit, 4 buffers)"));
  EXPECT_EQ(out.pace_samples, 3 * 2048);
  expect_tone_played_whole(out, &waveout_samples_played, log,
                           "[APU] waveOut audio output shut down (6 frames written)");
}

// A waveOut buffer the device still plays when its turn comes is waited for, up to 50 ms, with
// the submitter's lock released meanwhile: the next period goes in once the device lets the
// buffer go (played whole), or after the full 50 ms at the latest, never dropped at once.
TEST(WindowsAudioOutput, WaveOutWaitsForABusyBufferWithTheLockReleased) {
  if (!have_sound_device()) GTEST_SKIP() << "no sound device (waveOutGetNumDevs() = 0): nothing can play here";
  LogCapture log;
  AudioOutput out;
  ASSERT_NO_FATAL_FAILURE(open_wave_out(out));
  std::vector<int16_t> buffer(2 * 2048);
  for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<int16_t>((i * 37) % 2000 - 1000);
  for (int b = 0; b < 4; ++b) ASSERT_TRUE(out.ops->submit(out.ctx, buffer.data(), 2048)) << b;
  // The buffers the device has not finished, whole ones: every one of them, unless a loaded
  // machine held this thread for the 43 ms of a buffer's play (the submit below then finds one
  // done, and has nothing to wait for).
  const int queued = out.ops->queued_frames(out.ctx);
  EXPECT_EQ(queued % 2048, 0) << queued;
  EXPECT_LE(queued, 4 * 2048);

  std::mutex m;
  std::unique_lock<std::mutex> held(m);
  // The other thread keeps trying the lock rather than sleeping on it: a sleeper must be woken
  // within one of the 1 ms releases, which a loaded machine (or wine's wake-ups) may not do.
  LockTaker other(m, LockTaker::keep_trying);
  plat::sleep_ns(2'000'000);  // the other thread is trying the lock
  const uint64_t start = plat::clock_ns();
  bool whole;
  {
    const SubmitLockScope scope(held);
    whole = out.ops->submit(out.ctx, buffer.data(), 2048);
  }
  const double waited_ms = static_cast<double>(plat::clock_ns() - start) / 1e6;
  // It had the lock while the submit waited. On a loaded machine the first buffer may already be
  // done when the submit comes (nothing to wait for, nothing released); a wait of 10 ms or more is
  // ten releases of the lock, time enough for the blocked thread to take it.
  if (waited_ms >= 10.0) {
    EXPECT_TRUE(other.taken.load()) << "waited " << waited_ms << " ms";
  }
  held.unlock();
  other.thread.join();
  if (whole) {
    int left = -1;
    for (int i = 0; i < 2000 && (left = out.ops->queued_frames(out.ctx)) > 0; ++i) plat::sleep_ns(1'000'000);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(waveout_samples_played(), uint64_t{5 * 2048});
  } else {
    EXPECT_GE(waited_ms, 50.0) << "a busy buffer was given up before its 50 ms";
  }
  out.ops->close(out.ctx);
  EXPECT_TRUE(log.contains(whole ? "(5 frames written)" : "(4 frames written)"));
}

// Without a sound device neither output is opened: the open fails cleanly with its line (wine's
// XAudio2 crashes creating the mastering voice there). It runs where the process sees no device:
// scripts/test.sh runs it once more under wine without the null ALSA device.
TEST(WindowsAudioOutput, NoSoundDeviceOpensNeitherOutput) {
  if (have_sound_device()) GTEST_SKIP() << "this process sees a sound device (waveOutGetNumDevs() > 0)";
  LogCapture log;
  AudioOutput out;
  EXPECT_FALSE(open_device_output(out));
  EXPECT_TRUE(log.contains("[APU] no sound device: XAudio2 and waveOut not opened"));
}
#endif

}  // namespace
