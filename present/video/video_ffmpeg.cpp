// The video decoder of builds with FFmpeg (libavformat demuxes, libavcodec decodes). Frames in
// other layouts than NV12 and YUY2 are turned into NV12 with libswscale first, into rows padded to
// 64 bytes, so every frame takes the same stride-aware conversion.
#include "present/video/video_queue.h"

#include "runtime/log.h"

#if defined(VEXLIN_HAVE_FFMPEG)
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <vector>

namespace {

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
  // The frame size ff_open reported: the callers' frame buffers hold exactly this many pixels.
  int32_t width = 0, height = 0;
};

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
  if (!dec->codec || !dec->packet || !dec->picture || avcodec_parameters_to_context(dec->codec, st->codecpar) < 0 ||
      (r = avcodec_open2(dec->codec, codec, nullptr)) < 0) {
    why = "no decoder for the video stream";
    ff_close(dec);
    return nullptr;
  }
  info.width = dec->width = dec->codec->width;
  info.height = dec->height = dec->codec->height;
  AVRational rate = st->avg_frame_rate.num && st->avg_frame_rate.den ? st->avg_frame_rate : st->r_frame_rate;
  info.frame_duration = rate.num > 0 && rate.den > 0 ? static_cast<float>(rate.den) / static_cast<float>(rate.num)
                                                     : 1.0f / 30.0f;
  info.frame_count = st->nb_frames > 0 && st->nb_frames < INT32_MAX ? static_cast<int32_t>(st->nb_frames) : 0;
  info.duration = dec->format->duration > 0 ? static_cast<float>(dec->format->duration) / AV_TIME_BASE : 60.0f;
  return dec;
}

// Converts the decoded picture into `out` (info-sized): NV12 and YUY2 as they come, anything
// else through an NV12 copy. The picture must have the size the stream was opened with: a
// stream may change its frame size later (the codec context then follows it), and `out` holds
// only the opened size. False, with the reason in `why`, for a frame that is not converted.
bool ff_convert(FfDecoder& dec, uint32_t* out, char (&why)[96]) {
  AVFrame* f = dec.picture;
  std::snprintf(why, sizeof why, "bad frame");
  if (f->width != dec.width || f->height != dec.height) {
    std::snprintf(why, sizeof why, "a frame of %dx%d in a stream opened as %dx%d", f->width, f->height, dec.width,
                  dec.height);
    return false;
  }
  if (f->format == AV_PIX_FMT_NV12 && f->data[1] == f->data[0] + static_cast<ptrdiff_t>(f->linesize[0]) * f->height &&
      f->linesize[0] == f->linesize[1]) {
    const size_t length = static_cast<size_t>(f->linesize[0]) * (f->height + (f->height + 1) / 2);
    return convert_nv12({f->data[0], length, f->width, f->height, f->linesize[0], 0}, out);
  }
  if (f->format == AV_PIX_FMT_YUYV422)
    return convert_yuy2({f->data[0], static_cast<size_t>(f->linesize[0]) * f->height, f->width, f->height,
                         f->linesize[0], 0},
                        out);
  dec.scaler = sws_getCachedContext(dec.scaler, f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                    f->height, AV_PIX_FMT_NV12, SWS_POINT, nullptr, nullptr, nullptr);
  if (!dec.scaler) return false;
  dec.stride = (f->width + 63) & ~63;
  const size_t chroma = static_cast<size_t>(dec.stride) * f->height;
  dec.nv12.resize(chroma + static_cast<size_t>(dec.stride) * ((f->height + 1) / 2));
  uint8_t* planes[4] = {dec.nv12.data(), dec.nv12.data() + chroma, nullptr, nullptr};
  int strides[4] = {dec.stride, dec.stride, 0, 0};
  sws_scale(dec.scaler, f->data, f->linesize, 0, f->height, planes, strides);
  return convert_nv12({dec.nv12.data(), dec.nv12.size(), f->width, f->height, dec.stride, chroma}, out);
}

int damaged(const FfDecoder& dec, const char* why) {
  log_line("  [VIDEO] damaged stream, playback ends: %s (%s)", dec.path.c_str(), why);
  return -2;
}
int damaged(const FfDecoder& dec, int err) {
  char text[128];
  return damaged(dec, ff_error(err, text, sizeof text));
}

int ff_read_frame(void* d, uint32_t* out) {
  auto* dec = static_cast<FfDecoder*>(d);
  for (;;) {
    int r = avcodec_receive_frame(dec->codec, dec->picture);
    if (r == 0) {
      char why[96];
      const bool ok = ff_convert(*dec, out, why);
      av_frame_unref(dec->picture);
      if (!ok) return damaged(*dec, why);
      return 1;
    }
    if (r == AVERROR_EOF) return -1;
    if (r != AVERROR(EAGAIN)) return damaged(*dec, r);
    if (dec->draining) return -1;
    r = av_read_frame(dec->format, dec->packet);
    if (r == AVERROR_EOF) {
      dec->draining = true;
      avcodec_send_packet(dec->codec, nullptr);
      continue;
    }
    if (r < 0) return damaged(*dec, r);
    if (dec->packet->stream_index == dec->stream) r = avcodec_send_packet(dec->codec, dec->packet);
    av_packet_unref(dec->packet);
    if (r < 0 && r != AVERROR(EAGAIN)) return damaged(*dec, r);
  }
}

}  // namespace

const VideoDecoderOps& platform_video_decoder() {
  static const VideoDecoderOps ops{"ffmpeg", &ff_open, &ff_read_frame, &ff_close};
  return ops;
}

