/*
 * Turns a list of RGB pictures into the bytes of an AVI file of raw I420 frames. Small helpers
 * append little-endian numbers, four-character tags and padded chunks to byte vectors. avi_write
 * fills one vector per chunk and nests them from the inside out, because a chunk's size stands
 * before its content and must be known first. avi_write_file builds the whole file in memory, then
 * saves it; no state outlives a call.
 */
#include "tools/movie_writer.h"

#include <algorithm>
#include <cstdio>

namespace {

uint8_t clamp_byte(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
// BT.601 studio range, in integers.
uint8_t luma(uint32_t p) {
  const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
  // The weights sum to 220, so black gives 16 and white ((220 * 255 + 128) >> 8) + 16 = 235; the
  // 128 rounds the shift.
  return clamp_byte(((66 * r + 129 * g + 25 * b + 128) >> 8) + 16);
}
uint8_t chroma_u(uint32_t p) {
  const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
  // The weights sum to zero, so a grey gives the neutral 128; pure blue gives 112 + 128 = 240.
  return clamp_byte(((-38 * r - 74 * g + 112 * b + 128) >> 8) + 128);
}
uint8_t chroma_v(uint32_t p) {
  const int r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
  return clamp_byte(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
}

void u16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void u32(std::vector<uint8_t>& out, uint32_t v) {
  u16(out, v & 0xFFFF);
  u16(out, v >> 16);
}
void tag(std::vector<uint8_t>& out, const char* fourcc) { out.insert(out.end(), fourcc, fourcc + 4); }

// A chunk: its tag, its size and its bytes, padded to an even size.
void chunk(std::vector<uint8_t>& out, const char* fourcc, const std::vector<uint8_t>& data) {
  tag(out, fourcc);
  // The size leaves out the eight header bytes and the pad byte: 3 bytes of data say 3 and take
  // 12.
  u32(out, static_cast<uint32_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  if (data.size() % 2) out.push_back(0);
}
// A list: "LIST", its size, its kind and its chunks.
void list(std::vector<uint8_t>& out, const char* kind, const std::vector<uint8_t>& body) {
  std::vector<uint8_t> data;
  // The kind goes inside the data, so the list's size counts its four bytes too.
  tag(data, kind);
  data.insert(data.end(), body.begin(), body.end());
  chunk(out, "LIST", data);
}

}  // namespace

std::vector<uint8_t> avi_write(const std::vector<std::vector<uint32_t>>& frames, int width, int height, int fps) {
  const uint32_t w = static_cast<uint32_t>(width), h = static_cast<uint32_t>(height), n = static_cast<uint32_t>(frames.size());
  // A full luma plane and two quarter-size chroma planes: 640 x 480 gives 460800 bytes. The rate
  // divides below, so fps must not be zero.
  const uint32_t frame_bytes = w * h * 3 / 2, rate = static_cast<uint32_t>(fps);
  std::vector<uint8_t> avih, strh, strf, strl, hdrl, movi, idx1;
  for (uint32_t v : {1000000u / rate, frame_bytes * rate, 0u, 0x10u /* has an index */, n, 0u, 1u, frame_bytes, w, h,
                     0u, 0u, 0u, 0u})
    u32(avih, v);
  tag(strh, "vids");
  tag(strh, "I420");
  u32(strh, 0);  // flags
  u16(strh, 0);  // priority
  u16(strh, 0);  // language
  for (uint32_t v : {0u /* initial frames */, 1u /* scale */, rate, 0u /* start */, n, frame_bytes, 0xFFFFFFFFu, 0u})
    u32(strh, v);
  for (uint32_t v : {0u, 0u, w, h}) u16(strh, v);  // the frame rectangle
  for (uint32_t v : {40u, w, h}) u32(strf, v);  // BITMAPINFOHEADER
  u16(strf, 1);
  // Bits a pixel: 8 of luma, and 2 each of U and V, whose samples serve four pixels.
  u16(strf, 12);
  tag(strf, "I420");
  for (uint32_t v : {frame_bytes, 0u, 0u, 0u, 0u}) u32(strf, v);
  chunk(strl, "strh", strh);
  chunk(strl, "strf", strf);
  chunk(hdrl, "avih", avih);
  list(hdrl, "strl", strl);

  uint32_t offset = 4;  // from the "movi" kind
  for (const std::vector<uint32_t>& f : frames) {
    // The luma plane, then the U plane and the V plane, one sample per 2 x 2 block; rows top first.
    std::vector<uint8_t> bytes(frame_bytes, 0);
    // A picture shorter than w * h is filled up with black.
    auto pixel = [&](uint32_t x, uint32_t y) { return y * w + x < f.size() ? f[y * w + x] : 0u; };
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) bytes[y * w + x] = luma(pixel(x, y));
    for (uint32_t y = 0; y < h; y += 2)
      for (uint32_t x = 0; x < w; x += 2) {
        // At 640 x 480 the U plane starts at byte 307200 and the V plane at 384000.
        bytes[w * h + (y / 2) * (w / 2) + x / 2] = chroma_u(pixel(x, y));
        bytes[w * h + (w / 2) * (h / 2) + (y / 2) * (w / 2) + x / 2] = chroma_v(pixel(x, y));
      }
    tag(idx1, "00db");
    for (uint32_t v : {0x10u /* key frame */, offset, frame_bytes}) u32(idx1, v);
    chunk(movi, "00db", bytes);
    // Must match what chunk() appends, or later index entries miss their frames.
    offset += 8 + frame_bytes + (frame_bytes % 2);
  }
  std::vector<uint8_t> body;
  tag(body, "AVI ");
  list(body, "hdrl", hdrl);
  list(body, "movi", movi);
  chunk(body, "idx1", idx1);
  std::vector<uint8_t> file;
  chunk(file, "RIFF", body);
  return file;
}

bool avi_write_file(const std::string& path, const std::vector<std::vector<uint32_t>>& frames, int width, int height,
                    int fps) {
  const std::vector<uint8_t> bytes = avi_write(frames, width, height, fps);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first so that the file is closed even after a short write; its result counts
  // because buffered bytes may fail only then.
  return std::fclose(f) == 0 && ok;
}
