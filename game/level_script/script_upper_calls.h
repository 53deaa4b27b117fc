// Level script: the routines of the front end and the screens that its actions call (the status
// notices, the level end, the catalogue and progress words, the players' control block). Those
// folders lie above the level script; the top folder (screens/level_script_calls.cpp) fills this
// table when the program starts, and the actions call through it as
// script_upper_calls().level_end_begin(...). Each row is the routine's own name with its signature.
#pragma once
#include <cstdint>

#include "runtime/call_table.h"

#define LEVEL_SCRIPT_UPPER_CALLS(X)                                           \
  X(uint32_t, catalogue_entry_set_done, int32_t, uint32_t)                    \
  X(void, clear_player_block)                                                 \
  X(int32_t, current_catalogue_index)                                         \
  X(void, level_end_begin, uint32_t, int32_t)                                 \
  X(uint32_t&, level_result_flag)                                             \
  X(uint32_t, player_control_block)                                           \
  X(int32_t, progress_entry_word_set, int32_t, uint32_t)                      \
  X(void, status_notice_post, int32_t, int32_t, uint32_t, uint32_t, uint32_t)

CALL_TABLE(ScriptUpperCalls, LEVEL_SCRIPT_UPPER_CALLS);

// The table filled at start-up.
const ScriptUpperCalls& script_upper_calls();
