// The Windows side of the frame pacing: the performance counter, the high-resolution waitable
// timer, the refresh period of the primary monitor and its DXGI output's vertical blank.
#ifdef _WIN32
#include <d3d11.h>
#include <dxgi.h>
#include <windows.h>

#include <cwchar>

#include "platform/win32/com_release.h"
#include "renderer/fps_pacing.h"
#include "renderer/win32/frame_pacing_win32.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

struct Win32Pacing {
  ID3D11Device* device = nullptr;
  HANDLE timer = nullptr;
  bool timer_tried = false;
  bool mode_read = false;
  VsyncPaceMode mode;
  HMONITOR monitor = nullptr;       // at the last refresh query
  HMONITOR cached_monitor = nullptr;
  uint64_t cached_at = 0, cached_period = 0;
  bool period_logged = false;
  HMONITOR output_monitor = nullptr;
  IDXGIOutput* output = nullptr;
  bool output_searched = false;
};
Win32Pacing w;

uint64_t counter() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return uint64_t(c.QuadPart);
}

bool timer_wait(uint64_t microseconds) {
  if (!w.timer_tried) {
    w.timer_tried = true;
    w.timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    if (!w.timer) w.timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }
  if (!w.timer) return false;
  LARGE_INTEGER due;
  due.QuadPart = -int64_t(microseconds * 10);  // relative, 100 ns units
  if (!SetWaitableTimer(w.timer, &due, 0, nullptr, nullptr, FALSE)) return false;
  WaitForSingleObject(w.timer, 50);
  return true;
}

void wait_until_counter(uint64_t target) {
  static const WaitOps ops{&counter, pacing_frequency(), [] { SwitchToThread(); }, &timer_wait, [] { Sleep(1); }};
  wait_until(ops, target);
}

uint64_t refresh_period() {
  const uint64_t f = pacing_frequency();
  if (!w.mode_read) {
    w.mode_read = true;
    const auto v = env_value("VEXLIN_QVX_VSYNC_PACE");
    w.mode = parse_vsync_pace(v ? v->c_str() : nullptr);
    pacing_state().vblank_mode = w.mode.vblank_mode;
  }
  if (!w.mode.detection_on) return 0;
  // The frame window's handle is not reachable from here: the primary monitor stands for it.
  const POINT origin{0, 0};
  const HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
  w.monitor = monitor;
  const uint64_t now = counter();
  if (monitor == w.cached_monitor && now - w.cached_at < 2 * f) return w.cached_period;
  w.cached_monitor = monitor;
  w.cached_at = now;
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(monitor, &info)) return w.cached_period;
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  uint64_t period = 0;
  if (EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 1)
    period = f / mode.dmDisplayFrequency;
  period = refresh_period_checked(period, f);
  if (period != w.cached_period || !w.period_logged) {
    w.period_logged = true;
    if (period) log_line("[QVX DX11] VSync: game held to the monitor's refresh, %.3f Hz\n", double(f) / double(period));
    else log_line("[QVX DX11] VSync: no refresh rate for this monitor, the FPS limit alone paces the game\n");
  }
  w.cached_period = period;
  return period;
}

IDXGIOutput* output_on(IDXGIAdapter* adapter, HMONITOR monitor) {
  IDXGIOutput* out = nullptr;
  for (UINT i = 0; adapter->EnumOutputs(i, &out) == S_OK; ++i) {
    DXGI_OUTPUT_DESC d{};
    if (SUCCEEDED(out->GetDesc(&d)) && d.Monitor == monitor) return out;
    com_release(out);
  }
  return nullptr;
}

bool vblank_output() {
  if (w.output_searched && w.output_monitor == w.monitor) return w.output != nullptr;
  com_release(w.output);
  w.output_searched = true;
  w.output_monitor = w.monitor;
  if (!w.monitor || !w.device) return false;
  IDXGIDevice* dxgi = nullptr;
  IDXGIAdapter* adapter = nullptr;
  if (SUCCEEDED(w.device->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi))) &&
      SUCCEEDED(dxgi->GetAdapter(&adapter)))
    w.output = output_on(adapter, w.monitor);
  com_release(adapter);
  com_release(dxgi);
  if (!w.output) {
    IDXGIFactory1* factory = nullptr;
    if (SUCCEEDED(CreateDXGIFactory1(__uuidof(IDXGIFactory1), reinterpret_cast<void**>(&factory)))) {
      IDXGIAdapter1* a = nullptr;
      for (UINT i = 0; !w.output && factory->EnumAdapters1(i, &a) == S_OK; ++i) {
        w.output = output_on(a, w.monitor);
        com_release(a);
      }
      com_release(factory);
    }
  }
  log_line("[QVX DX11] VSync: %s\n", w.output ? "flips released on the monitor's vblank"
                                              : "no DXGI output for the window's monitor, timer pacing");
  return w.output != nullptr;
}

bool wait_vblank() { return w.output && SUCCEEDED(w.output->WaitForVBlank()); }

}  // namespace

uint64_t pacing_counter() { return counter(); }

uint64_t pacing_frequency() {
  static const uint64_t f = [] {
    LARGE_INTEGER q;
    QueryPerformanceFrequency(&q);
    return uint64_t(q.QuadPart);
  }();
  return f;
}

PacingState& pacing_state() {
  static PacingState s;
  return s;
}

void pacing_set_device(ID3D11Device* device) { w.device = device; }

const PacingOps& win32_pacing_ops() {
  static const PacingOps ops{&counter, pacing_frequency(), &wait_until_counter, &refresh_period, &vblank_output,
                             &wait_vblank};
  return ops;
}
#endif
