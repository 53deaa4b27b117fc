// Level script, props and large objects: the routine table (the routines with a documented guest
// entry; the others are called by their names only).
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

#define LEVEL_SCRIPT_ROUTINES(X) X(0x000D8240, world_set_child_visibility, cdecl)
GUEST_ROUTINE_ADDRESSES(LEVEL_SCRIPT_ROUTINES)
