/*
 * Holds the game to a frame rate at each flip, with all times in counter ticks.
 * fps_limit_after_flip derives the frame period from the limit and the monitor's refresh, tries
 * vblank_pace, and otherwise waits for a running deadline. The schedule lives in PacingState
 * between flips, while detect_monitor_refresh keeps its own cached answer.
 */
#include "runtime/fps_pacing.h"

#include <algorithm>
#include <cstddef>
#include <cctype>

#include "runtime/log.h"
#include "runtime/video_settings_word.h"

VsyncPaceMode parse_vsync_pace(const char* text) {
  VsyncPaceMode m;
  if (!text) return m;
  if (text[0] == '0') m.detection_on = false;
  else {
    static const char kTimer[] = "timer";
    size_t i = 0;
    while (i < 5 && text[i] && std::tolower(static_cast<unsigned char>(text[i])) == kTimer[i]) ++i;
    // Testing the terminator too keeps longer words such as "timers" from matching; unmatched text
    // leaves the defaults.
    if (i == 5 && text[5] == 0) m.vblank_mode = false;
  }
  return m;
}

uint32_t fps_cap_for_rate(uint32_t rate_index) {
  static const uint32_t caps[8] = {30, 60, 120, 144, 240, 360, 0, 0};
  // The mask keeps any index inside the table; 0 means no limit.
  return caps[rate_index & 7];
}

uint32_t fps_limit_for(uint32_t rate_index, uint32_t results_cap) {
  uint32_t limit = fps_cap_for_rate(rate_index);
  // A limit of 0 is unlimited, so a results cap of 60 wins over it as it does over 120.
  if (results_cap && (limit == 0 || results_cap < limit)) limit = results_cap;
  return limit;
}

uint64_t refresh_period_checked(uint64_t period, uint64_t frequency) {
  // Accepts about 23 to 1000 Hz. The last test matters when frequency is below 1000, where the
  // lower bound becomes 0.
  return (period >= frequency / 1000 && period <= frequency / 23 && period) ? period : 0;
}

uint32_t vblanks_per_frame(uint32_t limit, uint64_t period, uint64_t frequency) {
  if (limit == 0 || period == 0) return 1;
  // Rounds refresh rate / limit to the nearest whole number. At 10,000,000 ticks a second, a
  // period of 69,444 (144 Hz) and limit 60 give 24,166,640 / 8,333,280 = 2, thus 72 FPS.
  const uint64_t n = (uint64_t(limit) * period + 2 * frequency) / (2 * uint64_t(limit) * period);
  return uint32_t(std::max<uint64_t>(1, n));
}

uint64_t detect_monitor_refresh(MonitorRefreshState& s, const MonitorRefreshOps& ops) {
  if (!s.mode.detection_on) return 0;
  const uint64_t f = ops.frequency;
  void* window = ops.window();
  void* monitor = window ? ops.monitor_of_window(window) : ops.primary_monitor();
  s.monitor = monitor;
  const uint64_t now = ops.counter();
  // The answer holds for two seconds per monitor, a period of 0 included, so a monitor without a
  // known rate is not queried at every flip.
  if (s.queried && monitor == s.cached_monitor && now - s.cached_at < 2 * f) return s.cached_period;
  s.queried = true;
  s.cached_monitor = monitor;
  s.cached_at = now;
  std::u16string device;
  if (!monitor || !ops.device_name(monitor, device)) return s.cached_period;
  uint64_t period = 0;
  uint32_t numerator = 0, denominator = 0;
  if (ops.path_refresh(device, &numerator, &denominator) && numerator && denominator)
    period = f * denominator / numerator;
  if (!period)
    if (const uint32_t hz = ops.mode_hertz(device); hz > 1) period = f / hz;
  period = refresh_period_checked(period, f);
  if (period != s.cached_period || !s.period_logged) {
    s.period_logged = true;
    if (period) log_line("[QVX DX11] VSync: game held to the monitor's refresh, %.3f Hz\n", double(f) / double(period));
    else log_line("[QVX DX11] VSync: no refresh rate for this monitor, the FPS limit alone paces the game\n");
  }
  s.cached_period = period;
  return period;
}

static uint64_t ticks_to_us(uint64_t ticks, uint64_t frequency) { return frequency ? ticks * 1000000 / frequency : 0; }