namespace {

// One decoded sample of channel `c`, frame `i`, as a value in -1 .. 1; false for a sample layout
// this reader does not take.
bool sample_at(const AVFrame& f, int c, int i, int channels, float& v) {
  const auto fmt = static_cast<AVSampleFormat>(f.format);
  const bool planar = av_sample_fmt_is_planar(fmt);
  const uint8_t* base = planar ? f.extended_data[c] : f.extended_data[0];
  const int at = planar ? i : i * channels + c;
  switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_U8: v = (reinterpret_cast<const uint8_t*>(base)[at] - 128) / 128.0f; return true;
    case AV_SAMPLE_FMT_S16: v = reinterpret_cast<const int16_t*>(base)[at] / 32768.0f; return true;
    case AV_SAMPLE_FMT_S32: v = static_cast<float>(reinterpret_cast<const int32_t*>(base)[at] / 2147483648.0); return true;
    case AV_SAMPLE_FMT_FLT: v = reinterpret_cast<const float*>(base)[at]; return true;
    case AV_SAMPLE_FMT_DBL: v = static_cast<float>(reinterpret_cast<const double*>(base)[at]); return true;
    default: return false;
  }
}

// What is wrong with a decoded sound frame against the channel count the track opened with:
// a decoder may change its layout from one frame to the next (a stream whose frames say mono,
// then stereo), and a frame with fewer planes than the track's channels has no data for the
// others. Null when the frame can be read as the track.
const char* sound_frame_damage(const AVFrame& f, int channels) {
  if (f.nb_samples <= 0) return nullptr;
  if (f.ch_layout.nb_channels != channels) return "its channel count changed";
  if (!f.extended_data || !f.extended_data[0]) return "it has no sample data";
  if (av_sample_fmt_is_planar(static_cast<AVSampleFormat>(f.format)))
    for (int c = 1; c < channels; ++c)
      if (!f.extended_data[c]) return "a channel's plane is missing";
  return nullptr;
}

int16_t to_s16(float v) {
  const float c = v > 1.0f ? 1.0f : v < -1.0f ? -1.0f : v;
  return static_cast<int16_t>(c >= 0 ? c * 32767.0f + 0.5f : c * 32768.0f - 0.5f);
}

}  // namespace

bool platform_decode_sound(const char* path, VideoSoundTrack& out, std::string& why) {
  out = VideoSoundTrack{};
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* format = nullptr;
  char err[128];
  if (const int r = avformat_open_input(&format, path, nullptr, nullptr); r < 0) {
    why = ff_error(r, err, sizeof err);
    return false;
  }
  avformat_find_stream_info(format, nullptr);
  const AVCodec* codec = nullptr;
  const int stream = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
  AVCodecContext* dec = stream >= 0 && codec ? avcodec_alloc_context3(codec) : nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  bool ok = false;
  if (stream < 0 || !codec) {
    why = "no sound track";
  } else if (!dec || !packet || !frame || avcodec_parameters_to_context(dec, format->streams[stream]->codecpar) < 0 ||
             avcodec_open2(dec, codec, nullptr) < 0) {
    why = "no decoder for the sound track";
  } else if (dec->sample_rate <= 0 || dec->ch_layout.nb_channels <= 0) {
    why = "a sound track without rate or channels";
  } else {
    const int in_channels = dec->ch_layout.nb_channels;
    out.rate = dec->sample_rate;
    out.channels = in_channels == 1 ? 1 : 2;
    const size_t limit = static_cast<size_t>(out.rate) * VIDEO_SOUND_MAX_SECONDS * out.channels;
    ok = true;
    bool draining = false, cut = false;
    // Takes every frame the decoder has ready; the reason when one cannot be read (its sample
    // layout, or planes that do not match the layout the track opened with), else null.
    auto take = [&]() -> const char* {
      while (avcodec_receive_frame(dec, frame) == 0) {
        if (const char* damage = sound_frame_damage(*frame, in_channels)) {
          log_line("  [VIDEO] %s: a sound frame of %d channels in a track of %d: %s; the sound track is refused", path,
                   frame->ch_layout.nb_channels, in_channels, damage);
          av_frame_unref(frame);
          return "a sound frame that does not match its track";
        }
        for (int i = 0; i < frame->nb_samples && !cut; ++i) {
          float v[2] = {0, 0};
          for (int c = 0; c < in_channels; ++c) {
            float x = 0;
            if (!sample_at(*frame, c, i, in_channels, x)) {
              av_frame_unref(frame);
              return "a sample layout that is not read";
            }
            // Channels beyond two are folded in: odd ones to the right, even ones to the left.
            v[out.channels == 1 ? 0 : c % 2] += c < 2 ? x : 0.5f * x;
          }
          for (int c = 0; c < out.channels; ++c) out.samples.push_back(to_s16(v[c]));
          cut = out.samples.size() >= limit;
        }
        av_frame_unref(frame);
      }
      return nullptr;
    };
    while (ok && !draining && !cut) {
      const int r = av_read_frame(format, packet);
      if (r < 0) {
        draining = true;
        avcodec_send_packet(dec, nullptr);
      } else {
        if (packet->stream_index == stream) avcodec_send_packet(dec, packet);
        av_packet_unref(packet);
      }
      if (const char* refused = take()) {
        why = refused;
        ok = false;
      }
    }
    if (cut) log_line("  [VIDEO] %s: sound track cut after %d s", path, VIDEO_SOUND_MAX_SECONDS);
    if (ok && out.samples.empty()) {
      why = "an empty sound track";
      ok = false;
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&dec);
  avformat_close_input(&format);
  if (!ok) out = VideoSoundTrack{};
  return ok;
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

#if !defined(VEXLIN_HAVE_FFMPEG) && !defined(_WIN32)  // Windows: Media Foundation
bool platform_decode_sound(const char*, VideoSoundTrack& out, std::string& why) {
  out = VideoSoundTrack{};
  why = "no sound decoder in this build";
  return false;
}
#endif
