// The routines that game/game_shell/ calls through its table shell_upper_calls(), registered at start-up.
#include "game/game_shell/game_shell_state.h"
#include "game/game_shell/shell_upper_calls.h"
#include "game/player_camera/player_camera.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/results_screen.h"
#include "game/terrain_object/terrain_object.h"

CALL_TABLE_REGISTRATION(GAME_SHELL_UPPER_CALLS, game_shell_state().shell_upper_calls)
