/*
 * Keeps the live video options, key bindings and button swaps in one process-wide state,
 * g_settings, and moves them between the settings file, the environment, the frame window and the
 * packed word. Loading fills that state from the file, lets environment variables override four
 * video rows, then publishes and logs the result. Later changes are made through the references
 * handed out here; a video change takes effect with publish_video_settings and is kept with
 * save_video_settings. The two tables at the top drive loading, saving and defaults by row index.
 */
#include "present/settings/settings.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "present/window/frame_window.h"
#include "present/settings/settings_ini.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"
#include "runtime/video_settings_word.h"

namespace {

// Row order must match the VideoRow enum, since values are stored by row index. The file keeps an
// option's index and not its text, so reordering options changes what existing files mean: rate=2
// is 120 FPS only while that is the third entry.
const VideoSettingRow kVideoRows[VIDEO_SETTING_ROWS] = {
    {"Render scale", "scale", 5, 0,
     {"1x  /  640 x 480", "2x  /  1280 x 960", "3x  /  1920 x 1440", "4x  /  2560 x 1920", "5x  /  3200 x 2400"},
     "Internal resolution. Higher is sharper and costs more GPU time."},
    {"Fullscreen", "fullscreen", 2, 1, {"Off", "On"},
     "Borderless fullscreen on the current monitor. F11 or Alt+Enter also switches."},
    {"Stretch image", "stretch", 2, 0, {"Off  /  Keep shape", "On  /  Fill window"},
     "Off keeps the picture's shape with bars; On fills the whole window."},
    {"Widescreen", "widescreen", 5, 1, {"Off  /  4:3", "Auto  /  Match window", "16:9", "16:10", "21:9"},
     "Shows more of the battlefield left and right. The HUD and menus stay 4:3."},
    {"VSync", "vsync", 2, 1, {"Off", "On"},
     "Waits for the monitor's refresh: no tearing, slightly more input delay."},
    {"FPS limit", "rate", 7, 1, {"30 FPS", "60 FPS", "120 FPS", "144 FPS", "240 FPS", "360 FPS", "Uncapped"},
     "Caps how often frames are shown. The game's own clock is unchanged."},
    {"Anti-aliasing", "smaa", 2, 0, {"Off", "SMAA"}, "Smooths jagged edges across the whole picture, HUD included."},
    {"Anisotropic filtering", "anisotropy", 5, 0, {"Off", "2x", "4x", "8x", "16x"},
     "Keeps ground and walls sharp at steep angles. Cheap on modern GPUs."},
    {"Hi-res textures", "hires", 2, 1, {"Off", "On"},
     "Uses replacement textures from the texture_pack folder when present."},
    {"Frame interpolation", "interp", 2, 1, {"Off", "On"},
     "Smooths 3D motion between the game's 30 Hz steps. Turn it off if anything shakes or slides."},
};

using K = BindingKind;
// A row's position is its index in ControlSettings::keys, while the file finds it by its key name.
// The default codes hold no reserved key and no key twice, and default_key_bindings copies them
// without checking either rule.
const KeyBindingRow kKeyRows[KEY_BINDING_ROWS] = {
    {"Move forward", "move_up", K::Axis, 1, +1, 87, 104},   {"Move back", "move_down", K::Axis, 1, -1, 83, 98},
    {"Move left", "move_left", K::Axis, 0, -1, 65, 100},    {"Move right", "move_right", K::Axis, 0, +1, 68, 102},
    {"Look up", "look_up", K::Axis, 3, +1, 73, 0},          {"Look down", "look_down", K::Axis, 3, -1, 75, 0},
    {"Look left", "look_left", K::Axis, 2, -1, 74, 0},      {"Look right", "look_right", K::Axis, 2, +1, 76, 0},
    {"D-pad up", "dpad_up", K::Digital, 0x01, 0, 38, 0},    {"D-pad down", "dpad_down", K::Digital, 0x02, 0, 40, 0},
    {"D-pad left", "dpad_left", K::Digital, 0x04, 0, 37, 0}, {"D-pad right", "dpad_right", K::Digital, 0x08, 0, 39, 0},
    {"A", "a", K::Analog, 0, 0, 13, 90},                    {"B", "b", K::Analog, 1, 0, 88, 0},
    {"X", "x", K::Analog, 2, 0, 67, 0},                     {"Y", "y", K::Analog, 3, 0, 86, 0},
    {"White", "white", K::Analog, 5, 0, 81, 0},             {"Black", "black", K::Analog, 4, 0, 69, 0},
    {"Left trigger", "lt", K::Analog, 6, 0, 49, 0},         {"Right trigger", "rt", K::Analog, 7, 0, 51, 0},
    {"Left stick click", "ls", K::Digital, 0x40, 0, 16, 0}, {"Right stick click", "rs", K::Digital, 0x80, 0, 17, 0},
    {"Back", "back", K::Digital, 0x20, 0, 8, 0},            {"Start (pause)", "start", K::Digital, 0x10, 0, 32, 0},
};

// Only the packed word is atomic; the other members are plain data. Before a load the video rows
// hold their defaults, but controls is all zero, which means no key is bound.
struct SettingsState {
  VideoSettings video = default_video_settings();
  ControlSettings controls{};
  std::string path;
  std::atomic<uint32_t> word{VIDEO_SETTINGS_WORD_DEFAULT};
};
SettingsState g_settings;

// 1 for a value that is non-empty and does not start with '0', else 0; nothing when unset.
bool env_row_override(const char* name, uint32_t& row) {
  const auto v = env_value(name);
  if (!v) return false;
  row = (!v->empty() && (*v)[0] != '0') ? 1 : 0;
  return true;
}

// Accepts an option name in any letter case, or a bare 0 or 1; "16:9" gives option 2. Other text,
// such as "2", leaves the row alone. The names must stay in the order of the widescreen options in
// kVideoRows.
void apply_widescreen_override(uint32_t& row) {
  const auto v = env_value("VEXLIN_QVX_WIDESCREEN");
  if (!v || v->empty()) return;
  static const char* const names[] = {"off", "auto", "16:9", "16:10", "21:9"};
  for (uint32_t i = 0; i < 5; ++i)
    if (ini_same_name(*v, names[i])) row = i;
  if (*v == "0" || *v == "1") row = static_cast<uint32_t>((*v)[0] - '0');
}

}  // namespace

