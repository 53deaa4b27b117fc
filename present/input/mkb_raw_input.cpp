/*
 * On Windows, a thread owns a hidden window, receives raw input through its message loop and hands
 * it to the mkb_note_* calls; elsewhere the functions are stubs. The registered flag links the two
 * sides: it is true only while the loop runs, and the foreground test and cursor handling look at
 * it first. Stopping posts WM_QUIT to the thread, joins it and then asks for the cursor's release.
 */
#include "present/input/mkb_raw_input.h"

#ifndef _WIN32

bool mkb_raw_input_start() { return true; }
void mkb_raw_input_stop() {}
bool mkb_host_foreground(bool noted) { return noted; }
void mkb_host_cursor(bool) {}

#else

#include <windows.h>

#include <atomic>
#include <mutex>

#include "platform/platform.h"
#include "present/input/mkb.h"
#include "runtime/log.h"
#include "runtime/owned_thread.h"

namespace {

// The lock guards the thread handle and the cursor fields; the atomics are what the input thread
// shares with the callers. A thread_id of 0 means there is nothing to post to yet.
struct RawInputState {
  std::mutex lock;
  OwnedThread thread;
  std::atomic<DWORD> thread_id{0};
  std::atomic<bool> registered{false};
  std::atomic<bool> done{false};
  // The cursor: hide count (0..5), the last action's time and state.
  int hide_count = 0;
  uint64_t last_action_ms = 0;
  bool captured = false;
};
RawInputState g_raw_input;

constexpr uint64_t CURSOR_CHANGE_MS = 500;

void handle_input(HRAWINPUT handle) {
  alignas(8) BYTE buffer[112];
  UINT size = sizeof buffer;
  if (GetRawInputData(handle, RID_INPUT, buffer, &size, sizeof(RAWINPUTHEADER)) == static_cast<UINT>(-1)) return;
  const RAWINPUT* in = reinterpret_cast<const RAWINPUT*>(buffer);
  if (in->header.dwType == RIM_TYPEMOUSE) {
    const RAWMOUSE& m = in->data.mouse;
    // Absolute devices report positions, not deltas, so their movement is not added up.
    if (!(m.usFlags & MOUSE_MOVE_ABSOLUTE) && (m.lLastX || m.lLastY)) mkb_note_motion(m.lLastX, m.lLastY);
    static const struct {
      USHORT down, up;
      uint32_t bit;
    } kButtons[] = {{RI_MOUSE_LEFT_BUTTON_DOWN, RI_MOUSE_LEFT_BUTTON_UP, 1},
                    {RI_MOUSE_RIGHT_BUTTON_DOWN, RI_MOUSE_RIGHT_BUTTON_UP, 2},
                    {RI_MOUSE_MIDDLE_BUTTON_DOWN, RI_MOUSE_MIDDLE_BUTTON_UP, 4},
                    {RI_MOUSE_BUTTON_4_DOWN, RI_MOUSE_BUTTON_4_UP, 8},
                    {RI_MOUSE_BUTTON_5_DOWN, RI_MOUSE_BUTTON_5_UP, 16}};
    // One event can carry several button flags, so each pair is tested. If both flags of a pair
    // are set, the button ends up released.
    for (const auto& b : kButtons) {
      if (m.usButtonFlags & b.down) mkb_note_button(b.bit, true);
      if (m.usButtonFlags & b.up) mkb_note_button(b.bit, false);
    }
    // usButtonData is unsigned but holds a signed wheel value: 65416 becomes -120, which is one
    // notch back.
    if (m.usButtonFlags & RI_MOUSE_WHEEL) mkb_note_wheel(static_cast<SHORT>(m.usButtonData) / WHEEL_DELTA);
  } else if (in->header.dwType == RIM_TYPEKEYBOARD) {
    const RAWKEYBOARD& k = in->data.keyboard;
    // Keys pressed with Alt held arrive as WM_SYSKEYDOWN. Any other message counts as a release.
    mkb_note_key(k.VKey, k.Message == WM_KEYDOWN || k.Message == WM_SYSKEYDOWN);
  }
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_INPUT: handle_input(reinterpret_cast<HRAWINPUT>(lp)); return 0;
    // DefWindowProcA would destroy the window on WM_CLOSE; returning 0 leaves that to run_window.
    case WM_DESTROY:
    case WM_CLOSE: return 0;
    default: return DefWindowProcA(hwnd, msg, wp, lp);
  }
}

