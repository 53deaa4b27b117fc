// Terrain and environment: the type registrations that the engine start-up list calls. All are
// cdecl and take no arguments.
#pragma once
#include <cstdint>

#include "game/resources/resource_types.h"
#include "runtime/routine_table.h"

// Replaces a handle a record holds: a reference to the new one first, then the old one released.
inline void replace_held_handle(uint32_t& held, uint32_t next) {
  add_ref_resource(next);
  const uint32_t old = held;
  held = next;
  release_resource(old);
}

void register_terrain_type();  // resource type 14, 2 slots (terrain_grid.cpp)
void register_type_16();       // resource type 16, 64 slots (lit_mesh_type.cpp)
void register_sky_type();      // resource type 17, 8 slots (sky_type.cpp)
void register_water_type();    // resource type 19, 64 slots (water_type.cpp)
void register_type_26();       // resource type 26, 128 slots (collision_box_type.cpp)
