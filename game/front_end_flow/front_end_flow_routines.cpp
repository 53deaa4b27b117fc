// The dispatch rows of the front end's routine table, and of its uncalled entries.
#include "game/front_end_flow/front_end_flow_routines.h"

#include "game/front_end_flow/front_end_flow.h"

GUEST_ROUTINE_ROWS(FRONT_END_FLOW_ROUTINES)
GUEST_UNCALLED_ENTRY_ROWS(FRONT_END_FLOW_UNCALLED)
