// The render front end's routines that are not written yet, and the services of other folders
// it calls that are not written yet.
#include "generated/render_front_end/render_front_end.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(guest_addr::return_zero_callback, cdecl, uint32_t, return_zero_callback, ())
PENDING_ROUTINE(guest_addr::return_one_callback, cdecl, uint32_t, return_one_callback, ())
PENDING_ROUTINE(guest_addr::skc_buffer_create, cdecl, uint32_t, skc_buffer_create, (uint32_t layer), layer)
PENDING_ROUTINE(guest_addr::skc_buffer_release, cdecl, uint32_t, skc_buffer_release, (uint32_t layer), layer)

// The off-screen target and the environment module's buffer belong to other work.
PENDING_ROUTINE(0, cdecl, void, ssh_target_create, ())
PENDING_ROUTINE(0, cdecl, void, ssh_target_release, ())
PENDING_ROUTINE(0, cdecl, void, env_buffer_create, ())
PENDING_ROUTINE(0, cdecl, void, env_buffer_release, ())
