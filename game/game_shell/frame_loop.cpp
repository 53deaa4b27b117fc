// The fixed-step frame loop.
#include "game/game_shell/frame_loop.h"

#include <atomic>

#include "game/game_shell/game_shell_state.h"
#include "game/game_shell/system_services.h"
#include "runtime/exit_request.h"
#include "runtime/game_pad_reads.h"
#include "runtime/guest_abi.h"
#include "runtime/x87.h"

FrameLoopGlobals& frame_loop_globals() { return game_shell_state().frame_loop; }

void frame_loop_reset() {
  frame_loop_globals() = FrameLoopGlobals{};
  game_clock_ms() = 0;
  quit_requested() = 0;
  step_limit() = STEP_LIMIT_RUNNING;
}

int32_t set_frame_step_limit(int32_t paused) {
  step_limit() = paused ? STEP_LIMIT_PAUSED : STEP_LIMIT_RUNNING;
  return step_limit();
}

int32_t set_fast_forward(int32_t ms) {
  fast_forward_ms() = ms;
  return ms;
}

void run_frame_loop(uint32_t update, uint32_t frame, uint32_t render) {
  const F87 step_seconds(STEP_SECONDS);
  fast_forward_ms() = 0;
  F87 last(read_timer());
  for (;;) {
    int32_t steps = 0;
    const F87 now(read_timer());
    if (now - last >= step_seconds) {
      for (;;) {
        if (steps >= step_limit()) break;
        if (fast_forward_ms() > 0) break;
        std::atomic_ref<int32_t>(game_clock_ms()).fetch_add(STEP_MS);
        guest_call<uint32_t>(update, guest_conv_cdecl);
        note_game_step();
        last += step_seconds;
        ++steps;
        if (now - last < step_seconds) break;
      }
    }
    if (game_clock_ms() != 0) {
      // The step limit or the fast-forward stopped the stepping: the backlog beyond one step is
      // dropped, so game time falls behind instead of catching up in a burst.
      if (now - last >= step_seconds) last = now - step_seconds;
      guest_call<uint32_t>(frame, guest_conv_cdecl);
      if (render_enabled()) guest_call<uint32_t>(render, guest_conv_cdecl);
    }
    if (fast_forward_ms() > 0) {
      do {
        game_clock_ms() += STEP_MS;
        fast_forward_ms() -= STEP_MS;
        guest_call<uint32_t>(update, guest_conv_cdecl);
        note_game_step();
      } while (fast_forward_ms() > 0);
    }
    service_audio_frame();
    // The run's exit request ends the loop as the quit flag does (the outer flow then tears down).
    if (quit_requested() || runtime_exit_requested()) return;
  }
}
