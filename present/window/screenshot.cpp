/*
 * Writes BMP files from the frame the window last presented, on request or at chosen passes, and
 * from images a caller hands in. Screenshots get a time-stamped name in a configurable folder, and
 * the clean-up recognises left-over temporary files by that same name pattern, so the two have to
 * change together.
 */
#include "present/window/screenshot.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "platform/platform.h"
#include "present/window/frame_window.h"
#include "runtime/file_write.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

// Returns -1 while no scan-out address is set. The address is otherwise only logged: the pixels
// come from the window's last frame, not from guest memory.
int fb_write_bmp(const std::string& path) {
  const uint32_t* frame = fb_window_frame();
  const FbScanout scan = fb_scanout();
  if (!frame || scan.address == 0) return -1;
  if (!write_bytes_file(path, bmp_bottom_up_24(frame, FB_FRAME_WIDTH, FB_FRAME_HEIGHT))) return -1;
  log_line("  [FBWIN] wrote %s (%ux%u from 0x%08X)", path.c_str(), FB_FRAME_WIDTH, FB_FRAME_HEIGHT, scan.address);
  return 0;
}

std::string screenshot_path(const std::string& folder, int year, int month, int day, int hour, int minute,
                            int second, int millisecond) {
  char name[64];
  std::snprintf(name, sizeof name, "shot_%04u%02u%02u_%02u%02u%02u_%03u.bmp", year, month, day, hour, minute,
                second, millisecond);
  std::string path = (std::filesystem::path(folder) / name).string();
  if (path.size() > 259) path.resize(259);
  return path;
}

namespace {

std::string screenshot_folder() {
  std::string folder = env_value("VEXLIN_FB_SHOT_DIR").value_or("");
  if (folder.empty()) folder = (std::filesystem::path("analysis") / "shots").string();
  return folder;
}

}  // namespace

int fb_remove_unfinished_screenshots() {
  const std::filesystem::path folder = screenshot_folder();
  // The temporary path of an empty name serves as the bare ending, so the match covers unfinished
  // writes and leaves finished pictures alone.
  const std::string suffix = ".bmp" + file_write_temp_path("").string();
  std::error_code ec;
  int removed = 0;
  // A folder that does not exist sets ec at once, so the loop is skipped and the result is 0.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // The length test comes first because the subtraction in compare would wrap around for a
    // shorter name.
    if (name.rfind("shot_", 0) != 0 || name.size() <= suffix.size() ||
        name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0 || !it->is_regular_file(ec))
      continue;
    std::error_code rm;
    if (std::filesystem::remove(it->path(), rm)) ++removed;
  }
  if (removed) log_line("  [FBWIN] removed %d unfinished screenshot(s) from %s", removed, folder.string().c_str());
  return removed;
}

bool fb_take_screenshot() {
  const std::string folder = screenshot_folder();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  const std::tm tm = plat::local_time(t);
  const std::string path =
      screenshot_path(folder, tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  if (fb_write_bmp(path) != 0) {
    log_line("  [FBWIN] screenshot failed (no FB yet?)");
    return false;
  }
  log_line("  [FBWIN] screenshot: %s", path.c_str());
  std::printf("[screenshot] %s\n", path.c_str());
  std::fflush(stdout);
  return true;
}

void fb_window_dumps(uint32_t pass) {
  const auto prefix = env_value("VEXLIN_FB_DUMP");
  if (!prefix || prefix->empty()) return;
  const int64_t every = env_int("VEXLIN_FB_WINDOW_DUMP_EVERY", 0, INT32_MIN, INT32_MAX);
  if (every >= 1) {
    // With an interval of 60, passes 0, 60 and 120 write files ending in _win00000.bmp,
    // _win00060.bmp and _win00120.bmp.
    if (pass % static_cast<uint64_t>(every) != 0) return;
    char name[272];
    std::snprintf(name, sizeof name, "%s_win%05u.bmp", prefix->c_str(), pass);
    name[259] = '\0';
    fb_write_bmp(name);
  } else if (pass == 600) {
    // Without an interval there is one dump, at pass 600, and the variable's value is the whole
    // file name, not a prefix.
    fb_write_bmp(*prefix);
  }
}

// Works on the caller's pixels alone, so it needs neither a window frame nor a scan-out address.
int video_write_bmp(const std::string& path, const uint32_t* pixels, int32_t width, int32_t height) {
  if (!pixels || width <= 0 || height <= 0) return -1;
  if (!write_bytes_file(path, bmp_bottom_up_24(pixels, width, height))) return -1;
  log_line("  [VIDEO] wrote %s (%dx%d)", path.c_str(), width, height);
  return 0;
}

