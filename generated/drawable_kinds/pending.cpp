// The routines of this folder that are not written yet (see drawable_kinds.h).
#include "generated/drawable_kinds/drawable_kinds.h"

PENDING_ROUTINE(guest_addr::register_type_5, cdecl, void, register_type_5, ())
PENDING_ROUTINE(guest_addr::register_type_7, cdecl, void, register_type_7, ())
PENDING_ROUTINE(guest_addr::register_type_13, cdecl, void, register_type_13, ())
PENDING_ROUTINE(guest_addr::register_ssh_type, cdecl, void, register_ssh_type, ())
PENDING_ROUTINE(guest_addr::register_spc_type, cdecl, void, register_spc_type, ())
PENDING_ROUTINE(guest_addr::register_lnf_type, cdecl, void, register_lnf_type, ())
PENDING_ROUTINE(guest_addr::register_type_48, cdecl, void, register_type_48, ())
PENDING_ROUTINE(0, cdecl, void, spc_load_material, (uint32_t instance, uint32_t name), instance, name)
PENDING_ROUTINE(0, cdecl, void, lne_draw_pass, (uint32_t field, uint32_t view), field, view)
PENDING_ROUTINE(guest_addr::path_set_definition, cdecl, void, path_set_definition, (uint32_t instance, uint32_t definition), instance, definition)
PENDING_ROUTINE(guest_addr::path_get_definition, cdecl, uint32_t, path_get_definition, (uint32_t instance), instance)
PENDING_ROUTINE(guest_addr::path_point_at, cdecl, void, path_point_at, (uint32_t instance, uint32_t out, float t, uint32_t to_world), instance, out, t, to_world)
PENDING_ROUTINE(guest_addr::path_direction_at, cdecl, void, path_direction_at, (uint32_t instance, uint32_t out, float t), instance, out, t)
PENDING_ROUTINE(guest_addr::ssh_clear_bounds, cdecl, void, ssh_clear_bounds, (uint32_t handle), handle)
// The drawable parts (resource type 7) are not built yet: the part-flash effects stamp and restart
// them through these.
PENDING_ROUTINE(0, cdecl, void, type7_set_start_time, (uint32_t part, uint32_t time_ms), part, time_ms)
PENDING_ROUTINE(0, cdecl, void, type7_restart_item, (uint32_t part, int32_t item), part, item)
