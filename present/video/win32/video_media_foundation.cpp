// The video and sound decoders on Windows: a Media Foundation source reader over the host file,
// asked for RGB32, else NV12, else YUY2 video output, and for 16-bit PCM from the first sound
// track. Every locked buffer is bounds-checked against its length and row pitch before it is read
// (decoders pad rows and planes).
#include "present/video/video_queue.h"

#ifdef _WIN32
#include <windows.h>
#include <mfapi.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "present/video/video_d3d8.h"
#include "runtime/log.h"

namespace {

constexpr DWORD kVideoStream = static_cast<DWORD>(MF_SOURCE_READER_FIRST_VIDEO_STREAM);
constexpr DWORD kSoundStream = static_cast<DWORD>(MF_SOURCE_READER_FIRST_AUDIO_STREAM);

// Whether COM and Media Foundation run on the window thread (their stop ends both).
struct MediaFoundationState {
  bool started = false;
};
MediaFoundationState g_mf;

// Starts COM and Media Foundation on the calling (window) thread once.
bool media_foundation_start() {
  if (g_mf.started) return true;
  HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  // RPC_E_CHANGED_MODE means the thread already runs COM in another apartment model, which is
  // enough to go on with; other failures get a second try as a single-threaded apartment.
  if (FAILED(hr) && hr != RPC_E_CHANGED_MODE) {
    log_line("  [VIDEO] CoInitializeEx failed: 0x%08lX", static_cast<unsigned long>(hr));
    hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(hr)) {
      log_line("  [VIDEO] CoInitializeEx (STA) also failed: 0x%08lX", static_cast<unsigned long>(hr));
      return false;
    }
  }
  // The lite start leaves out the sockets library, which reading local files does not need.
  hr = MFStartup(MF_VERSION, MFSTARTUP_LITE);
  if (FAILED(hr)) {
    log_line("  [VIDEO] MFStartup failed: 0x%08lX", static_cast<unsigned long>(hr));
    CoUninitialize();
    return false;
  }
  g_mf.started = true;
  log_line("  [VIDEO] Media Foundation initialized");
  return true;
}

// Runs on mf_open's failure paths; mf_close leaves Media Foundation up, so the next movie needs no
// second start-up. Release a reader before calling it.
void media_foundation_stop() {
  if (!g_mf.started) return;
  MFShutdown();
  CoUninitialize();
  g_mf.started = false;
}

// Owns the reader, which mf_close releases. width, height and default_stride describe the current
// output type, and path is kept for log lines about later read errors.
struct MfDecoder {
  IMFSourceReader* reader = nullptr;
  VideoFormat format = VideoFormat::Rgb32;
  int32_t width = 0, height = 0;
  int32_t default_stride = 0;  // from the output type; 0 when it has none
  bool first_frame_logged = false;
  std::string path;
};

// The output type's frame size and default stride (after a type change too).
void read_output_type(MfDecoder& dec) {
  IMFMediaType* type = nullptr;
  if (FAILED(dec.reader->GetCurrentMediaType(kVideoStream, &type))) return;
  UINT32 w = 0, h = 0;
  if (SUCCEEDED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &w, &h)) && w && h) {
    dec.width = static_cast<int32_t>(w);
    dec.height = static_cast<int32_t>(h);
  }
  UINT32 stride = 0;
  // The attribute is stored unsigned but holds a signed value, negative for bottom-up rows:
  // 0xFFFFF600 becomes -2560, as for 640 RGB32 pixels.
  dec.default_stride = SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride)) ? static_cast<int32_t>(stride) : 0;
  type->Release();
}

// Names just the major type and subtype, and leaves size, rate and the rest for the reader to fill
// in. hr goes back to the caller for its log line.
bool set_output(IMFSourceReader* reader, const GUID& subtype, HRESULT& hr) {
  IMFMediaType* type = nullptr;
  hr = MFCreateMediaType(&type);
  if (FAILED(hr)) return false;
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
  type->SetGUID(MF_MT_SUBTYPE, subtype);
  hr = reader->SetCurrentMediaType(kVideoStream, nullptr, type);
  type->Release();
  return SUCCEEDED(hr);
}

