/*
 * Builds uncompressed Windows bitmap files in memory, with 24 or 32 bits a pixel. The builders
 * answer null or non-positive input with an empty vector; otherwise bmp_headers allocates the
 * whole file with its headers, and the pixels are copied in behind them. The sign of the stored
 * height gives the row order: positive for bottom-up, negative for top-down.
 */
#include "runtime/bmp_file.h"

#include <algorithm>

#include "runtime/file_write.h"

namespace {

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  // Little-endian: 2835, or 0x0B13, is stored as 13 0B 00 00.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The two headers; `height_field` is the signed height as stored.
std::vector<uint8_t> bmp_headers(uint32_t file_size, int32_t width, int32_t height_field, uint16_t bits,
                                 uint32_t image_size, uint32_t pixels_per_metre = 0) {
  // Zero filling supplies the fields not written below, such as compression 0 for plain pixels,
  // and the padding at the row ends.
  std::vector<uint8_t> b(file_size, 0);
  b[0] = 'B';
  b[1] = 'M';
  put32(b, 2, file_size);
  put32(b, 10, BMP_HEADERS_SIZE);
  put32(b, 14, 40);
  put32(b, 18, static_cast<uint32_t>(width));
  put32(b, 22, static_cast<uint32_t>(height_field));
  put16(b, 26, 1);
  put16(b, 28, bits);
  put32(b, 34, image_size);
  put32(b, 38, pixels_per_metre);
  put32(b, 42, pixels_per_metre);
  return b;
}

// Rows are padded to four bytes: width 5 gives 15 + 3 = 18, masked to 16; width 4 gives 15, masked
// to 12.
uint32_t row_24(int32_t width) { return (static_cast<uint32_t>(width) * 3 + 3) & ~3u; }

}  // namespace

std::vector<uint8_t> bmp_bottom_up_24(const uint32_t* pixels, int32_t width, int32_t height) {
  if (!pixels || width <= 0 || height <= 0) return {};
  const uint32_t row = row_24(width);
  const uint32_t image = row * static_cast<uint32_t>(height);
  std::vector<uint8_t> b = bmp_headers(BMP_HEADERS_SIZE + image, width, height, 24, image);
  for (int32_t y = 0; y < height; ++y) {
    // The last source row goes first in the file: with height 3, y = 0 reads row 2.
    const uint32_t* src = pixels + static_cast<size_t>(height - 1 - y) * width;
    uint8_t* dst = b.data() + BMP_HEADERS_SIZE + static_cast<size_t>(y) * row;
    for (int32_t x = 0; x < width; ++x) {
      // Blue comes first in the file and the top byte is dropped: 0x00FF8040 becomes 40 80 FF.
      dst[3 * x] = static_cast<uint8_t>(src[x]);
      dst[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
      dst[3 * x + 2] = static_cast<uint8_t>(src[x] >> 16);
    }
  }
  return b;
}

std::vector<uint8_t> bmp_top_down_24(const uint8_t* bgra, uint32_t pitch, int32_t width, int32_t height) {
  if (!bgra || width <= 0 || height <= 0 || pitch < static_cast<uint32_t>(width) * 4) return {};
  const uint32_t row = row_24(width);
  const uint32_t image = row * static_cast<uint32_t>(height);
  std::vector<uint8_t> b = bmp_headers(BMP_HEADERS_SIZE + image, width, -height, 24, image);
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* src = bgra + static_cast<size_t>(y) * pitch;
    uint8_t* dst = b.data() + BMP_HEADERS_SIZE + static_cast<size_t>(y) * row;
    for (int32_t x = 0; x < width; ++x) std::copy(src + 4 * x, src + 4 * x + 3, dst + 3 * x);
  }
  return b;
}

std::vector<uint8_t> bmp_top_down_32(const uint8_t* bgra, int32_t width, int32_t height) {
  if (!bgra || width <= 0 || height <= 0) return {};
  const size_t image = static_cast<size_t>(width) * static_cast<size_t>(height) * 4;
  // The image size may be stored as 0 for uncompressed pixels. Rows of 32-bit pixels need no
  // padding, so one copy moves them all.
  std::vector<uint8_t> b = bmp_headers(static_cast<uint32_t>(BMP_HEADERS_SIZE + image), width, -height, 32, 0);
  std::copy(bgra, bgra + image, b.begin() + BMP_HEADERS_SIZE);
  return b;
}

std::vector<uint8_t> bmp_top_down_32_sized(const uint8_t* bgra, int32_t width, int32_t height) {
  std::vector<uint8_t> b = bmp_top_down_32(bgra, width, height);
  // Refused input has no headers to patch, so the writes below must not be reached.
  if (b.empty()) return b;
  put32(b, 34, static_cast<uint32_t>(b.size() - BMP_HEADERS_SIZE));
  put32(b, 38, 2835);
  put32(b, 42, 2835);
  return b;
}

bool write_bytes_file(const std::string& path, const std::vector<uint8_t>& bytes) {
  return write_file_durably(path, bytes.data(), bytes.size());
}
