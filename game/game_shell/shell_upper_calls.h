// Game shell: the routines of the folders above it that the gameplay mode and the shell's entry
// call (the camera views' set-up and the follow camera's watch, the status notices, the level view, the terrain object's text
// sequences). Those folders lie above the shell; the top folder (screens/game_shell_calls.cpp)
// fills this table when the program starts, and the shell calls through it as
// shell_upper_calls().status_notices_reset(). Each row is the routine's own name with its signature.
#pragma once
#include <cstdint>

#include "runtime/call_table.h"

#define GAME_SHELL_UPPER_CALLS(X)                     \
  X(void, camera_view_setup, uint32_t, uint32_t)      \
  X(void, follow_watch_reset)                         \
  X(uint32_t, level_view_render, uint32_t)            \
  X(void, screen13_sync, uint32_t)                    \
  X(uint32_t, screen13_word_404, uint32_t)            \
  X(uint32_t, screen22_render_frame, uint32_t)        \
  X(int32_t, screen22_result, uint32_t)               \
  X(void, screen22_set_input_lock, uint32_t, int32_t) \
  X(void, status_notice_service)                      \
  X(void, status_notices_reset)                       \
  X(uint32_t, world17_any_active)                     \
  X(uint32_t, world17_field_d0_ptr, uint32_t)         \
  X(void, world17_set_flag2, uint32_t, uint32_t)

CALL_TABLE(ShellUpperCalls, GAME_SHELL_UPPER_CALLS);

// The table filled at start-up.
const ShellUpperCalls& shell_upper_calls();
