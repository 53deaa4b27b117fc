// Screenshots and picture dumps: Windows BMP files in two layouts.
//  - bottom-up 24-bit (window frame, video frames): rows from the bottom, blue-green-red bytes,
//    each row padded with zeros to a multiple of 4 bytes;
//  - top-down 32-bit (captures of a presented image): height negative, rows of width x 4 bytes
//    exactly as given (blue, green, red, alpha), image size 0.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t BMP_HEADERS_SIZE = 54;

// Pixels are 0x00RRGGBB (the top byte is ignored), top-down.
std::vector<uint8_t> bmp_bottom_up_24(const uint32_t* pixels, int32_t width, int32_t height);
std::vector<uint8_t> bmp_top_down_32(const uint8_t* bgra, int32_t width, int32_t height);
// Writes a whole file; false when it cannot be created or written.
bool write_bytes_file(const std::string& path, const std::vector<uint8_t>& bytes);

// The window frame in the bottom-up layout: 0, or -1 without a frame or scan-out address, or
// when the file cannot be written.
int fb_write_bmp(const std::string& path);
// "shot_YYYYMMDD_HHMMSS_mmm.bmp" inside `folder`.
std::string screenshot_path(const std::string& folder, int year, int month, int day, int hour, int minute,
                            int second, int millisecond);
// The Delete key's screenshot into VEXLIN_FB_SHOT_DIR (default analysis/shots); true when written.
bool fb_take_screenshot();
// The window dumps of pass `pass` (VEXLIN_FB_DUMP, VEXLIN_FB_WINDOW_DUMP_EVERY).
void fb_window_dumps(uint32_t pass);
// A video frame in the bottom-up layout: 0 or -1 (no frame, zero size, unwritable file).
int video_write_bmp(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height);

