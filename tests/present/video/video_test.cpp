// Host movies: the queue, the conversion of decoder output with its real row strides, and a
// short WMV2 clip made here with FFmpeg's encoder played through the queue.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "present/input_subsystem.h"
#include "present/input/keyboard.h"
#include "present/presentation_subsystem.h"
#include "present/video/video_queue.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/video_clip_writer.h"
#include "tests/support/temp_path.h"

#if defined(VEXLIN_HAVE_FFMPEG)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}
#endif

namespace {

// The presentation (the movie queue) and the input (the keys that skip a movie), not started.
using VideoTest = SubsystemsTest<&presentation_subsystem, &input_subsystem>;

uint32_t reference_pixel(int y, int u, int v) {
  auto clamp = [](int c) { return c < 0 ? 0 : c > 255 ? 255 : c; };
  const int r = clamp(y + ((351 * v - 44928) >> 8));
  const int g = clamp(y - ((86 * u + 179 * v - 33920) >> 8));
  const int b = clamp(y + ((443 * u - 56704) >> 8));
  return 0xFF000000u | r << 16 | g << 8 | b;
}

TEST_F(VideoTest, Nv12WithPaddedRowsAndShortBuffers) {
  constexpr int W = 6, H = 4, S = 16;  // rows padded to 16 bytes, as decoders hand them out
  std::vector<uint8_t> buf(S * H + S * H / 2, 0xEE);  // padding bytes would show as a wrong colour
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) buf[y * S + x] = static_cast<uint8_t>(30 + 20 * x + 5 * y);
  for (int y = 0; y < H / 2; ++y)
    for (int x = 0; x < W; x += 2) {
      buf[S * H + y * S + x] = static_cast<uint8_t>(90 + 10 * x);
      buf[S * H + y * S + x + 1] = static_cast<uint8_t>(200 - 30 * y);
    }
  std::vector<uint32_t> out(W * H, 0);
  ASSERT_TRUE(convert_nv12({buf.data(), buf.size(), W, H, S, 0}, out.data()));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t* uv = &buf[S * H + (y / 2) * S + (x & ~1)];
      EXPECT_EQ(out[y * W + x], reference_pixel(buf[y * S + x], uv[0], uv[1])) << x << "," << y;
    }

  LogCapture log;
  std::vector<uint32_t> untouched(W * H, 0x12345678);
  const size_t need = S * H + S * (H / 2 - 1) + W;  // the last chroma row need not be padded
  EXPECT_TRUE(convert_nv12({buf.data(), need, W, H, S, 0}, untouched.data()));
  std::fill(untouched.begin(), untouched.end(), 0x12345678);
  EXPECT_FALSE(convert_nv12({buf.data(), need - 1, W, H, S, 0}, untouched.data()));
  EXPECT_FALSE(convert_nv12({buf.data(), buf.size(), W, H, W - 1, 0}, untouched.data()));  // stride below a row
  EXPECT_FALSE(convert_nv12({buf.data(), buf.size(), W, H, S, buf.size()}, untouched.data()));  // chroma past the end
  EXPECT_EQ(untouched, std::vector<uint32_t>(W * H, 0x12345678));
  EXPECT_EQ(log.count("NV12 frame refused"), 3u);
}

TEST_F(VideoTest, Yuy2WithPaddedRowsAndShortBuffers) {
  constexpr int W = 5, H = 3, S = 16;  // an odd width: the last group carries one pixel
  std::vector<uint8_t> buf(S * H, 0xEE);
  for (int y = 0; y < H; ++y)
    for (int g = 0; g < 3; ++g) {
      uint8_t* p = &buf[y * S + 4 * g];
      p[0] = static_cast<uint8_t>(40 + 30 * g + y);
      p[1] = static_cast<uint8_t>(100 + 20 * g);
      p[2] = static_cast<uint8_t>(60 + 30 * g + y);
      p[3] = static_cast<uint8_t>(180 - 20 * g);
    }
  std::vector<uint32_t> out(W * H, 0);
  ASSERT_TRUE(convert_yuy2({buf.data(), buf.size(), W, H, S, 0}, out.data()));
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const uint8_t* g = &buf[y * S + 4 * (x / 2)];
      EXPECT_EQ(out[y * W + x], reference_pixel(g[(x & 1) ? 2 : 0], g[1], g[3])) << x << "," << y;
    }
  LogCapture log;
  EXPECT_FALSE(convert_yuy2({buf.data(), S * (H - 1) + 11, W, H, S, 0}, out.data()));
  EXPECT_FALSE(convert_yuy2({buf.data(), buf.size(), W, H, 8, 0}, out.data()));
  EXPECT_EQ(log.count("YUY2 frame refused"), 2u);
}

