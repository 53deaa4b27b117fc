// Host overrides of game routines: host routines that run in place of (or around) a game
// routine's translation and ask the window-services port about the display. They sit here, in
// the host layer, since game code reaches no ports; one file per game folder whose routine
// they wrap. Each behaves as a guest routine: it reads the guest stack and pops its return
// address. Without the window-services port each leaves its display part out.
#pragma once
#include <cstdint>

// The guest addresses the overrides wrap and read. The host layer knows no game addresses: the
// composition root fills this from the game folders' routine tables and constants.
struct WrappedGameRoutines {
  uint32_t setup_view_frustum = 0;
  uint32_t frame_service = 0;
  uint32_t game_flag_test = 0;
  uint32_t modal_loop_call_return = 0;  // the paused modal loop's return address from frame_service
  uint32_t game_paused_flag = 0;        // the guest word set while the game is paused
};

// Keeps `wrapped` and registers every override below as the host override of its guest routine.
void register_game_routine_overrides(const WrappedGameRoutines& wrapped);
// The addresses of the last registration (all 0 before one).
const WrappedGameRoutines& wrapped_game_routines();
// Forgets the addresses and takes the overrides out of the dispatch table (the subsystem that
// registers the overrides resets them).
void game_routine_overrides_reset();

// Runs the translation of the routine at `guest` with the guest stack as it is; reports and
// returns 0 (popping the return address) when there is none.
void run_game_translation(uint32_t guest);

// setup_view_frustum: while the display is wider than 4:3 (VEXLIN_QVX_WIDE_CULL, on by default)
// the frustum's left and right planes are widened by the widescreen factor (and 2 %) for the call
// only; the caller's argument area holds its own values again afterwards.
void override_wide_cull();
// frame_service: runs the frame services, then sets the results screens' FPS cap
// (VEXLIN_QVX_RESULTS_FPS, default 60) while they run, and paces the menu when called from the
// paused modal loop with the menu pace on.
void override_frame_pause();
// game_flag_test: passes straight through to the translation.
void override_game_flag_test();
