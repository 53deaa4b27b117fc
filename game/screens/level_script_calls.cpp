// The routines that game/level_script/ calls through its table script_upper_calls(), registered at start-up.
#include "game/level_script/level_script_state.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/level_script/script_upper_calls.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/level_flow_constants.h"

CALL_TABLE_REGISTRATION(LEVEL_SCRIPT_UPPER_CALLS, level_script_state().script_upper_calls)