const VideoSettingRow& video_setting_row(int row) { return kVideoRows[std::clamp(row, 0, VIDEO_SETTING_ROWS - 1)]; }
const KeyBindingRow& key_binding_row(int row) { return kKeyRows[std::clamp(row, 0, KEY_BINDING_ROWS - 1)]; }

bool is_reserved_key(uint32_t vk) {
  switch (vk) {
    case 0x1B: case 0x5B: case 0x5C: case 0x70: case 0x78: case 0x7A: case 0x2E:
      return true;
    default:
      return false;
  }
}

void default_key_bindings(ControlSettings& s) {
  for (int r = 0; r < KEY_BINDING_ROWS; ++r) {
    s.keys[r][0] = kKeyRows[r].default_vk1;
    s.keys[r][1] = kKeyRows[r].default_vk2;
  }
  s.swap_ab = s.swap_xy = 0;
}

namespace {

// The bindings of a read file over the defaults.
void key_bindings_from(ControlSettings& s, const IniFile& ini) {
  default_key_bindings(s);
  s.swap_ab = ini_get_int(ini, "controls", "swap_ab", 0) != 0;
  s.swap_xy = ini_get_int(ini, "controls", "swap_xy", 0) != 0;
  for (int r = 0; r < KEY_BINDING_ROWS; ++r) {
    const auto v = ini_get(ini, "keyboard", kKeyRows[r].key);
    if (!v || v->empty()) continue;
    unsigned vk1 = 0, vk2 = 0;
    // One number is enough: "87" sets the first slot and empties the second rather than keeping
    // its default. "0,0" unbinds the row.
    if (std::sscanf(v->substr(0, 32).c_str(), "%u,%u", &vk1, &vk2) < 1) {
      log_line("[SETTINGS] keyboard %s=\"%s\" unreadable; keeping the default keys", kKeyRows[r].key, v->c_str());
      continue;
    }
    // A code above 255 would be cut by the uint8_t cast into some other key (300 would become 44),
    // so it becomes an empty slot, as a reserved key does.
    const auto usable = [](unsigned vk) { return vk > 255 || is_reserved_key(vk) ? 0u : vk; };
    s.keys[r][0] = static_cast<uint8_t>(usable(vk1));
    s.keys[r][1] = static_cast<uint8_t>(usable(vk2));
  }
}

}  // namespace

