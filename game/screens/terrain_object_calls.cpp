// The routines that game/terrain_object/ calls through its table terrain_object_upper_calls(), registered at start-up.
#include "game/terrain_object/terrain_object_state.h"
#include "game/terrain_object/terrain_object_upper_calls.h"
#include "game/world_objects/world_objects.h"

CALL_TABLE_REGISTRATION(TERRAIN_OBJECT_UPPER_CALLS, terrain_object_state().terrain_object_upper_calls)
