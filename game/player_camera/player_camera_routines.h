// The player camera's routines with a documented guest address (guest address, name, convention);
// the routine words of the rest are in player_camera.h.
#pragma once
#include "runtime/routine_table.h"

#define PLAYER_CAMERA_ROUTINES(X)          \
  X(0x00021A30, camera_mode_compute, cdecl) \
  X(0x0003E8F0, camera_get_port, cdecl)
GUEST_ROUTINE_ADDRESSES(PLAYER_CAMERA_ROUTINES)