void run_window() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = &window_proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "XboxVexlinMKB";
  RegisterClassA(&wc);
  HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "mkb", 0, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, nullptr);
  if (!hwnd) {
    log_line("  [MKB] window creation failed (%lu)\n", GetLastError());
    return;
  }
  RAWINPUTDEVICE devices[2] = {{1, 2, RIDEV_INPUTSINK, hwnd}, {1, 6, RIDEV_INPUTSINK, hwnd}};
  if (!RegisterRawInputDevices(devices, 2, sizeof devices[0])) {
    log_line("  [MKB] RegisterRawInputDevices failed (%lu)\n", GetLastError());
    DestroyWindow(hwnd);
    return;
  }
  g_raw_input.registered.store(true);
  MSG msg;
  // GetMessageA returns 0 for WM_QUIT and -1 on an error; both end the loop.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  g_raw_input.registered.store(false);
  DestroyWindow(hwnd);
}

void thread_body() {
  g_raw_input.thread_id.store(GetCurrentThreadId());
  run_window();
  // Set after a failed setup as well, so the wait in mkb_raw_input_stop ends even when no message
  // loop ever ran.
  g_raw_input.done.store(true);
}

}  // namespace

bool mkb_raw_input_start() {
  std::lock_guard<std::mutex> lock(g_raw_input.lock);
  if (!g_raw_input.thread.joinable()) {
    g_raw_input.done.store(false);
    g_raw_input.thread = OwnedThread("mkb raw input", "input", &thread_body);
  }
  return true;
}

void mkb_raw_input_stop() {
  {
    std::lock_guard<std::mutex> lock(g_raw_input.lock);
    if (!g_raw_input.thread.joinable()) return;
  }
  // The thread may not have its message queue yet: ask until it takes the message or has ended.
  while (!g_raw_input.done.load()) {
    const DWORD id = g_raw_input.thread_id.load();
    if (id && PostThreadMessageA(id, WM_QUIT, 0, 0)) break;
    Sleep(1);
  }
  g_raw_input.thread.join();
  g_raw_input.thread_id.store(0);
  mkb_host_cursor(false);
}

bool mkb_host_foreground(bool noted) {
  if (!g_raw_input.registered.load()) return noted;
  DWORD pid = 0;
  HWND fg = GetForegroundWindow();
  if (fg) GetWindowThreadProcessId(fg, &pid);
  return fg && pid == GetCurrentProcessId();
}

void mkb_host_cursor(bool capture) {
  std::lock_guard<std::mutex> lock(g_raw_input.lock);
  // Goes on without registration while hides are outstanding, so they can still be undone.
  if (!g_raw_input.registered.load() && !g_raw_input.hide_count) return;
  const uint64_t now = plat::clock_ns() / 1000000ull;
  // Only a change of state waits. After an action at 1000 ms, a release asked for at 1200 is
  // ignored and one at 1500 is carried out.
  if (capture != g_raw_input.captured && now - g_raw_input.last_action_ms < CURSOR_CHANGE_MS) return;
  g_raw_input.captured = capture;
  g_raw_input.last_action_ms = now;
  if (capture) {
    RECT r;
    HWND fg = GetForegroundWindow();
    // Repeated on each capturing call, so the clip follows a window that moves or is resized.
    if (fg && GetWindowRect(fg, &r)) ClipCursor(&r);
    // ShowCursor keeps a counter, not a flag, so each hide is counted here and paired with one
    // show later.
    if (g_raw_input.hide_count < 5) {
      ShowCursor(FALSE);
      ++g_raw_input.hide_count;
    }
  } else {
    if (g_raw_input.hide_count > 0) {
      ShowCursor(TRUE);
      --g_raw_input.hide_count;
    }
    ClipCursor(nullptr);
  }
}

#endif
