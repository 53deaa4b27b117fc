/*
 * Polls XInput controllers, converts their state to the pad layout and drives their motors. One
 * lock guards the function pointers and the per-port state, and the first call with a valid port
 * loads the DLL. Reading does more than return input: it marks a controller as seen, which rumble
 * requires, and it sends motor stops that rumble has put off.
 */
#include "present/input/xinput_pads.h"

void pad_state_from_xinput(uint16_t buttons, uint8_t left_trigger, uint8_t right_trigger, int16_t lx, int16_t ly,
                           int16_t rx, int16_t ry, HostPadState& out) {
  // Clears packet_number too, so a caller that numbers its reads must do so after this call.
  out = HostPadState{};
  out.buttons = buttons & 0xFF;
  // In the order of analog[0] to analog[5]. Buttons 0x1001, for example, give digital bits 0x01
  // and analog[0] = 255.
  static const uint16_t kAnalog[6] = {0x1000, 0x2000, 0x4000, 0x8000, 0x0100, 0x0200};
  for (int i = 0; i < 6; ++i) out.analog[i] = (buttons & kAnalog[i]) ? 255 : 0;
  out.analog[6] = left_trigger;
  out.analog[7] = right_trigger;
  out.lx = lx;
  out.ly = ly;
  out.rx = rx;
  out.ry = ry;
}

#ifndef _WIN32

const HostPadSource* xinput_pad_source() { return nullptr; }

#else

#include <windows.h>
#include <xinput.h>

#include <mutex>

#include "platform/platform.h"
#include "present/input/sdl_pads.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

namespace {

using GetStateFn = DWORD(WINAPI*)(DWORD, XINPUT_STATE*);
using SetStateFn = DWORD(WINAPI*)(DWORD, XINPUT_VIBRATION*);

struct XInputPads {
  std::mutex lock;
  bool loaded = false;
  GetStateFn get_state = nullptr;
  SetStateFn set_state = nullptr;
  uint32_t reads[HOST_PAD_PORTS] = {};
  uint64_t rumble_start[HOST_PAD_PORTS] = {};
  uint64_t stop_due[HOST_PAD_PORTS] = {};  // a deferred stop's time (0: none)
  bool seen[HOST_PAD_PORTS] = {};
};
XInputPads g_xi;

uint64_t now_ms() { return plat::clock_ns() / 1000000ull; }

// The caller holds the lock. The search runs once: after a failure get_state stays null, and later
// calls return false without trying the DLLs again.
bool load_locked() {
  if (g_xi.loaded) return g_xi.get_state != nullptr;
  g_xi.loaded = true;
  for (const char* dll : {"xinput1_4.dll", "xinput1_3.dll", "xinput9_1_0.dll"}) {
    HMODULE m = LoadLibraryA(dll);
    if (!m) continue;
    g_xi.get_state = reinterpret_cast<GetStateFn>(reinterpret_cast<void*>(GetProcAddress(m, "XInputGetState")));
    g_xi.set_state = reinterpret_cast<SetStateFn>(reinterpret_cast<void*>(GetProcAddress(m, "XInputSetState")));
    if (g_xi.get_state && g_xi.set_state) {
      log_line("[PAD] XInput from %s\n", dll);
      return true;
    }
    // A DLL counts only with both functions. Later calls judge success by get_state alone, so half
    // a pair must not remain.
    g_xi.get_state = nullptr;
    g_xi.set_state = nullptr;
  }
  log_line("[PAD] no XInput DLL could be loaded; no host gamepads\n");
  return false;
}

// Needs the lock held and a successful load_locked, which guarantees that set_state is not null.
void vibrate_locked(int port, uint16_t left, uint16_t right) {
  XINPUT_VIBRATION v{left, right};
  g_xi.set_state(static_cast<DWORD>(port), &v);
}

bool valid_port(int port) { return port >= 0 && port < HOST_PAD_PORTS; }

bool read(int port, HostPadState& out) {
  std::lock_guard<std::mutex> lock(g_xi.lock);
  if (!valid_port(port) || !load_locked()) return false;
  if (g_xi.stop_due[port] && now_ms() >= g_xi.stop_due[port]) {
    g_xi.stop_due[port] = 0;
    vibrate_locked(port, 0, 0);
  }
  XINPUT_STATE st{};
  const bool ok = g_xi.get_state(static_cast<DWORD>(port), &st) == ERROR_SUCCESS;
  // Logs changes only, not every poll of an empty port.
  if (ok != g_xi.seen[port]) {
    g_xi.seen[port] = ok;
    if (ok) log_line("[PAD] slot %d (XInput): controller connected\n", port);
    else if (env_present("VEXLIN_PAD_LOG")) log_line("[PAD] slot %d (XInput): gamepad released\n", port);
  }
  if (!ok) return false;
  const XINPUT_GAMEPAD& g = st.Gamepad;
  pad_state_from_xinput(g.wButtons, g.bLeftTrigger, g.bRightTrigger, g.sThumbLX, g.sThumbLY, g.sThumbRX,
                        g.sThumbRY, out);
  out.packet_number = ++g_xi.reads[port];
  return true;
}

bool connected(int port) {
  std::lock_guard<std::mutex> lock(g_xi.lock);
  if (!valid_port(port) || !load_locked()) return false;
  XINPUT_STATE st{};
  return g_xi.get_state(static_cast<DWORD>(port), &st) == ERROR_SUCCESS;
}

// XInput keeps a speed until told otherwise: a deferred stop is sent by the first read after it
// is due.
int rumble(int port, RumbleRequest request) {
  std::lock_guard<std::mutex> lock(g_xi.lock);
  if (!valid_port(port) || !load_locked() || !g_xi.seen[port]) return -1;
  const uint64_t now = now_ms();
  const RumblePlan plan = plan_rumble(g_xi.rumble_start[port], now, rumble_min_ms(), request);
  // With a 250 ms minimum, a start at 1000 and a stop at 1100 give full speed with 150 ms left, so
  // the stop is due at 1250. Any newer request replaces that time: a new start cancels the pending
  // stop, and a second stop ends the pulse at once because plan_rumble has already cleared the
  // start.
  g_xi.stop_due[port] = plan.stop_deferred ? now + plan.duration_ms : 0;
  vibrate_locked(port, plan.left, plan.right);
  return 0;
}

const HostPadSource kXInput{&read, &connected, &rumble};

}  // namespace

const HostPadSource* xinput_pad_source() { return &kXInput; }

#endif
