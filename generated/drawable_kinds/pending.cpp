// The routines of this folder that are not written yet (see drawable_kinds.h).
#include "generated/drawable_kinds/drawable_kinds.h"

PENDING_ROUTINE(guest_addr::register_type_5, cdecl, void, register_type_5, ())
PENDING_ROUTINE(guest_addr::register_type_7, cdecl, void, register_type_7, ())
PENDING_ROUTINE(guest_addr::register_type_13, cdecl, void, register_type_13, ())
PENDING_ROUTINE(guest_addr::register_ssh_type, cdecl, void, register_ssh_type, ())
PENDING_ROUTINE(guest_addr::register_spc_type, cdecl, void, register_spc_type, ())
PENDING_ROUTINE(guest_addr::register_lnf_type, cdecl, void, register_lnf_type, ())
PENDING_ROUTINE(guest_addr::register_type_48, cdecl, void, register_type_48, ())
