// The movie library over the platform video decoder. Each open movie keeps one decoded frame
// ahead: stepping past the last frame is known in the step that reaches it, so the current frame
// number equals the frame count exactly then, whatever count the container gave.
#include "sdk/movie/movie.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "game/system_library/guest_text.h"
#include "kernel/kernel_paths.h"
#include "platform/platform.h"
#include "present/video/video_queue.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/dsound/dsound.h"
#include "sdk/dsound/dsound_records.h"

namespace {

constexpr uint32_t PATH_CHARS = 260;
// Attempts at a frame when the decoder has none ready yet.
constexpr int FRAME_ATTEMPTS = 64;
constexpr uint32_t SOUND_RING_SECONDS = 1;

// A movie's sound track playing through the installed DirectSound object: a looping buffer of
// SOUND_RING_SECONDS that the pass refills behind the voice's play cursor.
struct MovieSound {
  VideoSoundTrack track;
  uint32_t buffer = 0;  // the DirectSound buffer, 0 when the movie plays without sound
  uint32_t data = 0;    // its ring in guest memory
  uint32_t ring_bytes = 0;
  uint32_t fed_to = 0;        // ring offset up to which the ring holds data not yet played
  size_t next_sample = 0;     // next sample of the track to go into the ring
  bool playing = false;
};

struct OpenMovie {
  const VideoDecoderOps* ops = nullptr;
  void* decoder = nullptr;
  std::string path;
  int32_t width = 0, height = 0;
  std::vector<uint32_t> shown;  // the frame movielib_do_frame decoded
  std::vector<uint32_t> ahead;  // the next frame, read in advance
  bool ahead_ready = false;
  bool count_exact = false;  // the container gave the frame count
  uint64_t frame_us = 33333;
  uint64_t start_us = 0;
  bool started = false;
  uint32_t level = MOVIE_TRACK_LEVEL_FULL;
  MovieSound sound;
};

struct MovieLibrary {
  std::mutex mutex;
  std::map<uint32_t, std::unique_ptr<OpenMovie>> movies;
  MovieSoundSystem sound{};
  uint64_t (*clock)() = nullptr;
};
MovieLibrary& lib() {
  static MovieLibrary l;
  return l;
}

// The longest sleep of one poll of a frame that is not yet due.
constexpr uint64_t kPollSleepUs = 1000;

uint64_t now_us() {
  if (uint64_t (*c)() = lib().clock) return c();
  return plat::clock_ns() / 1000;
}

OpenMovie* find(uint32_t movie) {
  auto it = lib().movies.find(movie);
  return it == lib().movies.end() ? nullptr : it->second.get();
}

MovieRecord& head(uint32_t movie) { return guest_ref<MovieRecord>(movie); }

// Reads the next frame into `ahead`: 1, -1 at the end of the stream (or when none comes), -2
// for damage the decoder has logged.
int read_ahead(OpenMovie& m) {
  for (int i = 0; i < FRAME_ATTEMPTS; ++i) {
    const int r = m.ops->read_frame(m.decoder, m.ahead.data());
    if (r != 0) return r > 0 ? 1 : r == -2 ? -2 : -1;
  }
  return -1;
}

// Hundredths of a decibel for a track level (MOVIE_TRACK_LEVEL_FULL = unchanged, 0 = silent).
int32_t track_volume(uint32_t level) {
  if (level == 0) return DSOUND_VOLUME_MIN;
  if (level >= MOVIE_TRACK_LEVEL_FULL) return DSOUND_VOLUME_MAX;
  const double v = 2000.0 * std::log10(static_cast<double>(level) / MOVIE_TRACK_LEVEL_FULL);
  return v < DSOUND_VOLUME_MIN ? DSOUND_VOLUME_MIN : static_cast<int32_t>(std::lround(v));
}

// Copies the next track samples (silence after its end) into the ring from `fed_to` up to `to`.
void sound_fill(MovieSound& s, uint32_t to) {
  while (s.fed_to != to) {
    const uint32_t end = to > s.fed_to ? to : s.ring_bytes;
    auto* dst = reinterpret_cast<int16_t*>(g2h(s.data + s.fed_to));
    const size_t count = (end - s.fed_to) / 2;
    const size_t left = s.track.samples.size() - std::min(s.next_sample, s.track.samples.size());
    const size_t take = std::min(count, left);
    if (take) std::memcpy(dst, s.track.samples.data() + s.next_sample, take * 2);
    if (count > take) std::memset(dst + take, 0, (count - take) * 2);
    s.next_sample += take;
    s.fed_to = end == s.ring_bytes ? 0 : end;
  }
}

// Sets up the movie's sound through the installed DirectSound object; the movie plays silent
// (with a log line) when the track cannot be decoded or the buffer cannot be made.
void sound_open(OpenMovie& m, const std::string& host_path, uint32_t dsound) {
  MovieSound& s = m.sound;
  std::string why;
  if (!platform_decode_sound(host_path.c_str(), s.track, why)) {
    log_line("[MOVIE] %s plays without sound: %s", m.path.c_str(), why.c_str());
    return;
  }
  const uint32_t block = 2u * static_cast<uint32_t>(s.track.channels);
  s.ring_bytes = static_cast<uint32_t>(s.track.rate) * block * SOUND_RING_SECONDS;
  const uint32_t format = crt_calloc(1, sizeof(DsWaveFormat) + sizeof(DsBufferDesc) + 4);
  s.data = crt_malloc(s.ring_bytes);
  if (!format || !s.data) {
    log_line("[MOVIE] %s plays without sound: no memory for its buffer", m.path.c_str());
    crt_free(format);
    crt_free(s.data);
    s = MovieSound{};
    return;
  }
  DsWaveFormat f{};
  f.tag = WAVE_FORMAT_PCM;
  f.channels = static_cast<uint16_t>(s.track.channels);
  f.rate = static_cast<uint32_t>(s.track.rate);
  f.avg_bytes = f.rate * block;
  f.block_align = static_cast<uint16_t>(block);
  f.bits = 16;
  guest_write(format, f);
  const uint32_t desc = format + sizeof(DsWaveFormat), out = desc + sizeof(DsBufferDesc);
  guest_write(desc, DsBufferDesc{sizeof(DsBufferDesc), DSOUND_BUF_VOLUME, 0, format, 0, 0});
  guest_write<uint32_t>(out, 0);
  const uint32_t status = dsound_create_buffer(dsound, desc, out);
  s.buffer = status == DSOUND_OK ? guest_read<uint32_t>(out) : 0;
  crt_free(format);
  if (!s.buffer || dsound_buffer_set_buffer_data(s.buffer, s.data, s.ring_bytes) != DSOUND_OK) {
    log_line("[MOVIE] %s plays without sound: no sound buffer (status 0x%08X)", m.path.c_str(), status);
    if (s.buffer) dsound_buffer_release(s.buffer);
    crt_free(s.data);
    s = MovieSound{};
    return;
  }
  sound_fill(s, s.ring_bytes - block);  // all but one block: the fill never catches the cursor
}

// Starts the sound with the first frame, then refills what the voice has played.
void sound_pass(OpenMovie& m) {
  MovieSound& s = m.sound;
  if (!s.buffer) return;
  if (!s.playing) {
    dsound_buffer_set_volume(s.buffer, track_volume(m.level));
    s.playing = dsound_buffer_play(s.buffer, 0, 0, DSOUND_PLAY_LOOP) == DSOUND_OK;
    return;
  }
  GuestStackFrame frame;
  const uint32_t cursor = frame.alloc(8);
  if (!cursor || dsound_buffer_get_current_position(s.buffer, cursor, cursor + 4) != DSOUND_OK) return;
  const uint32_t play = guest_read<uint32_t>(cursor) % s.ring_bytes;
  const uint32_t block = 2u * static_cast<uint32_t>(s.track.channels);
  // Up to one block short of the cursor.
  sound_fill(s, (play + s.ring_bytes - block) % s.ring_bytes / block * block);
}

void sound_close(MovieSound& s) {
  if (!s.buffer) return;
  dsound_buffer_stop(s.buffer);
  dsound_buffer_release(s.buffer);
  crt_free(s.data);
  s = MovieSound{};
}

}  // namespace

