// The routines that game/world_objects/ calls through its table world_upper_calls(), registered at start-up.
#include "game/front_end_flow/front_end_flow.h"
#include "game/screens/elements/screen_elements.h"
#include "game/world_objects/world_objects_state.h"
#include "game/world_objects/world_upper_calls.h"

CALL_TABLE_REGISTRATION(WORLD_OBJECTS_UPPER_CALLS, world_objects_state().world_upper_calls)
