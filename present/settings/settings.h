// The user's settings: ten video options, two controller button swaps and 24 keyboard bindings,
// kept in settings.ini (sections "video", "controls", "keyboard"). The video options reach the
// renderer as one packed word; full screen, stretch and vsync go to the frame window.
#pragma once
#include <cstdint>
#include <string>

constexpr int VIDEO_SETTING_ROWS = 10;
constexpr int KEY_BINDING_ROWS = 24;
constexpr uint32_t VIDEO_SETTINGS_WORD_DEFAULT = 0x00019300u;

enum VideoRow : int {
  kRowScale = 0,
  kRowFullscreen = 1,
  kRowStretch = 2,
  kRowWidescreen = 3,
  kRowVsync = 4,
  kRowRate = 5,
  kRowSmaa = 6,
  kRowAnisotropy = 7,
  kRowHires = 8,
  kRowInterp = 9,
};

struct VideoSettingRow {
  const char* label;
  const char* key;
  uint32_t option_count;
  uint32_t default_index;
  const char* options[7];
  const char* help;
};
const VideoSettingRow& video_setting_row(int row);

struct VideoSettings {
  uint32_t value[VIDEO_SETTING_ROWS];
};

// Kind of a binding: a digital button bit, an analog button, a stick axis direction.
enum class BindingKind : uint8_t { Digital = 0, Analog = 1, Axis = 2 };

struct KeyBindingRow {
  const char* label;
  const char* key;
  BindingKind kind;
  uint16_t index;     // digital: bit mask; analog: 0..7 (A B X Y Black White LT RT); axis: 0 lx 1 ly 2 rx 3 ry
  int8_t direction;   // axes: +1 / -1
  uint8_t default_vk1, default_vk2;
};
const KeyBindingRow& key_binding_row(int row);

struct ControlSettings {
  uint8_t keys[KEY_BINDING_ROWS][2];  // virtual-key codes; 0 = empty slot
  uint8_t swap_ab, swap_xy;
};

// Keys kept for the menus and the window: Esc, the Windows keys, F1, F9, F11, Delete.
bool is_reserved_key(uint32_t vk);
void default_key_bindings(ControlSettings& settings);
// Reads the "controls" and "keyboard" sections; defaults for what is missing or unreadable.
void load_key_bindings(ControlSettings& settings, const std::string& path);
// False without a path or when a write failed.
bool save_key_bindings(const ControlSettings& settings, const std::string& path);
// Binds vk to (row, slot), first removing it from every other slot; vk 0 clears the slot.
void assign_key_binding(ControlSettings& settings, uint32_t row, uint32_t slot, uint32_t vk);

// The packed word (its fields: runtime/video_settings_word.h).
uint32_t pack_video_settings(const VideoSettings& settings);
VideoSettings default_video_settings();

// Start-up: reads the file (VEXLIN_QVX_SETTINGS, else settings.ini in the working folder) and
// the environment overrides, publishes the word and logs it.
void load_settings();
// The same from an explicit path (empty: no file).
void load_settings_from(const std::string& path);
// The settings as loaded or changed since.
VideoSettings& video_settings();
ControlSettings& control_settings();
const std::string& settings_path();
// Publishes the word; `changed_row` 1 also asks the window to follow full screen.
void publish_video_settings(int changed_row);
uint32_t video_settings_word();
// Writes one row to the file (nothing without a file).
void save_video_settings(int row);
// "[VIDEO] <tag>: scale=... fullscreen=..." (cut at 511 characters).
std::string video_settings_line(const char* tag);
void log_video_settings(const char* tag);
// The window toggled full screen.
void fullscreen_changed(bool state);
// bit 0 swap A/B, bit 1 swap X/Y.
uint32_t button_swap_flags();
// The multiplier the widescreen option asks of the horizontal field of view for a client of
// width x height (1 for 4:3).
float widescreen_factor_for(uint32_t option, int32_t client_width, int32_t client_height);

void settings_reset();
