// The Windows side of the frame pacing: the performance counter, the high-resolution waitable
// timer, the refresh period of the monitor that shows the frame window (the active display
// path's refresh, else the display mode's) and its DXGI output's vertical blank.
#ifdef _WIN32
#include <d3d11.h>
#include <dxgi.h>
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "platform/win32/com_release.h"
#include "runtime/fps_pacing.h"
#include "renderer/win32/frame_pacing_win32.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"
#include "runtime/ports.h"

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
// Older Windows SDK headers lack this flag. A system that does not know it refuses the timer,
// which timer_wait answers with a second create call.
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace {

// The state is shared without a lock, so its users must stay on one thread. `device` is a borrowed
// pointer, while `output` holds a reference that vblank_output releases before it searches again.
struct Win32Pacing {
  ID3D11Device* device = nullptr;
  HANDLE timer = nullptr;
  bool timer_tried = false;
  MonitorRefreshState refresh;
  HMONITOR monitor = nullptr;  // at the last refresh query
  // The monitor `output` was searched for; when it differs from `monitor`, the window has moved
  // and the search is repeated.
  HMONITOR output_monitor = nullptr;
  IDXGIOutput* output = nullptr;
  // Tells "not searched yet" from "searched and none found", so that a monitor without an output
  // is not enumerated again at each call.
  bool output_searched = false;
};
Win32Pacing w;

uint64_t counter() {
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return uint64_t(c.QuadPart);
}

// False means that no timer could be made or armed and no time was spent waiting. True means only
// that the wait ended, so the caller has to read the counter again.
bool timer_wait(uint64_t microseconds) {
  if (!w.timer_tried) {
    w.timer_tried = true;
    w.timer = CreateWaitableTimerExW(nullptr, nullptr, CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, TIMER_ALL_ACCESS);
    // Falls back to an ordinary waitable timer, which wakes less precisely.
    if (!w.timer) w.timer = CreateWaitableTimerExW(nullptr, nullptr, 0, TIMER_ALL_ACCESS);
  }
  if (!w.timer) return false;
  LARGE_INTEGER due;
  // A negative due time counts from now: 2000 microseconds become -20000 units, or 2 ms. A
  // positive one would be taken as an absolute date.
  due.QuadPart = -int64_t(microseconds * 10);  // relative, 100 ns units
  if (!SetWaitableTimer(w.timer, &due, 0, nullptr, nullptr, FALSE)) return false;
  // The wait is capped at 50 ms, so a request for 80000 microseconds comes back early, still with
  // true.
  WaitForSingleObject(w.timer, 50);
  return true;
}

void wait_until_counter(uint64_t target) {
  static const WaitOps ops{&counter, pacing_frequency(), [] { SwitchToThread(); }, &timer_wait, [] { Sleep(1); }};
  wait_until(ops, target);
}

// The monitor and display services behind detect_monitor_refresh.
void* frame_window() {
  const PresentPort* v = ports().present;
  return v ? v->window_handle() : nullptr;
}
void* monitor_of_window(void* window) { return MonitorFromWindow(static_cast<HWND>(window), MONITOR_DEFAULTTONEAREST); }
void* primary_monitor() {
  const POINT origin{0, 0};
  return MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY);
}
// The larger cbSize is what makes GetMonitorInfoW fill in szDevice, the name by which path_refresh
// and mode_hertz find the display.
bool device_name(void* monitor, std::u16string& name) {
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  if (!GetMonitorInfoW(static_cast<HMONITOR>(monitor), &info)) return false;
  name.assign(reinterpret_cast<const char16_t*>(info.szDevice));
  return true;
}
// Gives the refresh as a fraction, so a rate such as 60000/1001 (about 59.94 Hz) is not rounded to
// whole hertz. On false the outputs are left untouched.
bool path_refresh(const std::u16string& device, uint32_t* numerator, uint32_t* denominator) {
  UINT32 path_count = 0, mode_count = 0;
  if (GetDisplayConfigBufferSizes(QDC_ONLY_ACTIVE_PATHS, &path_count, &mode_count) != ERROR_SUCCESS || !path_count)
    return false;
  std::vector<DISPLAYCONFIG_PATH_INFO> paths(path_count);
  std::vector<DISPLAYCONFIG_MODE_INFO> modes(mode_count ? mode_count : 1);
  // The display setup can change after the sizes were read; the query then fails and the caller
  // gets false. On success path_count is the number of entries really filled, which bounds the
  // loop below.
  if (QueryDisplayConfig(QDC_ONLY_ACTIVE_PATHS, &path_count, paths.data(), &mode_count, modes.data(), nullptr) !=
      ERROR_SUCCESS)
    return false;
  for (UINT32 i = 0; i < path_count; ++i) {
    DISPLAYCONFIG_SOURCE_DEVICE_NAME source{};
    source.header.type = DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME;
    source.header.size = sizeof source;
    source.header.adapterId = paths[i].sourceInfo.adapterId;
    source.header.id = paths[i].sourceInfo.id;
    if (DisplayConfigGetDeviceInfo(&source.header) != ERROR_SUCCESS) continue;
    // A path carries no monitor handle, so it is matched by the GDI name of its source. Displays
    // that mirror one source share that name, and the first path found decides.
    if (_wcsicmp(source.viewGdiDeviceName, reinterpret_cast<const wchar_t*>(device.c_str())) != 0) continue;
    *numerator = paths[i].targetInfo.refreshRate.Numerator;
    *denominator = paths[i].targetInfo.refreshRate.Denominator;
    return true;
  }
  return false;
}
// Whole hertz, or 0 when the mode cannot be read.
uint32_t mode_hertz(const std::u16string& device) {
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  return EnumDisplaySettingsW(reinterpret_cast<const wchar_t*>(device.c_str()), ENUM_CURRENT_SETTINGS, &mode)
             ? mode.dmDisplayFrequency
             : 0;
}

