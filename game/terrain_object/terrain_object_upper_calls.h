// Terrain object: the world objects' routines that the edit markers and the key path object call
// (the modes of world object class 10). The world objects lie above the terrain object; the top
// folder (screens/terrain_object_calls.cpp) fills this table when the program starts, and the
// terrain object calls through it as terrain_object_upper_calls().world10_set_mode0(...). Each row
// is the routine's own name with its signature.
#pragma once
#include <cstdint>

#include "runtime/call_table.h"

#define TERRAIN_OBJECT_UPPER_CALLS(X)                      \
  X(void, world10_set_mode0, uint32_t, uint32_t)           \
  X(void, world10_set_mode1, uint32_t, uint32_t, uint32_t) \
  X(void, world10_set_mode2, uint32_t, uint32_t)

CALL_TABLE(TerrainObjectUpperCalls, TERRAIN_OBJECT_UPPER_CALLS);

// The table filled at start-up.
const TerrainObjectUpperCalls& terrain_object_upper_calls();
