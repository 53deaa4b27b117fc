/*
 * Turns window keys and the first gamepad into moves through the settings, quit and notice panels,
 * and holds the game while one is open. The tick finds the pad's fresh presses; directions and A
 * then go through overlay_key_input like keyboard keys, and it hands them to the open panel's
 * handler. g_ov has no lock and belongs to the window thread; g_mirror carries the flags other
 * threads read, so a change to them needs mirror_flags. Closing frees the flip at once, but the
 * input only in a later pad pass.
 */
#include "present/settings/overlay.h"

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/platform.h"
#include "present/window/frame_window.h"
#include "present/input/host_pad.h"
#include "present/input/keyboard.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"
#include "runtime/ports.h"

namespace {

enum : uint32_t {
  kVkTab = 0x09, kVkEnter = 0x0D, kVkEsc = 0x1B, kVkPageUp = 0x21, kVkPageDown = 0x22, kVkLeft = 0x25,
  kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28, kVkDelete = 0x2E, kVkF1 = 0x70, kVkF9 = 0x78, kVkF11 = 0x7A,
};
// Row numbers from the map in OverlayState: the VIDEO buttons follow option rows 0 to 9, and the
// CONTROLS buttons share the single row 14.
constexpr int32_t kVideoResume = 10, kVideoQuit = 11, kControlsButtons = 14;
// The shortest wait before the game gets its input back: after a close at 1000 ms, not before 1180
// ms.
constexpr uint64_t kReleaseDelayMs = 180;
constexpr uint32_t kHoldStepMs = 8;
constexpr uint64_t kLparamAltDown = 1ull << 29;

const char* const kSaveFailed = "Could not save to settings.ini. The change lasts until the game closes.";
const char* const kReservedKey = "That key is kept for the menus and the window (Esc, F1, F9, F11, Delete).";

OverlayState g_ov;
// What other threads read (the freeze watch, the flip, the USB frame thread), mirrored from the
// window thread's state whenever it changes.
struct OverlayMirrorState {
  std::atomic<bool> open{false}, hold{false}, held_at_flip{false};
  std::atomic<OverlaySleep> hold_sleep{nullptr};  // a test's sleep while held at the flip
};
OverlayMirrorState g_mirror;

// Notices posted from any thread, waiting for the window thread's tick to show them.
constexpr size_t kNoticesKept = 4;
struct OverlayNoticeState {
  std::mutex lock;
  std::deque<std::string> waiting;
  size_t dropped = 0;
};
OverlayNoticeState g_notices;

// The flags are stored one by one, so another thread may briefly see a new open beside an old
// hold. The readers below each use a single flag, so they don't depend on the set being
// consistent.
void mirror_flags() {
  g_mirror.open.store(g_ov.mode != OverlayMode::Closed);
  g_mirror.hold.store(g_ov.hold);
  g_mirror.held_at_flip.store(g_ov.held_at_flip);
}

// Any non-empty value disables the overlay, even "0". Key calls then report every key as consumed,
// and the tick skips the pad and the notices.
bool overlay_disabled() {
  const auto v = env_value("VEXLIN_QVX_FRAME_PAD");
  return v && !v->empty();
}

uint64_t steady_ms() { return fb_now_ms(); }

// The game's sound, through the audio emulation's port (absent in a program without audio).
void mute_game_audio(bool muted) {
  if (const AudioPort* audio = ports().audio) audio->set_muted(muted);
}

// With an empty settings path there is no file to write, so the change stays in memory and no
// failure is shown.
void save_bindings() {
  if (!save_key_bindings(control_settings(), settings_path()) && !settings_path().empty()) g_ov.message = kSaveFailed;
}

void change_page(int32_t d) {
  // Adding 2 keeps the sum from going negative: page 0 with d = -1 gives (0 + 2 - 1) % 2 = 1.
  g_ov.page = (g_ov.page + 2 + d) % 2;
  g_ov.capturing = false;
  g_ov.column = 0;
  g_ov.message.clear();
  // A cursor on the tab row stays there, so Left and Right can keep turning pages. Any other row
  // goes to 0, since the two pages have different rows.
  if (g_ov.row != -1) g_ov.row = 0;
}

void move_row(int32_t d) {
  g_ov.message.clear();
  int32_t& r = g_ov.row;
  if (g_ov.page == 0) {
    // RESUME and QUIT GAME lie side by side and count as one line: Down from 9 lands on 10, and
    // Down from 10 or 11 wraps to the tab row. Up from the tab row lands on 11, and Up from either
    // button returns to 9.
    if (d > 0) r = r == 9 ? kVideoResume : (r >= kVideoResume ? -1 : r + 1);
    else r = r == -1 ? kVideoQuit : (r >= kVideoResume ? 9 : r - 1);
    return;
  }
  const int32_t from = r;
  r = from + d;
  if (r > kControlsButtons) r = -1;
  if (r < -1) r = kControlsButtons;
  // Four key columns meet three buttons here, so the column is mapped to stay roughly below or
  // above: columns 2 and 3 go down to button 1, and buttons 1 and 2 go up to column 2. Arriving at
  // the buttons by wrapping from the tab row selects RESUME.
  if (from == kControlsButtons && r == 13) g_ov.column = g_ov.column != 0 ? 2 : 0;
  else if (from == 13 && r == kControlsButtons) g_ov.column = g_ov.column >= 2 ? 1 : 0;
  else if (r == kControlsButtons) g_ov.column = 1;
  else if (r >= 2 && r <= 13 && (from <= 1 || from == kControlsButtons)) g_ov.column = 0;
}

void change_option(int32_t d) {
  const int32_t r = g_ov.row;
  if (r == kVideoResume || r == kVideoQuit) {
    g_ov.row = r == kVideoResume ? kVideoQuit : kVideoResume;
    return;
  }
  if (r < 0 || r >= VIDEO_SETTING_ROWS) return;
  const uint32_t count = video_setting_row(r).option_count;
  uint32_t& value = video_settings().value[r];
  // Adding count first makes a step back from 0 wrap in unsigned arithmetic: with 3 options, value
  // 0 and d = -1, the sum is 2 and so is the result.
  const uint32_t next = (count + value + static_cast<uint32_t>(d)) % count;
  // A row with a single option comes back to the same value, and then nothing is published or
  // saved.
  if (next == value) return;
  value = next;
  publish_video_settings(r);
  save_video_settings(r);
}

void toggle_swap(int32_t row) {
  uint8_t& swap = row == 0 ? control_settings().swap_ab : control_settings().swap_xy;
  swap = swap ? 0 : 1;
  save_bindings();
}

void controls_horizontal(int32_t d) {
  const int32_t r = g_ov.row;
  if (r == 0 || r == 1) toggle_swap(r);
  else if (r == kControlsButtons) g_ov.column = (g_ov.column + 3 + d) % 3;
  else if (r >= 2 && r <= 13) g_ov.column = (g_ov.column + 4 + d) % 4;
}

void controls_enter() {
  const int32_t r = g_ov.row;
  if (r == 0 || r == 1) {
    toggle_swap(r);
  } else if (r >= 2 && r <= 13) {
    g_ov.capturing = true;
    g_ov.message.clear();
  } else if (r == kControlsButtons) {
    if (g_ov.column == 0) {
      ControlSettings& c = control_settings();
      // The swaps are kept aside and put back, so this button changes keys only.
      const uint8_t ab = c.swap_ab, xy = c.swap_xy;
      default_key_bindings(c);
      c.swap_ab = ab;
      c.swap_xy = xy;
      // Set before saving, so that a failed save replaces it with the failure text.
      g_ov.message = "Keys reset to the default layout.";
      save_bindings();
    } else if (g_ov.column == 1) {
      close_settings_overlay(steady_ms());
    } else {
      open_settings_overlay(OverlayMode::Quit, steady_ms());
    }
  }
}

void captured_key(uint32_t vk) {
  if (vk == kVkEsc || vk == kVkF1) {
    g_ov.capturing = false;
    return;
  }
  const int32_t binding = overlay_binding_row(g_ov);
  // Columns 0 and 1 are the two slots of the left binding, 2 and 3 those of the right one, so
  // column 3 is slot 1.
  const uint32_t slot = static_cast<uint32_t>(g_ov.column % 2);
  if (vk == kVkDelete) {
    control_settings().keys[binding][slot] = 0;
    g_ov.capturing = false;
    save_bindings();
    return;
  }
  // Windows has separate codes for left and right Shift, Ctrl and Alt; they are folded into the
  // common ones, so 0xA3 becomes 0x10 + 3 / 2 = 0x11. This comes before the reserved test and the
  // assignment, which then see only the common code.
  if (vk >= 0xA0 && vk <= 0xA5) vk = 0x10 + (vk - 0xA0) / 2;
  // A refused key leaves the capture running, so the player can press another one straight away.
  if (vk >= 256 || is_reserved_key(vk)) {
    g_ov.message = kReservedKey;
    return;
  }
  assign_key_binding(control_settings(), static_cast<uint32_t>(binding), slot, vk);
  g_ov.capturing = false;
  save_bindings();
}

void settings_key(uint32_t vk, bool repeat) {
  const bool controls = g_ov.page == 1;
  // Row moves and value changes follow auto-repeat, while page turns and Enter act once per press,
  // so a held key can't flick through pages or panels.
  switch (vk) {
    case kVkTab:
    case kVkPageDown:
      if (!repeat) change_page(+1);
      return;
    case kVkPageUp:
      if (!repeat) change_page(-1);
      return;
    case kVkUp:
    case kVkDown:
      move_row(vk == kVkDown ? +1 : -1);
      return;
    case kVkLeft:
    case kVkRight: {
      const int32_t d = vk == kVkRight ? +1 : -1;
      if (g_ov.row == -1) {
        if (!repeat) change_page(d);
      } else if (controls) {
        controls_horizontal(d);
      } else {
        change_option(d);
      }
      return;
    }
    case kVkEnter:
      if (repeat) return;
      // The tab row must be tested first: -1 is also below VIDEO_SETTING_ROWS and would reach
      // change_option.
      if (g_ov.row == -1) change_page(+1);
      else if (controls) controls_enter();
      else if (g_ov.row < VIDEO_SETTING_ROWS) change_option(+1);
      else if (g_ov.row == kVideoResume) close_settings_overlay(steady_ms());
      else open_settings_overlay(OverlayMode::Quit, steady_ms());
      return;
    case kVkDelete:
      // The row test guards the table index: on row 0, overlay_binding_row would give -2.
      if (controls && g_ov.row >= 2 && g_ov.row <= 13) {
        control_settings().keys[overlay_binding_row(g_ov)][g_ov.column % 2] = 0;
        save_bindings();
      }
      return;
    default:
      return;
  }
}

// The notice panel closes with Enter (or Esc, as every panel does).
void notice_key(uint32_t vk, bool repeat) {
  if (!repeat && vk == kVkEnter) close_settings_overlay(steady_ms());
}

// The next waiting notice, shown when the overlay is closed. A window no player sees (headless)
// shows none: nobody could close the panel, which would hold the game for good; the notices are
// in the log.
void show_waiting_notice(uint64_t now_ms) {
  if (g_ov.mode != OverlayMode::Closed) return;
  std::string text;
  {
    // The lock covers only the queue and is released before the panel opens, so posting threads
    // don't wait for the logging and muting that opening does.
    std::lock_guard<std::mutex> guard(g_notices.lock);
    if (!fb_window_seen()) {
      g_notices.waiting.clear();
      g_notices.dropped = 0;
    }
    if (g_notices.waiting.empty()) return;
    text = std::move(g_notices.waiting.front());
    g_notices.waiting.pop_front();
    // The count goes on the last waiting notice: if six are posted before the first is shown, four
    // are kept and the fourth says that 2 more are in the log.
    if (g_notices.waiting.empty() && g_notices.dropped) {
      text += "\n(" + std::to_string(g_notices.dropped) + " further notices are in the log.)";
      g_notices.dropped = 0;
    }
  }
  open_settings_overlay(OverlayMode::Notice, now_ms);
  // Must follow the opening, which clears the message.
  g_ov.message = std::move(text);
}

void quit_key(uint32_t vk, bool repeat) {
  if (repeat) return;
  if (vk == kVkTab || vk == kVkLeft || vk == kVkRight) {
    g_ov.quit_choice ^= 1;
  } else if (vk == kVkEnter) {
    // QUIT GAME closes the game's window and ends the run through the orderly shut-down.
    if (g_ov.quit_choice == 1) fb_request_close(true);
    // Either choice closes the panel. After QUIT GAME this also frees a flip waiting in
    // overlay_hold_at_flip, which would otherwise keep its thread asleep.
    close_settings_overlay(steady_ms());
  }
}

}  // namespace

