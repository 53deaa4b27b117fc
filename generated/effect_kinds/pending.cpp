// The routines of this folder that are not written yet (see effect_kinds.h).
#include "generated/effect_kinds/effect_kinds.h"

PENDING_ROUTINE(guest_addr::register_effect_type, cdecl, void, register_effect_type, ())
PENDING_ROUTINE(guest_addr::register_bps_type, cdecl, void, register_bps_type, ())
PENDING_ROUTINE(0, cdecl, void, effect_emit, (uint32_t effect, uint32_t unused, uint32_t position, uint32_t velocity, float size),
                effect, unused, position, velocity, size)
