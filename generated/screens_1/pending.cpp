// The level resource's routines that the front-end flow calls and that are not written yet.
#include "generated/screens_1/screens_1.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(guest_addr::register_level_type, cdecl, void, register_level_type, ())
PENDING_ROUTINE(guest_addr::level_release, cdecl, void, level_release, ())
PENDING_ROUTINE(guest_addr::level_music_stop, cdecl, void, level_music_stop, ())
PENDING_ROUTINE(guest_addr::level_music_resume, cdecl, void, level_music_resume, ())