// Valid for rows 2 to 13 only. Row 5 gives binding 3 in columns 0 and 1, and binding 15 in columns
// 2 and 3.
int32_t overlay_binding_row(const OverlayState& s) { return (s.row - 2) + (s.column >= 2 ? 12 : 0); }

bool overlay_key_input(uint32_t vk, uint32_t flags, bool down) {
  if (overlay_disabled()) return true;
  const bool repeat = (flags & OVERLAY_REPEAT_FLAG) != 0;
  // pad_marker is set only while overlay_pad_pass runs, so a press made from the pad keeps pad
  // mode on and a real key turns it off.
  if (down) g_ov.pad_mode = g_ov.pad_marker;
  // Capture comes before the Esc and F1 handling, so there these keys cancel the capture and leave
  // the panel open.
  if (g_ov.mode == OverlayMode::Settings && g_ov.capturing) {
    if (down && !repeat) captured_key(vk);
    return true;
  }
  if (vk == kVkEsc || vk == kVkF1) {
    if (!down || repeat) return true;
    const OverlayMode target = vk == kVkF1 ? OverlayMode::Settings : OverlayMode::Quit;
    if (g_ov.mode == target || (vk == kVkEsc && (g_ov.mode == OverlayMode::Settings || g_ov.mode == OverlayMode::Notice)))
      close_settings_overlay(steady_ms());
    else open_settings_overlay(target, steady_ms());
    return true;
  }
  if (g_ov.mode == OverlayMode::Closed) return false;
  // Releases are consumed too while a panel is open, so they don't go on to the game.
  if (!down) return true;
  if (g_ov.mode == OverlayMode::Settings) settings_key(vk, repeat);
  else if (g_ov.mode == OverlayMode::Notice) notice_key(vk, repeat);
  else quit_key(vk, repeat);
  return true;
}

