// The settings overlay's state machine: a settings panel with two pages (VIDEO: the ten video
// options; CONTROLS: the button swaps and the 24 key bindings) and a quit panel, driven by window
// key messages and the first pad's own gamepad. While it is open the game is held: its flips wait,
// its sound is muted and it sees no input; every change applies and is saved at once. Drawing is
// the platform layer's.
#pragma once
#include <cstdint>
#include <string>

#include "present/settings/settings.h"

enum class OverlayMode : uint8_t { Closed = 0, Settings = 1, Quit = 2, Notice = 3 };

struct OverlayState {
  OverlayMode mode = OverlayMode::Closed;
  int32_t page = 0;    // 0 VIDEO, 1 CONTROLS (kept while closed)
  int32_t row = 0;     // -1 the tab row; VIDEO 0..9 options, 10 RESUME, 11 QUIT GAME; CONTROLS 0..1 swaps,
                       // 2..13 binding lines, 14 buttons
  int32_t column = 0;  // key rows: binding column x 2 + slot; row 14: 0 DEFAULT KEYS, 1 RESUME, 2 QUIT GAME
  bool capturing = false;
  int32_t quit_choice = 0;  // 0 KEEP PLAYING, 1 QUIT GAME
  std::string message;
  bool pad_mode = false, pad_marker = false;
  uint16_t previous_pad = 0;
  bool sdl_attached = false;  // the window's keys arrive as SDL events (noted by each tick)
  bool hold = false, held_at_flip = false;
  VideoSettings snapshot{};
  uint64_t release_time_ms = 0;
  bool first_tick = true;  // the first tick with the window running publishes the video settings
};

constexpr uint32_t OVERLAY_REPEAT_FLAG = 0x40000000u;

// A key (Windows virtual key; flags bit 30 = auto-repeat), from the SDL key path or a window
// message: true when consumed.
bool overlay_key_input(uint32_t vk, uint32_t flags, bool down);
// A key message of the window procedure (lParam as the message has it): true when consumed (the
// window then does nothing else with it). With the overlay disabled every key is consumed. Where
// the window's keys arrive as SDL events as well, only Delete while the overlay is open goes to
// the overlay, and only Delete, F9, F11 and Alt+Enter while it is closed are left to the window.
bool overlay_key_message(uint32_t vk, uint64_t lparam, bool down);
// One overlay pass with the pad word (buttons plus 0x1000 A, 0x2000 B, 0x4000 White, 0x8000 Black
// and the left stick as d-pad bits) at `now_ms`. The pad drives the overlay only while the window
// is `in_front`; `keys_down` says Esc or Enter is still held (which keeps the game's input held
// after closing).
void overlay_pad_pass(uint16_t pad_word, bool in_front, bool keys_down, uint64_t now_ms);
// The pad word of the first port's gamepad alone (read_pad_for_overlay: no keyboard, no input
// hold, START with BACK kept); 0 without a gamepad.
uint16_t overlay_pad_word();
// The window's per-pass hook at the pass's time (fb_now_ms): the pad pass with the window's answers.
void overlay_tick(uint64_t now_ms);

void open_settings_overlay(OverlayMode mode, uint64_t now_ms);
// A message the player must read (lines split at '\n'), from any thread: the next tick with the
// overlay closed opens the notice panel with it (which holds the game as the settings do) until
// Enter, Esc, A or B closes it; notices posted meanwhile wait their turn (the first few are kept).
void overlay_post_notice(const std::string& text);
void close_settings_overlay(uint64_t now_ms);
bool overlay_is_open();
// True while the game's input is held (open, and until 180 ms after closing with nothing held).
bool overlay_input_held();
// Called by every flip (push-buffer thread): while the overlay is open it sleeps in 8 ms steps
// until it closes, so the game stands still; one line when a hold begins and one when it ends.
void overlay_hold_at_flip();
// Whether the flip is held now (the overlay is open).
bool overlay_holds_flip();
// Replaces the hold's 8 ms sleep (tests; null: the real sleep).
using OverlaySleep = void (*)(uint32_t ms);
void overlay_set_hold_sleep(OverlaySleep sleep);
const OverlayState& overlay_state();
// The binding (row of the table) and slot that the CONTROLS cursor addresses.
int32_t overlay_binding_row(const OverlayState& s);
void overlay_reset();
