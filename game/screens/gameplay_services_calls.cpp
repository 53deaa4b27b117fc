// The routines that game/gameplay_services/ calls through its table gameplay_upper_calls(), registered at start-up.
#include "game/entities/families_c_to_g/family_g.h"
#include "game/gameplay_services/gameplay_services_state.h"
#include "game/gameplay_services/gameplay_upper_calls.h"
#include "game/level/level.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/world_objects/world_objects.h"

CALL_TABLE_REGISTRATION(GAMEPLAY_UPPER_CALLS, gameplay_services_state().gameplay_upper_calls)
