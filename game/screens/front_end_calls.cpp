// The routines that game/front_end_flow/ calls through its table screen_calls(), registered at start-up.
#include "game/front_end_flow/front_end_flow_state.h"
#include "game/front_end_flow/screen_calls.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/screen_messages.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load.h"

CALL_TABLE_REGISTRATION(FRONT_END_SCREEN_CALLS, front_end_flow_state().screen_calls)
