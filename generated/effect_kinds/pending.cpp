// The routines of this folder that are not written yet (see effect_kinds.h).
#include "generated/effect_kinds/effect_kinds.h"

PENDING_ROUTINE(guest_addr::register_effect_type, cdecl, void, register_effect_type, ())
PENDING_ROUTINE(guest_addr::register_bps_type, cdecl, void, register_bps_type, ())
PENDING_ROUTINE(0, cdecl, void, effect_set_point_count, (uint32_t effect, int32_t count), effect, count)
PENDING_ROUTINE(0, cdecl, void, effect_restart, (uint32_t effect), effect)
PENDING_ROUTINE(0, cdecl, void, effect_reset_points, (uint32_t effect), effect)
PENDING_ROUTINE(0, cdecl, void, effect_trigger, (uint32_t effect, uint32_t pause), effect, pause)
