// The gameplay services' routines that the entity base calls, registered in its table at start-up.
#include "game/entity_base/entity_base_state.h"
#include "game/entity_base/gameplay_calls.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/unit_definitions.h"

CALL_TABLE_REGISTRATION(ENTITY_BASE_GAMEPLAY_CALLS, entity_base_state().gameplay_calls)
