// Screenshots and picture dumps of the window: the window frame and video frames are written
// bottom-up 24-bit, captures of a presented image top-down 32-bit (runtime/bmp_file.h).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/bmp_file.h"

// The window frame in the bottom-up layout: 0, or -1 without a frame or scan-out address, or
// when the file cannot be written.
int fb_write_bmp(const std::string& path);
// "shot_YYYYMMDD_HHMMSS_mmm.bmp" inside `folder`.
std::string screenshot_path(const std::string& folder, int year, int month, int day, int hour, int minute,
                            int second, int millisecond);
// The Delete key's screenshot into VEXLIN_FB_SHOT_DIR (default analysis/shots); true when written.
bool fb_take_screenshot();
// Removes what screenshots cut short left in that folder: their temporary files
// ("shot_<...>.bmp.~new", which a kill during the write leaves and no later write of the same
// name replaces). Nothing else of the folder is touched. One log line when it removed any; the
// count removed.
int fb_remove_unfinished_screenshots();
// The window dumps of pass `pass` (VEXLIN_FB_DUMP, VEXLIN_FB_WINDOW_DUMP_EVERY).
void fb_window_dumps(uint32_t pass);
// A video frame in the bottom-up layout: 0 or -1 (no frame, zero size, unwritable file).
int video_write_bmp(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height);

