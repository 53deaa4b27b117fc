// Terrain object and other early classes: the folder's host-side state (the limits of its log
// lines); the objects and the line-of-sight cache live in guest memory.
#pragma once
#include <initializer_list>

#include "runtime/log.h"

struct TerrainObjectState {
  RateLimit bad_point_count, bad_index;
  void reset() {
    for (RateLimit* r : {&bad_point_count, &bad_index}) r->reset();
  }
};
TerrainObjectState& terrain_object_state();
