// System library: the routine of the game shell above it that the process start-up calls (the
// game's main routine, on the main thread once the process is set up). The shell lies above the
// system library; the top folder (screens/system_library_calls.cpp) fills this table when the
// program starts, and the start-up calls through it as system_upper_calls().game_main(). Each row
// is the routine's own name with its signature.
#pragma once
#include <cstdint>

#include "runtime/call_table.h"

#define SYSTEM_LIBRARY_UPPER_CALLS(X) X(uint32_t, game_main)

CALL_TABLE(SystemUpperCalls, SYSTEM_LIBRARY_UPPER_CALLS);

// The table filled at start-up.
const SystemUpperCalls& system_upper_calls();