TEST_F(VideoTest, QueueHoldsSevenAndHandlesAreRegistered) {
  LogCapture log;
  EXPECT_EQ(video_queue_file(""), -1);
  EXPECT_EQ(video_queue_file(nullptr), -1);
  EXPECT_FALSE(video_playing());
  for (int i = 0; i < 7; ++i) EXPECT_EQ(video_queue_file(("/nowhere/m" + std::to_string(i) + ".wmv").c_str()), 0);
  EXPECT_TRUE(video_playing());
  EXPECT_EQ(video_queue_file("/nowhere/m7.wmv"), -1);
  EXPECT_EQ(log.count("queue full, dropping /nowhere/m7.wmv"), 1u);

  video_mark_hidden_handle(0);
  video_mark_hidden_handle(0xFFFFFFFFu);
  for (uint32_t h = 1; h <= 20; ++h) video_mark_hidden_handle(h * 4);
  video_mark_hidden_handle(8);  // a duplicate
  EXPECT_FALSE(video_is_hidden_handle(0));
  EXPECT_TRUE(video_is_hidden_handle(64));
  EXPECT_FALSE(video_is_hidden_handle(68));  // the 17th is not kept
  EXPECT_EQ(log.count("drain-mark handle"), 16u);
  video_forget_handle(8);
  EXPECT_FALSE(video_is_hidden_handle(8));
  EXPECT_TRUE(video_is_hidden_handle(4));
}

// A decoder that hands out numbered frames (pixel value = frame number) without a frame rate.
struct CountingDecoder {
  static inline int reads = 0;
  static inline int frames = 1000;
  static void* open(const char*, VideoStreamInfo& info, std::string&) {
    reads = 0;
    info.width = 4;
    info.height = 2;
    info.frame_duration = 0.0f;  // none given: 30 per second
    return &reads;
  }
  static int read(void*, uint32_t* frame) {
    if (reads >= frames) return -1;
    ++reads;
    for (int i = 0; i < 8; ++i) frame[i] = static_cast<uint32_t>(reads);
    return 1;
  }
  static void close(void*) {}
};
const VideoDecoderOps kCounting{"counting", &CountingDecoder::open, &CountingDecoder::read, &CountingDecoder::close};

TEST_F(VideoTest, ClockCreditsAtMostATenthOfASecondPerPass) {
  video_use_decoder(&kCounting);
  CountingDecoder::frames = 1000;
  ASSERT_EQ(video_queue_file("counting.wmv"), 0);
  std::vector<uint32_t> frame(16 * 16);
  ASSERT_EQ(video_start(frame.data(), 16, 16, 1000), 1);  // opens and shows the first frame
  EXPECT_EQ(CountingDecoder::reads, 1);
  EXPECT_EQ(frame[0], 1u);
  ASSERT_EQ(video_start(frame.data(), 16, 16, 1090), 1);  // 0.09 s at 30 per second: 2 more frames
  EXPECT_EQ(CountingDecoder::reads, 3);
  ASSERT_EQ(video_start(frame.data(), 16, 16, 1600), 1);  // 510 ms late: only 0.1 s, 3 more frames
  EXPECT_EQ(CountingDecoder::reads, 6);
  EXPECT_EQ(frame[16 * 16 - 1], 6u);  // the newest frame fills the window frame
  EXPECT_EQ(video_progress().frames_decoded, 6u);
}