void load_key_bindings(ControlSettings& s, const std::string& path) {
  key_bindings_from(s, path.empty() ? IniFile{} : ini_load(path));
}

bool save_key_bindings(const ControlSettings& s, const std::string& path) {
  if (path.empty()) return false;
  return ini_update(path, [&](IniFile& ini) {
    ini_set(ini, "controls", "swap_ab", s.swap_ab ? "1" : "0");
    ini_set(ini, "controls", "swap_xy", s.swap_xy ? "1" : "0");
    for (int r = 0; r < KEY_BINDING_ROWS; ++r)
      ini_set(ini, "keyboard", kKeyRows[r].key, std::to_string(s.keys[r][0]) + "," + std::to_string(s.keys[r][1]));
  });
}

void assign_key_binding(ControlSettings& s, uint32_t row, uint32_t slot, uint32_t vk) {
  if (row >= KEY_BINDING_ROWS || slot > 1 || vk > 255 || is_reserved_key(vk)) return;
  // Clearing has to come before the store, or it would wipe the new binding too. With the
  // defaults, giving 87 to row 8, slot 0 empties row 0, slot 0 and replaces 38.
  if (vk != 0)
    for (auto& keys : s.keys)
      for (uint8_t& k : keys)
        if (k == vk) k = 0;
  s.keys[row][slot] = static_cast<uint8_t>(vk);
}

// Fullscreen and stretch are not part of the word; publish_video_settings hands them to the frame
// window. Vsync goes both ways.
uint32_t pack_video_settings(const VideoSettings& s) {
  using namespace video_word;
  const uint32_t* v = s.value;
  return put(v[kRowScale], SCALE) | put(v[kRowSmaa], SMAA) | put(v[kRowAnisotropy], ANISOTROPY) |
         put(v[kRowHires], HIRES) | put(v[kRowRate], RATE) | put(v[kRowWidescreen], WIDESCREEN) |
         put(v[kRowInterp], INTERP) | put(v[kRowVsync], VSYNC);
}

VideoSettings default_video_settings() {
  VideoSettings s{};
  for (int r = 0; r < VIDEO_SETTING_ROWS; ++r) s.value[r] = kVideoRows[r].default_index;
  return s;
}

void load_settings() {
  std::string path;
  const auto chosen = env_value("VEXLIN_QVX_SETTINGS");
  std::error_code ec;
  // The path is made absolute once, so later saves reach the same file even if the working folder
  // changes.
  const std::filesystem::path full =
      std::filesystem::absolute(chosen && !chosen->empty() ? *chosen : std::string("settings.ini"), ec);
  // A path that cannot be resolved or is longer than 259 stays empty; the settings then come from
  // defaults and overrides, and nothing is saved.
  if (!ec && full.string().size() <= 259) path = full.string();
  load_settings_from(path);
}

void load_settings_from(const std::string& path) {
  g_settings.path = path;
  VideoSettings& s = g_settings.video;
  // The file is read once; a damaged one is reported, kept aside and not read.
  IniFile ini;
  if (!path.empty()) ini_read(path, ini, "the settings start from their defaults");
  for (int r = 0; r < VIDEO_SETTING_ROWS; ++r) {
    const VideoSettingRow& row = kVideoRows[r];
    // -1 stands for a missing key and fails the range check below, so the default is used; only a
    // key that is present gets the log line. scale=7 is past the five options, so it is logged and
    // becomes 0.
    int64_t v = path.empty() ? row.default_index : ini_get_int(ini, "video", row.key, -1);
    // A file without smaa is judged by its msaa key: msaa=4 turns SMAA on, msaa=0 or no msaa
    // leaves it off.
    if (r == kRowSmaa && !ini_get(ini, "video", row.key)) v = ini_get_int(ini, "video", "msaa", 0) != 0 ? 1 : 0;
    if (v < 0 || v >= row.option_count) {
      if (!path.empty() && ini_get(ini, "video", row.key))
        log_line("[SETTINGS] video %s=%s out of range; default %u", row.key, ini_get(ini, "video", row.key)->c_str(),
                 row.default_index);
      v = row.default_index;
    }
    s.value[r] = static_cast<uint32_t>(v);
  }
  // Overrides come after the file and before publishing, so the word and the window see them. They
  // change only the state in memory, but saving an overridden row later writes the overridden
  // value.
  const bool fullscreen_env = env_row_override("VEXLIN_FULLSCREEN", s.value[kRowFullscreen]);
  env_row_override("VEXLIN_PRESENT_VSYNC", s.value[kRowVsync]);
  env_row_override("VEXLIN_PRESENT_STRETCH", s.value[kRowStretch]);
  // With no variable set, a file that asks for full screen supplies the variable's default;
  // publish_video_settings(-1) below sends no full-screen request.
  if (!fullscreen_env && s.value[kRowFullscreen] == 1) env_set_default("VEXLIN_FULLSCREEN", "1");
  apply_widescreen_override(s.value[kRowWidescreen]);
  publish_video_settings(-1);
  log_video_settings("start");
  key_bindings_from(g_settings.controls, ini);
}

