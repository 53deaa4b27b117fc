/*
 * Runs the game's frame service first, then uses the window port, when there is one, to set or
 * clear the results-screen frame cap and to pace the paused menu.
 */
#include "overrides/game_routines/game_routine_overrides.h"

#include <cstdint>

#include "runtime/env_switches.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/ports.h"
#include "runtime/runtime_services.h"

void override_frame_pause() {
  const WrappedGameRoutines& wrapped = wrapped_game_routines();
  // Read before the translation runs, because that call pops the return address and moves esp.
  const uint32_t return_address = guest_read<uint32_t>(guest_regs().esp);
  run_game_translation(wrapped.frame_service);
  const WindowServicesPort* video = ports().window;
  if (video) {
    if (video->results_screen_active()) {
      const int64_t fps = env_int("VEXLIN_QVX_RESULTS_FPS", 60, INT32_MIN, INT32_MAX);
      set_results_fps_cap(fps < 0 ? 0 : static_cast<uint32_t>(fps));
    } else {
      set_results_fps_cap(0);
    }
  }
  if (return_address == wrapped.modal_loop_call_return && guest_read<uint32_t>(wrapped.game_paused_flag) != 0 &&
      video && video->menu_pace_enabled())
    video->menu_pace();
}
