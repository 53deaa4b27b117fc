// The routines of this folder that are not written yet: none at present (a routine of this folder
// that another piece of work will write gets a PENDING_ROUTINE line here).
#include "generated/terrain_object/terrain_object.h"
#include "runtime/routine_table.h"