VideoFormat choose_output(IMFSourceReader* reader) {
  HRESULT hr = S_OK;
  if (!set_output(reader, MFVideoFormat_RGB32, hr)) {
    log_line("  [VIDEO] RGB32 failed (0x%08lX), trying NV12...", static_cast<unsigned long>(hr));
    if (!set_output(reader, MFVideoFormat_NV12, hr)) {
      log_line("  [VIDEO] NV12 failed (0x%08lX), trying YUY2...", static_cast<unsigned long>(hr));
      if (!set_output(reader, MFVideoFormat_YUY2, hr))
        log_line("  [VIDEO] All formats failed, using decoder default (hr=0x%08lX)", static_cast<unsigned long>(hr));
    }
  }
  // Reads back what the reader really delivers, as all three requests can fail and leave the
  // decoder's own default. If the type cannot be read either, the subtype stays GUID_NULL and NV12
  // is taken.
  GUID subtype = GUID_NULL;
  IMFMediaType* type = nullptr;
  if (SUCCEEDED(reader->GetCurrentMediaType(kVideoStream, &type))) {
    type->GetGUID(MF_MT_SUBTYPE, &subtype);
    type->Release();
  }
  if (subtype == MFVideoFormat_RGB32) {
    log_line("  [VIDEO] Output format: RGB32");
    return VideoFormat::Rgb32;
  }
  if (subtype == MFVideoFormat_YUY2) {
    log_line("  [VIDEO] Output format: YUY2");
    return VideoFormat::Yuy2;
  }
  log_line(subtype == MFVideoFormat_NV12 ? "  [VIDEO] Output format: NV12"
                                         : "  [VIDEO] Output format: unknown GUID, assuming NV12");
  return VideoFormat::Nv12;
}

void mf_close(void* d) {
  auto* dec = static_cast<MfDecoder*>(d);
  if (!dec) return;
  if (dec->reader) dec->reader->Release();
  delete dec;
}

// A source reader over the host file (UTF-8 path); null with the reason in `why` (and a line).
IMFSourceReader* open_reader(const char* path, std::string& why) {
  // Opening the file first tells a missing file from one that Media Foundation cannot read.
  if (FILE* f = std::fopen(path, "rb")) {
    std::fclose(f);
  } else {
    log_line("  [VIDEO] File not found: %s", path);
    // mf_open compares why with this exact text, so a change of wording must be made in both
    // places.
    why = "file not found";
    return nullptr;
  }
  // Length -1 makes the count include the closing zero: "a.wmv" gives 6. A count of 0 leaves an
  // empty wide string.
  const int n = MultiByteToWideChar(CP_UTF8, 0, path, -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 1), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, path, -1, wide.data(), n);
  IMFSourceReader* reader = nullptr;
  IMFAttributes* attrs = nullptr;
  HRESULT hr = MFCreateAttributes(&attrs, 1);
  if (SUCCEEDED(hr)) hr = MFCreateSourceReaderFromURL(wide.c_str(), attrs, &reader);
  if (attrs) attrs->Release();
  if (FAILED(hr)) {
    log_line("  [VIDEO] Failed to open: %s (hr=0x%08lX)", path, static_cast<unsigned long>(hr));
    why = "the source reader refused the file";
    if (reader) reader->Release();
    return nullptr;
  }
  return reader;
}