TEST_F(VideoTest, BackToBackVideosStartInTheSamePass) {
  video_use_decoder(&kCounting);
  CountingDecoder::frames = 2;
  LogCapture log;
  ASSERT_EQ(video_queue_file("first.wmv"), 0);
  ASSERT_EQ(video_queue_file("second.wmv"), 0);
  std::vector<uint32_t> frame(4 * 2);
  uint64_t now = 0;
  int passes = 0;
  while (video_playing() && passes < 20) {
    video_start(frame.data(), 4, 2, now);
    now += 100;
    ++passes;
  }
  EXPECT_FALSE(video_playing());
  // Two frames each, one pass to find each end: the second video opens in the pass the first ends.
  EXPECT_EQ(log.count("finished in FB window"), 2u);
  EXPECT_EQ(log.count("FMV queue idle"), 1u);
  EXPECT_LE(passes, 4);
}

TEST_F(VideoTest, SkipKeySkipsOncePerPress) {
  video_use_decoder(&kCounting);
  CountingDecoder::frames = 1000;
  LogCapture log;
  ASSERT_EQ(video_queue_file("one.wmv"), 0);
  ASSERT_EQ(video_queue_file("two.wmv"), 0);
  std::vector<uint32_t> frame(4 * 2);
  // Space held since well before the movie: skipped in its first pass.
  key_state_set_at(32, true, plat::clock_ns() / 1'000'000 - 2 * KEY_LATCH_MAX_MS);
  EXPECT_EQ(video_start(frame.data(), 4, 2, 0), 1);  // the second starts in the same pass
  EXPECT_EQ(log.count("skipped by A/START in FB window: one.wmv"), 1u);
  EXPECT_EQ(video_start(frame.data(), 4, 2, 40), 1);  // still held: no second skip
  key_state_set(32, false);
  EXPECT_EQ(video_start(frame.data(), 4, 2, 80), 1);
  key_state_set(13, true);
  EXPECT_EQ(video_start(frame.data(), 4, 2, 120), 0);
  EXPECT_FALSE(video_playing());
  EXPECT_FALSE(key_state_down(13));  // released when the queue went idle
}

#if defined(VEXLIN_HAVE_FFMPEG)

class VideoClipTest : public VideoTest {
 protected:
  void SetUp() override {
    VideoTest::SetUp();
    dir_ = process_temp_path(std::string("vexlin_video_") + ::testing::UnitTest::GetInstance()->current_test_info()->name(), "");
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    VideoTest::TearDown();
  }
  // Runs window passes 40 ms apart until the queue is idle; the centre pixel of each pass that
  // showed a video frame.
  static std::vector<uint32_t> play(int max_passes) {
    std::vector<uint32_t> frame(640 * 480), shown;
    for (int pass = 0; pass < max_passes && video_playing(); ++pass)
      if (video_start(frame.data(), 640, 480, 40u * pass) == 1) shown.push_back(frame[240 * 640 + 320] & 0xFFFFFF);
    return shown;
  }
  std::filesystem::path dir_;
};

TEST_F(VideoClipTest, ClipPlaysEveryFrameInOrder) {
  const std::vector<int> greys = {40, 60, 80, 100, 120, 140, 160, 180, 200, 220};
  const std::string path = (dir_ / "clip.wmv").string();
  ASSERT_TRUE(write_grey_clip(path, greys, 64, 48));
  LogCapture log;
  ASSERT_EQ(video_queue_file(path.c_str()), 0);
  const std::vector<uint32_t> shown = play(100);
  ASSERT_EQ(shown.size(), greys.size());
  for (size_t i = 0; i < greys.size(); ++i) {
    const int r = static_cast<int>(shown[i] >> 16), g = static_cast<int>((shown[i] >> 8) & 255),
              b = static_cast<int>(shown[i] & 255);
    EXPECT_NEAR(r, greys[i], 6) << "frame " << i;
    EXPECT_NEAR(g, greys[i], 6) << "frame " << i;
    EXPECT_NEAR(b, greys[i], 6) << "frame " << i;
  }
  EXPECT_EQ(video_progress().frames_decoded, greys.size());
  EXPECT_FALSE(video_playing());
  EXPECT_TRUE(log.contains("(64x48, 0.4s, 25.0 fps)"));
  EXPECT_EQ(log.count("finished in FB window"), 1u);
}

