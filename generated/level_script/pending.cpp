// The routines of this folder that are not written yet (level_script.h): the large object's
// register routine and the release of its model table.
#include "generated/level_script/level_script.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(0, cdecl, void, g5class0_register, (uint32_t registry), registry)
PENDING_ROUTINE(0, cdecl, void, g5class0_free_model_table, ())
