#include "present/input/keyboard.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "present/input/key_script.h"
#include "present/input/script_text.h"
#include "present/settings/settings.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"
#include "runtime/game_pad_reads.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// The fixed layout's own state, on the USB frame thread.
struct FixedKeyboard {
  std::mutex lock;
  bool script_loaded = false;
  std::vector<KeyStep> script;
  uint64_t origin_ms = 0;
  uint32_t calls = 0;
  bool backup_told = false;
  bool set_by_backup[256] = {};
};

// A key's latch before a pad poll has found its press.
constexpr uint64_t LATCH_UNPOLLED = ~0ull;

// The keyboard's state: the key table, written by the window thread (events) and the USB frame
// thread (the key script) and read by both (single entries, no lock), with each key's tap hold
// (the monotonic millisecond up to which a key let go early still reads as down, 0 for none),
// its latch (0 none, LATCH_UNPOLLED for a press no pad poll has found yet, else the count of the
// game's reads of port 0 from which the key reads as let go) and the latch's last millisecond,
// and its gap (the count of the game's reads up to which a press that came while the game had not
// yet seen the key let go reads as up, at most until the latch's last millisecond);
// the bindings' call count and whether the bindings are off (-1 not
// decided yet); the fixed layout's state.
struct KeyboardState {
  std::atomic<uint8_t> keys[256]{};
  std::atomic<uint64_t> tap_until_ms[256]{};
  std::atomic<uint64_t> latch[256]{};
  std::atomic<uint64_t> latch_until_ms[256]{};
  std::atomic<uint64_t> gap_until_reads[256]{};
  std::atomic<uint32_t> bindings_calls{0};
  std::atomic<int> bindings_off{-1};
  FixedKeyboard fixed;
};
KeyboardState g_kb;

// The fixed layout as 24 action slots: 0..7 the digital bits 1 << slot, 8..15 the analog buttons
// A, B, X, Y, Black, White, left and right trigger, 16..23 left stick up, down, left, right and
// right stick up, down, left, right.
constexpr int LAYOUT_SLOTS = 24;
const uint8_t kLayout[LAYOUT_SLOTS][2] = {
    {0x26, 0}, {0x28, 0}, {0x25, 0},    {0x27, 0},    {0x20, 0},    {0x08, 0},    {0x10, 0}, {0x11, 0},
    {0x0D, 0x5A}, {0x1B, 0x58}, {0x43, 0}, {0x56, 0}, {0x45, 0},    {0x51, 0},    {0x31, 0}, {0x33, 0},
    {0x57, 0x68}, {0x53, 0x62}, {0x41, 0x64}, {0x44, 0x66}, {0x49, 0}, {0x4B, 0}, {0x4A, 0}, {0x4C, 0},
};

// Windows: keys held while the window has no focus still count, read with GetAsyncKeyState unless
// VEXLIN_KEYBOARD_FOCUS is exactly "1". A key the backup set is released by it too.
void async_key_backup_locked() {
#ifdef _WIN32
  const auto focus = env_value("VEXLIN_KEYBOARD_FOCUS");
  const bool on = !(focus && *focus == "1");
  if (!g_kb.fixed.backup_told) {
    g_kb.fixed.backup_told = true;
    log_line("  KEY: async GetAsyncKeyState backup %s\n", on ? "on" : "off (KEYBOARD_FOCUS=1)");
  }
  if (!on) return;
  for (const auto& slot : kLayout) {
    for (uint8_t vk : slot) {
      if (!vk) continue;
      if (GetAsyncKeyState(vk) & 0x8000) {
        key_state_set(vk, true);
        g_kb.fixed.set_by_backup[vk] = true;
      } else if (g_kb.fixed.set_by_backup[vk]) {
        key_state_set(vk, false);
        g_kb.fixed.set_by_backup[vk] = false;
      }
    }
  }
#endif
}

uint64_t clock_ms() { return plat::clock_ns() / 1000000ull; }

int16_t axis_from(bool positive, bool negative) {
  if (positive == negative) return 0;
  return positive ? 32767 : -32767;
}

