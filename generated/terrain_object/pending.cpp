// The routines of this folder that are not written yet (see terrain_object.h); a routine of this
// folder that another piece of work will write is a PENDING_ROUTINE line here.
#include "generated/terrain_object/terrain_object.h"
#include "runtime/routine_table.h"

