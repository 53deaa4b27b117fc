// The element services that other game code calls and that are not written yet: the fading
// arrow's sprite sizes (element class 3), and the shared picture label an active camera point
// shows (made and destroyed).
#include "generated/screen_elements/screen_elements.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(guest_addr::arrow_sprite_height, cdecl, float, arrow_sprite_height, ())
PENDING_ROUTINE(guest_addr::arrow_sprite_width, cdecl, float, arrow_sprite_width, ())
PENDING_ROUTINE(0, cdecl, void, element22_create_shared, ())
PENDING_ROUTINE(0, cdecl, void, element22_destroy_shared, ())
// The in-game display's picture panel (class 23).
PENDING_ROUTINE(0, cdecl, void, element23_set_picture, (uint32_t element, uint32_t texture, int32_t duration), element,
                texture, duration)
PENDING_ROUTINE(0, cdecl, void, element23_layout, (uint32_t element), element)
