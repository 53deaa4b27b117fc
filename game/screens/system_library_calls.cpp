// The routines that game/system_library/ calls through its table system_upper_calls(), registered at start-up.
#include "game/game_shell/game_main.h"
#include "game/system_library/system_library_state.h"
#include "game/system_library/system_upper_calls.h"

CALL_TABLE_REGISTRATION(SYSTEM_LIBRARY_UPPER_CALLS, system_library_state().system_upper_calls)
