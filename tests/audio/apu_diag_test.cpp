// Diagnostics: silent unless switched on; the voice dump writes what a voice fetched.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "audio/apu_diag.h"
#include "tests/audio/apu_fixture.h"
#include "tests/support/temp_path.h"

namespace {

constexpr uint32_t PCM16_LOOP = (1u << 28) | (1u << 30) | (1u << 25);
constexpr uint32_t PCM16_STEREO_LOOP = PCM16_LOOP | (1u << 27) | (1u << 16);

// An output with a device queue whose depth the test sets, refusing periods when told to.
struct QueuedOutput {
  int queued = 0;
  bool refuse = false;
  static bool submit(void* c, const int16_t*, int) { return !static_cast<QueuedOutput*>(c)->refuse; }
  static int queued_frames(void* c) { return static_cast<QueuedOutput*>(c)->queued; }
  static void close(void*) {}
};

// Runs in a temporary folder, so that the default dump name lands there.
struct InTempDir {
  InTempDir() : old(std::filesystem::current_path()) {
    dir = process_temp_path("apu_diag", "");
    std::filesystem::create_directories(dir);
    std::filesystem::current_path(dir);
  }
  ~InTempDir() {
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
  std::filesystem::path old, dir;
};

class ApuDiag : public ApuTest {
 public:
  ApuOptions options() const override {
    ApuOptions o = ApuTest::options();
    static const AudioOutputOps ops{"queued", &QueuedOutput::submit, &QueuedOutput::queued_frames,
                                    &QueuedOutput::close, nullptr, nullptr};
    o.output = AudioOutput{&ops, const_cast<QueuedOutput*>(&device)};
    o.fake_clock = true;  // starts at 1 s
    return o;
  }
  // A looping 16-bit stereo buffer of 4096 bytes (4 blocks of 256 frames) at buffer offset
  // RING, every frame holding `value`.
  static constexpr uint32_t RING = 0x4000;
  void fill_ring(int16_t value) {
    for (uint32_t i = 0; i < 2048; ++i) plant<int16_t>(sample_addr(RING + 2 * i), static_cast<int16_t>(value + i % 7));
  }
  void start_ring(uint32_t v) {
    method(0x2F8, v);
    method(0x304, PCM16_STEREO_LOOP);
    method(0x3A0, RING);
    method(0x3DC, 1023);
    method(0x120, 1u << 16);
    method(0x124, v);
  }
  void ring_lap(uint32_t v) {
    float out[128][2];
    for (int i = 0; i < 8; ++i) ASSERT_EQ(vp_fetch(*s, v, out, 128), 128);
  }
  // One period handed to the output at `ms` after the start.
  void period_at(int64_t ms, bool refuse = false) { period_at_us(ms * 1000, refuse); }
  void period_at_us(int64_t us, bool refuse = false) {
    device.refuse = refuse;
    s->fake_now_us = 1000000 + us;
    s->frame_counter = 7;
    apu_output_period(*s);
    s->frame_counter = 0;
  }
  void play(uint32_t v) {
    for (int i = 0; i < 64; ++i) plant<int16_t>(sample_addr(2 * static_cast<uint32_t>(i)), static_cast<int16_t>(i * 256));
    method(0x2F8, v);
    method(0x304, PCM16_LOOP);
    method(0x3DC, 63);
    method(0x120, 1u << 16);
    method(0x124, v);
  }
  // What the switches can make the processor say: a fetch, a pause, a looping voice switched
  // off, a looping buffer the game refills once and then no more, a voice selected by one
  // thread and programmed by another, a voice locked for 2 s, a list walk, periods handed to
  // a queued output (one refused, one late) around a 30 ms trap spell, frame-thread passes.
  void exercise() {
    play(7);
    play(8);
    float out[32][2];
    vp_fetch(*s, 7, out, 10);
    vp_fetch(*s, 8, out, 10);
    method(0x140, 7 | (1u << 18));
    method(0x128, 8);
    s->output.underruns.count = 3;
    fill_ring(100);
    start_ring(9);
    ring_lap(9);
    fill_ring(-300);
    ring_lap(9);
    ring_lap(9);
    ring_lap(9);
    method(0x128, 9);
    std::thread([&] { method(0x2F8, 7); }).join();
    method(0x3A4, 0);
    method(0x2FC, 1);
    s->lock_stamp_ms[7] -= 2000;
    vp_process_lists(*s);
    method(0x2FC, 0);
    device.queued = 512;
    period_at(0);
    period_at(5, true);
    period_at(100);
    apu_diag_trap_pass(*s, true, 1200000);
    apu_diag_trap_pass(*s, false, 1230000);
    period_at(1000);
    for (int64_t t = 1; t <= 6; ++t) apu_diag_pass(*s, t * 1000000);
    for (int i = 0; i < 1500 - 6; ++i) apu_diag_pass(*s, 6000000);
  }
  QueuedOutput device;
};

TEST_F(ApuDiag, EachSwitchAloneAddsOnlyItsLines) {
  struct Case {
    const char* env;
    const char* value;
    std::vector<const char*> lines;
  };
  const char* host[] = {"[APU] first submit t=1.000000\n", "[AUDIO-HOST] refused wav=512 queued=512\n",
                        "[AUDIO-HOST] starve wav=768 ms=95.0 queued=512 gap_ms=95.0 trapped=0\n",
                        "[AUDIO-HOST] starve wav=1024 ms=894.7 queued=512 gap_ms=900.0 trapped=0\n",
                        "[AUDIO-HOST] trap spell 30.0 ms ending at wav=768\n",
                        "[AUDIO-HOST] wav=1024 played=256 starves=2 starved_ms=989.7 pending_ms=10.7 deficit=47744 "
                        "refused=1 gap_max_ms=900.0 q_min=512 trap_spells=1 trap_long=1 trap_max_ms=30.0 underruns=3\n",
                        "[APU] last submit t=2.000000 samples=1024\n"};
  // Voice 8 fetched frames 0-9 of the ramp k x 256 (never rendered: no renderer values); voice 9
  // played its ring 4 laps of 1024 frames, one of 100 + i % 7, three of -300 + i % 7.
  std::vector<const char*> trace = {
      "[APU-IRQ] traps", "underruns 3", "[APU] voice 7 pos=",
      "[APU-VSTAT] t=1s v=8 fmt=52000000 stream=0 st=0 ss=1 cs=1 spb=0 rate=0.000 ea=0.00 vol=000/000 bin=0/0 addr=",
      " ram frames=10 rms=1367 zcr=0.00\n",
      "[APU-VSTAT] t=1s v=9 fmt=5A010000 stream=0 st=1 ss=1 cs=1 spb=1 rate=0.000 ea=0.00 vol=000/000 bin=0/0 addr=",
      " ram frames=4096 rms=262 zcr=0.00\n"};
  trace.insert(trace.end(), std::begin(host), std::end(host));
  const Case cases[] = {{nullptr, nullptr, {}},
                        {"VEXLIN_APU_STATELOG",
                         "",
                         {"[APU-ST]", "FE PAUSE v=7 -> 1", "OFF looping v=8", "VP v=7 paused 0 -> 1",
                          "VP looping v=8 in list but INACTIVE (idle trap)", "v=7 LOCKED for 20",
                          "[APU-POS]", " v=7 cbo 0 lbo 0 ebo 63 locked 1\n", "[APU-FE]",
                          "method 03A4 arg 00000000 uses FECV set by thread", "[APU-LOOPW]",
                          "method 0124 arg 00000009 on looping v=9 (active 0)\n",
                          "method 03A4 arg 00000000 on looping v=7 (active 1)\n"}},
                        {"VEXLIN_APU_TRACE", "1", trace},
                        {"VEXLIN_AUDIO_HOST", "1", std::vector<const char*>(std::begin(host), std::end(host))},
                        {"VEXLIN_APU_RING",
                         "1",
                         {"[APU-RING]", "[APU-RING] stale v=9 blk=0/4 lap=2 ms=", "[APU-RING] stale v=9 blk=3/4 lap=2 ms=",
                          "[APU-RING] t=1s v=9 bytes=4096 entries=16 stale=7 stale_total=7 lead_min=0 lead_avg=69\n"}}};
  const char* all_tags[] = {"[APU-ST]",      "[APU-IRQ]",   "voice dump", " pos=",      "[APU-RING]",
                            "[AUDIO-HOST]", "submit t=",   "[APU-FE]",   "[APU-LOOPW]", "[APU-POS]", "[APU-VSTAT]"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "all off");
    std::optional<ScopedEnv> env;
    if (c.env) env.emplace(c.env, c.value);
    reset_subsystem_set();
    apu_diag_close();
    LogCapture log;
    exercise();
    for (const char* l : c.lines) EXPECT_TRUE(log.contains(l)) << l;
    for (const char* tag : all_tags) {
      bool expected = false;
      for (const char* l : c.lines) expected |= std::string(l).find(tag) != std::string::npos;
      if (!expected) {
        EXPECT_FALSE(log.contains(tag)) << tag;
      }
    }
  }
}

// A rendered voice's statistics line carries what the renderer worked out (inverse pitch step,
// envelope gain, send 0 and 1 volumes and bins) and what the voice fetched in that second: the
// address of its first fetch, the frames, their level and sign changes. The next second starts
// afresh at the address where the voice then stands.
TEST_F(ApuDiag, VoiceStatisticsLineCarriesTheRenderedVoicesValues) {
  ScopedEnv on("VEXLIN_APU_TRACE", "1");
  reset_subsystem_set();
  apu_diag_close();
  // A square wave of +/-16384 that changes sign every 4 frames, looping over 4096 frames.
  for (uint32_t i = 0; i < 4096; ++i) plant<int16_t>(sample_addr(2 * i), static_cast<int16_t>(i / 4 % 2 ? -16384 : 16384));
  constexpr uint32_t v = 73;  // no HRTF: its sends use the voice's own bins
  method(0x2F8, v);
  method(0x300, 3u | (17u << 5));                  // send 0 into bin 3, send 1 into bin 17
  method(0x304, PCM16_LOOP);
  method(0x360, (0x123u << 4) | (0x456u << 20));  // send 0 and 1 volumes
  method(0x364, 0xFFFFFFFFu);
  method(0x368, 0xFFFFFFFFu);
  method(0x37C, 2048u << 16);  // half an octave up: 2^0.5 input frames an output frame
  method(0x3DC, 4095);
  method(0x31C, 0xFFFF);
  method(0x120, 1u << 16);
  method(0x124, v);
  LogCapture log;
  auto second = [&](int frames) {
    for (int i = 0; i < frames; ++i) vp_render_voice(*s, v);
    for (int i = 0; i < 1500; ++i) apu_diag_pass(*s, 1000000);
  };
  second(20);
  const uint32_t pos = field(v, 88) & 0xFFFFFF;
  second(3);
  ASSERT_EQ(log.count("[APU-VSTAT]"), 2u);
  struct Expect {
    int t;
    uint32_t addr;
    double frames;  // about 32 x 2^0.5 a rendered frame
  };
  const Expect expect[] = {{1, sample_addr(0), 20 * 45.25}, {2, sample_addr(2 * pos), 3 * 45.25}};
  const std::vector<std::string> lines = log.lines();
  std::vector<std::string> vstat;
  for (const std::string& l : lines)
    if (l.rfind("[APU-VSTAT]", 0) == 0) vstat.push_back(l);
  for (size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    char head[200];
    std::snprintf(head, sizeof head,
                  "[APU-VSTAT] t=%ds v=73 fmt=52000000 stream=0 st=0 ss=1 cs=1 spb=0 rate=0.707 ea=1.00 vol=123/456 "
                  "bin=3/17 addr=%08X ram frames=",
                  expect[k].t, expect[k].addr);
    ASSERT_EQ(vstat[k].rfind(head, 0), 0u) << vstat[k];
    unsigned frames = 0;
    double rms = 0, zcr = 0;
    ASSERT_EQ(std::sscanf(vstat[k].c_str() + std::strlen(head), "%u rms=%lf zcr=%lf", &frames, &rms, &zcr), 3);
    EXPECT_NEAR(frames, expect[k].frames, 3);
    EXPECT_EQ(rms, 16384);
    EXPECT_NEAR(zcr, 0.25, 0.01);
  }
}

// The staleness detector speaks only once it has seen the game refill the buffer (a block
// played whole twice, differently), and then counts a block played again unchanged, with sound,
// as stale. Buffers it does not watch (under 2048 bytes, not looping) stay silent.
TEST_F(ApuDiag, RingCountsStaleBlocksOnceTheGameIsSeenRefilling) {
  ScopedEnv on("VEXLIN_APU_RING", "1");
  reset_subsystem_set();
  constexpr int KEEP = 1, SILENT = 0;  // lap action: leave the buffer, or write zeros
  struct Case {
    const char* name;
    uint32_t format, end;
    std::vector<int> laps;  // before each lap: KEEP, SILENT, or a new fill value
    uint32_t stale;         // stale blocks, -1u: the voice is not watched
  };
  const Case cases[] = {
      {"never refilled", PCM16_STEREO_LOOP, 1023, {100, KEEP, KEEP, KEEP}, 0},
      {"refilled every lap", PCM16_STEREO_LOOP, 1023, {100, 200, 300, 400}, 0},
      {"refilled once", PCM16_STEREO_LOOP, 1023, {100, 200, KEEP, KEEP}, 7},
      {"refilled with silence", PCM16_STEREO_LOOP, 1023, {100, SILENT, KEEP, KEEP}, 0},
      {"refilled, stale, refilled", PCM16_STEREO_LOOP, 1023, {100, 200, KEEP, 300, KEEP}, 7},
      {"1024-byte buffer", PCM16_STEREO_LOOP, 255, {100, 200, KEEP, KEEP}, ~0u},
      {"not looping", PCM16_STEREO_LOOP & ~(1u << 25), 1023, {100, 200, KEEP, KEEP}, ~0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apu_diag_close();
    LogCapture log;
    start_ring(9);
    method(0x304, c.format);
    method(0x3DC, c.end);
    for (int fill : c.laps) {
      if (fill == SILENT) fill_ring(0), std::memset(g2h(sample_addr(RING)), 0, 4096);
      else if (fill != KEEP) fill_ring(static_cast<int16_t>(fill));
      float out[128][2];
      for (uint32_t i = 0; i < (c.end + 1) / 128; ++i) vp_fetch(*s, 9, out, 128);
      if (!(c.format & (1u << 25))) method(0x124, 9);  // a one-shot buffer is started again
    }
    for (int i = 0; i < 1500; ++i) apu_diag_pass(*s, 1000000);
    if (c.stale == ~0u) {
      EXPECT_FALSE(log.contains("[APU-RING]"));
      continue;
    }
    EXPECT_EQ(log.count("[APU-RING] stale v=9"), c.stale);
    if (c.stale) {
      EXPECT_TRUE(log.contains(" stale=" + std::to_string(c.stale) + " stale_total=" + std::to_string(c.stale)));
    }
  }
}

// The host statistics call a late period a starve only after the device has run dry (an
// underrun) and only when the shortfall grows by more than a buffer; a device that keeps up,
// or a clock drifting by less than 200 ppm, is no starve.
TEST_F(ApuDiag, HostStarvesNeedAnUnderrunAndAShortfallOfMoreThanABuffer) {
  ScopedEnv on("VEXLIN_AUDIO_HOST", "1");
  reset_subsystem_set();
  struct Step {
    int64_t ms;
    int queued;
  };
  struct Case {
    const char* name;
    uint32_t underruns;
    std::vector<Step> steps;
    size_t starves;
  };
  // Periods every 5.333 ms keep the device fed when it holds (taken - played) frames.
  const Case cases[] = {
      {"late without an underrun", 0, {{0, 0}, {5, 0}, {200, 0}}, 0},
      {"late after an underrun", 1, {{0, 0}, {5, 0}, {200, 0}}, 1},
      {"late by less than a buffer", 1, {{0, 0}, {5, 0}, {10, 0}}, 0},
      {"device keeps up", 1, {{0, 256}, {5, 272}, {10, 288}, {16, 232}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apu_diag_close();
    s->output.underruns.count = c.underruns;
    LogCapture log;
    for (const Step& st : c.steps) {
      device.queued = st.queued;
      period_at(st.ms);
    }
    EXPECT_EQ(log.count("[AUDIO-HOST] starve"), c.starves);
    EXPECT_TRUE(log.contains("[APU] first submit t=1.000000"));
  }
  // Past 250 ms a slowly rising shortfall (the device's clock a little slow) moves the mark by
  // 0.0096 frames a millisecond at most: a device falling behind by one frame a period (3900
  // ppm) starves within 2 s; one behind by 100 ppm does not.
  for (const double behind : {0.0256, 1.0}) {
    SCOPED_TRACE(behind);
    apu_diag_close();
    s->output.underruns.count = 1;
    LogCapture log;
    for (int k = 0; k <= 375; ++k) {  // one period every 5.333 ms for 2 s
      device.queued = static_cast<int>(k * behind);
      period_at_us(k * 16000 / 3);
    }
    EXPECT_EQ(log.count("[AUDIO-HOST] starve"), behind > 0.5 ? 1u : 0u);
  }
}

// The method port's state log: a method that uses the current voice (a voice field or the lock)
// from another thread than the one that selected it, or a start from another thread than the
// one that set the antecedent, is an interleave; methods on a looping voice are listed except
// the lock and the volume and pitch methods.
TEST_F(ApuDiag, MethodPortInterleavesAndLoopingVoiceWrites) {
  ScopedEnv on("VEXLIN_APU_STATELOG", "");
  reset_subsystem_set();
  play(7);  // looping
  method(0x2F8, 5);
  method(0x304, 0);  // voice 5: not looping
  struct Case {
    uint32_t selector, selected;  // 0x2F8 or 0x120, issued by another thread
    uint32_t method, arg;
    const char* interleave;  // "uses FECV" / "uses FEAV" / null
    bool loopw;
  };
  const Case cases[] = {
      {0, 0, 0x3A4, 3, nullptr, true},  // all on this thread
      {0x2F8, 7, 0x3A4, 3, "uses FECV", true},
      {0x2F8, 7, 0x2FC, 0, "uses FECV", false},
      {0x2F8, 7, 0x360, 0, "uses FECV", false},
      {0x2F8, 7, 0x37C, 0, "uses FECV", false},
      {0x2F8, 5, 0x3A4, 3, "uses FECV", false},  // not looping
      {0x120, 1u << 16, 0x124, 7, "uses FEAV", true},
      {0x120, 1u << 16, 0x128, 7, nullptr, true},  // a stop uses neither
      {0x2F8, 7, 0x124, 7, nullptr, true},         // the antecedent set here below
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.selector << " then " << c.method);
    apu_diag_close();
    method(0x2F8, 7);
    method(0x120, 1u << 16);
    if (c.selector) std::thread([&] { method(c.selector, c.selected); }).join();
    LogCapture log;
    method(c.method, c.arg);
    EXPECT_EQ(log.count("[APU-FE]"), c.interleave ? 1u : 0u);
    if (c.interleave) {
      EXPECT_TRUE(log.contains(c.interleave));
    }
    EXPECT_EQ(log.count("[APU-LOOPW]"), c.loopw ? 1u : 0u);
  }
  // 600 interleaves: the first 80 and the 500th are logged.
  apu_diag_close();
  std::thread([&] { method(0x2F8, 5); }).join();
  LogCapture log;
  for (int i = 0; i < 600; ++i) method(0x3A4, 0);
  EXPECT_EQ(log.count("[APU-FE]"), 81u);
  EXPECT_TRUE(log.contains("interleave #500: thread"));
}

// The list walk's state lines: a pause change once, a looping voice's position at most every
// 2 s, an inactive looping voice at most once a second, a lock held past 1 s once per lock.
TEST_F(ApuDiag, ListWalkStateLinesOncePerChangeOrInterval) {
  ScopedEnv on("VEXLIN_APU_STATELOG", "");
  reset_subsystem_set();
  ScopedEnv no_wait("VEXLIN_APU_LOCK_WAIT_US", "0");
  reset_subsystem_set();
  play(7);
  play(8);
  method(0x128, 8);
  method(0x2F8, 7);
  method(0x2FC, 1);
  s->lock_stamp_ms[7] -= 1500;
  LogCapture log;
  for (int walk = 0; walk < 3; ++walk) vp_process_lists(*s);
  method(0x140, 7 | (1u << 18));
  vp_process_lists(*s);
  method(0x2FC, 0);
  method(0x2FC, 1);  // a new lock, not yet 1 s old
  vp_process_lists(*s);
  s->lock_stamp_ms[7] -= 3000;
  vp_process_lists(*s);
  EXPECT_EQ(log.count("[APU-POS]"), 1u);
  EXPECT_EQ(log.count("v=8 in list but INACTIVE"), 1u);
  EXPECT_EQ(log.count("[APU-ST]") - log.count("FE PAUSE") - log.count("INACTIVE"), 3u);
  EXPECT_EQ(log.count("v=7 LOCKED for 1"), 1u);
  EXPECT_EQ(log.count("v=7 LOCKED for 3"), 1u);
  EXPECT_EQ(log.count("VP v=7 paused 0 -> 1"), 1u);
}

// With the trace on, every 60th frame lists where each active voice of the lists stands, once
// per frame however many passes the frame thread makes on it.
TEST_F(ApuDiag, ListPositionsEverySixtyFrames) {
  ScopedEnv on("VEXLIN_APU_TRACE", "1");
  reset_subsystem_set();
  apu_diag_close();
  play(7);
  play(9);
  method(0x2F8, 9);
  method(0x3D8, 20);
  method(0x128, 7);  // off: not listed
  LogCapture log;
  for (int32_t frame : {59, 60, 60, 61, 119, 120}) {
    s->frame_counter = frame;
    apu_diag_pass(*s, 1000000);
  }
  EXPECT_EQ(log.count("[APU] voice 9 pos=20/63"), 2u);
  EXPECT_FALSE(log.contains("voice 7 pos="));
}

// The bin levels over 5 s (240000 samples, 7500 frames): one line naming each bin that carried
// sound with its level and headroom, then a fresh interval; silence says so.
TEST_F(ApuDiag, BinStatisticsReportEachBinsLevelEveryFiveSeconds) {
  ScopedEnv on("VEXLIN_APU_BINSTAT", "1");
  reset_subsystem_set();
  apu_diag_close();
  method(0x224, 3);         // headroom of bin 9
  method(0x2C0, 0x1F020100);  // HRTF submix bins 0, 1, 2, 31
  LogCapture log;
  for (int frame = 0; frame < 7500; ++frame) {
    for (int k = 0; k < 32; ++k) {
      s->bins[2][k] = k % 2 ? 0.5f : -0.5f;  // -6.0 dB
      s->bins[9][k] = 0.1f;                   // -20.0 dB
    }
    if (frame == 7498) {
      EXPECT_FALSE(log.contains("[APU-BIN]"));
    }
    mixbin_fold_down(*s);
  }
  EXPECT_TRUE(log.contains("[APU-BIN] hrtf_hr=0 hrtf_bins=0/1/2/31 b2=-6.0dB/hr0 b9=-20.0dB/hr3\n"));
  std::memset(s->bins, 0, sizeof s->bins);
  for (int frame = 0; frame < 7500; ++frame) mixbin_fold_down(*s);
  EXPECT_TRUE(log.contains("hrtf_bins=0/1/2/31 (silent)"));
  EXPECT_EQ(log.count("[APU-BIN]"), 2u);
}

class ApuVoiceDump : public ApuDiag {
 public:
  InTempDir temp;
  ScopedEnv dump{"VEXLIN_APU_VOICE_DUMP", "7"};
};

TEST_F(ApuVoiceDump, OneVoiceGoesToTheDefaultFile) {
  exercise();
  apu_diag_close();
  std::ifstream in(temp.dir / "voice_dump.raw", std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), 10u * 4);  // voice 7's ten frames only
  int16_t frame[2];
  std::memcpy(frame, bytes.data() + 9 * 4, 4);
  EXPECT_EQ(frame[0], static_cast<int16_t>(9 * 256 / 32768.0f * 32767.0f));
  EXPECT_EQ(frame[1], frame[0]);
}

}  // namespace
