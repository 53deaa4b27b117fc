// The routines of other subsystems that the front end calls and that are not written yet
// (neighbour_routines.h).
#include "generated/front_end_flow/neighbour_routines.h"
#include "runtime/routine_table.h"

// owner: register_cmp_type of level_script
PENDING_ROUTINE(guest_addr::register_cmp_type, cdecl, void, register_cmp_type, ())
