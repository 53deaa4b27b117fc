// The render front end's routines that are not written yet.
#include "generated/render_front_end/render_front_end.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(0, cdecl, void, display_init, ())
PENDING_ROUTINE(0, cdecl, void, display_shutdown, ())
