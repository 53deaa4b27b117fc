// The dispatch rows of the render front end's routine table.
#include "generated/render_front_end/render_front_end.h"

GUEST_ROUTINE_ROWS(RENDER_FRONT_END_ROUTINES)
