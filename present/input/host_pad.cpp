/*
 * Builds the controller state the game reads for a port by layering several inputs. On port 0 a
 * non-empty frame-numbered script replaces live input; otherwise the gamepad source is read, its
 * buttons are swapped as the settings ask, and on port 0 the keyboard and then the mouse are laid
 * on top. A hold hook can blank the finished state before the game gets it. All of this shares
 * g_pads, where one lock covers the source calls and the script, while the hooks, frame number and
 * live flags are atomics.
 */
#include "present/input/host_pad.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "present/input/keyboard.h"
#include "present/input/pad_synthesis.h"
#include "present/input/mkb.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

namespace {

// The index is the button number in a script entry: 0 to 7 are bits of buttons, 8 to 15 are analog
// bytes 0 to 7. Reordering the names changes what a script presses.
const char* const kScriptNames[16] = {"up", "down", "left", "right", "start", "back", "ls", "rs",
                                      "a",  "b",    "x",    "y",     "black", "white", "lt", "rt"};
constexpr size_t FRAME_SCRIPT_MAX = 512;
constexpr uint64_t FRAME_LIMIT = 0x7FFFFFFF;

// Port 0's states as they are built, one line each time a kind's text changes.
struct PadLog {
  std::mutex lock;
  bool started = false;
  uint64_t origin_ms = 0;
  // Indexed by kind: 0 for "pad", 1 for "+kbd", 2 for "+mouse".
  std::string last[3];
};

// The pad lock guards the source calls and the script; the hooks are set before the frame
// thread starts.
struct HostPadReadState {
  std::mutex lock;
  std::atomic<const HostPadSource*> source{nullptr};
  std::atomic<KeyboardPadHook> keyboard{nullptr};
  bool script_loaded = false;
  std::vector<FramePadEntry> script;
  std::atomic<uint32_t> frame{0};
  std::atomic<ButtonSwapHook> swaps{nullptr};
  std::atomic<InputHoldHook> hold{nullptr};
  std::atomic<bool> live[HOST_PAD_PORTS] = {};
  PadLog log;
};
HostPadReadState g_pads;

bool valid_port(int port) { return port >= 0 && port < HOST_PAD_PORTS; }

uint32_t read_pad_sources(int port, HostPadState& out);

// Call with the pad lock held.
void load_frame_script_locked() {
  if (g_pads.script_loaded) return;
  // Set before parsing, so a bad script is reported once and not parsed again on each read; it
  // leaves the script empty and live input in use.
  g_pads.script_loaded = true;
  if (auto v = env_value("VEXLIN_QVX_FRAME_PAD"); v && !v->empty()) parse_frame_pad_script(v->c_str(), g_pads.script);
}

// The keyboard: the settings layer's bindings when it installed its hook, else the fixed layout.
bool read_keyboard_pad(HostPadState& out) {
  const KeyboardPadHook hook = g_pads.keyboard.load();
  return hook ? hook(out) : fixed_keyboard_pad(out);
}

// The keyboard merged over a gamepad's state: buttons ORed, the larger analog byte, keyboard
// axes that are not centred.
void merge_keyboard(HostPadState& state) {
  HostPadState k{};
  if (!read_keyboard_pad(k)) return;
  state.buttons |= k.buttons;
  for (int i = 0; i < 8; ++i) state.analog[i] = std::max(state.analog[i], k.analog[i]);
  if (k.lx) state.lx = k.lx;
  if (k.ly) state.ly = k.ly;
  if (k.rx) state.rx = k.rx;
  if (k.ry) state.ry = k.ry;
  // The keyboard's packet number replaces the gamepad's whenever the keyboard read succeeds, even
  // if no key changed the state.
  state.packet_number = k.packet_number;
}

// Bit 0 of the settings' swap word exchanges A and B, bit 1 X and Y.
void apply_button_swaps(HostPadState& s) {
  const auto hook = g_pads.swaps.load();
  const uint32_t swaps = hook ? hook() : 0;
  if (swaps & 1) std::swap(s.analog[0], s.analog[1]);
  if (swaps & 2) std::swap(s.analog[2], s.analog[3]);
}

void pad_log_line(int port, const char* label, const HostPadState& s) {
  if (port != 0 || !env_starts_with_one("VEXLIN_PAD_LOG")) return;
  char text[64];
  pad_log_text(s, text, sizeof text);
  // The label's second character picks the slot, so each stage is compared only with its own
  // previous text.
  const int kind = label[1] == 'k' ? 1 : label[1] == 'm' ? 2 : 0;
  std::lock_guard<std::mutex> lock(g_pads.log.lock);
  const uint64_t now = plat::clock_ns() / 1000000ull;
  if (!g_pads.log.started) {
    g_pads.log.started = true;
    g_pads.log.origin_ms = now;
  }
  if (g_pads.log.last[kind] == text) return;
  g_pads.log.last[kind] = text;
  log_line("[PADLOG] %7llu ms %-6s %s\n", static_cast<unsigned long long>(now - g_pads.log.origin_ms), label, text);
}

}  // namespace

