// The routines of this folder that are not written yet (see drawable_kinds.h).
#include "generated/drawable_kinds/drawable_kinds.h"

PENDING_ROUTINE(guest_addr::register_ssh_type, cdecl, void, register_ssh_type, ())
PENDING_ROUTINE(guest_addr::ssh_clear_bounds, cdecl, void, ssh_clear_bounds, (uint32_t handle), handle)
