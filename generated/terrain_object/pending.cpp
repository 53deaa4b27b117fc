// The routines of this folder that are not written yet (see terrain_object.h): the register
// routines of the timed-sequence and follower world objects.
#include "generated/terrain_object/terrain_object.h"

PENDING_ROUTINE(0, cdecl, void, world17_register, (uint32_t registry), registry)
PENDING_ROUTINE(0, cdecl, void, world18_register, (uint32_t registry), registry)
