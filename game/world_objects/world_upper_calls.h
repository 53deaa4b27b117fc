// World objects: the routines of the front end above them that the world objects call (the camera
// point's shared overlay element, the entity owner's choice of the second connected pad). The
// front end lies above the world objects; the top folder (screens/world_objects_calls.cpp) fills
// this table when the program starts, and the world objects call through it as
// world_upper_calls().nth_connected_pad(1). Each row is the routine's own name with its signature.
#pragma once
#include <cstdint>

#include "runtime/call_table.h"

#define WORLD_OBJECTS_UPPER_CALLS(X) \
  X(void, element21_create_shared)   \
  X(void, element21_destroy_shared)  \
  X(int32_t, nth_connected_pad, int32_t)

CALL_TABLE(WorldUpperCalls, WORLD_OBJECTS_UPPER_CALLS);

// The table filled at start-up.
const WorldUpperCalls& world_upper_calls();
