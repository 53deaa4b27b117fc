// The element services that other game code calls and that are not written yet: the fading
// arrow's sprite sizes (element class 3), and the shared picture label an active camera point
// shows (made and destroyed).
#include "generated/screen_elements/screen_elements.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(guest_addr::arrow_sprite_height, cdecl, float, arrow_sprite_height, ())
PENDING_ROUTINE(guest_addr::arrow_sprite_width, cdecl, float, arrow_sprite_width, ())
PENDING_ROUTINE(0, cdecl, void, element22_create_shared, ())
PENDING_ROUTINE(0, cdecl, void, element22_destroy_shared, ())
