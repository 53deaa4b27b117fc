/*
 * Plays queued movie files one after another into the caller's window frame. Paths enter a ring
 * through video_queue_file; a video_start pass takes the next when none plays, opens it through a
 * decoder table, moves a clock on, decodes due frames and scales the latest into the window. At
 * the end or on a skip it closes the movie and goes on to the next. The mutex guards the ring and
 * hidden handles but not the player, so calls that open, advance or reset a movie belong on one
 * thread. The atomic flag behind video_playing needs no lock.
 */
#include "present/video/video_queue.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "present/window/frame_window.h"
#include "present/input/host_pad.h"
#include "present/input/keyboard.h"
#include "present/window/screenshot.h"
#include "present/video/video_d3d8.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

namespace {

// read == write means empty, so one slot stays unused to tell a full ring from an empty one: with
// read 0 and write 7 the next write index would be 0, and the path is dropped.
struct VideoQueue {
  std::mutex mutex;
  std::string paths[VIDEO_QUEUE_SLOTS];
  int read = 0, write = 0;
  uint32_t hidden[VIDEO_HIDDEN_HANDLES_MAX] = {};
  int hidden_count = 0;
};

// clock and next_frame_time count seconds of movie time, not wall time. frame keeps its picture
// between passes, so a pass with no frame due draws that picture again.
struct Player {
  const VideoDecoderOps* ops = nullptr;
  void* decoder = nullptr;
  bool playing = false;
  std::string path;
  uint64_t last_tick = 0;
  VideoStreamInfo info;
  std::vector<uint32_t> frame;
  float clock = 0, next_frame_time = 0;
  bool ended = false, have_frame = false;
  uint32_t frames_decoded = 0;
  bool skip_latch = false;
};

// Enter, Space, Z and 122 skip a movie (with the pad's A and START).
constexpr uint32_t kSkipKeys[] = {13, 32, 90, 122};

struct VideoQueueState {
  VideoQueue queue;
  Player player;
  std::atomic<uint32_t> pending{0};
};
VideoQueueState g_video;

const VideoDecoderOps& decoder_ops() { return g_video.player.ops ? *g_video.player.ops : platform_video_decoder(); }

bool queue_empty() {
  std::lock_guard<std::mutex> lock(g_video.queue.mutex);
  return g_video.queue.read == g_video.queue.write;
}

bool queue_take(std::string& path) {
  std::lock_guard<std::mutex> lock(g_video.queue.mutex);
  if (g_video.queue.read == g_video.queue.write) return false;
  path = std::move(g_video.queue.paths[g_video.queue.read]);
  g_video.queue.read = (g_video.queue.read + 1) % VIDEO_QUEUE_SLOTS;
  return true;
}

int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Fixed-point conversion with factors scaled by 256; each subtracted constant is the factor sum
// times 128, so u = v = 128 gives grey. For y 100, u 128, v 228: red gains 35100 >> 8 = 137 and
// green loses 17900 >> 8 = 69, giving 237, 31, 100.
uint32_t yuv_pixel(int y, int u, int v) {
  const int r = clamp255(y + ((351 * v - 44928) >> 8));
  const int g = clamp255(y - ((86 * u + 179 * v - 33920) >> 8));
  const int b = clamp255(y + ((443 * u - 56704) >> 8));
  return 0xFF000000u | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

// Whether rows of `row_bytes` every `stride` bytes fit: `rows` rows from `offset` inside `length`.
bool rows_fit(size_t length, size_t offset, int32_t rows, int32_t stride, size_t row_bytes) {
  if (rows <= 0) return true;
  // The last row needs only its own bytes, not a full stride: 480 rows of 640 bytes at stride 704
  // need 479 * 704 + 640 = 337856.
  const size_t need = offset + static_cast<size_t>(rows - 1) * static_cast<size_t>(stride) + row_bytes;
  return need >= offset && need <= length;
}

bool plane_ok(const VideoPlane& in, size_t row_bytes, const char* what) {
  if (!in.data || in.width <= 0 || in.height <= 0 || in.stride < 0 || static_cast<size_t>(in.stride) < row_bytes) {
    log_line("  [VIDEO] %s frame refused: %dx%d stride %d", what, in.width, in.height, in.stride);
    return false;
  }
  return true;
}

bool refuse_length(const char* what, const VideoPlane& in) {
  log_line("  [VIDEO] %s frame refused: %llu bytes locked for %dx%d stride %d", what,
           static_cast<unsigned long long>(in.length), in.width, in.height, in.stride);
  return false;
}

// Works with nothing open too, as after a failed open. It keeps ops, playing, path, frames_decoded
// and skip_latch, so video_progress still gives the last movie's count and a held key stays
// latched.
void close_current() {
  if (g_video.player.decoder) decoder_ops().close(g_video.player.decoder);
  video_d3d8_release();
  g_video.player.decoder = nullptr;
  g_video.player.frame.clear();
  g_video.player.ended = g_video.player.have_frame = false;
  g_video.player.clock = g_video.player.next_frame_time = 0;
  g_video.player.info = VideoStreamInfo{};
}

void dump_frame(const char* suffix_format) {
  const auto prefix = env_value("VEXLIN_FMV_DUMP");
  if (!prefix || prefix->empty() || !g_video.player.have_frame) return;
  char name[300];
  std::snprintf(name, sizeof name, suffix_format, prefix->c_str(), g_video.player.info.width, g_video.player.info.height);
  video_write_bmp(name, g_video.player.frame.data(), g_video.player.info.width, g_video.player.info.height);
}

bool open_video(const std::string& path, std::string& why) {
  close_current();
  g_video.player.frames_decoded = 0;
  VideoStreamInfo info;
  void* decoder = decoder_ops().open(path.c_str(), info, why);
  if (!decoder) return false;
  if (info.width <= 0 || info.height <= 0 || info.width > 8192 || info.height > 8192) {
    why = "frame size " + std::to_string(info.width) + "x" + std::to_string(info.height);
    decoder_ops().close(decoder);
    return false;
  }
  // Written as a negated test so that NaN is replaced too; a zero duration would keep
  // next_frame_time from moving, and advance would read on to the end of the stream in one pass.
  if (!(info.frame_duration > 0.0f)) info.frame_duration = 1.0f / 30.0f;
  g_video.player.decoder = decoder;
  g_video.player.info = info;
  g_video.player.frame.assign(static_cast<size_t>(info.width) * static_cast<size_t>(info.height), 0);
  log_line("  [VIDEO] Opened: %s (%dx%d, %.1fs, %.1f fps)", path.c_str(), info.width, info.height,
           static_cast<double>(info.duration), 1.0 / static_cast<double>(info.frame_duration));
  return true;
}

// -1 at the end, 0 before the first frame, 1 with a frame.
int advance(float seconds) {
  if (!g_video.player.decoder || g_video.player.ended) return -1;
  g_video.player.clock += seconds;
  // At 0.04 s per frame, the first pass with clock 0 reads the first frame at once; a pass that
  // brings the clock to 0.1 reads the two due at 0.04 and 0.08. They share one buffer, so the last
  // is what shows.
  while (g_video.player.next_frame_time <= g_video.player.clock) {
    const int r = decoder_ops().read_frame(g_video.player.decoder, g_video.player.frame.data());
    if (r < 0) {
      g_video.player.ended = true;
      return -1;
    }
    // next_frame_time stays put, so the same frame is asked for again on the next pass.
    if (r == 0) break;
    g_video.player.have_frame = true;
    if (++g_video.player.frames_decoded == 20) dump_frame("%s_%dx%d.bmp");
    g_video.player.next_frame_time += g_video.player.info.frame_duration;
  }
  return g_video.player.have_frame ? 1 : 0;
}

}  // namespace

bool convert_nv12(const VideoPlane& in, uint32_t* out) {
  const size_t row = static_cast<size_t>(in.width);
  if (!out || !plane_ok(in, row, "NV12")) return false;
  const size_t chroma = in.chroma_offset ? in.chroma_offset : static_cast<size_t>(in.stride) * in.height;
  const int32_t chroma_rows = (in.height + 1) / 2;
  // Chroma comes in U, V pairs, so an odd width rounds up: width 5 needs 6 bytes, and stride 5,
  // wide enough for luma, is refused below.
  const size_t chroma_row = static_cast<size_t>((in.width + 1) / 2) * 2;
  if (!rows_fit(in.length, 0, in.height, in.stride, row) ||
      !rows_fit(in.length, chroma, chroma_rows, in.stride, chroma_row) ||
      static_cast<size_t>(in.stride) < chroma_row) {
    return refuse_length("NV12", in);
  }
  for (int32_t y = 0; y < in.height; ++y) {
    const uint8_t* luma = in.data + static_cast<size_t>(y) * in.stride;
    const uint8_t* uv = in.data + chroma + static_cast<size_t>(y / 2) * in.stride;
    uint32_t* dst = out + static_cast<size_t>(y) * in.width;
    for (int32_t x = 0; x < in.width; ++x) dst[x] = yuv_pixel(luma[x], uv[x & ~1], uv[(x & ~1) + 1]);
  }
  return true;
}

bool convert_yuy2(const VideoPlane& in, uint32_t* out) {
  const size_t row = static_cast<size_t>((in.width + 1) / 2) * 4;
  if (!out || !plane_ok(in, row, "YUY2")) return false;
  if (!rows_fit(in.length, 0, in.height, in.stride, row)) {
    return refuse_length("YUY2", in);
  }
  for (int32_t y = 0; y < in.height; ++y) {
    const uint8_t* src = in.data + static_cast<size_t>(y) * in.stride;
    uint32_t* dst = out + static_cast<size_t>(y) * in.width;
    for (int32_t x = 0; x < in.width; x += 2) {
      // Four bytes hold two pixels as Y0 U Y1 V; in an odd width the last group's second luma is
      // left unused.
      const uint8_t* g = src + 2 * x;
      dst[x] = yuv_pixel(g[0], g[1], g[3]);
      if (x + 1 < in.width) dst[x + 1] = yuv_pixel(g[2], g[1], g[3]);
    }
  }
  return true;
}

// Change the table only with no movie open: close_current closes a decoder through whichever table
// is set at that time.
void video_use_decoder(const VideoDecoderOps* ops) { g_video.player.ops = ops; }

int video_queue_file(const char* host_path) {
  if (!host_path || !*host_path) return -1;
  {
    std::lock_guard<std::mutex> lock(g_video.queue.mutex);
    const int next = (g_video.queue.write + 1) % VIDEO_QUEUE_SLOTS;
    if (next == g_video.queue.read) {
      log_line("  [VIDEO] queue full, dropping %s", host_path);
      return -1;
    }
    g_video.queue.paths[g_video.queue.write] = host_path;
    g_video.queue.write = next;
  }
  g_video.pending.store(1);
  log_line("  [VIDEO] queued for FB window: %s", host_path);
  return 0;
}

bool video_playing() { return g_video.pending.load() != 0; }

bool video_poll_skip() {
  HostPadState pad{};
  bool down = read_merged_pad(0, &pad) == 0 && (pad.analog[0] >= 32 || (pad.buttons & 0x10));
  for (uint32_t vk : kSkipKeys) down = down || key_state_down(vk);
  if (!down) {
    g_video.player.skip_latch = false;
    return false;
  }
  // One press gives one true: the latch holds until a poll finds no skip input down, so a key
  // still held does not skip the next movie as well.
  if (g_video.player.skip_latch) return false;
  g_video.player.skip_latch = true;
  return true;
}

void video_scale(const uint32_t* src, int32_t sw, int32_t sh, uint32_t* dst, int32_t dw, int32_t dh) {
  if (!src || !dst || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  for (int32_t y = 0; y < dh; ++y) {
    // The products are taken in 64 bits so that large sizes do not overflow. Scaling 480 rows to
    // 720, row 719 reads 719 * 480 / 720 = 479.
    const int64_t sy = std::min<int64_t>(int64_t{y} * sh / dh, sh - 1);
    for (int32_t x = 0; x < dw; ++x)
      dst[int64_t{y} * dw + x] = src[sy * sw + std::min<int64_t>(int64_t{x} * sw / dw, sw - 1)];
  }
}

int video_start(uint32_t* frame, int32_t fw, int32_t fh, uint64_t now_ms) {
  if (!frame || fw <= 0 || fh <= 0) return 0;
  for (;;) {
    if (!g_video.player.playing) {
      std::string path;
      if (!queue_take(path)) break;
      std::string why;
      if (!open_video(path, why)) {
        log_line("  [VIDEO] could not open %s (%s)", path.c_str(), why.c_str());
        close_current();
        break;
      }
      g_video.player.playing = true;
      g_video.player.path = path;
      g_video.player.last_tick = now_ms;
      g_video.pending.store(1);
      log_line("  [VIDEO] playing in FB window: %s", path.c_str());
    }
    const uint64_t dt = now_ms >= g_video.player.last_tick ? now_ms - g_video.player.last_tick : 0;
    g_video.player.last_tick = now_ms;
    const bool skipped = video_poll_skip();
    if (!skipped) {
      // A stall of 500 ms moves the movie by 0.1 s, so playback resumes near where it stopped
      // instead of rushing through frames.
      const float seconds = std::min(static_cast<float>(dt) / 1000.0f, 0.1f);
      if (advance(seconds) >= 0 && !g_video.player.ended) {
        if (g_video.player.have_frame) {
          video_scale(g_video.player.frame.data(), g_video.player.info.width, g_video.player.info.height, frame, fw, fh);
          if (video_d3d8_available()) video_d3d8_draw(g_video.player.frame.data(), g_video.player.info.width, g_video.player.info.height);
        }
        g_video.pending.store(1);
        return g_video.player.have_frame ? 1 : 0;
      }
    }
    log_line("  [VIDEO] %s in FB window: %s", skipped ? "skipped by A/START" : "finished", g_video.player.path.c_str());
    // Must come before close_current, which clears the picture and the size it needs.
    dump_frame("%s.end.bmp");
    close_current();
    g_video.player.playing = false;
    g_video.player.path.clear();
    if (!queue_empty()) continue;
    g_video.pending.store(0);
    for (uint32_t vk : kSkipKeys) key_state_forget(vk);  // the skip press does not reach the game
    raise_fb_window();
    log_line("  [VIDEO] FMV queue idle — FB focus raised for input");
    break;
  }
  // After a failed open, later paths stay queued; the flag remains 1 for them and the next pass
  // tries the next one.
  g_video.pending.store(g_video.player.playing || !queue_empty() ? 1 : 0);
  return 0;
}

VideoProgress video_progress() { return {g_video.player.frames_decoded, g_video.player.playing}; }

void video_mark_hidden_handle(uint32_t handle) {
  if (handle == 0 || handle == 0xFFFFFFFFu) return;
  {
    std::lock_guard<std::mutex> lock(g_video.queue.mutex);
    for (int i = 0; i < g_video.queue.hidden_count; ++i)
      if (g_video.queue.hidden[i] == handle) return;
    if (g_video.queue.hidden_count >= VIDEO_HIDDEN_HANDLES_MAX) return;
    g_video.queue.hidden[g_video.queue.hidden_count++] = handle;
  }
  log_line("  [VIDEO] drain-mark handle 0x%08X (guest XMV reads → EOF)", handle);
}

bool video_is_hidden_handle(uint32_t handle) {
  std::lock_guard<std::mutex> lock(g_video.queue.mutex);
  for (int i = 0; i < g_video.queue.hidden_count; ++i)
    if (g_video.queue.hidden[i] == handle) return true;
  return false;
}

void video_forget_handle(uint32_t handle) {
  std::lock_guard<std::mutex> lock(g_video.queue.mutex);
  for (int i = 0; i < g_video.queue.hidden_count; ++i) {
    if (g_video.queue.hidden[i] != handle) continue;
    // Order does not matter, so the last handle fills the gap: forgetting 5 in {5, 6, 7} leaves
    // {7, 6}. video_mark_hidden_handle refuses duplicates, so one removal is enough.
    g_video.queue.hidden[i] = g_video.queue.hidden[--g_video.queue.hidden_count];
    return;
  }
}

void video_reset() {
  // Close first: the fresh Player drops the decoder pointer and the table needed to close it,
  // after which the platform's decoder is in use again.
  close_current();
  g_video.player = Player{};
  {
    std::lock_guard<std::mutex> lock(g_video.queue.mutex);
    for (auto& p : g_video.queue.paths) p.clear();
    g_video.queue.read = g_video.queue.write = 0;
    g_video.queue.hidden_count = 0;
  }
  g_video.pending.store(0);
}