struct KeyMapRow {
  uint32_t sdl;
  uint8_t vk;
};
// Keys mapped one by one (letters and digits are ranges, below).
const KeyMapRow kKeyMap[] = {
    {8, 0x08},           {9, 0x09},           {13, 0x0D},          {27, 0x1B},          {32, 0x20},
    {0x40000058, 0x0D},  {39, 0xDE},          {44, 0xBC},          {45, 0xBD},          {46, 0xBE},
    {47, 0xBF},          {59, 0xBA},          {61, 0xBB},          {91, 0xDB},          {92, 0xDC},
    {93, 0xDD},          {96, 0xC0},          {0x40000039, 0x14},  {0x4000003A, 0x70},  {0x40000048, 0x13},
    {0x40000049, 0x2D},  {0x4000004A, 0x24},  {0x4000004B, 0x21},  {0x4000004D, 0x23},  {0x4000004E, 0x22},
    {0x4000004F, 0x27},  {0x40000050, 0x25},  {0x40000051, 0x28},  {0x40000052, 0x26},  {0x40000054, 0x6F},
    {0x40000055, 0x6A},  {0x40000056, 0x6D},  {0x40000057, 0x6B},  {0x40000062, 0x60},  {0x40000063, 0x6E},
    {0x400000E0, 0xA2},  {0x400000E1, 0xA0},  {0x400000E2, 0xA4},  {0x400000E4, 0xA3},  {0x400000E5, 0xA1},
    {0x400000E6, 0xA5},
};

}  // namespace

void key_state_set(uint32_t vk, bool down) { key_state_set_at(vk, down, clock_ms()); }

// Whether the key's latch still holds a press the game has not read (the key itself is up).
bool latch_holds(uint32_t vk, uint64_t now) {
  const uint64_t latch = g_kb.latch[vk].load(std::memory_order_relaxed);
  if (!latch || now >= g_kb.latch_until_ms[vk].load(std::memory_order_relaxed)) return false;
  return latch == LATCH_UNPOLLED || game_pad_reads(0) < latch;
}

void key_state_set_at(uint32_t vk, bool down, uint64_t now) {
  if (vk >= 256) return;
  // A press starts its tap's hold and its latch (a repeated press of a held key keeps the first's).
  // A press that comes while the last one is still held for the game (let go before the game has
  // read it let go) would run into it as one long press: the key reads as up until the game has
  // read it up, then the new press follows.
  if (down && !g_kb.keys[vk].load(std::memory_order_relaxed)) {
    if (latch_holds(vk, now) || now < g_kb.tap_until_ms[vk].load(std::memory_order_relaxed))
      g_kb.gap_until_reads[vk].store(game_pad_reads(0) + KEY_LATCH_GAME_READS, std::memory_order_relaxed);
    g_kb.tap_until_ms[vk].store(now + KEY_TAP_HOLD_MS, std::memory_order_relaxed);
    g_kb.latch_until_ms[vk].store(now + KEY_LATCH_MAX_MS, std::memory_order_relaxed);
    g_kb.latch[vk].store(LATCH_UNPOLLED, std::memory_order_relaxed);
    if (env_present("VEXLIN_KEY_TRACE")) log_line("[KEY] key 0x%02X pressed\n", vk);
  }
  g_kb.keys[vk].store(down ? 1 : 0, std::memory_order_relaxed);
}

bool key_state_down(uint32_t vk) { return key_state_down_at(vk, clock_ms()); }

bool key_state_down_at(uint32_t vk, uint64_t now) {
  if (vk >= 256) return false;
  if (game_pad_reads(0) < g_kb.gap_until_reads[vk].load(std::memory_order_relaxed) &&
      now < g_kb.latch_until_ms[vk].load(std::memory_order_relaxed))
    return false;
  if (g_kb.keys[vk].load(std::memory_order_relaxed) || now < g_kb.tap_until_ms[vk].load(std::memory_order_relaxed))
    return true;
  return latch_holds(vk, now);
}

void key_state_read(uint8_t* keys, uint64_t now) {
  for (uint32_t vk = 0; vk < 256; ++vk) keys[vk] = key_state_down_at(vk, now) ? 1 : 0;
}

void key_state_poll(uint8_t* keys, uint64_t now) {
  // The game's read count before the table is read: a read that comes while the poll runs is
  // not counted as one after it.
  const uint64_t until = game_pad_reads(0) + KEY_LATCH_GAME_READS;
  key_state_read(keys, now);
  for (uint32_t vk = 0; vk < 256; ++vk) {
    uint64_t unpolled = LATCH_UNPOLLED;
    if (keys[vk]) g_kb.latch[vk].compare_exchange_strong(unpolled, until, std::memory_order_relaxed);
  }
}

