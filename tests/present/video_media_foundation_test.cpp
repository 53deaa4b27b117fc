// Host movies on Windows: the WMV2 grey clip decoded by Media Foundation through the movie queue,
// every frame in order. Where the system has no WMV2 decoder (some wine set-ups) the test skips.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <process.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "present/video_queue.h"
#include "tests/present/wmv2_grey_clip.h"
#include "tests/support/guest_fixture.h"

namespace {

class MediaFoundationVideoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    video_reset();
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder.
    dir_ = std::filesystem::temp_directory_path() /
           ("vexlin_mf_" + std::to_string(static_cast<unsigned long>(_getpid())));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // With an error code passed in, a failed removal does not throw, so the reset after it still
    // runs.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    video_reset();
  }
  std::filesystem::path dir_;
};

TEST_F(MediaFoundationVideoTest, GreyClipPlaysEveryFrameInOrder) {
  const std::string path = (dir_ / "clip.wmv").string();
  {
    // The inner scope closes the stream, so the whole clip is on disk before the queue is given
    // its path.
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(WMV2_GREY_CLIP), sizeof WMV2_GREY_CLIP);
  }
  LogCapture log;
  ASSERT_EQ(video_queue_file(path.c_str()), 0);
  std::vector<uint32_t> frame(640 * 480), shown;
  // Each pass moves the clock on by 40 ms, one frame at 25 fps (pass 3 asks for 120 ms); the limit
  // of 100 passes ends the loop even if playback never does.
  for (int pass = 0; pass < 100 && video_playing(); ++pass)
    if (video_start(frame.data(), 640, 480, 40u * pass) == 1) shown.push_back(frame[240 * 640 + 320] & 0xFFFFFF);
  if (log.contains("Failed to open") || log.contains("No video stream") || log.contains("MFStartup failed")) {
    std::string why;
    for (const std::string& line : log.lines())
      if (line.find("[VIDEO]") != std::string::npos) why += line;
    GTEST_SKIP() << "this system's Media Foundation cannot decode WMV2:" << why;
  }
  EXPECT_TRUE(log.contains("Output format:"));
  EXPECT_TRUE(log.contains("(64x48, 0.4s, 25.0 fps)"));
  // 0.4 s at 25 fps is 10 frames; stopping here on another count also keeps the index into the
  // expected greys in range.
  ASSERT_EQ(shown.size(), 10u);
  for (size_t i = 0; i < shown.size(); ++i) {
    const int grey = WMV2_GREY_CLIP_GREYS[i];
    // WMV2 is lossy, so each channel may be off by up to 8 levels.
    EXPECT_NEAR(static_cast<int>(shown[i] >> 16), grey, 8) << "frame " << i;
    EXPECT_NEAR(static_cast<int>((shown[i] >> 8) & 255), grey, 8) << "frame " << i;
    EXPECT_NEAR(static_cast<int>(shown[i] & 255), grey, 8) << "frame " << i;
  }
  EXPECT_FALSE(video_playing());
}

}  // namespace
#endif
