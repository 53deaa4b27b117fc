// The routines of this folder that are not written yet (see world_objects.h): the register
// routines of the entity owner, articulated model, model node anchor, animation selector, unit
// spawner and wander volume, and the item routines that the unit spawner's and the wander
// volume's proxies call back.
#include "generated/world_objects/world_objects.h"

PENDING_ROUTINE(0, cdecl, void, world1_register, (uint32_t registry), registry)
PENDING_ROUTINE(0, cdecl, void, world3_register, (uint32_t registry), registry)
PENDING_ROUTINE(0, cdecl, void, world4_register, (uint32_t registry), registry)
PENDING_ROUTINE(0, cdecl, void, world5_register, (uint32_t registry), registry)
PENDING_ROUTINE(0, cdecl, void, world15_register, (uint32_t registry), registry)
PENDING_ROUTINE(0, cdecl, void, world24_register, (uint32_t registry), registry)
PENDING_ROUTINE(0, cdecl, void, world15_point_moved, (uint32_t spawner, uint32_t proxy, uint32_t index), spawner, proxy,
                index)
PENDING_ROUTINE(0, cdecl, void, world24_proxy_moved, (uint32_t volume, uint32_t proxy, uint32_t index), volume, proxy,
                index)