void key_state_forget(uint32_t vk) {
  if (vk >= 256) return;
  g_kb.keys[vk].store(0, std::memory_order_relaxed);
  g_kb.tap_until_ms[vk].store(0, std::memory_order_relaxed);
  g_kb.latch[vk].store(0, std::memory_order_relaxed);
  g_kb.gap_until_reads[vk].store(0, std::memory_order_relaxed);
}

void key_state_clear() {
  for (uint32_t vk = 0; vk < 256; ++vk) key_state_forget(vk);
}

uint32_t sdl_key_to_vk(uint32_t key) {
  if (key >= 'a' && key <= 'z') return key - 32;
  if (key >= '0' && key <= '9') return key;
  if (key >= 0x40000059 && key <= 0x40000061) return 0x61 + (key - 0x40000059);  // keypad 1..9
  for (const KeyMapRow& r : kKeyMap)
    if (r.sdl == key) return r.vk;
  return 0;
}

uint32_t sdl_window_key_to_vk(uint32_t key) {
  constexpr uint32_t SDL_DELETE = 0x7F, SDL_F2 = 0x4000003B, SDL_F12 = 0x40000045;
  if (key == SDL_DELETE) return 0x2E;
  if (key >= SDL_F2 && key <= SDL_F12) return 0x71 + (key - SDL_F2);
  return sdl_key_to_vk(key);
}

// An auto-repeated press changes nothing: the key is down already.
void keyboard_note_key(uint32_t sdl_key, bool down, [[maybe_unused]] bool repeat, uint16_t modifiers) {
  const uint32_t vk = sdl_key_to_vk(sdl_key);
  if (!vk || (vk == 0x0D && (modifiers & KEY_MOD_ALT))) return;
  key_state_set(vk, down);
  // Shift, Ctrl and Alt by their two sides' entries (VK_LSHIFT 0xA0 ... VK_RMENU 0xA5, in pairs).
  if (vk >= 0xA0 && vk <= 0xA5) {
    const uint32_t left = vk & ~1u;
    key_state_set(0x10 + (left - 0xA0) / 2, g_kb.keys[left].load() || g_kb.keys[left + 1].load());
  }
}

void keyboard_note_mouse_button(int sdl_button, bool down) {
  static const uint8_t kVk[5] = {1, 4, 2, 5, 6};
  if (sdl_button >= 1 && sdl_button <= 5) key_state_set(kVk[sdl_button - 1], down);
}

void keyboard_note_focus_lost() { key_state_clear(); }

uint32_t mouse_message_button(uint32_t message, uint64_t wparam, bool& down) {
  down = false;
  const uint32_t x = (wparam >> 16) & 0xFFFF;
  switch (message) {
    case 0x201: down = true; return 1;  // left
    case 0x202: return 1;
    case 0x204: down = true; return 2;  // right
    case 0x205: return 2;
    case 0x207: down = true; return 4;  // middle
    case 0x208: return 4;
    case 0x20B: down = true; [[fallthrough]];  // X buttons
    case 0x20C: return x == 1 ? 5 : x == 2 ? 6 : 0;
    default: return 0;
  }
}

uint32_t side_specific_vk(uint32_t vk, uint64_t lparam) {
  const bool extended = (lparam >> 24) & 1;
  switch (vk) {
    case 0x10: return ((lparam >> 16) & 0xFF) == 0x36 ? 0xA1 : 0xA0;
    case 0x11: return extended ? 0xA3 : 0xA2;
    case 0x12: return extended ? 0xA5 : 0xA4;
    default: return 0;
  }
}

void fixed_layout_pad(const uint8_t* keys, HostPadState& out) {
  bool active[LAYOUT_SLOTS];
  for (int s = 0; s < LAYOUT_SLOTS; ++s) active[s] = keys[kLayout[s][0]] || (kLayout[s][1] && keys[kLayout[s][1]]);
  out = HostPadState{};
  for (int s = 0; s < 8; ++s)
    if (active[s]) out.buttons |= static_cast<uint16_t>(1u << s);
  for (int s = 8; s < 16; ++s) out.analog[s - 8] = active[s] ? 255 : 0;
  out.ly = axis_from(active[16], active[17]);
  out.lx = axis_from(active[19], active[18]);
  out.ry = axis_from(active[20], active[21]);
  out.rx = axis_from(active[23], active[22]);
}

