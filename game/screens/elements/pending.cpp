// The element services that other game code calls and that are not written yet: the shared
// picture label an active camera point shows (made and destroyed).
#include "game/screens/elements/screen_elements.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(0, cdecl, void, element22_create_shared, ())
PENDING_ROUTINE(0, cdecl, void, element22_destroy_shared, ())