TEST_F(VideoClipTest, DamagedFileEndsWithOneLineAndTheQueueGoesOn) {
  const std::string bad = (dir_ / "bad.wmv").string();
  {
    std::ofstream f(bad, std::ios::binary);
    for (int i = 0; i < 4096; ++i) f.put(static_cast<char>((i * 7919) & 0xFF));
  }
  const std::string good = (dir_ / "good.wmv").string();
  ASSERT_TRUE(write_grey_clip(good, {50, 150, 250}, 32, 32));
  LogCapture log;
  ASSERT_EQ(video_queue_file(bad.c_str()), 0);
  ASSERT_EQ(video_queue_file(good.c_str()), 0);
  EXPECT_TRUE(play(1).empty());  // the damaged file: dropped in its pass
  EXPECT_EQ(log.count("[VIDEO] could not open " + bad), 1u);
  EXPECT_EQ(log.count(bad), 2u);  // its queue line and the one failure line
  EXPECT_TRUE(video_playing());   // the good one still waits
  EXPECT_EQ(play(50).size(), 3u);
  EXPECT_FALSE(video_playing());

  // A clip whose packets are overwritten after the header: playback ends, nothing breaks.
  ASSERT_TRUE(write_grey_clip(good, {50, 100, 150, 200, 250, 30, 70, 110}, 32, 32));
  std::fstream f(good, std::ios::in | std::ios::out | std::ios::binary);
  f.seekg(0, std::ios::end);
  const std::streamoff size = f.tellg();
  for (std::streamoff at = size / 3; at < size; at += 3) {
    f.seekp(at);
    f.put(static_cast<char>(at * 31));
  }
  f.close();
  ASSERT_EQ(video_queue_file(good.c_str()), 0);
  play(100);
  EXPECT_FALSE(video_playing());
  EXPECT_LE(log.count("damaged stream"), 1u);
}

// A stream whose frame size changes after the first frame (the codec follows the stream, the
// callers' buffers hold the opened size): the frame of the other size is refused as damage, never
// converted past the buffer, and the queue goes on with the next movie.
TEST_F(VideoClipTest, AFrameOfAnotherSizeEndsTheMovieAsDamaged) {
  const std::string resizing = (dir_ / "resizing.vid").string();
  ASSERT_TRUE(write_resizing_clip(resizing, {{32, 24}, {32, 24}, {96, 64}, {32, 24}}, 90));
  const VideoDecoderOps& ops = platform_video_decoder();
  VideoStreamInfo info;
  std::string why;
  void* decoder = ops.open(resizing.c_str(), info, why);
  ASSERT_NE(decoder, nullptr) << why;
  ASSERT_EQ(info.width, 32);
  ASSERT_EQ(info.height, 24);
  // The buffer of the opened size, with guard words behind it.
  constexpr uint32_t GUARD = 0x5AA5C33Cu;
  std::vector<uint32_t> frame(32 * 24 + 4096, GUARD);
  LogCapture log;
  std::vector<int> results;
  for (int i = 0; i < 6; ++i) {
    int r = 0;
    for (int attempt = 0; attempt < 16 && r == 0; ++attempt) r = ops.read_frame(decoder, frame.data());
    results.push_back(r);
    if (r < 0) break;
  }
  ops.close(decoder);
  EXPECT_EQ(results, (std::vector<int>{1, 1, -2}));
  EXPECT_EQ(log.count("damaged stream, playback ends: " + resizing + " (a frame of 96x64 in a stream opened as 32x24)"),
            1u);
  for (size_t i = 32 * 24; i < frame.size(); ++i) ASSERT_EQ(frame[i], GUARD) << "written past the frame at " << i;
  EXPECT_NEAR(static_cast<int>(frame[0] >> 8 & 255), 90, 6);

  const std::string good = (dir_ / "good.wmv").string();
  ASSERT_TRUE(write_grey_clip(good, {50, 150, 250}, 32, 32));
  ASSERT_EQ(video_queue_file(resizing.c_str()), 0);
  ASSERT_EQ(video_queue_file(good.c_str()), 0);
  const std::vector<uint32_t> shown = play(100);
  EXPECT_EQ(shown.size(), 2u + 3u);  // two frames of the damaged movie, then the good one whole
  EXPECT_EQ(log.count("finished in FB window: " + resizing), 1u);
  EXPECT_EQ(log.count("finished in FB window: " + good), 1u);
}

#endif

}  // namespace