void* mf_open(const char* path, VideoStreamInfo& info, std::string& why) {
  if (!media_foundation_start()) {
    why = "Media Foundation did not start";
    return nullptr;
  }
  IMFSourceReader* reader = open_reader(path, why);
  if (!reader) {
    // A missing file leaves Media Foundation running, ready for the next path; a file the reader
    // refuses shuts it down, and the next mf_open starts it again.
    if (why != "file not found") media_foundation_stop();
    return nullptr;
  }
  auto* dec = new MfDecoder;
  dec->path = path;
  dec->reader = reader;
  IMFMediaType* native = nullptr;
  HRESULT hr = dec->reader->GetNativeMediaType(kVideoStream, 0, &native);
  if (FAILED(hr)) {
    log_line("  [VIDEO] No video stream found (hr=0x%08lX)", static_cast<unsigned long>(hr));
    why = "no video stream";
    // The reader must go before Media Foundation shuts down, and mf_close releases it along with
    // dec.
    mf_close(dec);
    media_foundation_stop();
    return nullptr;
  }
  // The zeros remain when an attribute is missing: a zero size is refused below, and a zero rate
  // falls back to 30 frames per second.
  UINT32 w = 0, h = 0, num = 0, den = 0;
  MFGetAttributeSize(native, MF_MT_FRAME_SIZE, &w, &h);
  MFGetAttributeRatio(native, MF_MT_FRAME_RATE, &num, &den);
  native->Release();
  info.width = static_cast<int32_t>(w);
  info.height = static_cast<int32_t>(h);
  // The rate is num / den frames per second, so the duration is its inverse: 30000 / 1001 gives
  // 1001 / 30000, about 0.0334 s.
  info.frame_duration = num && den ? static_cast<float>(den) / static_cast<float>(num) : 1.0f / 30.0f;
  info.duration = 60.0f;
  PROPVARIANT duration;
  PropVariantInit(&duration);
  // The duration comes in units of 100 ns, so 300000000 is 30 s; without it the 60 s set above
  // stay.
  if (SUCCEEDED(dec->reader->GetPresentationAttribute(static_cast<DWORD>(MF_SOURCE_READER_MEDIASOURCE), MF_PD_DURATION,
                                                      &duration)) &&
      duration.vt == VT_UI8)
    info.duration = static_cast<float>(static_cast<double>(duration.uhVal.QuadPart) / 10000000.0);
  PropVariantClear(&duration);
  // Sound stays unselected, so the reader does not queue samples that mf_read_frame never fetches.
  // platform_decode_sound reads the sound through a reader of its own.
  dec->reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
  dec->reader->SetStreamSelection(kVideoStream, TRUE);
  dec->format = choose_output(dec->reader);
  dec->width = info.width;
  dec->height = info.height;
  read_output_type(*dec);
  // The caller sizes its frame buffer from info, while each decoded frame is written at the output
  // size. Thus a 1920x1080 stream with 1920x1088 output is refused rather than written past the
  // end.
  if (dec->width != info.width || dec->height != info.height || info.width <= 0 || info.height <= 0) {
    log_line("  [VIDEO] Failed to open: %s (output %dx%d for a %dx%d stream)", path, dec->width, dec->height,
             info.width, info.height);
    why = "unusable frame size";
    mf_close(dec);
    media_foundation_stop();
    return nullptr;
  }
  if (!video_d3d8_available()) log_line("  [VIDEO] FB blit path (no D3D11 device yet)");
  return dec;
}

// RGB32 rows (B G R X bytes) from `first` (the top row), `pitch` bytes apart; `low`..`high` is
// the locked memory the rows must lie in.
bool copy_rgb32(const MfDecoder& dec, const uint8_t* first, LONG pitch, const uint8_t* low, size_t length,
                uint32_t* out) {
  const size_t row = static_cast<size_t>(dec.width) * 4;
  // Widening before the sign change keeps the lowest LONG value from overflowing.
  const size_t step = static_cast<size_t>(pitch < 0 ? -static_cast<int64_t>(pitch) : pitch);
  if (step < row) {
    log_line("  [VIDEO] RGB32 frame refused: %dx%d pitch %ld", dec.width, dec.height, static_cast<long>(pitch));
    return false;
  }
  // A negative pitch puts the last row lowest in memory: 4x3 pixels at pitch -16 put last 32 bytes
  // below first, and the rows cover 48 bytes from last to first + 16.
  const uint8_t* last = first + static_cast<ptrdiff_t>(pitch) * (dec.height - 1);
  const uint8_t* lowest = pitch < 0 ? last : first;
  const uint8_t* highest = (pitch < 0 ? first : last) + row;
  if (lowest < low || highest > low + length) {
    log_line("  [VIDEO] RGB32 frame refused: %llu bytes locked for %dx%d pitch %ld",
             static_cast<unsigned long long>(length), dec.width, dec.height, static_cast<long>(pitch));
    return false;
  }
  for (int32_t y = 0; y < dec.height; ++y) {
    const uint32_t* src = reinterpret_cast<const uint32_t*>(first + static_cast<ptrdiff_t>(pitch) * y);
    uint32_t* dst = out + static_cast<size_t>(y) * dec.width;
    for (int32_t x = 0; x < dec.width; ++x) dst[x] = 0xFF000000u | (src[x] & 0x00FFFFFFu);
  }
  return true;
}

