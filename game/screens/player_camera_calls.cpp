// The routines that game/player_camera/ calls through its table camera_upper_calls(), registered at start-up.
#include "game/player_camera/player_camera_state.h"
#include "game/level/level.h"
#include "game/player_camera/camera_upper_calls.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/terrain_object/terrain_object.h"
#include "game/weapon_classes/weapon_classes.h"
#include "game/world_objects/world_objects.h"

CALL_TABLE_REGISTRATION(PLAYER_CAMERA_UPPER_CALLS, player_camera_state().camera_upper_calls)
