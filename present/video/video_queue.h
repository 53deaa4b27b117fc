// Host movies played in the frame window in place of the game's own: the queue the kernel fills,
// the player that each window pass advances, and the conversion of decoder output to pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int VIDEO_QUEUE_SLOTS = 8;  // a ring: at most 7 paths wait
constexpr int VIDEO_HIDDEN_HANDLES_MAX = 16;

// Decoder output layouts.
enum class VideoFormat : uint8_t { Rgb32 = 0, Nv12 = 1, Yuy2 = 2 };

// One locked decoder buffer: `data` holds `length` bytes; rows are `stride` bytes apart (the
// chroma plane of NV12 starts `chroma_offset` bytes in, 0: right after height luma rows).
struct VideoPlane {
  const uint8_t* data;
  size_t length;
  int32_t width, height;
  int32_t stride;
  size_t chroma_offset;
};

// Converts NV12 or YUY2 into 0xFF000000 | RGB pixels (width x height, row pitch width x 4). A
// stride below the row's bytes or a buffer shorter than the layout needs is refused with a log
// line (false, out untouched).
bool convert_nv12(const VideoPlane& in, uint32_t* out);
bool convert_yuy2(const VideoPlane& in, uint32_t* out);

struct VideoStreamInfo {
  int32_t width = 0, height = 0;
  float frame_duration = 1.0f / 30.0f;  // seconds per frame
  float duration = 60.0f;               // seconds
  int32_t frame_count = 0;              // frames the container says it holds; 0 when it does not say
};

// A platform's decoder. `read_frame` writes one frame of info.width x info.height pixels into
// `frame` and gives 1, 0 when no frame was ready, -1 at the end of the stream or on an error, or
// -2 for a damaged stream whose log line the decoder has written.
struct VideoDecoderOps {
  const char* name;
  // Null when the file cannot be played, with the reason in `why` (a short text).
  void* (*open)(const char* path, VideoStreamInfo& info, std::string& why);
  int (*read_frame)(void* decoder, uint32_t* frame);
  void (*close)(void* decoder);
};
// FFmpeg on Linux; on a build without a decoder, one that logs once and opens nothing.
const VideoDecoderOps& platform_video_decoder();

// A movie file's first sound track decoded whole: interleaved 16-bit samples of one or two
// channels (more channels are folded into two) at `rate` samples per second.
struct VideoSoundTrack {
  int32_t rate = 0;
  int32_t channels = 0;
  std::vector<int16_t> samples;
};
// Longest sound track decoded (seconds); a longer one is cut there with a log line.
constexpr int32_t VIDEO_SOUND_MAX_SECONDS = 600;
// False when the file has no sound track or it cannot be decoded, with the reason in `why`.
bool platform_decode_sound(const char* path, VideoSoundTrack& out, std::string& why);
void video_use_decoder(const VideoDecoderOps* ops);  // null: the platform's

// 0 when queued, -1 for an empty path or a full queue.
int video_queue_file(const char* host_path);
bool video_playing();
// Places the current video frame into the window frame at `now_ms`; 1 when it did. Starts the
// next queued video when none plays (in the same pass as the last one ends).
int video_start(uint32_t* frame, int32_t frame_width, int32_t frame_height, uint64_t now_ms);
// The skip input: one press of Enter, Space, Z or the pad's A / START.
bool video_poll_skip();
// Counts of the current or last video.
struct VideoProgress {
  uint32_t frames_decoded;
  bool playing;
};
VideoProgress video_progress();

// The hidden-handle registry of the kernel's read paths.
void video_mark_hidden_handle(uint32_t handle);
bool video_is_hidden_handle(uint32_t handle);
void video_forget_handle(uint32_t handle);

// Nearest-neighbour scale of the video frame into the window frame (the shape is not kept).
void video_scale(const uint32_t* src, int32_t src_width, int32_t src_height, uint32_t* dst, int32_t dst_width,
                 int32_t dst_height);

void video_reset();
