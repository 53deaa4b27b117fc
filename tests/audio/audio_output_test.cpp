// The mix-down of the 32 bins to 16-bit stereo, the DSP doorbell and the WAV dump.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "tests/audio/apu_fixture.h"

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
    apu_settings_reset();
    const auto [l, r] = fold(*s, c.bins);
    EXPECT_EQ(l, c.left) << (c.mode ? c.mode : "-") << " " << (c.mode_all ? c.mode_all : "-") << " bin " << *c.bins.begin();
    EXPECT_EQ(r, c.right) << (c.mode ? c.mode : "-") << " " << (c.mode_all ? c.mode_all : "-");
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
  apu_settings_reset();
  plant<uint32_t>(base + 0x100, 7);
  plant<uint32_t>(base + 0x200, 9);
  plant<uint32_t>(page + 0x810, 5);
  dsp_doorbell_ack(*s);
  EXPECT_EQ(guest_read<uint32_t>(base + 0x100), 0u);
  EXPECT_EQ(guest_read<uint32_t>(base + 0x200), 0u);
  EXPECT_EQ(guest_read<uint32_t>(page + 0x810), 5u);  // auto is off with a list
}

TEST(WavDump, CapWritesExactlyThatManyFramesAndClosesWithAValidHeader) {
  const std::string path = ::testing::TempDir() + "wav_cap.wav";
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
