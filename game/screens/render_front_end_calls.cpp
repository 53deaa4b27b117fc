// The routines that game/render_front_end/ calls through its table render_upper_calls(), registered at start-up.
#include "game/drawable_kinds/render_state_stacks.h"
#include "game/entity_base/entity_services.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/device_services.h"
#include "game/game_shell/vibration.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/models/model_instance.h"
#include "game/render_front_end/render_front_end_state.h"
#include "game/render_front_end/render_upper_calls.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/terrain/terrain_patches.h"
#include "game/terrain_object/terrain_object.h"
#include "game/world_objects/world_objects.h"

// Fills the table in the render state with routines from the modules included above, so the
// rendering code can reach them without including their headers. A routine added to
// RENDER_FRONT_END_UPPER_CALLS has to be declared by a header included here.
CALL_TABLE_REGISTRATION(RENDER_FRONT_END_UPPER_CALLS, render_front_end_state().render_upper_calls)
