// The render front end's routines that are not written yet, and the services of other folders
// it calls that are not written yet.
#include "game/render_front_end/camera_view_record.h"
#include "game/render_front_end/model_parts.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/screen_view_records.h"
#include "runtime/routine_table.h"

// Screen elements: a text box's frame and buttons.

// The front-end flow (the text table).

// Gameplay services (linked objects) and entities (positions).

// What a camera view's draw body calls in the scene, world objects, terrain, lens flares, screens
// and the front-end flow.
