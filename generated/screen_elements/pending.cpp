// The routines of this folder that are not written yet (see screen_elements.h).
#include "generated/screen_elements/screen_elements.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(0, cdecl, void, element22_create_shared, ())
PENDING_ROUTINE(0, cdecl, void, element22_destroy_shared, ())
