#include "present/input/sdl_pads.h"

#include <cstdlib>

#include "runtime/env_switches.h"

RumblePlan plan_rumble(uint64_t& start_ms, uint64_t now_ms, uint32_t min_ms, RumbleRequest r) {
  if (r.left || r.right) {
    start_ms = now_ms ? now_ms : 1;
    return {r.left, r.right, 65535, false};
  }
  const uint64_t start = start_ms;
  start_ms = 0;
  if (start && now_ms - start < min_ms) return {65535, 65535, static_cast<uint32_t>(min_ms - (now_ms - start)), true};
  return {0, 0, 65535, false};
}

uint32_t rumble_min_ms() {
  const auto v = env_value("VEXLIN_RUMBLE_MIN_MS");
  if (!v) return 250;
  const int n = std::atoi(v->c_str());
  return n < 0 ? 0u : static_cast<uint32_t>(n);
}

#ifndef VEXLIN_HAVE_SDL3

const HostPadSource* sdl_pad_source() { return nullptr; }
bool sdl_pads_init() { return false; }
void sdl_pads_rescan() {}
void sdl_pads_stop() {}

#else

#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "runtime/log.h"
#include "runtime/owned_thread.h"

namespace {

struct Slot {
  SDL_Gamepad* pad = nullptr;
  SDL_JoystickID id = 0;
  HostPadState cached{};
  bool cache_valid = false;
  bool connected = false;  // the answer while a rescan runs
  uint32_t reads = 0;      // packet number of this source
  RumbleRequest deferred{};
  bool deferred_pending = false;
  uint64_t rumble_start = 0;
};

// The pad lock guards the slots and the scanning flag. SDL is called by whoever holds the lock,
// and by the scanning thread while the scanning flag is set (the readers then use the caches).
// Locks are taken in one order: the host pad lock (present/input/host_pad.cpp), this pad lock, then
// SDL's own inside each SDL call. No code of the program runs inside SDL while it holds its
// joystick lock (the program gives SDL no callback), so SDL's lock never comes first.
struct SdlPadsState {
  std::mutex lock;
  std::atomic<int> init{0};  // 0 not started, 1 starting, 2 ready, 3 failed
  bool sdl_started_here = false;
  bool scanning = false;
  uint64_t last_rescan_ms = 0;
  Slot slots[HOST_PAD_PORTS];
  // The scan thread and its stop request.
  OwnedThread thread;
  std::mutex stop_mutex;
  std::condition_variable stop_cv;
  bool stop = false;
  RateLimit slow_on_thread, slow_on_reader, rumble_lines, rumble_empty;
};
SdlPadsState g_sdl;

constexpr uint64_t RESCAN_INTERVAL_MS = 1000;
constexpr uint64_t SLOW_RESCAN_MS = 4;

bool rumble_logging() { return env_starts_with_one("VEXLIN_RUMBLE_LOG"); }
bool pad_logging() { return rumble_logging() || env_present("VEXLIN_PAD_LOG"); }

const char* type_text(SDL_GamepadType t) {
  switch (t) {
    case SDL_GAMEPAD_TYPE_STANDARD: return "standard";
    case SDL_GAMEPAD_TYPE_XBOX360: return "Xbox 360";
    case SDL_GAMEPAD_TYPE_XBOXONE: return "Xbox One/Series";
    case SDL_GAMEPAD_TYPE_PS3: return "PlayStation 3";
    case SDL_GAMEPAD_TYPE_PS4: return "PlayStation 4";
    case SDL_GAMEPAD_TYPE_PS5: return "PlayStation 5";
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_PRO: return "Switch Pro";
    case SDL_GAMEPAD_TYPE_NINTENDO_SWITCH_JOYCON_PAIR: return "Switch Joy-Con pair";
    default: return "unknown";
  }
}

bool slot_connected(const Slot& s) { return s.pad && SDL_GamepadConnected(s.pad); }

// Opens every gamepad that no slot holds yet into the lowest empty slot.
void open_new_pads() {
  int count = 0;
  SDL_JoystickID* ids = SDL_GetGamepads(&count);
  if (!ids) return;
  for (int i = 0; i < count; ++i) {
    bool held = false;
    for (const Slot& s : g_sdl.slots) held |= s.pad && s.id == ids[i];
    if (held) continue;
    int free_slot = -1;
    for (int n = HOST_PAD_PORTS - 1; n >= 0; --n)
      if (!g_sdl.slots[n].pad) free_slot = n;
    if (free_slot < 0) continue;
    SDL_Gamepad* pad = SDL_OpenGamepad(ids[i]);
    if (!pad) {
      log_line("[PAD] could not open gamepad %u: %s\n", static_cast<unsigned>(ids[i]), SDL_GetError());
      continue;
    }
    Slot& slot = g_sdl.slots[free_slot];
    slot = Slot{};
    slot.pad = pad;
    slot.id = ids[i];
    const char* name = SDL_GetGamepadName(pad);
    char* mapping = SDL_GetGamepadMapping(pad);
    const bool rumble = SDL_GetBooleanProperty(SDL_GetGamepadProperties(pad), SDL_PROP_GAMEPAD_CAP_RUMBLE_BOOLEAN, false);
    log_line("[PAD] slot %d (SDL): \"%s\" type %s, vendor %04X product %04X, rumble %s, mapping %s\n", free_slot,
             name ? name : "?", type_text(SDL_GetGamepadType(pad)), SDL_GetGamepadVendor(pad),
             SDL_GetGamepadProduct(pad), rumble ? "yes" : "no", mapping ? "found" : "none");
    SDL_free(mapping);
  }
  SDL_free(ids);
}

// Releases the slots whose gamepad went away, then opens the new ones.
void rescan_pads() {
  SDL_UpdateGamepads();
  for (int n = 0; n < HOST_PAD_PORTS; ++n) {
    Slot& slot = g_sdl.slots[n];
    if (!slot.pad || SDL_GamepadConnected(slot.pad)) continue;
    if (pad_logging()) log_line("[PAD] slot %d (SDL): gamepad released\n", n);
    SDL_CloseGamepad(slot.pad);
    slot.pad = nullptr;
  }
  open_new_pads();
}

// Readers without the scan thread rescan on their own thread at most once a second.
void rescan_if_due_locked() {
  if (g_sdl.thread.joinable()) return;
  const uint64_t now = SDL_GetTicks();
  if (now - g_sdl.last_rescan_ms < RESCAN_INTERVAL_MS) return;
  g_sdl.last_rescan_ms = now;
  const uint64_t t0 = SDL_GetTicksNS();
  rescan_pads();
  const uint64_t ms = (SDL_GetTicksNS() - t0) / 1000000;
  if (ms >= SLOW_RESCAN_MS && rate_first(g_sdl.slow_on_reader, 20))
    log_line("[PAD] rescan took %u ms on the game thread\n", static_cast<unsigned>(ms));
}

bool sdl_read_pad(int port, HostPadState& out) {
  Slot& slot = g_sdl.slots[port];
  if (!slot_connected(slot)) return false;
  SDL_UpdateGamepads();
  uint32_t bits = 0;
  for (int b = 0; b < 15; ++b)
    if (SDL_GetGamepadButton(slot.pad, static_cast<SDL_GamepadButton>(b))) bits |= 1u << b;
  int16_t axes[6];
  for (int a = 0; a < 6; ++a) axes[a] = SDL_GetGamepadAxis(slot.pad, static_cast<SDL_GamepadAxis>(a));
  pad_state_from_gamepad(bits, axes, out);
  out.packet_number = ++slot.reads;
  return true;
}

// Readers never wait for a rescan: while one runs they get the slot's cached state.
bool read_port_locked(int port, HostPadState& out) {
  Slot& slot = g_sdl.slots[port];
  if (g_sdl.scanning) {
    if (slot.cache_valid) out = slot.cached;
    return slot.cache_valid;
  }
  slot.cache_valid = sdl_read_pad(port, out);
  if (slot.cache_valid) slot.cached = out;
  return slot.cache_valid;
}

int rumble_locked(int port, RumbleRequest request) {
  Slot& slot = g_sdl.slots[port];
  const bool log = rumble_logging();
  if (!slot.pad) {
    if (log && rate_first(g_sdl.rumble_empty, 50))
      log_line("[RUMBLE] pad %lu %u/%u: no controller open\n", static_cast<unsigned long>(port), request.left,
               request.right);
    return -1;
  }
  const uint64_t now = SDL_GetTicks();
  const RumblePlan plan = plan_rumble(slot.rumble_start, now, rumble_min_ms(), request);
  const bool ok = SDL_RumbleGamepad(slot.pad, plan.left, plan.right, plan.duration_ms);
  if (log && rate_first(g_sdl.rumble_lines, 2000))
    log_line("[RUMBLE] t=%llu pad %lu (SDL) left %u right %u%s rc %d%s%s\n", static_cast<unsigned long long>(now),
             static_cast<unsigned long>(port), request.left, request.right, plan.stop_deferred ? " (stop deferred)" : "",
             ok ? 0 : -1, ok ? "" : " ", ok ? "" : SDL_GetError());
  return 0;
}

void scan_thread_body() {
  for (;;) {
    {
      std::unique_lock<std::mutex> stop(g_sdl.stop_mutex);
      if (g_sdl.stop_cv.wait_for(stop, std::chrono::milliseconds(RESCAN_INTERVAL_MS), [] { return g_sdl.stop; })) {
        SDL_CleanupTLS();  // SDL did not make this thread
        return;
      }
    }
    const uint64_t t0 = SDL_GetTicksNS();
    sdl_pads_rescan();
    const uint64_t ms = (SDL_GetTicksNS() - t0) / 1000000;
    if (ms >= SLOW_RESCAN_MS && rate_first(g_sdl.slow_on_thread, 20))
      log_line("[PAD] rescan took %u ms on the pad thread (the game kept the last pad state)\n",
               static_cast<unsigned>(ms));
  }
}

bool valid_port(int port) { return port >= 0 && port < HOST_PAD_PORTS; }

bool source_read(int port, HostPadState& out) {
  if (!valid_port(port) || !sdl_pads_init()) return false;
  std::lock_guard<std::mutex> lock(g_sdl.lock);
  rescan_if_due_locked();
  return read_port_locked(port, out);
}

bool source_connected(int port) {
  if (!valid_port(port) || !sdl_pads_init()) return false;
  std::lock_guard<std::mutex> lock(g_sdl.lock);
  rescan_if_due_locked();
  Slot& slot = g_sdl.slots[port];
  if (!g_sdl.scanning) slot.connected = slot_connected(slot);
  return slot.connected;
}

// While a rescan runs, a request for a connected port waits in its slot for the rescan's end.
int source_rumble(int port, RumbleRequest request) {
  if (!valid_port(port) || !sdl_pads_init()) return -1;
  std::lock_guard<std::mutex> lock(g_sdl.lock);
  Slot& slot = g_sdl.slots[port];
  if (g_sdl.scanning) {
    if (!slot.connected) return -1;
    slot.deferred = request;
    slot.deferred_pending = true;
    return 0;
  }
  return rumble_locked(port, request);
}

// SDL keeps per-thread data (its error text, hint strings) for every thread that calls it; threads
// it did not make must give it back before they end.
void source_thread_done() { SDL_CleanupTLS(); }

const HostPadSource kSdlSource{&source_read, &source_connected, &source_rumble, &source_thread_done};

}  // namespace

