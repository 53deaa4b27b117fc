// Terrain object and other early classes: the folder's host-side state (the limits of its log
// lines); the objects and the line-of-sight cache live in guest memory.
#pragma once
#include <initializer_list>

#include "runtime/log.h"

#include "game/terrain_object/terrain_object_upper_calls.h"

struct TerrainObjectState {
  RateLimit bad_point_count, bad_index;
  void reset() {
    for (RateLimit* r : {&bad_point_count, &bad_index}) r->reset();
  }
  // The routines of the folders above, registered once at start-up; the guest window's release
  // keeps them, as it keeps the dispatch rows.
  TerrainObjectUpperCalls terrain_object_upper_calls;
};
TerrainObjectState& terrain_object_state();