void movielib_clock_for_tests(uint64_t (*now)()) { lib().clock = now; }

MovieSoundSystem movielib_sound_system() { return lib().sound; }

uint32_t movielib_set_sound_system(uint32_t open_routine, uint32_t dsound) {
  lib().sound = {open_routine, dsound};
  return 1;
}

uint32_t movielib_open_sound_output(uint32_t dsound) { return dsound ? 1 : 0; }

uint32_t movielib_open(uint32_t name, uint32_t) {
  std::string guest;
  if (!guest_cstr(name, PATH_CHARS, guest)) {
    log_line("[MOVIE] a movie name that is not a readable path; not played");
    return 0;
  }
  TranslatedPath tp;
  if (kernel_translate_path(guest, tp) != PathResult::Ok) {
    log_line("[MOVIE] %s: no such place; not played", guest.c_str());
    return 0;
  }
  auto m = std::make_unique<OpenMovie>();
  m->ops = &platform_video_decoder();
  m->path = guest;
  VideoStreamInfo info;
  std::string why;
  m->decoder = m->ops->open(path_text(tp.host).c_str(), info, why);
  if (!m->decoder) {
    log_line("[MOVIE] %s cannot be played: %s", guest.c_str(), why.c_str());
    return 0;
  }
  m->width = info.width;
  m->height = info.height;
  auto refuse = [&](const char* what) {
    log_line("[MOVIE] %s cannot be played: %s", guest.c_str(), what);
    m->ops->close(m->decoder);
    return 0u;
  };
  if (info.width <= 0 || info.height <= 0 || info.width > 4096 || info.height > 4096) return refuse("bad frame size");
  const size_t pixels = static_cast<size_t>(info.width) * static_cast<size_t>(info.height);
  m->shown.assign(pixels, 0xFF000000u);
  m->ahead.assign(pixels, 0xFF000000u);
  if (const int r = read_ahead(*m); r < 0) {
    if (r == -2) {  // the decoder's line says why
      m->ops->close(m->decoder);
      return 0;
    }
    return refuse("no frame decodes");
  }
  m->ahead_ready = true;
  const double frame_s = info.frame_duration > 0.0f ? info.frame_duration : 1.0 / 30.0;
  m->frame_us = static_cast<uint64_t>(std::llround(frame_s * 1e6));
  uint32_t count = 0;
  if (info.frame_count > 0) {
    count = static_cast<uint32_t>(info.frame_count);
    m->count_exact = true;
  } else {
    // No count in the container: one past what its duration holds; the stream's end cuts it.
    count = static_cast<uint32_t>(std::ceil(info.duration / frame_s)) + 1;
  }
  const uint32_t record = crt_calloc(1, sizeof(MovieRecord));
  if (!record) return refuse("no memory for its record");
  if (const uint32_t dsound = lib().sound.dsound) sound_open(*m, path_text(tp.host), dsound);
  head(record) = {static_cast<uint32_t>(info.width), static_cast<uint32_t>(info.height), count, 0};
  {
    MovieLibrary& l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    l.movies[record] = std::move(m);
  }
  return record;
}