const HostPadSource* sdl_pad_source() { return &kSdlSource; }

bool sdl_pads_init() {
  int state = g_sdl.init.load();
  while (state != 2 && state != 3) {
    if (state == 0 && g_sdl.init.compare_exchange_strong(state, 1)) break;
    if (state == 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state = g_sdl.init.load();
  }
  if (state == 2) return true;
  if (state == 3) return false;
  std::lock_guard<std::mutex> lock(g_sdl.lock);
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (!SDL_WasInit(SDL_INIT_GAMEPAD)) {
    if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) {
      log_line("[PAD] SDL gamepads unavailable: %s\n", SDL_GetError());
      g_sdl.init.store(3);
      return false;
    }
    g_sdl.sdl_started_here = true;
  }
  open_new_pads();
  g_sdl.last_rescan_ms = SDL_GetTicks();
  bool any = false;
  for (Slot& s : g_sdl.slots) {
    s.connected = slot_connected(s);
    any |= s.pad != nullptr;
  }
  if (pad_logging() && !any) log_line("[PAD] SDL started; no gamepad found yet (one plugged in later is picked up)\n");
  if (env_default_on("VEXLIN_PAD_SCAN_THREAD")) {
    g_sdl.stop = false;
    g_sdl.thread = OwnedThread("pad scan", "input", &scan_thread_body);
  }
  g_sdl.init.store(2);
  return true;
}

