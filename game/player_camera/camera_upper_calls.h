// Player camera: the routines of the folders above it that the camera controller, its modes,
// views, commands and the respawn call (the level words and box, the camera points, the world
// objects' modes, the terrain height, the weapons' mount models, the match options). Those folders
// lie above the camera; the top folder (screens/player_camera_calls.cpp) fills this table when the
// program starts, and the camera calls through it as camera_upper_calls().level_has_world(). Each
// row is the routine's own name with its signature.
#pragma once
#include <cstdint>

#include "runtime/call_table.h"

#define PLAYER_CAMERA_UPPER_CALLS(X)                                 \
  X(uint32_t, camera_point_active)                                   \
  X(uint32_t, camera_point_eye)                                      \
  X(uint32_t, camera_point_rotation)                                 \
  X(void, level_get_select_values, uint32_t, uint32_t, uint32_t)     \
  X(uint32_t, level_get_world_box, uint32_t, uint32_t)               \
  X(uint32_t, level_has_world)                                       \
  X(uint32_t, level_mode_word)                                       \
  X(int32_t&, match_option_health)                                   \
  X(float, terrain_height_or_default, uint32_t)                      \
  X(void, weapon_mount_set_model_mode, uint32_t, uint32_t, uint32_t) \
  X(int32_t, world10_get_mode, uint32_t)                             \
  X(uint32_t, world16_transform_box, uint32_t)                       \
  X(void, world8_camera_update)

CALL_TABLE(CameraUpperCalls, PLAYER_CAMERA_UPPER_CALLS);

// The table filled at start-up.
const CameraUpperCalls& camera_upper_calls();
