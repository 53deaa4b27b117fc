// Windows BMP files as the program writes them (screenshots, frame and texture dumps):
// a 54-byte header ("BM", file size, data offset 54, info size 40, width, height, one plane,
// bits per pixel, no compression, image size, resolution), then the rows.
//  - bottom-up 24-bit: rows from the bottom, blue-green-red bytes, each row padded with zeros to a
//    multiple of 4 bytes;
//  - top-down 24-bit: the same rows, top row first (height stored negative);
//  - top-down 32-bit: height negative, rows of width x 4 bytes exactly as given (blue, green, red,
//    alpha); `bmp_top_down_32_sized` also fills the image size and 2835 x 2835 pixels per metre.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t BMP_HEADERS_SIZE = 54;

// Pixels are 0x00RRGGBB (the top byte is ignored), top-down. Empty for no pixels or a size <= 0.
std::vector<uint8_t> bmp_bottom_up_24(const uint32_t* pixels, int32_t width, int32_t height);
// Rows of `pitch` bytes holding blue, green, red, alpha bytes; alpha is dropped.
std::vector<uint8_t> bmp_top_down_24(const uint8_t* bgra, uint32_t pitch, int32_t width, int32_t height);
std::vector<uint8_t> bmp_top_down_32(const uint8_t* bgra, int32_t width, int32_t height);
std::vector<uint8_t> bmp_top_down_32_sized(const uint8_t* bgra, int32_t width, int32_t height);
// Writes a whole file through a temporary one (write_file_durably, runtime/file_write.h): a kill
// mid-write leaves no broken picture. False when it cannot be written.
bool write_bytes_file(const std::string& path, const std::vector<uint8_t>& bytes);
