// The FPS limit and VSync pacing schedule over a fake counter (1 tick = 1 microsecond).
#include <gtest/gtest.h>

#include <vector>

#include "runtime/fps_pacing.h"
#include "tests/support/guest_fixture.h"

namespace {

constexpr uint64_t kFreq = 1'000'000;

struct Fake {
  uint64_t now = 5'000'000;
  uint64_t refresh = 0;
  bool output = false;
  int vblank_result = 1;  // 1 waits to the next blank, 0 fails, -1 returns at once
  std::vector<uint64_t> waits;  // targets of wait_until
  uint32_t vblank_waits = 0;
};
Fake f;

PacingOps fake_ops() {
  PacingOps o{};
  o.counter = [] { return f.now; };
  o.frequency = kFreq;
  o.wait_until = [](uint64_t t) {
    f.waits.push_back(t);
    if (f.now < t) f.now = t;
  };
  o.refresh_period = [] { return f.refresh; };
  o.vblank_output = [] { return f.output; };
  o.wait_vblank = [] {
    ++f.vblank_waits;
    if (f.vblank_result == 0) return false;
    if (f.vblank_result > 0) f.now = (f.now / f.refresh + 1) * f.refresh;
    return true;
  };
  return o;
}

constexpr uint32_t kVsync = 1u << 16;
uint32_t rate(uint32_t index) { return index << 9; }

class PacingTest : public ::testing::Test {
 protected:
  void SetUp() override { f = Fake{}; }
  PacingState s;
  PacingOps ops = fake_ops();
};

TEST_F(PacingTest, LimitTableAndResultsCap) {
  const uint32_t expected[8] = {30, 60, 120, 144, 240, 360, 0, 0};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(fps_limit_for(i, 0), expected[i]) << i;
  EXPECT_EQ(fps_limit_for(6, 60), 60u);  // uncapped setting, results screen at 60
  EXPECT_EQ(fps_limit_for(2, 60), 60u);
  EXPECT_EQ(fps_limit_for(0, 60), 30u);  // the lower one holds
}

TEST_F(PacingTest, ThirtyFpsTimerScheduleWaitsEarlyFlipsAndRestartsAfterLateOnes) {
  LogCapture log;
  const uint64_t p = kFreq / 30;
  fps_limit_after_flip(s, ops, rate(0), 0, false);  // first flip: the schedule starts
  EXPECT_EQ(s.pace_late, 1u);
  EXPECT_EQ(s.deadline, 5'000'000 + p);
  EXPECT_TRUE(log.contains("[QVX DX11] FPS limit 30 (game held to it at each flip)"));
  f.now += p - 10'000;  // 10 ms early
  fps_limit_after_flip(s, ops, rate(0), 0, false);
  EXPECT_EQ(s.pace_n, 1u);
  EXPECT_EQ(s.pace_us, 10'000u);
  ASSERT_EQ(f.waits.size(), 1u);
  EXPECT_EQ(f.waits[0], 5'000'000 + p);
  EXPECT_EQ(s.deadline, 5'000'000 + 2 * p);
  f.now += p + 40'000;  // 40 ms late: more than a period past the deadline
  fps_limit_after_flip(s, ops, rate(0), 0, false);
  EXPECT_EQ(s.pace_late, 2u);
  EXPECT_EQ(s.deadline, f.now + p);
  EXPECT_EQ(f.waits.size(), 1u);
  EXPECT_EQ(s.pace_calls, 3u);
  EXPECT_EQ(log.count("FPS limit"), 1u);  // logged once per new limit

  fps_limit_after_flip(s, ops, rate(1), 0, false);  // a new period restarts the schedule
  EXPECT_EQ(s.period, kFreq / 60);
  EXPECT_EQ(s.pace_late, 3u);
  fps_limit_after_flip(s, ops, rate(6), 0, false);  // uncapped, no VSync: no pacing at all
  EXPECT_EQ(s.deadline, 0u);
  EXPECT_TRUE(log.contains("[QVX DX11] FPS limit off 0"));
}

TEST_F(PacingTest, DropModeNeverHoldsTheGame) {
  LogCapture log;
  for (int i = 0; i < 3; ++i) fps_limit_after_flip(s, ops, rate(0), 0, true);
  EXPECT_EQ(s.pace_calls, 3u);
  EXPECT_EQ(s.deadline, 0u);
  EXPECT_TRUE(f.waits.empty());
  EXPECT_TRUE(log.contains("VEXLIN_FPS_CAP_DROP: frames dropped, game not held"));
}

TEST_F(PacingTest, RefreshRangeAndBlanksPerFrame) {
  EXPECT_EQ(refresh_period_checked(kFreq / 60, kFreq), kFreq / 60);
  EXPECT_EQ(refresh_period_checked(kFreq / 20, kFreq), 0u);    // 20 Hz
  EXPECT_EQ(refresh_period_checked(kFreq / 2000, kFreq), 0u);  // 2000 Hz
  EXPECT_EQ(refresh_period_checked(kFreq / 23, kFreq), kFreq / 23);
  EXPECT_EQ(refresh_period_checked(0, kFreq), 0u);
  EXPECT_EQ(vblanks_per_frame(60, kFreq / 144, kFreq), 2u);  // 2.4 rounds to 2
  EXPECT_EQ(vblanks_per_frame(0, kFreq / 144, kFreq), 1u);
  EXPECT_EQ(vblanks_per_frame(30, kFreq / 60, kFreq), 2u);
  EXPECT_EQ(vblanks_per_frame(144, kFreq / 60, kFreq), 1u);  // faster than the screen: every blank
  EXPECT_EQ(vblanks_per_frame(40, kFreq / 100, kFreq), 3u);  // 2.5 rounds up

  const VsyncPaceMode off = parse_vsync_pace("0"), timer = parse_vsync_pace("TiMeR"), other = parse_vsync_pace("1");
  EXPECT_FALSE(off.detection_on);
  EXPECT_TRUE(timer.detection_on);
  EXPECT_FALSE(timer.vblank_mode);
  EXPECT_TRUE(other.vblank_mode && other.detection_on);
  EXPECT_TRUE(parse_vsync_pace("timers").vblank_mode);
}

TEST_F(PacingTest, VblankPacingAtSixtyOn144Hz) {
  LogCapture log;
  f.refresh = kFreq / 144;  // 6944 ticks
  f.output = true;
  fps_limit_after_flip(s, ops, rate(1) | kVsync, 0, false);
  EXPECT_TRUE(log.contains("[QVX DX11] VSync: every 2nd vblank, 72.00 FPS"));
  EXPECT_EQ(f.vblank_waits, 1u);
  EXPECT_EQ(s.deadline, 0u);
  const uint64_t blank = f.now;
  EXPECT_EQ(s.last_vblank, blank);
  // The next frame is due two blanks later; the thread sleeps until half a refresh before it.
  f.now += 1000;
  fps_limit_after_flip(s, ops, rate(1) | kVsync, 0, false);
  ASSERT_EQ(f.waits.size(), 1u);
  EXPECT_EQ(f.waits[0], blank + 2 * f.refresh - f.refresh / 2);
  EXPECT_EQ(s.pace_n, 1u);
  EXPECT_EQ(f.now, blank + 2 * f.refresh);  // released on the due blank
  // Late by more than half a refresh: counted, no wait, the next one starts afresh.
  f.now += 3 * f.refresh;
  const uint32_t waits = f.vblank_waits;
  fps_limit_after_flip(s, ops, rate(1) | kVsync, 0, false);
  EXPECT_EQ(s.pace_late, 1u);
  EXPECT_EQ(f.vblank_waits, waits);
  EXPECT_EQ(s.last_vblank, 0u);
  // Without the vsync bit the refresh period is not asked for: timer pacing at 60.
  fps_limit_after_flip(s, ops, rate(1), 0, false);
  EXPECT_EQ(s.period, kFreq / 60);
}

TEST_F(PacingTest, FailingOrNonWaitingVblankFallsBackToTheTimerForGood) {
  LogCapture log;
  f.refresh = kFreq / 60;
  f.output = true;
  f.vblank_result = 0;
  fps_limit_after_flip(s, ops, rate(6) | kVsync, 0, false);  // uncapped: the refresh paces
  EXPECT_TRUE(s.vblank_failed);
  EXPECT_TRUE(log.contains("WaitForVBlank failed, timer pacing"));
  EXPECT_EQ(s.deadline, f.now + f.refresh);  // the timer took over this very flip
  f.vblank_result = 1;
  fps_limit_after_flip(s, ops, rate(6) | kVsync, 0, false);
  EXPECT_EQ(f.vblank_waits, 1u);  // never asked again

  PacingState t;
  f.vblank_result = -1;
  for (int i = 0; i < 29; ++i) {
    f.now += 20'000;
    EXPECT_TRUE(vblank_pace(t, ops, f.refresh, 0));
  }
  EXPECT_FALSE(t.vblank_failed);
  f.now += 20'000;
  EXPECT_FALSE(vblank_pace(t, ops, f.refresh, 0));
  EXPECT_TRUE(t.vblank_failed);
  EXPECT_TRUE(log.contains("WaitForVBlank does not wait, timer pacing"));

  PacingState u;  // no DXGI output: timer pacing at the refresh period
  f.output = false;
  EXPECT_FALSE(vblank_pace(u, ops, f.refresh, 0));
  u.vblank_mode = false;  // "timer": the vertical blank is never waited for
  f.output = true;
  const uint32_t before = f.vblank_waits;
  fps_limit_after_flip(u, ops, rate(6) | kVsync, 0, false);
  EXPECT_EQ(f.vblank_waits, before);
  EXPECT_EQ(u.period, f.refresh);
}

struct WaitFake {
  uint64_t now = 0;
  std::vector<uint64_t> armed;
  int yields = 0, sleeps = 0;
  bool timer = true;
};
WaitFake w;

TEST(PacingWaitTest, TimerWakesOneMsEarlyThenYields) {
  w = WaitFake{};
  WaitOps o{};
  o.counter = [] { return w.now; };
  o.frequency = kFreq;
  o.yield = [] {
    ++w.yields;
    w.now += 100;
  };
  o.timer_wait = [](uint64_t us) {
    if (!w.timer) return false;
    w.armed.push_back(us);
    w.now += us;
    return true;
  };
  o.sleep_1ms = [] {
    ++w.sleeps;
    w.now += 1000;
  };
  wait_until(o, 10'000);
  ASSERT_EQ(w.armed.size(), 1u);
  EXPECT_EQ(w.armed[0], 9000u);
  EXPECT_EQ(w.yields, 10);  // the last millisecond in yields
  EXPECT_GE(w.now, 10'000u);
  w = WaitFake{};
  w.timer = false;
  wait_until(o, 5000);
  EXPECT_EQ(w.sleeps, 4);  // no timer: 1 ms sleeps down to 1.5 ms, then yields
  EXPECT_GE(w.now, 5000u);
  const int yields = w.yields;
  wait_until(o, 10);  // already due
  EXPECT_EQ(w.yields, yields);
}

// ---------------------------------------------------------------- the window's monitor

// Two monitors: the primary one (60 Hz mode, no display path) and the one the window is on, whose
// display path reports its refresh as a fraction.
struct Monitors {
  void* window = nullptr;
  int window_monitor = 2;
  uint32_t path_num = 60000, path_den = 1001;  // the window monitor's path; 0: none
  uint32_t mode_hz[3] = {0, 60, 144};
  uint64_t now = 1'000'000;
  int device_queries = 0;
};
Monitors m;
int g_window_marker = 0;
void* monitor(int n) { return reinterpret_cast<void*>(static_cast<uintptr_t>(n)); }

MonitorRefreshOps monitor_ops() {
  MonitorRefreshOps o{};
  o.window = [] { return m.window; };
  o.monitor_of_window = [](void* w) { return w == m.window ? monitor(m.window_monitor) : nullptr; };
  o.primary_monitor = [] { return monitor(1); };
  o.device_name = [](void* mon, std::u16string& name) {
    ++m.device_queries;
    name = reinterpret_cast<uintptr_t>(mon) == 1 ? u"\\\\.\\DISPLAY1" : u"\\\\.\\DISPLAY2";
    return true;
  };
  o.path_refresh = [](const std::u16string& device, uint32_t* num, uint32_t* den) {
    if (device != u"\\\\.\\DISPLAY2" || !m.path_num) return false;
    *num = m.path_num, *den = m.path_den;
    return true;
  };
  o.mode_hertz = [](const std::u16string& device) { return m.mode_hz[device == u"\\\\.\\DISPLAY1" ? 1 : 2]; };
  o.counter = [] { return m.now; };
  o.frequency = kFreq;
  return o;
}

// The refresh of the monitor the window is on, as its display path gives it (a fraction), else
// as its display mode gives it; the primary monitor's only without a window.
TEST(MonitorRefresh, TheWindowsMonitorAtTheRefreshItsDisplayPathReports) {
  m = Monitors{};
  m.window = &g_window_marker;
  MonitorRefreshState s;
  const MonitorRefreshOps o = monitor_ops();
  LogCapture log;
  EXPECT_EQ(detect_monitor_refresh(s, o), kFreq * 1001 / 60000);  // 59.94 Hz, not 1/59 or 1/60 s
  EXPECT_EQ(s.monitor, monitor(2));
  EXPECT_TRUE(log.contains("refresh, 59.94"));
  // Without a path for the device: the display mode's whole hertz.
  m.path_num = 0;
  m.now += 3 * kFreq;
  EXPECT_EQ(detect_monitor_refresh(s, o), kFreq / 144);
  // Without a window: the primary monitor.
  m.window = nullptr;
  EXPECT_EQ(detect_monitor_refresh(s, o), kFreq / 60);
  EXPECT_EQ(s.monitor, monitor(1));
}

// Asked again at most every two seconds, but at once when the window moved to another monitor;
// a rate outside 23 to 1000 Hz is none; detection switched off asks nothing.
TEST(MonitorRefresh, CachedForTwoSecondsPerMonitorAndCheckedForRange) {
  m = Monitors{};
  m.window = &g_window_marker;
  m.path_num = 0;
  MonitorRefreshState s;
  const MonitorRefreshOps o = monitor_ops();
  EXPECT_EQ(detect_monitor_refresh(s, o), kFreq / 144);
  m.mode_hz[2] = 75;
  m.now += kFreq;
  EXPECT_EQ(detect_monitor_refresh(s, o), kFreq / 144);  // cached
  EXPECT_EQ(m.device_queries, 1);
  m.window_monitor = 1;  // moved to the primary monitor
  EXPECT_EQ(detect_monitor_refresh(s, o), kFreq / 60);
  m.window_monitor = 2;
  m.now += kFreq;
  EXPECT_EQ(detect_monitor_refresh(s, o), kFreq / 75);
  m.now += 3 * kFreq;
  LogCapture log;
  m.mode_hz[2] = 20;
  EXPECT_EQ(detect_monitor_refresh(s, o), 0u);
  EXPECT_TRUE(log.contains("no refresh rate for this monitor"));
  MonitorRefreshState off;
  off.mode = parse_vsync_pace("0");
  const int asked = m.device_queries;
  EXPECT_EQ(detect_monitor_refresh(off, o), 0u);
  EXPECT_EQ(m.device_queries, asked);
}

}  // namespace