void host_pad_set_source(const HostPadSource* source) { g_pads.source.store(source); }
void host_pad_thread_done() {
  const HostPadSource* source = g_pads.source.load();
  if (source && source->thread_done) source->thread_done();
}
void host_pad_set_keyboard_hook(KeyboardPadHook hook) { g_pads.keyboard.store(hook); }
void host_pad_set_button_swap_hook(ButtonSwapHook hook) { g_pads.swaps.store(hook); }
void host_pad_set_input_hold_hook(InputHoldHook hook) { g_pads.hold.store(hook); }

void pad_log_text(const HostPadState& s, char* out, size_t size) {
  char an[9];
  // An analog value of 32 or less shows as a dot, so light pressure does not produce new log
  // lines.
  for (int i = 0; i < 8; ++i) an[i] = s.analog[i] < 33 ? '.' : "ABXYKWLR"[i];
  an[8] = 0;
  // Dividing by 8192 truncates toward zero: 32767 gives 3, -32768 gives -4, and anything within
  // 8191 of centre gives 0. Small stick movement thus leaves the text unchanged.
  std::snprintf(out, size, "dig=%04X an=%s L=%d,%d R=%d,%d", s.buttons, an, s.lx / 8192, s.ly / 8192, s.rx / 8192,
                s.ry / 8192);
}

// Reads the gamepad alone, with swaps but without script, keyboard, mouse or input hold, so the
// overlay still gets input while the game's is blanked. On false, out is left untouched.
bool read_pad_for_overlay(int port, HostPadState* out) {
  if (!valid_port(port) || !out) return false;
  const HostPadSource* src = g_pads.source.load();
  HostPadState s{};
  {
    std::lock_guard<std::mutex> lock(g_pads.lock);
    if (!src || !src->read(port, s)) return false;
  }
  apply_button_swaps(s);
  *out = s;
  return true;
}

// Reports the result of the last live read. A script on port 0 returns before the flag is updated,
// so the flag then keeps its earlier value.
bool pad_port_live(int port) { return valid_port(port) && g_pads.live[port].load(); }

uint32_t read_merged_pad(int port, HostPadState* out) {
  if (!valid_port(port) || !out) return PAD_NOT_CONNECTED;
  const uint32_t rc = read_pad_sources(port, *out);
  if (rc) return rc;
  // While the settings overlay holds input the game sees a connected pad with nothing pressed.
  const InputHoldHook hold = g_pads.hold.load();
  if (hold && hold()) {
    // The packet number survives the blanking, so it keeps following the real input.
    const uint32_t packet = out->packet_number;
    *out = HostPadState{};
    out->packet_number = packet;
  }
  return 0;
}

