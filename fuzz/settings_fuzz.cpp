// libFuzzer target: arbitrary bytes as settings.ini. The start-up reader reads them; the
// program's own writers then write three video rows, the full-screen state and the key table over
// what is there (a damaged file is kept aside unread, and the writers start a new one); a reload
// must read back exactly what was written. Every input must leave the settings within their
// ranges, a damaged file kept whole under its new name, and no temporary file behind.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/subsystem_set.h"
#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "present/presentation_subsystem.h"
#include "present/settings/settings.h"
#include "present/settings/settings_ini.h"
#include "runtime/env_switches.h"
#include "runtime/file_write.h"

namespace fs = std::filesystem;

namespace {

fs::path g_dir;
std::string g_path;

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void remove_files() {
  std::error_code ec;
  fs::remove_all(g_dir, ec);
  fs::create_directories(g_dir, ec);
}

// The presentation in a fresh process's state for each start-up (no guest window: the settings
// need none).
SubsystemSet& presentation_set() {
  static SubsystemSet* set = [] {
    SubsystemSetOptions options;
    options.window = false;
    return new SubsystemSet({&presentation_subsystem()}, options);
  }();
  return *set;
}

// The start-up reader as the program runs it: no environment override left from the last run.
void start_up() {
  for (const char* name : {"VEXLIN_FULLSCREEN", "VEXLIN_PRESENT_VSYNC", "VEXLIN_PRESENT_STRETCH", "VEXLIN_QVX_WIDESCREEN"})
    plat::env_unset(name);
  env_switches_reset();
  presentation_set().reset();
  load_settings_from(g_path);
}

void check_ranges(const char* when) {
  const VideoSettings& v = video_settings();
  for (int r = 0; r < VIDEO_SETTING_ROWS; ++r)
    if (v.value[r] >= video_setting_row(r).option_count)
      fuzz_fail("%s: video row %d holds %u of %u options", when, r, v.value[r], video_setting_row(r).option_count);
  if (video_settings_word() != pack_video_settings(v)) fuzz_fail("%s: the published word is not the rows'", when);
  const ControlSettings& c = control_settings();
  for (const auto& keys : c.keys)
    for (uint8_t k : keys)
      if (is_reserved_key(k)) fuzz_fail("%s: reserved key %u bound", when, k);
  if (c.swap_ab > 1 || c.swap_xy > 1) fuzz_fail("%s: a swap flag of %u/%u", when, c.swap_ab, c.swap_xy);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  g_dir = fuzz_temp_folder("settings");
  g_path = (g_dir / "settings.ini").string();
  fuzz_quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_remember(data, size);
  remove_files();
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  fuzz_write_file(g_path, data, size);
  start_up();
  check_ranges("start-up");
  const bool damaged = ini_damage(bytes) != nullptr;
  if (damaged) {
    if (fs::exists(g_path)) fuzz_fail("a damaged file was left in place");
    if (read_all(g_path + ".damaged") != bytes) fuzz_fail("the damaged file was not kept whole");
  }

  // The writers, each with values of its own taken from the input.
  uint32_t h = 2166136261u;
  for (uint8_t b : bytes) h = (h ^ b) * 16777619u;
  // Three rows (each write is one whole rewrite of the file); the others must read back as they
  // were read at start-up.
  VideoSettings& v = video_settings();
  for (int i = 0; i < 3; ++i) {
    const int r = static_cast<int>((h >> (8 * i)) % VIDEO_SETTING_ROWS);
    v.value[r] = (h >> (r % 8)) % video_setting_row(r).option_count;
    save_video_settings(r);
  }
  fullscreen_changed((h & 1) != 0);
  ControlSettings& c = control_settings();
  for (uint32_t i = 0; i < 6; ++i) assign_key_binding(c, (h >> (4 * i)) % KEY_BINDING_ROWS, i & 1, (h >> (3 * i)) & 0xFF);
  c.swap_ab = (h >> 9) & 1;
  c.swap_xy = (h >> 10) & 1;
  if (!save_key_bindings(c, g_path)) fuzz_fail("the key table could not be written");
  const VideoSettings wrote = v;
  const ControlSettings wrote_keys = c;
  if (fs::exists(file_write_temp_path(g_path))) fuzz_fail("a write left its temporary file");

  // The reload reads back what was written, and the copy kept aside is untouched.
  start_up();
  check_ranges("reload");
  for (int r = 0; r < VIDEO_SETTING_ROWS; ++r)
    if (video_settings().value[r] != wrote.value[r])
      fuzz_fail("video row %d reads back %u, %u was written", r, video_settings().value[r], wrote.value[r]);
  if (std::memcmp(&control_settings(), &wrote_keys, sizeof wrote_keys) != 0) fuzz_fail("the key table reads back other keys");
  if (damaged && read_all(g_path + ".damaged") != bytes) fuzz_fail("the kept damaged file changed");
  return 0;
}
