/*
 * Encodes uniform grey pictures with FFmpeg and writes them as clips, either muxed into ASF with
 * an optional sound track or as bare MJPEG pictures laid end to end. The ASF path sets up encoder,
 * streams and header first, then alternates sound packets with frames, flushes the encoder and
 * writes the trailer. An `ok` flag carries a failure forward, so later work is skipped while the
 * cleanup still runs.
 */
#include "tests/support/video_clip_writer.h"

#if defined(VEXLIN_HAVE_FFMPEG)
#include <algorithm>
#include <cstdio>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

// Encodes `greys.size()` frames of uniform grey (Y = greys[i], neutral chroma) at 25 frames per
// second as WMV2 in an ASF file.
bool write_grey_clip(const std::string& path, const std::vector<int>& greys, int w, int h) {
  // With an empty tone no sound stream is made, so the rate of 0 never becomes a divisor or a time
  // base.
  return write_grey_clip_with_sound(path, greys, w, h, {}, 0);
}

bool write_grey_clip_with_sound(const std::string& path, const std::vector<int>& greys, int w, int h,
                                const std::vector<int16_t>& tone, int rate) {
  AVFormatContext* out = nullptr;
  if (avformat_alloc_output_context2(&out, nullptr, "asf", path.c_str()) < 0) return false;
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMV2);
  AVCodecContext* enc = codec ? avcodec_alloc_context3(codec) : nullptr;
  AVStream* st = avformat_new_stream(out, nullptr);
  bool ok = enc && st;
  if (ok) {
    enc->width = w;
    enc->height = h;
    enc->time_base = {1, 25};
    enc->framerate = {25, 1};
    enc->pix_fmt = AV_PIX_FMT_YUV420P;
    enc->gop_size = 1;
    // A fixed quantiser instead of a bit rate. The quality is given in lambda units, so quantiser
    // 2 is 2 * FF_QP2LAMBDA.
    enc->flags |= AV_CODEC_FLAG_QSCALE;
    enc->global_quality = FF_QP2LAMBDA * 2;
    if (out->oformat->flags & AVFMT_GLOBALHEADER) enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // The parameters are copied after the open, since opening can add extradata that the muxer
    // needs.
    ok = avcodec_open2(enc, codec, nullptr) >= 0 && avcodec_parameters_from_context(st->codecpar, enc) >= 0;
  }
  AVStream* sound = nullptr;
  if (ok && !tone.empty()) {
    sound = avformat_new_stream(out, nullptr);
    ok = sound != nullptr;
    if (ok) {
      AVCodecParameters* p = sound->codecpar;
      p->codec_type = AVMEDIA_TYPE_AUDIO;
      p->codec_id = AV_CODEC_ID_PCM_S16LE;
      p->sample_rate = rate;
      av_channel_layout_default(&p->ch_layout, 1);
      p->bits_per_coded_sample = 16;
      p->block_align = 2;
      p->bit_rate = int64_t{rate} * 16;
      sound->time_base = {1, rate};
    }
  }
  if (ok) {
    // Only a request: avformat_write_header may choose another time base, so packets are rescaled
    // to the stream's own base afterwards.
    st->time_base = enc->time_base;
    ok = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0 && avformat_write_header(out, nullptr) >= 0;
  }
  AVPacket* pkt = av_packet_alloc();
  auto drain = [&]() {
    // av_interleaved_write_frame takes over the packet's data and leaves `pkt` blank, so one
    // packet serves the whole loop.
    while (avcodec_receive_packet(enc, pkt) == 0) {
      av_packet_rescale_ts(pkt, enc->time_base, st->time_base);
      pkt->stream_index = st->index;
      av_interleaved_write_frame(out, pkt);
    }
  };
  // The sound goes in packets of one frame's length, each written before its frame.
  const size_t per_frame = rate > 0 ? static_cast<size_t>(rate / 25) : 0;
  size_t sound_at = 0;
  auto write_sound = [&](size_t upto) {
    // At 8000 samples a second per_frame is 320, so a tone of 1000 samples goes out as packets of
    // 320, 320, 320 and 40.
    while (sound && ok && sound_at < std::min(upto, tone.size())) {
      const size_t n = std::min(per_frame, tone.size() - sound_at);
      AVPacket* a = av_packet_alloc();
      ok = a && av_new_packet(a, static_cast<int>(2 * n)) >= 0;
      if (ok) {
        std::memcpy(a->data, tone.data() + sound_at, 2 * n);
        a->pts = a->dts = av_rescale_q(static_cast<int64_t>(sound_at), {1, rate}, sound->time_base);
        a->duration = av_rescale_q(static_cast<int64_t>(n), {1, rate}, sound->time_base);
        a->stream_index = sound->index;
        ok = av_interleaved_write_frame(out, a) >= 0;
      }
      av_packet_free(&a);
      sound_at += n;
    }
  };
  for (size_t i = 0; ok && i < greys.size(); ++i) {
    write_sound((i + 1) * per_frame);
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = w;
    f->height = h;
    ok = av_frame_get_buffer(f, 0) >= 0;
    // Filled row by row, because linesize may be padded beyond the width.
    for (int y = 0; ok && y < h; ++y) std::memset(f->data[0] + y * f->linesize[0], greys[i], w);
    for (int y = 0; ok && y < h / 2; ++y) {
      std::memset(f->data[1] + y * f->linesize[1], 128, w / 2);
      std::memset(f->data[2] + y * f->linesize[2], 128, w / 2);
    }
    f->pts = static_cast<int64_t>(i);
    ok = ok && avcodec_send_frame(enc, f) >= 0;
    av_frame_free(&f);
    drain();
  }
  if (ok) {
    // A null frame starts draining, which releases the packets the encoder still holds. Sound that
    // outlasts the pictures follows, and the trailer must come last.
    avcodec_send_frame(enc, nullptr);
    drain();
    write_sound(tone.size());
    ok = av_write_trailer(out) >= 0;
  }
  av_packet_free(&pkt);
  avcodec_free_context(&enc);
  // pb stays null when the file could not be opened. It is closed before the context that holds it
  // is freed.
  if (out->pb) avio_closep(&out->pb);
  avformat_free_context(out);
  return ok;
}

