// The routines of this folder that are not written yet (see drawable_kinds.h).
#include "generated/drawable_kinds/drawable_kinds.h"

PENDING_ROUTINE(guest_addr::register_type_7, cdecl, void, register_type_7, ())
PENDING_ROUTINE(guest_addr::register_ssh_type, cdecl, void, register_ssh_type, ())
PENDING_ROUTINE(guest_addr::register_type_48, cdecl, void, register_type_48, ())
PENDING_ROUTINE(guest_addr::ssh_clear_bounds, cdecl, void, ssh_clear_bounds, (uint32_t handle), handle)
// The drawable parts (resource type 7) are not built yet: the part-flash effects stamp and restart
// them through these.
PENDING_ROUTINE(0, cdecl, void, type7_set_start_time, (uint32_t part, uint32_t time_ms), part, time_ms)
PENDING_ROUTINE(0, cdecl, void, type7_restart_item, (uint32_t part, int32_t item), part, item)
// and the node-attached part effects set their mode and parameters through these.
PENDING_ROUTINE(0, cdecl, void, type7_set_mode, (uint32_t part, uint32_t mode), part, mode)
PENDING_ROUTINE(0, cdecl, void, type7_set_params, (uint32_t part, uint32_t a, uint32_t b, float c), part, a, b, c)
// and the debris pieces stop and start their timed fade through these.
PENDING_ROUTINE(0, cdecl, void, type7_stop_timed, (uint32_t part), part)
PENDING_ROUTINE(0, cdecl, void, type7_start_timed, (uint32_t part, uint32_t duration_ms), part, duration_ms)