void movielib_set_track_volume(uint32_t movie, uint32_t track, uint32_t level) {
  OpenMovie* m = find(movie);
  if (!m || track != 0) return;
  m->level = level;
  if (m->sound.playing) dsound_buffer_set_volume(m->sound.buffer, track_volume(level));
}

uint32_t movielib_track_volume(uint32_t movie) {
  const OpenMovie* m = find(movie);
  return m ? m->level : 0;
}

uint32_t movielib_wait_check(uint32_t movie) {
  OpenMovie* m = find(movie);
  if (!m) return 0;
  const uint64_t now = now_us();
  if (!m->started) {
    m->started = true;
    m->start_us = now;
  }
  sound_pass(*m);
  const MovieRecord& h = head(movie);
  const uint64_t due = m->start_us + uint64_t{h.current_frame} * m->frame_us;
  if (now >= due) return 0;
  // A playback loop polls this between frames. Each poll that finds the frame not yet due sleeps
  // up to a millisecond first, so the loop does not keep a processor busy through the frame's
  // wait, while its other work each pass (the sound, the pads' skip test) still runs every
  // millisecond. A stand-in clock does not pass with the host's time, so no sleep there.
  if (!lib().clock) plat::nap_ns(std::min<uint64_t>(due - now, kPollSleepUs) * 1000);
  return 1;
}

