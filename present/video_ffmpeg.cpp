// The video decoder of builds with FFmpeg (libavformat demuxes, libavcodec decodes). Frames in
// other layouts than NV12 and YUY2 are turned into NV12 with libswscale first, into rows padded to
// 64 bytes, so every frame takes the same stride-aware conversion.
#include "present/video_queue.h"

#include "runtime/log.h"

#if defined(VEXLIN_HAVE_FFMPEG)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <vector>

namespace {

// Decodes one video stream of a file into a caller's pixel buffer and hands out its open, read and
// close functions as a table. Open builds the decoder state that read and close get back as an
// opaque pointer. Each read feeds packets to the codec until it yields one picture, which is
// converted straight into the caller's buffer. A read gives 1 for a picture, -1 at the end and -2
// for a damaged stream. Without FFmpeg, builds for systems other than Windows get a table whose
// open fails with a reason.
struct FfDecoder {
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* picture = nullptr;
  SwsContext* scaler = nullptr;
  int stream = -1;
  bool draining = false;
  std::vector<uint8_t> nv12;
  int32_t stride = 0;
  std::string path;
};

// Also clears up after an open that failed halfway: the FFmpeg free functions accept members that
// are still null.
void ff_close(void* d) {
  auto* dec = static_cast<FfDecoder*>(d);
  if (!dec) return;
  sws_freeContext(dec->scaler);
  av_frame_free(&dec->picture);
  av_packet_free(&dec->packet);
  avcodec_free_context(&dec->codec);
  avformat_close_input(&dec->format);
  delete dec;
}

const char* ff_error(int err, char* buf, size_t size) {
  av_strerror(err, buf, size);
  return buf;
}

// On success the caller owns the returned decoder until ff_close; on failure all of it is freed
// here, `why` is set and null comes back.
void* ff_open(const char* path, VideoStreamInfo& info, std::string& why) {
  av_log_set_level(AV_LOG_QUIET);
  auto* dec = new FfDecoder;
  dec->path = path;
  char err[128];
  int r = avformat_open_input(&dec->format, path, nullptr, nullptr);
  if (r < 0) {
    why = ff_error(r, err, sizeof err);
    ff_close(dec);
    return nullptr;
  }
  avformat_find_stream_info(dec->format, nullptr);
  const AVCodec* codec = nullptr;
  dec->stream = av_find_best_stream(dec->format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
  if (dec->stream < 0 || !codec) {
    why = "no video stream";
    ff_close(dec);
    return nullptr;
  }
  AVStream* st = dec->format->streams[dec->stream];
  dec->codec = avcodec_alloc_context3(codec);
  dec->packet = av_packet_alloc();
  dec->picture = av_frame_alloc();
  // The order counts: the stream's parameters must be in the context before avcodec_open2 runs.
  if (!dec->codec || !dec->packet || !dec->picture || avcodec_parameters_to_context(dec->codec, st->codecpar) < 0 ||
      (r = avcodec_open2(dec->codec, codec, nullptr)) < 0) {
    why = "no decoder for the video stream";
    ff_close(dec);
    return nullptr;
  }
  info.width = dec->codec->width;
  info.height = dec->codec->height;
  // A rate of 30000/1001 gives 1001/30000, about 0.0334 seconds a frame; with no usable rate at
  // all it is 1/30.
  AVRational rate = st->avg_frame_rate.num && st->avg_frame_rate.den ? st->avg_frame_rate : st->r_frame_rate;
  info.frame_duration = rate.num > 0 && rate.den > 0 ? static_cast<float>(rate.den) / static_cast<float>(rate.num)
                                                     : 1.0f / 30.0f;
  // A count of 0 means the container does not tell it.
  info.frame_count = st->nb_frames > 0 && st->nb_frames < INT32_MAX ? static_cast<int32_t>(st->nb_frames) : 0;
  info.duration = dec->format->duration > 0 ? static_cast<float>(dec->format->duration) / AV_TIME_BASE : 60.0f;
  return dec;
}

// Converts the decoded picture into `out` (info-sized): NV12 and YUY2 as they come, anything
// else through an NV12 copy.
bool ff_convert(FfDecoder& dec, uint32_t* out) {
  AVFrame* f = dec.picture;
  if (f->width != dec.codec->width || f->height != dec.codec->height) return false;
  // One pointer and one pitch describe both planes to convert_nv12, so chroma must follow the last
  // luma row directly; other NV12 pictures go through the scaler's copy.
  if (f->format == AV_PIX_FMT_NV12 && f->data[1] == f->data[0] + static_cast<ptrdiff_t>(f->linesize[0]) * f->height &&
      f->linesize[0] == f->linesize[1]) {
    const size_t length = static_cast<size_t>(f->linesize[0]) * (f->height + (f->height + 1) / 2);
    return convert_nv12({f->data[0], length, f->width, f->height, f->linesize[0], 0}, out);
  }
  if (f->format == AV_PIX_FMT_YUYV422)
    return convert_yuy2({f->data[0], static_cast<size_t>(f->linesize[0]) * f->height, f->width, f->height,
                         f->linesize[0], 0},
                        out);
  // Keeps the context while size and format stay the same, else frees it and makes another, so the
  // result must replace the old pointer.
  dec.scaler = sws_getCachedContext(dec.scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                    f->height, AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr);
  if (!dec.scaler) return false;
  // Rounds up to a multiple of 64: a width of 1918 gives 1920.
  dec.stride = (f->width + 63) & ~63;
  const size_t chroma = static_cast<size_t>(dec.stride) * f->height;
  // An odd height rounds its chroma rows up: 5 luma rows need 3.
  dec.nv12.resize(chroma + static_cast<size_t>(dec.stride) * ((f->height + 1) / 2));
  uint8_t* planes[4] = {dec.nv12.data(), dec.nv12.data() + chroma, nullptr, nullptr};
  int strides[4] = {dec.stride, dec.stride, 0, 0};
  sws_scale(dec.scaler, f->data, f->linesize, 0, f->height, planes, strides);
  return convert_nv12({dec.nv12.data(), dec.nv12.size(), f->width, f->height, dec.stride, chroma}, out);
}

int damaged(const FfDecoder& dec, int err) {
  char text[128];
  log_line("  [VIDEO] damaged stream, playback ends: %s (%s)", dec.path.c_str(),
           err ? ff_error(err, text, sizeof text) : "bad frame");
  return -2;
}

int ff_read_frame(void* d, uint32_t* out) {
  auto* dec = static_cast<FfDecoder*>(d);
  // Finished pictures are taken out before another packet goes in, and input is read only when the
  // codec asks for more.
  for (;;) {
    int r = avcodec_receive_frame(dec->codec, dec->picture);
    if (r == 0) {
      const bool ok = ff_convert(*dec, out);
      av_frame_unref(dec->picture);
      if (!ok) return damaged(*dec, 0);
      return 1;
    }
    if (r == AVERROR_EOF) return -1;
    if (r != AVERROR(EAGAIN)) return damaged(*dec, r);
    if (dec->draining) return -1;
    r = av_read_frame(dec->format, dec->packet);
    if (r == AVERROR_EOF) {
      dec->draining = true;
      // The null packet makes the codec release the pictures it still holds back; without it the
      // last ones would be lost.
      avcodec_send_packet(dec->codec, nullptr);
      continue;
    }
    if (r < 0) return damaged(*dec, r);
    if (dec->packet->stream_index == dec->stream) r = avcodec_send_packet(dec->codec, dec->packet);
    // Runs for other streams' packets too, and before the error check, so no path leaks the
    // packet.
    av_packet_unref(dec->packet);
    if (r < 0 && r != AVERROR(EAGAIN)) return damaged(*dec, r);
  }
}

}  // namespace

const VideoDecoderOps& platform_video_decoder() {
  static const VideoDecoderOps ops{"ffmpeg", &ff_open, &ff_read_frame, &ff_close};
  return ops;
}

#elif !defined(_WIN32)  // Windows decodes with Media Foundation (win32/video_media_foundation.cpp)

namespace {
void* none_open(const char*, VideoStreamInfo&, std::string& why) {
  why = "no video decoder in this build";
  return nullptr;
}
int none_read(void*, uint32_t*) { return -1; }
void none_close(void*) {}
}  // namespace

const VideoDecoderOps& platform_video_decoder() {
  static const VideoDecoderOps ops{"none", &none_open, &none_read, &none_close};
  return ops;
}

#endif