// Prefers the 2D interface for RGB32, as Lock2D reports the real top row and a signed pitch. When
// that interface or its lock is not to be had, or the format is NV12 or YUY2, the plain Lock path
// works out the layout from default_stride.
bool convert_buffer(MfDecoder& dec, IMFMediaBuffer* buffer, uint32_t* out) {
  bool ok = false;
  IMF2DBuffer* two_d = nullptr;
  if (dec.format == VideoFormat::Rgb32 && SUCCEEDED(buffer->QueryInterface(IID_PPV_ARGS(&two_d)))) {
    BYTE* scan0 = nullptr;
    LONG pitch = 0;
    DWORD length = 0;
    if (SUCCEEDED(two_d->GetContiguousLength(&length)) && SUCCEEDED(two_d->Lock2D(&scan0, &pitch))) {
      if (!dec.first_frame_logged) {
        log_line("  [VIDEO] Lock2D pitch=%ld (scan0=top, %s memory)", static_cast<long>(pitch),
                 pitch < 0 ? "bottom-up" : "top-down");
        dec.first_frame_logged = true;
      }
      // The rows span |pitch| x height bytes around scan line 0, whichever way they run.
      const uint8_t* low = pitch < 0 ? scan0 + static_cast<ptrdiff_t>(pitch) * (dec.height - 1) : scan0;
      ok = copy_rgb32(dec, scan0, pitch, low, length, out);
      two_d->Unlock2D();
      two_d->Release();
      return ok;
    }
    two_d->Release();
  }
  BYTE* data = nullptr;
  DWORD length = 0;
  if (FAILED(buffer->Lock(&data, nullptr, &length))) return false;
  const int32_t stride = dec.default_stride;
  switch (dec.format) {
    case VideoFormat::Rgb32: {
      const LONG row = dec.width * 4;
      if (!dec.first_frame_logged) {
        log_line("  [VIDEO] source rows contiguous RGB32 (%s)", stride > 0 ? "top-down" : "bottom-up");
        dec.first_frame_logged = true;
      }
      // Without a stated positive stride the rows come bottom-up: the top row is the last one.
      const LONG pitch = stride > 0 ? stride : row;
      // With no positive stride, 640x480 pixels have rows of 2560 bytes and the top row begins at
      // 2560 * 479 = 1226240; the pitch passed on is negative, so copy_rgb32 walks back towards
      // data.
      const uint8_t* first = stride > 0 ? data : data + static_cast<ptrdiff_t>(pitch) * (dec.height - 1);
      ok = copy_rgb32(dec, first, stride > 0 ? pitch : -pitch, data, length, out);
      break;
    }
    case VideoFormat::Nv12: {
      const int32_t pitch = stride > 0 ? stride : dec.width;
      // A decoder may pad the luma plane below the picture: the chroma plane is the last third.
      size_t chroma = static_cast<size_t>(pitch) * dec.height;
      const size_t rows = pitch > 0 ? length / static_cast<size_t>(pitch) : 0;
      // With pitch 1920 and 3133440 bytes there are 1632 rows, two thirds of them luma: 1088 is
      // more than a height of 1080, so chroma starts at 1920 * 1088. An unpadded buffer has 1620
      // rows, gives 1080, and keeps the offset right below the picture.
      if (rows % 3 == 0 && rows * 2 / 3 > static_cast<size_t>(dec.height)) chroma = static_cast<size_t>(pitch) * (rows * 2 / 3);
      ok = convert_nv12({data, length, dec.width, dec.height, pitch, chroma}, out);
      break;
    }
    case VideoFormat::Yuy2: {
      const int32_t pitch = stride > 0 ? stride : ((dec.width + 1) / 2) * 4;
      ok = convert_yuy2({data, length, dec.width, dec.height, pitch, 0}, out);
      break;
    }
  }
  buffer->Unlock();
  return ok;
}