void open_settings_overlay(OverlayMode mode, uint64_t) {
  if (mode == OverlayMode::Closed) return;
  static const char* const kPanels[] = {"", "settings panel", "quit panel", "notice panel"};
  if (g_ov.mode != mode) log_line("[OVERLAY] %s open", kPanels[static_cast<int>(mode)]);
  // Only the step from closed takes the snapshot and starts the hold. Going from settings to quit
  // keeps the first snapshot, so closing compares against the values from before any panel opened.
  if (g_ov.mode == OverlayMode::Closed) {
    // The game is held from here: no input (keys it saw down are let go), its flips wait, its
    // sound is muted.
    g_ov.snapshot = video_settings();
    g_ov.hold = true;
    key_state_clear();
    g_ov.held_at_flip = true;
    mute_game_audio(true);
  }
  g_ov.mode = mode;
  g_ov.capturing = false;
  g_ov.column = 0;
  // KEEP PLAYING is chosen at each opening, so a stray Enter doesn't end the game.
  g_ov.quit_choice = 0;
  g_ov.row = 0;
  g_ov.message.clear();
  mirror_flags();
}

void close_settings_overlay(uint64_t now_ms) {
  if (g_ov.mode == OverlayMode::Closed) return;
  log_line("[OVERLAY] closed");
  g_ov.mode = OverlayMode::Closed;
  g_ov.capturing = false;
  if (std::memcmp(&g_ov.snapshot, &video_settings(), sizeof(VideoSettings)) != 0) log_video_settings("changed");
  g_ov.release_time_ms = now_ms + kReleaseDelayMs;
  key_state_clear();
  mute_game_audio(false);
  g_ov.held_at_flip = false;  // the game resumes; its input stays held until the tick releases it
  mirror_flags();
}

