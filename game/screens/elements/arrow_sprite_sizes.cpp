// Arrow sprite size accessors
// The fading arrow's picture size, for the screens that lay out room for their arrows: the width
// and height of that class's direction-0 sprite.
#include "game/render_front_end/draw_records.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "runtime/guest_cpu.h"

GUEST_ROUTINE_ROWS(SCREEN_ELEMENTS_ROUTINES)

float arrow_sprite_height() { return guest_ref<SpriteRecord>(ARROW_SPRITE_ADDR).height; }
float arrow_sprite_width() { return guest_ref<SpriteRecord>(ARROW_SPRITE_ADDR).width; }