VideoSettings& video_settings() { return g_settings.video; }
ControlSettings& control_settings() { return g_settings.controls; }
const std::string& settings_path() { return g_settings.path; }

void publish_video_settings(int changed_row) {
  g_settings.word.exchange(pack_video_settings(g_settings.video));
  // Full screen is requested only when its own row changed, so a change to another option asks for
  // no switch. Stretch and vsync are sent on every call.
  if (changed_row == kRowFullscreen) fb_request_fullscreen(g_settings.video.value[kRowFullscreen] != 0);
  fb_set_display_options(g_settings.video.value[kRowStretch] != 0, g_settings.video.value[kRowVsync] != 0);
}

uint32_t video_settings_word() { return g_settings.word.load(); }

void save_video_settings(int row) {
  if (g_settings.path.empty() || row < 0 || row >= VIDEO_SETTING_ROWS) return;
  // A failed write says so in its own line.
  ini_write_value(g_settings.path, "video", kVideoRows[row].key, std::to_string(g_settings.video.value[row]));
}

std::string video_settings_line(const char* tag) {
  std::string line = std::string("[VIDEO] ") + (tag ? tag : "") + ":";
  for (int r = 0; r < VIDEO_SETTING_ROWS; ++r) {
    const VideoSettingRow& row = kVideoRows[r];
    const uint32_t v = g_settings.video.value[r];
    line += std::string(" ") + row.key + "=" + (v < row.option_count ? row.options[v] : "?");
  }
  if (line.size() > 511) line.resize(511);
  return line;
}

void log_video_settings(const char* tag) { log_line("%s", video_settings_line(tag).c_str()); }

// Records a switch the window has already made. It does not publish: the packed word has no
// full-screen field, and no request needs to go back to the window.
void fullscreen_changed(bool state) {
  g_settings.video.value[kRowFullscreen] = state ? 1 : 0;
  save_video_settings(kRowFullscreen);
  log_video_settings(state ? "fullscreen on" : "fullscreen off");
}

uint32_t button_swap_flags() {
  return (g_settings.controls.swap_ab ? 1u : 0u) | (g_settings.controls.swap_xy ? 2u : 0u);
}

// Divides the chosen aspect by 4:3: 16:9 gives 1.333, 16:10 gives 1.2, and 21:9, held as 64:27,
// gives 1.778. Auto uses the client area, so 1920x1080 gives 1.333. An empty client or an unknown
// option counts as 4:3, and a shape narrower than 4:3 is held at 1.
float widescreen_factor_for(uint32_t option, int32_t cw, int32_t ch) {
  static const float aspects[] = {4.0f / 3.0f, 0.0f, 16.0f / 9.0f, 1.6f, 64.0f / 27.0f};
  float aspect = option < 5 ? aspects[option] : aspects[0];
  if (option == 1) aspect = (cw > 0 && ch > 0) ? static_cast<float>(cw) / static_cast<float>(ch) : aspects[0];
  return std::max(1.0f, aspect / (4.0f / 3.0f));
}

void settings_reset() {
  g_settings.video = default_video_settings();
  default_key_bindings(g_settings.controls);
  g_settings.path.clear();
  g_settings.word.store(VIDEO_SETTINGS_WORD_DEFAULT);
}
