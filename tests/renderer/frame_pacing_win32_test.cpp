// The frame pacing's monitor on Windows: the refresh period is that of the monitor the frame
// window is on (asked of the window's handle through the present port), as the display path
// or the display mode reports it.
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include "present/window/frame_window.h"
#include "present/window/win32/win32_window.h"
#include "runtime/fps_pacing.h"
#include "renderer/win32/frame_pacing_win32.h"
#include "runtime/subsystem.h"
#include "tests/support/fake_ports.h"
#include "tests/support/guest_fixture.h"

namespace {

TEST(Win32FramePacing, TheRefreshIsThatOfTheMonitorTheFrameWindowIsOn) {
  const WindowHost* host = win32_window_host();
  ASSERT_NE(host, nullptr);
  ScopedEnv present("VEXLIN_D3D_PRESENT", "0");
  ASSERT_TRUE(host->open(320, 240, "pacing test"));
  const HWND window = static_cast<HWND>(win32_window_handle());
  ASSERT_NE(window, nullptr);
  PresentPort video = quiet_presentation().present;
  video.window_handle = [] { return win32_window_handle(); };
  Ports fakes;
  fakes.present = &video;
  provide_ports({}, &fakes);
  const uint64_t period = win32_pacing_ops().refresh_period();
  EXPECT_EQ(pacing_monitor(), MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
  // The display mode's rate bounds what the path reports (both are that monitor's).
  MONITORINFOEXW info{};
  info.cbSize = sizeof info;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &info));
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  if (EnumDisplaySettingsW(info.szDevice, ENUM_CURRENT_SETTINGS, &mode) && mode.dmDisplayFrequency > 23) {
    ASSERT_NE(period, 0u);
    const double hz = double(pacing_frequency()) / double(period);
    EXPECT_NEAR(hz, double(mode.dmDisplayFrequency), 1.0);
  }
  host->close();
  EXPECT_EQ(win32_window_handle(), nullptr);
  clear_ports();
}

}  // namespace
#endif
