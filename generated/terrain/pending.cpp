// The routines of this folder that are not written yet (see terrain.h).
#include "generated/terrain/terrain.h"

PENDING_ROUTINE(guest_addr::register_terrain_type, cdecl, void, register_terrain_type, ())
PENDING_ROUTINE(guest_addr::register_type_16, cdecl, void, register_type_16, ())
PENDING_ROUTINE(guest_addr::register_sky_type, cdecl, void, register_sky_type, ())
PENDING_ROUTINE(guest_addr::register_water_type, cdecl, void, register_water_type, ())
PENDING_ROUTINE(guest_addr::register_type_26, cdecl, void, register_type_26, ())