// Has to run before vblank_output, which takes the monitor stored here. The first call also reads
// the pacing switch and hands its vblank mode to pacing_state; later changes of the variable have
// no effect.
uint64_t refresh_period() {
  if (!w.refresh.mode_read) {
    w.refresh.mode_read = true;
    const auto v = env_value("VEXLIN_QVX_VSYNC_PACE");
    w.refresh.mode = parse_vsync_pace(v ? v->c_str() : nullptr);
    pacing_state().vblank_mode = w.refresh.mode.vblank_mode;
  }
  static const MonitorRefreshOps ops{&frame_window, &monitor_of_window, &primary_monitor, &device_name,
                                     &path_refresh, &mode_hertz, &counter, pacing_frequency()};
  const uint64_t period = detect_monitor_refresh(w.refresh, ops);
  w.monitor = static_cast<HMONITOR>(w.refresh.monitor);
  return period;
}

// The returned output carries a reference that the caller must release; the outputs that do not
// match are released on the way.
IDXGIOutput* output_on(IDXGIAdapter* adapter, HMONITOR monitor) {
  IDXGIOutput* out = nullptr;
  for (UINT i = 0; adapter->EnumOutputs(i, &out) == S_OK; ++i) {
    DXGI_OUTPUT_DESC d{};
    if (SUCCEEDED(out->GetDesc(&d)) && d.Monitor == monitor) return out;
    com_release(out);
  }
  return nullptr;
}

// The result, found or not, is kept until the monitor changes, so the device must be set before
// the first search on a monitor.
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
  // The monitor may hang on another adapter than the one that renders, as on a machine with two
  // GPUs, so the outputs of all adapters are tried until one matches.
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

// Blocks the calling thread until the monitor's next vertical blank; false at once when there is
// no output.
bool wait_vblank() { return w.output && SUCCEEDED(w.output->WaitForVBlank()); }

}  // namespace

uint64_t pacing_counter() { return counter(); }

uint64_t pacing_frequency() {
  // The counter's frequency is fixed while the system runs, so one query is enough.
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

// Takes no reference: the device must stay alive while it is set here.
void pacing_set_device(ID3D11Device* device) { w.device = device; }
void* pacing_monitor() { return w.monitor; }

const PacingOps& win32_pacing_ops() {
  static const PacingOps ops{&counter, pacing_frequency(), &wait_until_counter, &refresh_period, &vblank_output,
                             &wait_vblank};
  return ops;
}
#endif
