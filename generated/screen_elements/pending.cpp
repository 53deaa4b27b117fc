// The element services of other element classes that the menu screens call and that are not
// written yet: the fading arrow's sprite sizes (element class 3).
#include "generated/screen_elements/screen_elements.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(guest_addr::arrow_sprite_height, cdecl, float, arrow_sprite_height, ())
PENDING_ROUTINE(guest_addr::arrow_sprite_width, cdecl, float, arrow_sprite_width, ())
