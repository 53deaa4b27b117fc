// The routines of this folder that are not written yet (see marker_records.h).
#include "generated/gameplay_services/marker_records.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(0, cdecl, uint32_t, marker_find, (uint32_t owner, int32_t point), owner, point)
PENDING_ROUTINE(0, cdecl, uint32_t, marker_exists, (uint32_t owner, int32_t point), owner, point)
PENDING_ROUTINE(0, cdecl, uint32_t, marker_position, (int32_t n, uint32_t out), n, out)
