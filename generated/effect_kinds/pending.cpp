// The routines of this folder that are not written yet (see effect_kinds.h).
#include "generated/effect_kinds/effect_kinds.h"

PENDING_ROUTINE(guest_addr::register_effect_type, cdecl, void, register_effect_type, ())
PENDING_ROUTINE(guest_addr::register_bps_type, cdecl, void, register_bps_type, ())
