// The routines of this folder that are not written yet (see terrain_object.h): the follower world
// object's register routine, and its reset that a stopping timed sequence calls.
#include "generated/terrain_object/terrain_object.h"

PENDING_ROUTINE(0, cdecl, void, world18_register, (uint32_t registry), registry)
PENDING_ROUTINE(0x0003A070, cdecl, void, world18_reset, (uint32_t handle), handle)