void overlay_pad_pass(uint16_t word, bool in_front, bool keys_down, uint64_t now_ms) {
  // Only bits that were up in the last pass count: previous 0x0001 and word 0x1001 leave 0x1000,
  // so a held direction moves once. The word is remembered even when the window is behind, so a
  // button held while it comes to the front is not a new press.
  const uint16_t fresh = word & static_cast<uint16_t>(~g_ov.previous_pad);
  g_ov.previous_pad = word;
  if (in_front && g_ov.mode != OverlayMode::Closed) {
    g_ov.pad_marker = true;
    if (fresh && !g_ov.pad_mode) g_ov.pad_mode = true;
    if (g_ov.capturing) {
      // During a capture the pad can only cancel, with B or START; its other buttons are ignored
      // because a binding takes a keyboard key.
      if (fresh & 0x2010) g_ov.capturing = false;
    } else if (fresh & 0x2010) {
      close_settings_overlay(now_ms);
    } else if (g_ov.mode == OverlayMode::Settings && (fresh & 0xC000)) {
      change_page(fresh & 0x4000 ? -1 : +1);
    } else {
      static const struct {
        uint16_t bit;
        uint32_t vk;
      } kPadKeys[] = {{0x0001, kVkUp}, {0x0002, kVkDown}, {0x0004, kVkLeft}, {0x0008, kVkRight}, {0x1000, kVkEnter}};
      for (const auto& k : kPadKeys)
        if (fresh & k.bit) {
          overlay_key_input(k.vk, 0, true);
          // One key per pass, in table order: Up and A pressed together act as Up alone.
          break;
        }
    }
    g_ov.pad_marker = false;
    return;
  }
  // START must be the fresh press while BACK is down: 0x20 followed by 0x30 opens the panel, 0x10
  // followed by 0x30 does not.
  if (in_front && (word & 0x30) == 0x30 && (fresh & 0x10)) {
    g_ov.pad_mode = true;
    open_settings_overlay(OverlayMode::Settings, now_ms);
    return;
  }
  // Closed, in front or not: the game gets its input back once nothing is held any more.
  if (g_ov.mode == OverlayMode::Closed && g_ov.hold && word == 0 && !keys_down && now_ms >= g_ov.release_time_ms) {
    // Waiting for every button and for Esc and Enter to be let go keeps the press that closed the
    // panel from reaching the game.
    key_state_clear();
    g_ov.hold = false;
  }
  mirror_flags();
}

