// End to end: a sound the game programs through the library travels through the register trap,
// the voice records in guest memory and the frame thread into the WAV dump.
#include <fstream>
#include <iterator>

#include "tests/sdk/dsound/dsound_fixture.h"

namespace {

class DsoundFrameThread : public DsoundTest {
 protected:
  ApuOptions options() const override {
    ApuOptions o;
    o.fake_clock = true;  // waits advance a test clock; the thread ends at its limit
    o.fake_limit_us = 1000000 + 100000;  // the test clock starts at 1 s
    return o;
  }
  bool make_device_at_set_up() const override { return false; }
};

TEST_F(DsoundFrameThread, AGameSoundPlaysThroughTheFrameThreadIntoTheWavDump) {
  const std::string path = ::testing::TempDir() + "dsound_frame_thread.wav";
  ASSERT_TRUE(wav_dump_open(path.c_str(), 0));
  const auto x = tone(1000, 41, 15000);
  {
    // The frame thread waits for the APU lock, so the sound starts with the first frame.
    std::lock_guard<std::mutex> g(s->lock);
    make_device();
    const uint32_t b = buffer(DSOUND_BUF_VOLUME, format(WAVE_FORMAT_PCM, 1, 48000, 16));
    attach(b, x.data(), 2000);
    ASSERT_EQ(dsound_buffer_play(b, 0, 0, DSOUND_PLAY_LOOP), DSOUND_OK);
  }
  for (int i = 0; i < 60000 && !s->thread_done.load(); ++i) plat::sleep_ns(1'000'000);
  ASSERT_TRUE(s->thread_done.load());
  wav_dump_close();

  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::remove(path.c_str());
  ASSERT_GE(bytes.size(), 44u + 4096 * 4);
  const size_t samples = (bytes.size() - 44) / 4;
  int worst = 0;
  for (size_t i = 0; i < samples; ++i) {
    int16_t lr[2];
    std::memcpy(lr, &bytes[44 + 4 * i], 4);
    const int want = s16(x[i % 1000] / 32768.0);
    worst = std::max({worst, std::abs(lr[0] - want), std::abs(lr[1] - want)});
  }
  EXPECT_LE(worst, 1);
}

}  // namespace
