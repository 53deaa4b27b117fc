// Game shell: the gameplay mode. gameplay_mode_start prepares a loaded level's run-time state, runs
// the fixed-step loop with the three gameplay callbacks (update per 33 ms step, frame and render per
// pass) and takes the level down when the loop ends. A running scripted sequence can be skipped: the
// game then runs through its remaining time undrawn, with sound muted and vibration off.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// The gameplay globals without a documented guest address (the vibration option and the active
// sequence have theirs, game_shell_constants.h).
struct GameplayState {
  uint32_t sequence_skip_active = 0;
  float saved_sound_level = 0.0f;
  uint32_t render_hold = 0;
  uint32_t level_active_flag = 0;
  int32_t versus_winner = -1;
  uint32_t capture_frames_enabled = 0;  // start-up setting
  // Guest address of the two 256-byte buffers of the controller-loss message (the update's and the
  // pause loop's), allocated on first use.
  uint32_t text_buffers = 0;
};
GameplayState& gameplay_state();
void gameplay_reset();  // a fresh process's state (tests)

uint32_t& active_sequence();
int32_t& vibration_option();

void gameplay_mode_start();
void gameplay_update();
void gameplay_frame();
void gameplay_render();
void gameplay_modal_loop();
void set_sequence_skip(uint32_t on);

// The three callbacks as routine words for the frame loop.
#define GAMEPLAY_CALLBACKS(X)  \
  X(gameplay_update, cdecl)    \
  X(gameplay_frame, cdecl)     \
  X(gameplay_render, cdecl)
GUEST_ROUTINE_WORDS(GAMEPLAY_CALLBACKS)
