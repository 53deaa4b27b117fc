// Diagnostics: silent unless switched on; the voice dump writes what a voice fetched.
#include <filesystem>
#include <fstream>
#include <iterator>

#include "audio/apu_diag.h"
#include "tests/audio/apu_fixture.h"

namespace {

constexpr uint32_t PCM16_LOOP = (1u << 28) | (1u << 30) | (1u << 25);

// Runs in a temporary folder, so that the default dump name lands there.
struct InTempDir {
  InTempDir() : old(std::filesystem::current_path()) {
    dir = std::filesystem::path(::testing::TempDir()) / "apu_diag";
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
  void play(uint32_t v) {
    for (int i = 0; i < 64; ++i) plant<int16_t>(sample_addr(2 * static_cast<uint32_t>(i)), static_cast<int16_t>(i * 256));
    method(0x2F8, v);
    method(0x304, PCM16_LOOP);
    method(0x3DC, 63);
    method(0x120, 1u << 16);
    method(0x124, v);
  }
  // What the switches can make the processor say: a fetch, a pause, a looping voice switched
  // off, frame-thread passes over six seconds.
  void exercise() {
    play(7);
    play(8);
    float out[32][2];
    vp_fetch(*s, 7, out, 10);
    vp_fetch(*s, 8, out, 10);
    method(0x140, 7 | (1u << 18));
    method(0x128, 8);
    s->output.underruns.count = 3;
    for (int64_t t = 1; t <= 6; ++t) apu_diag_pass(*s, t * 1000000);
  }
};

TEST_F(ApuDiag, EachSwitchAloneAddsOnlyItsLines) {
  struct Case {
    const char* env;
    const char* value;
    std::vector<const char*> lines;
  };
  const Case cases[] = {{nullptr, nullptr, {}},
                        {"VEXLIN_APU_STATELOG", "", {"[APU-ST]", "FE PAUSE v=7 -> 1", "OFF looping v=8"}},
                        {"VEXLIN_APU_TRACE", "1", {"[APU-IRQ] traps", "underruns 3", "[APU] voice 7 pos="}}};
  const char* all_tags[] = {"[APU-ST]", "[APU-IRQ]", "voice dump", " pos="};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "all off");
    std::optional<ScopedEnv> env;
    if (c.env) env.emplace(c.env, c.value);
    apu_settings_reset();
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

// With the trace on, every 60th frame lists where each active voice of the lists stands, once
// per frame however many passes the frame thread makes on it.
TEST_F(ApuDiag, ListPositionsEverySixtyFrames) {
  ScopedEnv on("VEXLIN_APU_TRACE", "1");
  apu_settings_reset();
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
  apu_settings_reset();
  apu_diag_close();
  method(0x224, 3);         // headroom of bin 9
  method(0x2C0, 0x1F020100);  // HRTF submix bins 0, 1, 2, 31
  LogCapture log;
  for (int frame = 0; frame < 7500; ++frame) {
    for (int k = 0; k < 32; ++k) {
      s->bins[2][k] = k % 2 ? 0.5f : -0.5f;  // -6.0 dB
      s->bins[9][k] = 0.1f;                   // -20.0 dB
    }
    if (frame == 7498) EXPECT_FALSE(log.contains("[APU-BIN]"));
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
