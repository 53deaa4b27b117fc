// The terrain folder's host-side state: the last view's patch selection, the water surfaces'
// wave tables and the shared patch vertex buffer with its strip indices, in one struct. Each
// holds guest addresses or values made from the window's heap, so the window's release forgets
// them all.
#pragma once
#include <cstdint>

#include "game/terrain/terrain_selection.h"
#include "game/terrain/water_type.h"

struct TerrainState {
  TerrainSelection selection{};
  WaterTables water{};
  uint32_t vertex_buffer = 0;  // the patch vertex buffer (0 before its creation)
  uint32_t strip_indices = 0;  // the patch strip's indices, made and freed with the buffer
};

TerrainState& terrain_state();
