// The routines that game/entity_base/ calls through its table entity_upper_calls(), registered at start-up.
#include "game/entity_base/entity_base_state.h"
#include "game/entity_base/entity_upper_calls.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/level_script/conditions/script_condition_records.h"
#include "game/level_script/level_script.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/world_objects/world_objects.h"

CALL_TABLE_REGISTRATION(ENTITY_BASE_UPPER_CALLS, entity_base_state().entity_upper_calls)
