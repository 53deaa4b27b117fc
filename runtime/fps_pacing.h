// The frame-rate limit at a flip: holds the push-buffer thread (and so the game) until the next
// frame is due. The period comes from the FPS limit and, with VSync on, from the refresh period
// of the window's monitor, paced by its vertical blank or by a timer. Clocks, waits and the
// monitor are asked of the caller through `PacingOps`: the Direct3D 11 back end paces its own
// flips, the presentation those of every other back end (and of a run without a window).
#pragma once
#include <cstdint>
#include <string>

struct PacingOps {
  uint64_t (*counter)();  // performance counter
  uint64_t frequency;     // its ticks per second
  // Returns when the counter reaches target.
  void (*wait_until)(uint64_t target);
  // The window monitor's refresh period in counter ticks, 0 when none is known.
  uint64_t (*refresh_period)();
  // Whether the window's monitor has an output whose vertical blank can be waited for.
  bool (*vblank_output)();
  // Waits for that output's vertical blank; false when the wait failed.
  bool (*wait_vblank)();
  // The tag of the pacing's log lines.
  const char* log_tag = "[QVX DX11]";
};

struct PacingState {
  uint32_t last_logged_limit = 0xFFFFFFFFu;
  uint64_t period = 0, deadline = 0;
  bool vblank_mode = true;  // false: the refresh period is paced with the timer
  bool vblank_failed = false;
  uint32_t vblank_every = 0;
  uint64_t last_vblank = 0;
  uint32_t no_wait_count = 0;
  // Reported in the renderer's performance line.
  uint32_t cap = 0, pace_calls = 0, pace_n = 0, pace_late = 0;
  uint64_t pace_us = 0;
};

// What VEXLIN_QVX_VSYNC_PACE asks: detection off for a value beginning with "0", timer pacing of
// the refresh period for "timer" (any case).
struct VsyncPaceMode {
  bool detection_on = true;
  bool vblank_mode = true;
};
VsyncPaceMode parse_vsync_pace(const char* text);

// The refresh period of the monitor that shows the frame window (`detect_monitor_refresh`): the
// window's nearest monitor (the primary one without a window), asked again at most every two
// seconds unless the window moved to another monitor. The platform reports the refresh exactly
// as a fraction (the active display path's target rate), else as whole hertz (the display
// mode); the first answer that gives one is used.
struct MonitorRefreshOps {
  void* (*window)();                      // the frame window, null without one
  void* (*monitor_of_window)(void* window);
  void* (*primary_monitor)();
  // The name of a monitor's display device; false when it cannot be had.
  bool (*device_name)(void* monitor, std::u16string& name);
  // The refresh rate numerator / denominator of the active display path whose source is that
  // device (compared without case); false when no path names it.
  bool (*path_refresh)(const std::u16string& device, uint32_t* numerator, uint32_t* denominator);
  uint32_t (*mode_hertz)(const std::u16string& device);  // the current display mode's, 0 when none
  uint64_t (*counter)();
  uint64_t frequency;
};
struct MonitorRefreshState {
  bool mode_read = false;
  VsyncPaceMode mode;
  void* monitor = nullptr;  // at the last query: find_monitor_output's monitor
  bool queried = false;
  void* cached_monitor = nullptr;
  uint64_t cached_at = 0, cached_period = 0;
  bool period_logged = false;
};
// The period in counter ticks, 0 when detection is off (`mode.detection_on`, set by the caller
// from VEXLIN_QVX_VSYNC_PACE) or no refresh rate is found.
uint64_t detect_monitor_refresh(MonitorRefreshState& s, const MonitorRefreshOps& ops);

// FPS cap of a rate index (the word's rate field): 30, 60, 120, 144, 240, 360, then 0 (uncapped).
uint32_t fps_cap_for_rate(uint32_t rate_index);
// FPS limit of the settings' rate index, lowered (or set when uncapped) by the results-screen cap.
uint32_t fps_limit_for(uint32_t rate_index, uint32_t results_cap);
// A refresh period is used only for 23 to 1000 Hz; outside that it is 0.
uint64_t refresh_period_checked(uint64_t period, uint64_t frequency);
// Vertical blanks per frame: the refresh rate over the limit, rounded (1 when uncapped).
uint32_t vblanks_per_frame(uint32_t limit, uint64_t period, uint64_t frequency);

// After the renderer's flip: `word` is the video settings word (its rate and vsync fields, runtime/video_settings_word.h).
void fps_limit_after_flip(PacingState& s, const PacingOps& ops, uint32_t word, uint32_t results_cap, bool drop_mode);
// Paces one flip by the vertical blank; true when it did.
bool vblank_pace(PacingState& s, const PacingOps& ops, uint64_t refresh, uint32_t limit);

// The precise wait: a timer armed 1 ms early for anything above 1.5 ms, then yields.
struct WaitOps {
  uint64_t (*counter)();
  uint64_t frequency;
  void (*yield)();
  // Arms the timer for a relative due time in microseconds and waits on it (at most 50 ms);
  // false when there is no timer or arming failed.
  bool (*timer_wait)(uint64_t microseconds);
  void (*sleep_1ms)();
};
void wait_until(const WaitOps& ops, uint64_t target);
