// The movie library's sound: a clip's sound track plays through the sound library's buffer on the
// emulated audio processor. The committed clip on every build; clips encoded here with a tone
// track (FFmpeg builds) sample for sample past the length of its ring, at the level of the
// movie's track, then silence after the track's end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/subsystems.h"
#include "audio/audio_subsystem.h"
#include "kernel/kernel_paths.h"
#include "kernel/kernel_subsystem.h"
#include "platform/platform.h"
#include "sdk/movie/movie.h"
#include "tests/present/video/wmv2_sound_clip.h"
#include "tests/sdk/dsound/dsound_fixture.h"
#include "tests/support/video_clip_writer.h"

namespace fs = std::filesystem;

namespace {

constexpr int PROCESSOR_RATE = 48000;

// The movie library's fixture: the audio processor with a sound-library device, and a game
// folder that D:\ maps to.
class MovieLibrarySound : public DsoundTest {
 protected:
  // The kernel too: the game folder's mapping goes with its reset; the title for the movie
  // library's.
  std::vector<const Subsystem*> subsystems() const override { return {&kernel_subsystem(), &audio_subsystem(), &title_subsystem()}; }
  void SetUp() override {
    DsoundTest::SetUp();
    reset_subsystem_set({&title_subsystem()});
    root_ = fs::temp_directory_path() / ("vexlin_moviesound_" + std::to_string(plat::current_thread_id()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "game_files");
    ASSERT_TRUE(kernel_paths_init(path_text(root_ / "game_files"), path_text(root_ / "SaveData")));
  }
  void TearDown() override {
    reset_subsystem_set({&title_subsystem()});
    std::error_code ec;
    fs::remove_all(root_, ec);
    DsoundTest::TearDown();
  }
  // Opens D:\<name> with the sound system installed.
  uint32_t open_movie(const char* name) {
    movielib_set_sound_system(movielib_open_sound_output_routine_word(), device);
    const std::string guest = std::string("D:\\") + name;
    const uint32_t g = crt_malloc(static_cast<uint32_t>(guest.size() + 1));
    plant_bytes(g, guest.c_str(), guest.size() + 1);
    return movielib_open(g, 0x4000);
  }
  // Runs the processor for `samples` output samples (32 a frame), a movie pass every
  // `pass_frames` frames.
  std::vector<int16_t> play(uint32_t movie, int samples, int pass_frames) {
    for (int done = 0; done < samples; done += pass_frames * 32) {
      movielib_wait_check(movie);
      run_frames(pass_frames);
    }
    return capture.samples;
  }
  fs::path root_;
};

// The committed WMV2 clip with its 8000 Hz sawtooth track (the decoder every build has: FFmpeg on
// Linux, Media Foundation on Windows): the movie's sound reaches the processor's output at the
// track's pitch (200 sawtooth periods a second, so 50 upward zero crossings in a quarter second)
// and at its level.
TEST_F(MovieLibrarySound, TheCommittedClipsSoundTrackPlaysThroughTheProcessor) {
  {
    std::ofstream f(root_ / "game_files" / "sound.wmv", std::ios::binary);
    f.write(reinterpret_cast<const char*>(WMV2_SOUND_CLIP), sizeof WMV2_SOUND_CLIP);
  }
  LogCapture log;
  const uint32_t movie = open_movie("sound.wmv");
  ASSERT_NE(movie, 0u);
  EXPECT_FALSE(log.contains("plays without sound")) << "the sound track was not decoded";
  const std::vector<int16_t> out = play(movie, PROCESSOR_RATE * 3 / 10, 50);
  ASSERT_GE(out.size(), 2u * PROCESSOR_RATE / 4);
  // A quarter second from 20 ms on (the track starts with the first pass).
  int peak = 0, crossings = 0;
  const int from = PROCESSOR_RATE / 50, to = from + PROCESSOR_RATE / 4;
  for (int i = from; i < to; ++i) {
    const int left = out[2 * static_cast<size_t>(i)], before = out[2 * static_cast<size_t>(i - 1)];
    peak = std::max(peak, std::abs(left));
    crossings += before < 0 && left >= 0;
    EXPECT_EQ(out[2 * static_cast<size_t>(i) + 1], left) << "a mono track plays on both sides";
  }
  EXPECT_NEAR(peak, 12000, 600);
  EXPECT_NEAR(crossings, 50, 2);
  movielib_close(movie);
}

// A playback loop polls the wait check until the next frame is due: each poll that finds it not
// yet due pauses first, so the wait of a frame (a thirtieth of a second) takes a few dozen polls,
// where a spin on the check makes thousands.
TEST_F(MovieLibrarySound, TheWaitForTheNextFramePausesBetweenPolls) {
  {
    std::ofstream f(root_ / "game_files" / "sound.wmv", std::ios::binary);
    f.write(reinterpret_cast<const char*>(WMV2_SOUND_CLIP), sizeof WMV2_SOUND_CLIP);
  }
  const uint32_t movie = open_movie("sound.wmv");
  ASSERT_NE(movie, 0u);
  EXPECT_EQ(movielib_wait_check(movie), 0u) << "the first frame is due at once";
  movielib_next_frame(movie);
  uint32_t polls = 0;
  while (movielib_wait_check(movie) && polls < 100000) ++polls;
  EXPECT_GT(polls, 0u) << "the second frame is not due at once";
  EXPECT_LT(polls, 1000u);
  movielib_close(movie);
}

}  // namespace

#if defined(VEXLIN_HAVE_FFMPEG)

namespace {

constexpr int RATE = PROCESSOR_RATE;  // the processor's own rate: output sample i is track sample i
constexpr int PASS_FRAMES = 100;      // processor frames between two passes of the movie loop

class MovieSound : public MovieLibrarySound {
 protected:
  // A clip of `frames` frames with a tone track, opened with the sound system installed.
  uint32_t open_clip(const std::vector<int16_t>& sound, int frames) {
    EXPECT_TRUE(write_grey_clip_with_sound(path_text(root_ / "game_files" / "tone.vid"), std::vector<int>(frames, 90), 32,
                                           32, sound, RATE));
    return open_movie("tone.vid");
  }
  // Runs the processor for `samples` output samples, one movie pass every PASS_FRAMES frames.
  std::vector<int16_t> play(uint32_t movie, int samples) { return MovieLibrarySound::play(movie, samples, PASS_FRAMES); }
};

TEST_F(MovieSound, TheToneTrackPlaysWholeThroughItsRingThenSilence) {
  const std::vector<int16_t> sound = tone(RATE * 3 / 2, 48, 12000);  // 1.5 s: longer than the ring
  const uint32_t movie = open_clip(sound, 38);
  ASSERT_NE(movie, 0u);
  const std::vector<int16_t> out = play(movie, RATE * 2);
  ASSERT_GE(out.size(), 2u * RATE * 2);
  int worst = 0, first_bad = -1;
  for (int i = 0; i < RATE * 2; ++i) {
    const int want = i < static_cast<int>(sound.size()) ? sound[static_cast<size_t>(i)] : 0;
    const int diff = std::max(std::abs(out[2 * i] - want), std::abs(out[2 * i + 1] - want));
    if (diff > 1 && first_bad < 0) first_bad = i;
    worst = std::max(worst, diff);
  }
  EXPECT_LE(worst, 1) << "first wrong sample " << first_bad;
  movielib_close(movie);
}

TEST_F(MovieSound, TheTrackLevelScalesTheToneAndZeroSilencesIt) {
  const std::vector<int16_t> sound = tone(RATE / 2, 64, 16000);
  struct Case {
    uint32_t level;
    double gain;
  };
  for (const Case c : {Case{MOVIE_TRACK_LEVEL_FULL, 1.0}, Case{MOVIE_TRACK_LEVEL_FULL / 4, 0.25}, Case{0, 0.0}}) {
    SCOPED_TRACE(c.level);
    capture.samples.clear();
    const uint32_t movie = open_clip(sound, 12);
    ASSERT_NE(movie, 0u);
    movielib_set_track_volume(movie, 0, c.level);
    const std::vector<int16_t> out = play(movie, RATE / 4);
    int peak = 0;
    for (size_t i = 0; i < out.size(); ++i) peak = std::max(peak, std::abs(static_cast<int>(out[i])));
    EXPECT_NEAR(peak, 16000 * c.gain, 16000 * 0.02 + 1);
    movielib_close(movie);
  }
}

TEST_F(MovieSound, AMovieWithoutASoundTrackPlaysSilentWithALine) {
  LogCapture log;
  const uint32_t movie = open_clip({}, 5);
  ASSERT_NE(movie, 0u);
  EXPECT_TRUE(log.contains("plays without sound: no sound track"));
  const std::vector<int16_t> out = play(movie, RATE / 10);
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
  movielib_close(movie);
}

}  // namespace

#endif
