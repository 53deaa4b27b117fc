// The routines of this folder that are not written yet (see terrain_object.h); a routine of this
// folder that another piece of work will write is a PENDING_ROUTINE line here.
#include "generated/terrain_object/terrain_object.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(0, cdecl, void, world11_unit_order, (uint32_t handle, uint32_t body, uint32_t linked, float speed),
                handle, body, linked, speed)