uint16_t overlay_pad_word() {
  // The gamepad alone: the game's own read drops START while BACK is held and reads nothing while
  // the overlay holds input.
  HostPadState pad{};
  if (!read_pad_for_overlay(0, &pad)) return 0;
  uint16_t w = pad.buttons & 0xFF;
  // Any pressure above zero counts as pressed. The last two are crossed: analog[5] sets 0x4000 and
  // analog[4] sets 0x8000.
  if (pad.analog[0]) w |= 0x1000;
  if (pad.analog[1]) w |= 0x2000;
  if (pad.analog[5]) w |= 0x4000;
  if (pad.analog[4]) w |= 0x8000;
  // The stick shares the d-pad's bits, so pushing both the same way is one press. A reading of
  // exactly 18000 is still centred.
  if (pad.ly > 18000) w |= 0x0001;
  if (pad.ly < -18000) w |= 0x0002;
  if (pad.lx < -18000) w |= 0x0004;
  if (pad.lx > 18000) w |= 0x0008;
  return w;
}

void overlay_tick(uint64_t now_ms) {
  if (!fb_window_running()) return;
  if (g_ov.first_tick) {
    // Done before the disabled test, so the fullscreen setting is applied even when the overlay is
    // off.
    g_ov.first_tick = false;
    publish_video_settings(kRowFullscreen);
  }
  g_ov.sdl_attached = fb_window_keys_from_sdl();
  if (overlay_disabled()) return;
  overlay_pad_pass(overlay_pad_word(), fb_window_in_front(), fb_esc_or_enter_held(), now_ms);
  // After the pad pass, so a notice closed by the pad can be followed by the next one in the same
  // tick.
  show_waiting_notice(now_ms);
}

