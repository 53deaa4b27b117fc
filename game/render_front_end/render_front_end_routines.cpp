// The dispatch rows of the render front end's routine table.
#include "game/render_front_end/camera_view_record.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/screen_view_records.h"
#include "game/render_front_end/sky.h"
#include "game/render_front_end/ui_text_table.h"

GUEST_ROUTINE_ROWS(RENDER_FRONT_END_ROUTINES)
GUEST_ROUTINE_ROWS(CAMERA_ROUTINES)
GUEST_ROUTINE_ROWS(SCREEN_VIEW_ROUTINES)
GUEST_ROUTINE_ROWS(SKY_ROUTINES)
GUEST_ROUTINE_ROWS(UI_TEXT_TABLE_ROUTINES)