void sdl_pads_rescan() {
  if (!sdl_pads_init()) return;
  {
    std::lock_guard<std::mutex> lock(g_sdl.lock);
    g_sdl.scanning = true;
  }
  rescan_pads();
  std::lock_guard<std::mutex> lock(g_sdl.lock);
  g_sdl.scanning = false;
  for (int n = 0; n < HOST_PAD_PORTS; ++n) {
    Slot& slot = g_sdl.slots[n];
    slot.connected = slot_connected(slot);
    if (!slot.connected) slot.cache_valid = false;
    if (slot.deferred_pending) {
      slot.deferred_pending = false;
      if (slot.pad) rumble_locked(n, slot.deferred);
    }
  }
}

void sdl_pads_stop() {
  int state = g_sdl.init.load();
  while (state == 1) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    state = g_sdl.init.load();
  }
  if (state == 0) return;
  {
    std::lock_guard<std::mutex> stop(g_sdl.stop_mutex);
    g_sdl.stop = true;
  }
  g_sdl.stop_cv.notify_all();
  if (g_sdl.thread.joinable()) g_sdl.thread.join();
  std::lock_guard<std::mutex> lock(g_sdl.lock);
  for (Slot& s : g_sdl.slots) {
    if (s.pad) SDL_CloseGamepad(s.pad);
    s = Slot{};
  }
  if (g_sdl.sdl_started_here) SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
  g_sdl.sdl_started_here = false;
  g_sdl.scanning = false;
  for (RateLimit* r : {&g_sdl.slow_on_thread, &g_sdl.slow_on_reader, &g_sdl.rumble_lines, &g_sdl.rumble_empty}) r->reset();
  g_sdl.init.store(0);
}

#endif