int mf_read_frame(void* d, uint32_t* out) {
  auto* dec = static_cast<MfDecoder*>(d);
  DWORD flags = 0;
  IMFSample* sample = nullptr;
  const HRESULT hr = dec->reader->ReadSample(kVideoStream, 0, nullptr, &flags, nullptr, &sample);
  if (FAILED(hr)) {
    log_line("  [VIDEO] damaged stream, playback ends: %s (hr=0x%08lX)", dec->path.c_str(),
             static_cast<unsigned long>(hr));
    if (sample) sample->Release();
    return -1;
  }
  // The stride can change while the size stays, so the type is read again before this sample is
  // converted. A new size ends playback, because the caller's buffer was sized when the movie
  // opened.
  if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
    const int32_t w = dec->width, h = dec->height;
    read_output_type(*dec);
    if (dec->width != w || dec->height != h) {
      log_line("  [VIDEO] frame size changed to %dx%d, playback ends: %s", dec->width, dec->height, dec->path.c_str());
      if (sample) sample->Release();
      return -1;
    }
  }
  if (flags & (MF_SOURCE_READERF_ENDOFSTREAM | MF_SOURCE_READERF_ERROR)) {
    if (sample) sample->Release();
    return -1;
  }
  // The reader can succeed without a sample, as at a gap in the stream; 0 lets advance ask again
  // on the next pass.
  if (!sample) return 0;
  IMFMediaBuffer* buffer = nullptr;
  int result = 0;
  if (SUCCEEDED(sample->ConvertToContiguousBuffer(&buffer))) {
    // A frame whose layout does not fit its buffer ends the movie, while a failed
    // ConvertToContiguousBuffer leaves result at 0 and counts as no frame ready.
    result = convert_buffer(*dec, buffer, out) ? 1 : -1;
    buffer->Release();
    if (result < 0) log_line("  [VIDEO] damaged stream, playback ends: %s (bad frame)", dec->path.c_str());
  }
  sample->Release();
  return result;
}

// Asks for 16-bit PCM from the first sound track; false when the track gives none.
bool set_pcm_output(IMFSourceReader* reader, UINT32& rate, UINT32& channels) {
  IMFMediaType* type = nullptr;
  if (FAILED(MFCreateMediaType(&type))) return false;
  type->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
  type->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
  // Rate and channel count are left open so the track can keep its own; both are read back from
  // the type the reader settled on.
  type->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
  const HRESULT hr = reader->SetCurrentMediaType(kSoundStream, nullptr, type);
  type->Release();
  if (FAILED(hr)) return false;
  IMFMediaType* current = nullptr;
  if (FAILED(reader->GetCurrentMediaType(kSoundStream, &current))) return false;
  GUID subtype = GUID_NULL;
  UINT32 bits = 0;
  current->GetGUID(MF_MT_SUBTYPE, &subtype);
  current->GetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, &bits);
  rate = MFGetAttributeUINT32(current, MF_MT_AUDIO_SAMPLES_PER_SECOND, 0);
  channels = MFGetAttributeUINT32(current, MF_MT_AUDIO_NUM_CHANNELS, 0);
  current->Release();
  return subtype == MFAudioFormat_PCM && bits == 16;
}

// Appends whole frames of `in_channels` interleaved 16-bit samples as one or two channels:
// channels beyond two are folded in at half level, odd ones to the right, even ones to the left.
void append_frames(const int16_t* in, size_t frames, int in_channels, VideoSoundTrack& out) {
  if (in_channels <= 2) {
    out.samples.insert(out.samples.end(), in, in + frames * static_cast<size_t>(in_channels));
    return;
  }
  for (size_t f = 0; f < frames; ++f, in += in_channels) {
    // Sums are kept in 32 bits and clamped once at the end: a left sample of 30000 with a third
    // channel at 20000 makes 40000 and is stored as 32767.
    int32_t v[2] = {in[0], in[1]};
    for (int c = 2; c < in_channels; ++c) v[c % 2] += in[c] / 2;
    for (const int32_t x : v) out.samples.push_back(static_cast<int16_t>(std::clamp(x, -32768, 32767)));
  }
}