namespace {

uint32_t read_pad_sources(int port, HostPadState& out) {
  {
    // The lock is released before the merging and logging below, which take no pad lock
    // themselves.
    std::lock_guard<std::mutex> lock(g_pads.lock);
    load_frame_script_locked();
    if (port == 0 && !g_pads.script.empty()) {
      apply_frame_pad_script(g_pads.script, g_pads.frame.load(), out);
      return 0;
    }
  }
  const HostPadSource* src = g_pads.source.load();
  HostPadState s{};
  bool have = false;
  {
    std::lock_guard<std::mutex> lock(g_pads.lock);
    have = src && src->read(port, s);
  }
  g_pads.live[port].store(have);
  if (have) {
    apply_button_swaps(s);
    pad_log_line(port, "pad", s);
    if (port == 0) {
      merge_keyboard(s);
      pad_log_line(port, "+kbd", s);
      mkb_to_pad(port, s);
      pad_log_line(port, "+mouse", s);
      // START with BACK opens the settings overlay; the game sees BACK alone.
      if ((s.buttons & 0x30) == 0x30) s.buttons &= static_cast<uint16_t>(~0x10);
    }
    out = s;
    return 0;
  }
  // With no gamepad, port 0 can still count as connected through keyboard or mouse; other ports
  // cannot.
  if (port != 0) return PAD_NOT_CONNECTED;
  out = HostPadState{};
  const bool keyboard = read_keyboard_pad(out);
  if (mkb_to_pad(0, out)) g_pads.live[0].store(true);
  // mkb_start runs only when the keyboard gave nothing.
  return keyboard || mkb_start() ? 0 : PAD_NOT_CONNECTED;
}

}  // namespace

bool pad_connected(int port) {
  if (!valid_port(port)) return false;
  if (pad_synthesis_joined(port)) return true;
  const HostPadSource* src = g_pads.source.load();
  std::lock_guard<std::mutex> lock(g_pads.lock);
  return src && src->connected(port);
}

uint32_t pad_set_rumble(int port, const RumbleRequest* request) {
  if (!valid_port(port) || !request) return PAD_NOT_CONNECTED;
  const HostPadSource* src = g_pads.source.load();
  std::lock_guard<std::mutex> lock(g_pads.lock);
  // A missing source and any non-zero result from it both become PAD_NOT_CONNECTED.
  return src && src->rumble(port, *request) == 0 ? 0 : PAD_NOT_CONNECTED;
}

void pad_state_from_gamepad(uint32_t b, const int16_t axes[6], HostPadState& out) {
  out = HostPadState{};
  auto held = [b](int n) { return (b >> n) & 1u; };
  // Gathers scattered source bits into the game's order: bits 11 to 14 become the directions in
  // bits 0 to 3, bit 6 becomes START (0x10) and bit 4 BACK (0x20).
  out.buttons = static_cast<uint16_t>(held(11) | held(12) << 1 | held(13) << 2 | held(14) << 3 | held(6) << 4 |
                                      held(4) << 5 | held(7) << 6 | held(8) << 7);
  const int analog_buttons[6] = {0, 1, 2, 3, 9, 10};
  for (int i = 0; i < 6; ++i) out.analog[i] = held(analog_buttons[i]) ? 255 : 0;
  // Scales a trigger from 0..32767 to 0..255: 32767 >> 7 is 255.
  out.analog[6] = static_cast<uint8_t>(axes[4] >> 7);
  out.analog[7] = static_cast<uint8_t>(axes[5] >> 7);
  out.lx = axes[0];
  out.rx = axes[2];
  // Complement is used because negating -32768 does not fit in 16 bits; ~(-32768) is 32767, and a
  // centred 0 becomes -1.
  out.ly = static_cast<int16_t>(~axes[1]);  // down-positive becomes up-positive
  out.ry = static_cast<int16_t>(~axes[3]);
}

