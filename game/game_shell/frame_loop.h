// Game shell: the fixed-step frame loop. Game logic advances in 33 ms steps of
// game time, at most step_limit per pass, and each pass then runs one frame and one render
// callback; a fast-forward budget runs untimed, undrawn steps.
#pragma once
#include <cstdint>

#include "game/game_shell/game_shell_constants.h"
#include "runtime/guest_memory.h"

// FrameLoopState: the words with a documented guest address live there; the two without one
// live in the shell's module state (FrameLoopGlobals).
inline int32_t& quit_requested() { return guest_ref<int32_t>(QUIT_REQUESTED_ADDR); }
inline int32_t& step_limit() { return guest_ref<int32_t>(STEP_LIMIT_ADDR); }
// The game clock at the end of the last level's gameplay, 0 while a level is started.
inline uint32_t& play_time_ms() { return guest_ref<uint32_t>(PLAY_TIME_MS_ADDR); }

struct FrameLoopGlobals {
  int32_t fast_forward_ms = 0;
  int32_t render_enabled = 1;  // set from start-up; nothing in the game clears it
};
FrameLoopGlobals& frame_loop_globals();
inline int32_t& fast_forward_ms() { return frame_loop_globals().fast_forward_ms; }
inline int32_t& render_enabled() { return frame_loop_globals().render_enabled; }

// Start-up values: clock 0, no quit, step limit 4 (the image's initial value), no fast-forward,
// rendering on. Run once before the first loop (and by tests).
void frame_loop_reset();

// Runs the loop with three routine words (guest cdecl routines without arguments) until
// quit_requested is found set at the end of a pass.
void run_frame_loop(uint32_t update, uint32_t frame, uint32_t render);
int32_t set_frame_step_limit(int32_t paused);
int32_t set_fast_forward(int32_t ms);
