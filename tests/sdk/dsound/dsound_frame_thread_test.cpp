// End to end: a sound the game programs through the library travels through the register trap,
// the voice records in guest memory and the frame thread into the WAV dump.
#include <fstream>
#include <iterator>

#include "tests/sdk/dsound/dsound_fixture.h"
#include "tests/support/temp_path.h"

namespace {

// A dump file of this test process's own.
std::string dump_path(const char* name) { return process_temp_path(name, ".wav"); }

class DsoundFrameThread : public DsoundTest {
 protected:
  ApuOptions options() const override {
    ApuOptions o;
    o.fake_clock = true;  // waits advance a test clock; the thread ends at its limit
    o.fake_limit_us = 1000000 + 100000;  // the test clock starts at 1 s
    return o;
  }
  bool make_device_at_set_up() const override { return false; }

  // The frames of a WAV dump (interleaved left, right), the file removed.
  static std::vector<int16_t> read_dump(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    std::vector<int16_t> lr(bytes.size() > 44 ? (bytes.size() - 44) / 2 : 0);
    if (!lr.empty()) std::memcpy(lr.data(), &bytes[44], lr.size() * 2);
    return lr;
  }
  void run_to_the_end() {
    for (int i = 0; i < 60000 && !s->thread_done.load(); ++i) plat::sleep_ns(1'000'000);
    ASSERT_TRUE(s->thread_done.load());
    wav_dump_close();
  }
};

TEST_F(DsoundFrameThread, AGameSoundPlaysThroughTheFrameThreadIntoTheWavDump) {
  const std::string path = dump_path("dsound_frame_thread");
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
  run_to_the_end();
  const auto lr = read_dump(path);
  ASSERT_GE(lr.size(), 2u * 4096);
  int worst = 0;
  for (size_t i = 0; i < lr.size() / 2; ++i) {
    const int want = s16(x[i % 1000] / 32768.0);
    worst = std::max({worst, std::abs(lr[2 * i] - want), std::abs(lr[2 * i + 1] - want)});
  }
  EXPECT_LE(worst, 1);
}

// A mono 3-D sound placed the way the game places it (full head-related processing, listener
// and position deferred, then committed) reaches the WAV dump with the cues of its direction:
// the far ear quieter and later than the near one.
struct Placement {
  const char* name;
  DsVec3 listener_front, position;
  int near_ear;  // 0 left, 1 right, -1 ahead (both alike)
};

void PrintTo(const Placement& p, std::ostream* os) { *os << p.name; }

class Dsound3dFrameThread : public DsoundFrameThread, public ::testing::WithParamInterface<Placement> {};

double rms(const std::vector<int16_t>& lr, int ear, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(lr[2 * i + ear]) * lr[2 * i + ear];
  return std::sqrt(sum / double(to - from));
}

// The lag (samples) by which the right ear follows the left: the peak of their correlation.
int right_lag(const std::vector<int16_t>& lr, size_t from, size_t to) {
  int best = 0;
  double best_sum = -1e300;
  for (int lag = -48; lag <= 48; ++lag) {
    double sum = 0;
    for (size_t i = from; i < to; ++i) sum += double(lr[2 * i]) * lr[2 * (i + size_t(lag)) + 1];
    if (sum > best_sum) best_sum = sum, best = lag;
  }
  return best;
}

TEST_P(Dsound3dFrameThread, TheFarEarHearsTheSoundQuieterAndLater) {
  const Placement& c = GetParam();
  const std::string path = dump_path("dsound_3d");
  ASSERT_TRUE(wav_dump_open(path.c_str(), 0));
  // White noise, so that the correlation between the ears has one clear peak.
  std::vector<int16_t> noise(4000);
  uint32_t seed = 12345;
  for (auto& v : noise) v = static_cast<int16_t>(static_cast<int32_t>((seed = seed * 1664525u + 1013904223u) >> 16) - 32768) / 3;
  {
    std::lock_guard<std::mutex> g(s->lock);
    make_device();
    ASSERT_EQ(dsound_use_full_hrtf(), DSOUND_OK);
    const uint32_t b = buffer(DSOUND_BUF_3D | DSOUND_BUF_VOLUME, format(WAVE_FORMAT_PCM, 1, 48000, 16));
    ASSERT_NE(b, 0u);
    attach(b, noise.data(), 2 * 4000);
    const DsVec3& f = c.listener_front;
    ASSERT_EQ(dsound_set_listener_orientation(device, f.x, f.y, f.z, 0, 1, 0, DSOUND_APPLY_DEFERRED), DSOUND_OK);
    ASSERT_EQ(dsound_buffer_set_min_distance(b, 2, DSOUND_APPLY_DEFERRED), DSOUND_OK);
    ASSERT_EQ(dsound_buffer_set_position(b, c.position.x, c.position.y, c.position.z, DSOUND_APPLY_DEFERRED), DSOUND_OK);
    ASSERT_EQ(dsound_commit_deferred_settings(device), DSOUND_OK);
    ASSERT_EQ(dsound_buffer_play(b, 0, 0, DSOUND_PLAY_LOOP), DSOUND_OK);
  }
  run_to_the_end();
  const auto lr = read_dump(path);
  ASSERT_GE(lr.size(), 2u * 4096);
  // The filter glides to its entry over the first few hundred samples: measure after that.
  const size_t from = 2048, to = lr.size() / 2 - 64;
  const double left = rms(lr, 0, from, to), right = rms(lr, 1, from, to);
  ASSERT_GT(left + right, 1000.0);  // the sound is there
  const double db = 20.0 * std::log10(left / right);
  const int lag = right_lag(lr, from, to);
  if (c.near_ear < 0) {
    EXPECT_NEAR(db, 0.0, 0.5);
    EXPECT_EQ(lag, 0);
  } else {
    // A head's interaural delay is at most about 0.7 ms (34 samples).
    const int far_lag = c.near_ear == 0 ? lag : -lag;
    EXPECT_GE(c.near_ear == 0 ? db : -db, 6.0);
    EXPECT_GE(far_lag, 20);
    EXPECT_LE(far_lag, 36);
  }
}

INSTANTIATE_TEST_SUITE_P(Directions, Dsound3dFrameThread,
                         ::testing::Values(Placement{"Left", {0, 0, 1}, {-2, 0, 0}, 0},
                                           Placement{"RightOfAListenerFacingBack", {0, 0, -1}, {-2, 0, 0}, 1},
                                           Placement{"Ahead", {0, 0, 1}, {0, 0, 2}, -1}),
                         [](const ::testing::TestParamInfo<Placement>& i) { return std::string(i.param.name); });

}  // namespace