bool write_resizing_clip(const std::string& path, const std::vector<std::pair<int, int>>& sizes, int grey) {
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  FILE* out = codec ? std::fopen(path.c_str(), "wb") : nullptr;
  if (!out) return false;
  bool ok = true;
  AVPacket* pkt = av_packet_alloc();
  for (const auto& [w, h] : sizes) {
    // Each entry gets a new encoder, as the picture size is fixed once the codec is opened.
    AVCodecContext* enc = avcodec_alloc_context3(codec);
    AVFrame* f = av_frame_alloc();
    ok = ok && enc && f && pkt;
    if (ok) {
      enc->width = w;
      enc->height = h;
      enc->time_base = {1, 25};
      enc->pix_fmt = AV_PIX_FMT_YUVJ420P;
      f->format = enc->pix_fmt;
      f->width = w;
      f->height = h;
      ok = avcodec_open2(enc, codec, nullptr) >= 0 && av_frame_get_buffer(f, 0) >= 0;
    }
    for (int y = 0; ok && y < h; ++y) std::memset(f->data[0] + y * f->linesize[0], grey, w);
    for (int y = 0; ok && y < (h + 1) / 2; ++y) {
      std::memset(f->data[1] + y * f->linesize[1], 128, (w + 1) / 2);
      std::memset(f->data[2] + y * f->linesize[2], 128, (w + 1) / 2);
    }
    // The null frame straight after the picture flushes it out, so its packet is written before
    // this encoder is freed.
    ok = ok && avcodec_send_frame(enc, f) >= 0 && avcodec_send_frame(enc, nullptr) >= 0;
    while (ok && avcodec_receive_packet(enc, pkt) == 0) {
      ok = std::fwrite(pkt->data, 1, static_cast<size_t>(pkt->size), out) == static_cast<size_t>(pkt->size);
      av_packet_unref(pkt);
    }
    av_frame_free(&f);
    avcodec_free_context(&enc);
  }
  av_packet_free(&pkt);
  // fclose comes first in the test, so the file is closed even after a failure, and an error in
  // its final flush also gives false.
  return std::fclose(out) == 0 && ok;
}

#endif