// COM for the calling thread and Media Foundation for one call (its start and shut-down count
// their callers), so the sound track can be read on any thread.
struct MfCallScope {
  // Two flags, since each start is undone by itself: on RPC_E_CHANGED_MODE com stays false, Media
  // Foundation may still start, and the destructor leaves the thread's COM alone.
  bool com = false, mf = false;
  MfCallScope() {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    com = SUCCEEDED(hr);  // S_FALSE too: the thread had COM, and this call counts once more
    mf = (com || hr == RPC_E_CHANGED_MODE) && SUCCEEDED(MFStartup(MF_VERSION, MFSTARTUP_LITE));
  }
  ~MfCallScope() {
    if (mf) MFShutdown();
    if (com) CoUninitialize();
  }
  MfCallScope(const MfCallScope&) = delete;
  MfCallScope& operator=(const MfCallScope&) = delete;
};

bool decode_sound(IMFSourceReader* reader, const char* path, VideoSoundTrack& out, std::string& why) {
  IMFMediaType* native = nullptr;
  if (FAILED(reader->GetNativeMediaType(kSoundStream, 0, &native))) {
    why = "no sound track";
    return false;
  }
  native->Release();
  reader->SetStreamSelection(static_cast<DWORD>(MF_SOURCE_READER_ALL_STREAMS), FALSE);
  reader->SetStreamSelection(kSoundStream, TRUE);
  UINT32 rate = 0, channels = 0;
  if (!set_pcm_output(reader, rate, channels)) {
    why = "no decoder for the sound track";
    return false;
  }
  if (rate == 0 || channels == 0 || channels > 8) {
    why = "a sound track without rate or channels";
    return false;
  }
  out.rate = static_cast<int32_t>(rate);
  out.channels = channels == 1 ? 1 : 2;
  // Counted in output samples, not frames: 48000 Hz stereo gives 48000 * 600 * 2 = 57600000. Being
  // a multiple of the channel count, it cuts between frames.
  const size_t limit = static_cast<size_t>(out.rate) * VIDEO_SOUND_MAX_SECONDS * out.channels;
  // Input frames use the source's channel count: six channels make 12 bytes, and the division
  // below drops an incomplete frame at the end of a buffer.
  const size_t frame_bytes = 2u * channels;
  for (;;) {
    DWORD flags = 0;
    IMFSample* sample = nullptr;
    const HRESULT hr = reader->ReadSample(kSoundStream, 0, nullptr, &flags, nullptr, &sample);
    if (FAILED(hr) || (flags & MF_SOURCE_READERF_ERROR)) {
      if (sample) sample->Release();
      why = "a damaged sound track";
      return false;
    }
    if (sample) {
      IMFMediaBuffer* buffer = nullptr;
      if (SUCCEEDED(sample->ConvertToContiguousBuffer(&buffer))) {
        BYTE* data = nullptr;
        DWORD length = 0;
        if (SUCCEEDED(buffer->Lock(&data, nullptr, &length))) {
          append_frames(reinterpret_cast<const int16_t*>(data), length / frame_bytes, static_cast<int>(channels), out);
          buffer->Unlock();
        }
        buffer->Release();
      }
      sample->Release();
    }
    if (out.samples.size() >= limit) {
      out.samples.resize(limit);
      log_line("  [VIDEO] %s: sound track cut after %d s", path, VIDEO_SOUND_MAX_SECONDS);
      break;
    }
    // Tested after the sample is taken, so data that came along with the end flag is kept.
    if (flags & MF_SOURCE_READERF_ENDOFSTREAM) break;
  }
  if (out.samples.empty()) {
    why = "an empty sound track";
    return false;
  }
  return true;
}

}  // namespace

bool platform_decode_sound(const char* path, VideoSoundTrack& out, std::string& why) {
  out = VideoSoundTrack{};
  // Declared before the reader is opened, so its destructor shuts Media Foundation down after the
  // reader's release.
  const MfCallScope scope;
  if (!scope.mf) {
    why = "Media Foundation did not start";
    return false;
  }
  IMFSourceReader* reader = open_reader(path, why);
  if (!reader) return false;
  const bool ok = decode_sound(reader, path, out, why);
  reader->Release();
  // A track that breaks off partway has already added samples; they are dropped so a false result
  // goes with an empty out.
  if (!ok) out = VideoSoundTrack{};
  return ok;
}

const VideoDecoderOps& platform_video_decoder() {
  static const VideoDecoderOps ops{"media-foundation", &mf_open, &mf_read_frame, &mf_close};
  return ops;
}

#endif