// Entries are comma-separated, as f<frame>:<name> with an optional :<count>. "f120:a:4,f200:start"
// gives button 8 for 4 frames from 120 and button 4 for 8 frames from 200. Null or empty text
// succeeds with no entries; any error discards those already parsed.
bool parse_frame_pad_script(const char* text, std::vector<FramePadEntry>& out) {
  out.clear();
  const char* p = text;
  auto fail = [&out]() {
    out.clear();
    log_line("[QVX PAD] invalid VEXLIN_QVX_FRAME_PAD script\n");
    return false;
  };
  while (p && *p) {
    if (p[0] != 'f' || p[1] < '0' || p[1] > '9') return fail();
    ++p;
    // The digit loop stops once the value passes FRAME_LIMIT, so a long number is rejected before
    // it could overflow 64 bits.
    uint64_t first = 0;
    while (*p >= '0' && *p <= '9' && first <= FRAME_LIMIT) first = first * 10 + static_cast<uint64_t>(*p++ - '0');
    if (first > FRAME_LIMIT || *p != ':') return fail();
    const char* name = ++p;
    while (*p && *p != ':' && *p != ',') ++p;
    const size_t len = static_cast<size_t>(p - name);
    int button = -1;
    // The name is not terminated in the text, so the length must match too; otherwise "l" would
    // match "left".
    for (int i = 0; i < 16; ++i)
      if (std::strlen(kScriptNames[i]) == len && std::strncmp(name, kScriptNames[i], len) == 0) button = i;
    if (button < 0) return fail();
    uint64_t count = 8;
    if (*p == ':') {
      ++p;
      if (*p < '0' || *p > '9') return fail();
      count = 0;
      while (*p >= '0' && *p <= '9' && count <= FRAME_LIMIT) count = count * 10 + static_cast<uint64_t>(*p++ - '0');
    }
    // The sum is taken in 64 bits and cannot wrap, and passing it guarantees that both values fit
    // the 32-bit fields.
    if (count == 0 || first + count > FRAME_LIMIT || out.size() >= FRAME_SCRIPT_MAX) return fail();
    if (*p && *p != ',') return fail();
    out.push_back({static_cast<uint32_t>(first), static_cast<uint32_t>(count), static_cast<uint32_t>(button), false});
    if (*p == ',') {
      ++p;
      if (!*p) return fail();  // a list may not end in a comma
    }
  }
  if (!out.empty()) log_line("[QVX PAD] loaded %u frame-numbered presses\n", static_cast<unsigned>(out.size()));
  return true;
}

void apply_frame_pad_script(std::vector<FramePadEntry>& script, uint32_t frame, HostPadState& out) {
  out = HostPadState{};
  out.packet_number = frame;
  for (FramePadEntry& e : script) {
    // Testing e.first beforehand keeps the unsigned subtraction from wrapping. With first 10 and
    // count 8 the press covers frames 10 to 17.
    if (frame < e.first || frame - e.first >= e.count) continue;
    if (e.button < 8)
      out.buttons |= static_cast<uint16_t>(1u << e.button);
    else
      out.analog[e.button - 8] = 255;
    // Logged once per entry, at the first read that falls inside its window, which may be later
    // than the scheduled frame.
    if (!e.observed) {
      e.observed = true;
      log_line("[QVX PAD] %s observed at f%lu (scheduled f%lu)\n", kScriptNames[e.button],
               static_cast<unsigned long>(frame), static_cast<unsigned long>(e.first));
    }
  }
}

void host_pad_set_frame_script(const std::vector<FramePadEntry>& script) {
  std::lock_guard<std::mutex> lock(g_pads.lock);
  // Marks the script as loaded so that the environment variable is not parsed over it at the next
  // read.
  g_pads.script_loaded = true;
  g_pads.script = script;
}
void host_pad_set_frame(uint32_t frame) { g_pads.frame.store(frame); }

void host_pad_reset() {
  std::lock_guard<std::mutex> lock(g_pads.lock);
  g_pads.source.store(nullptr);
  g_pads.keyboard.store(nullptr);
  g_pads.swaps.store(nullptr);
  g_pads.hold.store(nullptr);
  for (auto& l : g_pads.live) l.store(false);
  // The next read parses the environment variable again.
  g_pads.script_loaded = false;
  g_pads.script.clear();
  g_pads.frame.store(0);
  // Taken while the pad lock is held; code holding the log lock must therefore not take the pad
  // lock.
  std::lock_guard<std::mutex> log_lock(g_pads.log.lock);
  g_pads.log.started = false;
  for (auto& l : g_pads.log.last) l.clear();
}

bool env_starts_with_one(const char* name) {
  const auto v = env_value(name);
  // Only the first character counts, so "1" and "10" both pass, while an unset or empty variable
  // does not.
  return v && !v->empty() && (*v)[0] == '1';
}
