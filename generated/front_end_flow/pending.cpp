// The routines of other subsystems that the front end calls and that are not written yet
// (neighbour_routines.h).
#include "generated/front_end_flow/neighbour_routines.h"
#include "runtime/routine_table.h"

// owner: the second player-controlled family (family E)
PENDING_ROUTINE(guest_addr::family_e_stop_motion, cdecl, void, family_e_stop_motion, (uint32_t entity), entity)
