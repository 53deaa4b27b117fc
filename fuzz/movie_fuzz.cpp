// libFuzzer target: arbitrary bytes as a movie file (video and sound track), opened by the
// platform's video decoder as the movie library and the movie queue open theirs: a stream of a
// size they take has its frames read into a buffer of exactly the opened size (heap-allocated to
// the pixel, so a frame written past it is a sanitizer report), and its sound track is decoded
// whole. Every input must give frames of the documented results, and a sound track of one or two
// channels, a rate and whole sample frames, or a refusal with a reason.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "fuzz/fuzz_support.h"
#include "present/video/video_queue.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t LARGEST_SIDE = 4096;  // the movie library's limit (the queue takes up to 8192)
constexpr int FRAMES_READ = 24;
constexpr int ATTEMPTS_PER_FRAME = 64;  // as the movie library tries

fs::path g_file;

void check_video() {
  const VideoDecoderOps& ops = platform_video_decoder();
  VideoStreamInfo info;
  std::string why;
  void* decoder = ops.open(g_file.string().c_str(), info, why);
  if (!decoder) {
    if (why.empty()) fuzz_fail("a movie was refused without a reason");
    return;
  }
  if (info.width > 0 && info.height > 0 && info.width <= LARGEST_SIDE && info.height <= LARGEST_SIDE) {
    const size_t pixels = static_cast<size_t>(info.width) * static_cast<size_t>(info.height);
    const std::unique_ptr<uint32_t[]> frame(new uint32_t[pixels]);
    for (int f = 0; f < FRAMES_READ; ++f) {
      int r = 0;
      for (int attempt = 0; attempt < ATTEMPTS_PER_FRAME && r == 0; ++attempt) r = ops.read_frame(decoder, frame.get());
      if (r != 1 && r != 0 && r != -1 && r != -2) fuzz_fail("read_frame gave %d", r);
      if (r < 0) break;
    }
  }
  ops.close(decoder);
}

void check_sound() {
  VideoSoundTrack track;
  std::string why;
  if (!platform_decode_sound(g_file.string().c_str(), track, why)) {
    if (why.empty()) fuzz_fail("a sound track was refused without a reason");
    if (!track.samples.empty() || track.rate != 0) fuzz_fail("a refused sound track kept samples");
    return;
  }
  if (track.rate <= 0 || (track.channels != 1 && track.channels != 2)) fuzz_fail("a track of %d Hz, %d channels", track.rate, track.channels);
  if (track.samples.empty() || track.samples.size() % static_cast<size_t>(track.channels) != 0)
    fuzz_fail("a track of %zu samples in %d channels", track.samples.size(), track.channels);
  if (track.samples.size() > static_cast<size_t>(track.rate) * VIDEO_SOUND_MAX_SECONDS * track.channels)
    fuzz_fail("a track longer than %d s", VIDEO_SOUND_MAX_SECONDS);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_file = fuzz_temp_folder("movie") / "movie.vid";
  fuzz_quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_remember(data, size);
  fuzz_write_file(g_file, data, size);
  check_video();
  check_sound();
  return 0;
}
