#include "present/window/flip_pacing.h"

#include <cstdint>

#include "platform/platform.h"
#include "present/settings/settings.h"
#include "present/window/frame_window.h"
#include "runtime/fps_pacing.h"
#include "runtime/runtime_services.h"

namespace {

// The schedule of the paced flips (push-buffer thread only).
struct FlipPacingState {
  PacingState pacing;
};
FlipPacingState g_pace;

constexpr uint64_t kNsPerSecond = 1'000'000'000ull;

uint64_t counter() { return plat::clock_ns(); }
void wait_until(uint64_t target) { plat::sleep_until_ns(target); }
uint64_t refresh_period() {
  const double hz = fb_display_refresh_hz();
  return hz > 0 ? static_cast<uint64_t>(static_cast<double>(kNsPerSecond) / hz) : 0;
}
// No vertical blank to wait for: a refresh period is paced by the timer.
bool no_vblank() { return false; }

const PacingOps kOps{&counter, kNsPerSecond, &wait_until, &refresh_period, &no_vblank, &no_vblank, "[FBWIN]"};

}  // namespace

void fb_pace_flip() {
  fps_limit_after_flip(g_pace.pacing, kOps, video_settings_word(), results_fps_cap(), false);
}

void flip_pacing_reset() { g_pace = FlipPacingState{}; }