void movielib_do_frame(uint32_t movie) {
  OpenMovie* m = find(movie);
  if (!m || !m->ahead_ready) return;
  m->shown.swap(m->ahead);
  m->ahead_ready = false;
}

void movielib_copy_frame(uint32_t movie, uint32_t destination, uint32_t pitch, uint32_t destination_height, uint32_t x,
                         uint32_t y, uint32_t) {
  OpenMovie* m = find(movie);
  if (!m || pitch < 4 || x >= pitch / 4 || y >= destination_height) return;
  if (!guest_mapped(destination, pitch * destination_height)) {
    log_line("[MOVIE] %s: frame destination 0x%08X (%u x %u bytes) is not guest memory; not copied", m->path.c_str(),
             destination, pitch, destination_height);
    return;
  }
  const uint32_t columns = std::min<uint32_t>(static_cast<uint32_t>(m->width), pitch / 4 - x);
  const uint32_t rows = std::min<uint32_t>(static_cast<uint32_t>(m->height), destination_height - y);
  for (uint32_t row = 0; row < rows; ++row)
    std::memcpy(g2h(destination + (y + row) * pitch + 4 * x), &m->shown[static_cast<size_t>(row) * m->width],
                4 * size_t{columns});
}

void movielib_next_frame(uint32_t movie) {
  OpenMovie* m = find(movie);
  if (!m) return;
  MovieRecord& h = head(movie);
  if (h.current_frame >= h.frame_count) return;
  ++h.current_frame;
  if (h.current_frame >= h.frame_count) return;
  const int r = read_ahead(*m);
  if (r > 0) {
    m->ahead_ready = true;
    return;
  }
  // The stream ended (or broke, which the decoder has logged) before the count: that frame is the
  // last.
  // A count taken from the duration runs up to two past the last frame; a stream that ends
  // earlier than that was cut short.
  const uint32_t expected = m->count_exact ? h.frame_count : (h.frame_count > 2 ? h.frame_count - 2 : 0);
  if (r == -1 && h.current_frame < expected)
    log_line("[MOVIE] %s ended after %u of its %u frames", m->path.c_str(), h.current_frame, h.frame_count);
  h.frame_count = h.current_frame;
}

void movielib_close(uint32_t movie) {
  std::unique_ptr<OpenMovie> m;
  {
    MovieLibrary& l = lib();
    std::lock_guard<std::mutex> lock(l.mutex);
    auto it = l.movies.find(movie);
    if (it == l.movies.end()) return;
    m = std::move(it->second);
    l.movies.erase(it);
  }
  sound_close(m->sound);
  m->ops->close(m->decoder);
  crt_free(movie);
}

void movielib_reset() {
  MovieLibrary& l = lib();
  std::lock_guard<std::mutex> lock(l.mutex);
  for (auto& [record, m] : l.movies) {
    sound_close(m->sound);
    m->ops->close(m->decoder);
  }
  l.movies.clear();
  l.sound = {};
  l.clock = nullptr;
}

GUEST_SYNTHETIC_ROUTINE_ROWS(MOVIE_SYNTHETIC_ROUTINES)
