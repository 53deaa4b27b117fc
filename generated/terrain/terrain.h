// Terrain and environment: the entries other game code calls that are not written yet. Each is a
// pending routine (pending.cpp) that forwards to a dispatch row registered at its guest address,
// else does nothing. All are cdecl and take no arguments: the engine start-up and shut-down lists call them.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// Not registered as dispatch rows: the rows at these addresses belong to whoever serves them.
#define TERRAIN_PENDING_ROUTINES(X)           \
  X(0x00136520, register_type_16, cdecl)      \
  X(0x00136AE0, register_sky_type, cdecl)
GUEST_ROUTINE_ADDRESSES(TERRAIN_PENDING_ROUTINES)

void register_terrain_type();  // resource type 14, 2 slots (terrain_grid.cpp)
void register_type_16();       // resource type 16, 64 slots
void register_sky_type();      // resource type 17, 8 slots
void register_water_type();    // resource type 19, 64 slots (water_type.cpp)
void register_type_26();       // resource type 26, 128 slots (collision_box_type.cpp)