// True means this flip needs no further pacing; false hands it to the caller's timer schedule, for
// good once vblank_failed is set.
bool vblank_pace(PacingState& s, const PacingOps& ops, uint64_t refresh, uint32_t limit) {
  if (s.vblank_failed || !ops.vblank_output || !ops.vblank_output()) return false;
  const uint32_t n = vblanks_per_frame(limit, refresh, ops.frequency);
  if (n != s.vblank_every) {
    const char* suffix = n == 1 ? "st" : n == 2 ? "nd" : n == 3 ? "rd" : "th";
    log_line("%s VSync: every %u%s vblank, %.2f FPS\n", ops.log_tag, n, suffix,
             double(ops.frequency) / (double(refresh) * n));
    s.last_vblank = 0;
    s.vblank_every = n;
  }
  const uint64_t now = ops.counter();
  if (s.last_vblank) {
    // t is the due blank and h half a refresh. With refresh 166,667 and n = 2, the sleep ends
    // 250,001 ticks after the last blank, past the first one, so the wait below catches the
    // second.
    const uint64_t t = s.last_vblank + refresh * n, h = refresh / 2;
    if (now > t + h) {  // late: the schedule starts again at the next blank
      ++s.pace_late;
      s.last_vblank = 0;
      return true;
    }
    if (t > h && now < t - h) {  // sleep until half a refresh before the due blank
      ++s.pace_n;
      s.pace_us += ticks_to_us(t - now, ops.frequency);
      ops.wait_until(t - h);
    }
  }
  if (!ops.wait_vblank()) {
    log_line("%s VSync: WaitForVBlank failed, timer pacing\n", ops.log_tag);
    s.vblank_failed = true;
    return false;
  }
  const uint64_t now2 = ops.counter();
  // One quick return can mean that a blank was just due; only thirty in a row show that the wait
  // does not block.
  if (now2 - now < refresh / 8) {
    if (++s.no_wait_count >= 30) {
      log_line("%s VSync: WaitForVBlank does not wait, timer pacing\n", ops.log_tag);
      s.vblank_failed = true;
      return false;
    }
  } else {
    s.no_wait_count = 0;
  }
  s.last_vblank = now2;
  return true;
}

void fps_limit_after_flip(PacingState& s, const PacingOps& ops, uint32_t word, uint32_t results_cap, bool drop_mode) {
  const uint32_t limit = fps_limit_for(video_word::get(word, video_word::RATE), results_cap);
  s.cap = limit;
  const uint64_t refresh = video_word::get(word, video_word::VSYNC) ? ops.refresh_period() : 0;
  if (limit != s.last_logged_limit) {
    log_line("%s FPS limit %s%u (%s)\n", ops.log_tag, limit ? "" : "off ", limit,
             drop_mode ? "VEXLIN_FPS_CAP_DROP: frames dropped, game not held" : "game held to it at each flip");
    s.last_logged_limit = limit;
  }
  ++s.pace_calls;
  if (drop_mode) return;
  // The longer period wins: limit 30 on a 60 Hz monitor paces at 30, and limit 120 there at 60.
  const uint64_t period = std::max<uint64_t>(limit ? ops.frequency / limit : 0, refresh);
  if (period == 0) {
    s.deadline = 0;
    return;
  }
  if (period != s.period) {
    s.deadline = 0;
    s.period = period;
  }
  if (refresh && s.vblank_mode && vblank_pace(s, ops, refresh, limit)) {
    // Clears the timer schedule so that it starts afresh if vblank pacing later stops.
    s.deadline = 0;
    return;
  }
  const uint64_t now = ops.counter();
  if (s.deadline && now <= s.deadline + period) {
    if (now < s.deadline) {
      ++s.pace_n;
      s.pace_us += ticks_to_us(s.deadline - now, ops.frequency);
    }
    ops.wait_until(s.deadline);
    // Advances from the deadline, not from now, so a small delay is made up: with period 100 and
    // deadline 1000, a flip at 1040 is next due at 1100.
    s.deadline += period;
  } else {  // the first flip, or later than a whole period: the schedule restarts
    ++s.pace_late;
    s.deadline = now + period;
  }
}

void wait_until(const WaitOps& ops, uint64_t target) {
  for (;;) {
    const uint64_t now = ops.counter();
    if (now >= target) return;
    const uint64_t r = ticks_to_us(target - now, ops.frequency);
    // Yields through the last 1.5 ms for precision; longer waits aim 1 ms short, leaving room to
    // oversleep, and the loop measures again.
    if (r <= 1500) ops.yield();
    else if (!ops.timer_wait || !ops.timer_wait(r - 1000)) ops.sleep_1ms();
  }
}