void bindings_pad(const ControlSettings& settings, const uint8_t* keys, HostPadState& out) {
  out = HostPadState{};
  bool positive[4] = {}, negative[4] = {};
  for (int r = 0; r < KEY_BINDING_ROWS; ++r) {
    const uint8_t vk1 = settings.keys[r][0], vk2 = settings.keys[r][1];
    if (!((vk1 && keys[vk1]) || (vk2 && keys[vk2]))) continue;
    const KeyBindingRow& row = key_binding_row(r);
    switch (row.kind) {
      case BindingKind::Digital: out.buttons |= row.index; break;
      case BindingKind::Analog:
        if (row.index < 8) out.analog[row.index] = 255;
        break;
      case BindingKind::Axis:
        if (row.index < 4) (row.direction > 0 ? positive : negative)[row.index] = true;
        break;
    }
  }
  int16_t* axes[4] = {&out.lx, &out.ly, &out.rx, &out.ry};
  for (int a = 0; a < 4; ++a)
    if (positive[a] != negative[a]) *axes[a] = positive[a] ? 32767 : -32768;
}

bool keyboard_bindings_pad(HostPadState& out) { return keyboard_bindings_pad_at(out, clock_ms()); }

bool keyboard_bindings_pad_at(HostPadState& out, uint64_t now) {
  // Decided once: the USB frame thread calls this every few milliseconds.
  int off = g_kb.bindings_off.load(std::memory_order_relaxed);
  if (off < 0) {
    const auto on = env_value("VEXLIN_KEYBOARD");
    off = on && !on->empty() && (*on)[0] == '0' ? 1 : 0;
    g_kb.bindings_off.store(off, std::memory_order_relaxed);
  }
  if (off) return false;
  uint8_t keys[256];
  key_state_poll(keys, now);
  bindings_pad(control_settings(), keys, out);
  out.packet_number = g_kb.bindings_calls.fetch_add(1, std::memory_order_relaxed) + 1;
  return true;
}

bool fixed_keyboard_pad(HostPadState& out) { return fixed_keyboard_pad_at(out, plat::clock_ns() / 1000000ull); }

bool fixed_keyboard_pad_at(HostPadState& out, uint64_t now_ms) {
  const auto on = env_value("VEXLIN_KEYBOARD");
  if (!on || on->empty() || (*on)[0] == '0') return false;
  std::lock_guard<std::mutex> lock(g_kb.fixed.lock);
  if (!g_kb.fixed.script_loaded) {
    g_kb.fixed.script_loaded = true;
    g_kb.fixed.origin_ms = now_ms;
    if (auto v = env_value("VEXLIN_KEY_SCRIPT"); v && !v->empty()) {
      const std::string text = script_source(*v, 8191, "KEY");
      parse_key_script(text.c_str(), g_kb.fixed.script);
      if (!g_kb.fixed.script.empty()) log_line("  KEY: script of %d step(s)\n", static_cast<int>(g_kb.fixed.script.size()));
    }
  }
  async_key_backup_locked();
  uint8_t keys[256];
  if (!g_kb.fixed.script.empty()) {
    for (int i = 0; i < 256; ++i) keys[i] = g_kb.keys[i].load(std::memory_order_relaxed);
    key_script_step(g_kb.fixed.script, static_cast<uint32_t>(now_ms - g_kb.fixed.origin_ms), keys);
    for (const KeyStep& s : g_kb.fixed.script) key_state_set_at(s.vk, keys[s.vk & 0xFF], now_ms);
  }
  key_state_poll(keys, now_ms);
  fixed_layout_pad(keys, out);
  out.packet_number = ++g_kb.fixed.calls;
  return true;
}

void keyboard_reset() {
  key_state_clear();
  g_kb.bindings_calls.store(0);
  g_kb.bindings_off.store(-1);
  std::lock_guard<std::mutex> lock(g_kb.fixed.lock);
  g_kb.fixed.script_loaded = false;
  g_kb.fixed.script.clear();
  g_kb.fixed.origin_ms = 0;
  g_kb.fixed.calls = 0;
  g_kb.fixed.backup_told = false;
  for (bool& b : g_kb.fixed.set_by_backup) b = false;
}