void overlay_post_notice(const std::string& text) {
  std::lock_guard<std::mutex> guard(g_notices.lock);
  if (g_notices.waiting.size() < kNoticesKept) g_notices.waiting.push_back(text);
  else ++g_notices.dropped;
}

bool overlay_key_message(uint32_t vk, uint64_t lparam, bool down) {
  if (overlay_disabled()) return true;
  // Without SDL events the message is the only source. The low half of lparam keeps bit 30, which
  // is the repeat flag.
  if (!g_ov.sdl_attached) return overlay_key_input(vk, static_cast<uint32_t>(lparam), down);
  // SDL hands the overlay its keys as events; the window's messages only bring what SDL does not.
  const bool open = g_ov.mode != OverlayMode::Closed;
  if (vk == kVkDelete && open) return overlay_key_input(vk, static_cast<uint32_t>(lparam), down);
  const bool window_key =
      vk == kVkDelete || vk == kVkF9 || vk == kVkF11 || (vk == kVkEnter && (lparam & kLparamAltDown));
  // While a panel is open the message is swallowed, because the same key arrives as an SDL event
  // and would otherwise act twice.
  return open || !window_key;
}

bool overlay_is_open() { return g_mirror.open.load(); }
bool overlay_input_held() { return g_mirror.hold.load(); }
bool overlay_holds_flip() { return g_mirror.held_at_flip.load(); }

void overlay_set_hold_sleep(OverlaySleep sleep) { g_mirror.hold_sleep.store(sleep); }

void overlay_hold_at_flip() {
  if (!g_mirror.held_at_flip.load()) return;
  log_line("[OVERLAY] game held at its flip");
  const uint64_t start = steady_ms();
  while (g_mirror.held_at_flip.load()) {
    // Read again at each step, so a replaced sleep takes effect while a hold is already running.
    const OverlaySleep sleep = g_mirror.hold_sleep.load();
    if (sleep) sleep(kHoldStepMs);
    else plat::sleep_ns(uint64_t{kHoldStepMs} * 1000000ull);
  }
  log_line("[OVERLAY] game resumed after %llu ms held", static_cast<unsigned long long>(steady_ms() - start));
}
const OverlayState& overlay_state() { return g_ov; }

void overlay_reset() {
  g_ov = OverlayState{};
  {
    std::lock_guard<std::mutex> guard(g_notices.lock);
    g_notices.waiting.clear();
    g_notices.dropped = 0;
  }
  g_mirror.hold_sleep.store(nullptr);
  // Clears held_at_flip for other threads too, so a flip still waiting leaves its loop.
  mirror_flags();
}
