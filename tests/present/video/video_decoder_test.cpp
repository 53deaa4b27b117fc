// The platform's movie decoder (Media Foundation on Windows, FFmpeg on Linux) over the committed
// WMV2 clips: their frames in order through the movie queue, and a clip's PCM sound track decoded
// whole. Wine's Media Foundation decoder (GStreamer's, with the plugins scripts/setup-deps.sh
// installs) is not drained at the end of a stream, so there a clip's last frame is lost; every
// frame it gives is the right one.
#if defined(_WIN32) || defined(VEXLIN_HAVE_FFMPEG)
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "present/presentation_subsystem.h"
#include "present/video/video_queue.h"
#include "tests/present/video/wmv2_grey_clip.h"
#include "tests/present/video/wmv2_sound_clip.h"
#include "tests/support/guest_fixture.h"

namespace {

class VideoDecoderTest : public SubsystemsTest<&presentation_subsystem> {
 protected:
  void SetUp() override {
    SubsystemsTest::SetUp();
    dir_ = std::filesystem::temp_directory_path() /
           ("vexlin_clips_" + std::to_string(plat::current_thread_id()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    SubsystemsTest::TearDown();
  }
  std::filesystem::path dir_;
};

// The frames the movie queue shows of a clip, one pass per frame time (40 ms at 25 frames per
// second), as the grey of the frame's centre.
std::vector<int> shown_greys(const std::string& path) {
  EXPECT_EQ(video_queue_file(path.c_str()), 0);
  std::vector<uint32_t> frame(640 * 480);
  std::vector<int> shown;
  for (int pass = 0; pass < 100 && video_playing(); ++pass)
    if (video_start(frame.data(), 640, 480, 40u * pass) == 1) shown.push_back(frame[240 * 640 + 320] & 0xFF);
  return shown;
}

void write_file(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

TEST_F(VideoDecoderTest, GreyClipPlaysItsFramesInOrder) {
  const std::string path = (dir_ / "clip.wmv").string();
  write_file(path, WMV2_GREY_CLIP, sizeof WMV2_GREY_CLIP);
  LogCapture log;
  const std::vector<int> shown = shown_greys(path);
#ifdef _WIN32
  EXPECT_TRUE(log.contains("Output format:"));
  EXPECT_TRUE(log.contains("(64x48, 0.4s, 25.0 fps)"));
#endif
  ASSERT_GE(shown.size(), 9u);  // all ten, or all but the last under wine
  ASSERT_LE(shown.size(), 10u);
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_NEAR(shown[i], WMV2_GREY_CLIP_GREYS[i], 8) << "frame " << i;
  EXPECT_FALSE(video_playing());
}

// A clip with a sound track: its frames, and its 16-bit PCM track sample for sample, read by the
// sound decoder the movie library uses (from a thread other than the one that played it).
TEST_F(VideoDecoderTest, SoundClipGivesItsFramesAndItsWholeSoundTrack) {
  const std::string path = (dir_ / "sound.wmv").string();
  write_file(path, WMV2_SOUND_CLIP, sizeof WMV2_SOUND_CLIP);
  const std::vector<int> shown = shown_greys(path);
  ASSERT_GE(shown.size(), 7u);
  for (size_t i = 0; i < shown.size(); ++i) EXPECT_NEAR(shown[i], WMV2_SOUND_CLIP_GREYS[i], 8) << "frame " << i;
  VideoSoundTrack track;
  std::string why;
  bool ok = false;
  std::thread([&] { ok = platform_decode_sound(path.c_str(), track, why); }).join();
  ASSERT_TRUE(ok) << why;
  EXPECT_EQ(track.rate, WMV2_SOUND_CLIP_RATE);
  EXPECT_EQ(track.channels, 1);
  ASSERT_EQ(track.samples.size(), static_cast<size_t>(WMV2_SOUND_CLIP_SAMPLES));
  int wrong = 0;
  for (int i = 0; i < WMV2_SOUND_CLIP_SAMPLES; ++i) wrong += track.samples[static_cast<size_t>(i)] != wmv2_sound_clip_sample(i);
  EXPECT_EQ(wrong, 0);
  // A clip without one, and a file that is not there.
  const std::string silent = (dir_ / "silent.wmv").string();
  write_file(silent, WMV2_GREY_CLIP, sizeof WMV2_GREY_CLIP);
  EXPECT_FALSE(platform_decode_sound(silent.c_str(), track, why));
  EXPECT_EQ(why, "no sound track");
  EXPECT_TRUE(track.samples.empty());
  EXPECT_FALSE(platform_decode_sound((dir_ / "none.wmv").string().c_str(), track, why));
  EXPECT_FALSE(why.empty());
}

#ifndef _WIN32
// An MPEG audio layer II stream whose frames say stereo, then mono (48 kHz, 192 kbit/s: 576
// bytes a frame, each a header and all-zero bit allocations, so silence). The track opens as
// stereo; the mono frames have one plane.
std::vector<uint8_t> stereo_then_mono_stream() {
  std::vector<uint8_t> bytes;
  for (const uint8_t mode : {0x00, 0x00, 0x00, 0x00, 0xC0, 0xC0, 0xC0, 0xC0}) {
    const size_t at = bytes.size();
    bytes.resize(at + 576, 0);
    bytes[at] = 0xFF;
    bytes[at + 1] = 0xFD;  // MPEG-1 layer II, no checksum
    bytes[at + 2] = 0xA4;  // 192 kbit/s, 48 kHz
    bytes[at + 3] = mode;  // 0x00 stereo, 0xC0 mono
  }
  return bytes;
}

TEST_F(VideoDecoderTest, ASoundFrameWithFewerChannelsThanItsTrackIsRefusedWithALogLine) {
  const std::string path = (dir_ / "switch.mp2").string();
  const std::vector<uint8_t> bytes = stereo_then_mono_stream();
  write_file(path, bytes.data(), bytes.size());
  LogCapture log;
  VideoSoundTrack track;
  std::string why;
  EXPECT_FALSE(platform_decode_sound(path.c_str(), track, why));
  EXPECT_EQ(why, "a sound frame that does not match its track");
  EXPECT_TRUE(track.samples.empty());
  EXPECT_TRUE(log.contains("switch.mp2: a sound frame of 1 channels in a track of 2: its channel count changed"));
}

// A PCM wave file of 8000 frames a second: `bits` 8 (unsigned) or 16 (signed), the samples of
// each frame in turn.
std::vector<uint8_t> wave_file(uint16_t channels, uint16_t bits, const std::vector<int>& samples) {
  std::vector<uint8_t> data;
  for (const int v : samples) {
    data.push_back(static_cast<uint8_t>(v & 0xFF));
    if (bits == 16) data.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  }
  std::vector<uint8_t> f;
  // Byte by byte: GCC 12 at -O1 (the ThreadSanitizer build) takes a range insert into the
  // growing vector for an overflow of its new storage (-Wstringop-overflow).
  auto text = [&](const char* t) {
    for (int i = 0; i < 4; ++i) f.push_back(static_cast<uint8_t>(t[i]));
  };
  auto le = [&](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  const uint32_t rate = 8000, block = channels * bits / 8u;
  text("RIFF");
  le(36 + static_cast<uint32_t>(data.size()), 4);
  text("WAVE");
  text("fmt ");
  le(16, 4);
  le(1, 2);  // PCM
  le(channels, 2);
  le(rate, 4);
  le(rate * block, 4);
  le(block, 2);
  le(bits, 2);
  text("data");
  le(static_cast<uint32_t>(data.size()), 4);
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// Sound tracks come out as 16-bit samples, mono or stereo: unsigned bytes centred on 128, and
// channels beyond two folded in at half, even ones to the left and odd ones to the right.
TEST_F(VideoDecoderTest, PcmSoundTracksBecomeSixteenBitMonoOrStereo) {
  struct Case {
    const char* name;
    uint16_t channels, bits;
    std::vector<int> in;
    int out_channels;
    std::vector<int16_t> out;
  };
  const Case cases[] = {
      {"u8.wav", 1, 8, {128, 255, 0, 64, 160}, 1, {0, 32511, -32768, -16384, 8192}},
      {"quad.wav", 4, 16, {1000, -2000, 4000, -6000, -300, 500, 0, 1000}, 2, {3000, -5000, -300, 1000}},
  };
  for (const Case& c : cases) {
    const std::string path = (dir_ / c.name).string();
    const std::vector<uint8_t> bytes = wave_file(c.channels, c.bits, c.in);
    write_file(path, bytes.data(), bytes.size());
    VideoSoundTrack track;
    std::string why;
    ASSERT_TRUE(platform_decode_sound(path.c_str(), track, why)) << c.name << ": " << why;
    EXPECT_EQ(track.rate, 8000) << c.name;
    EXPECT_EQ(track.channels, c.out_channels) << c.name;
    EXPECT_EQ(track.samples, c.out) << c.name;
  }
}
#endif

}  // namespace
#endif
