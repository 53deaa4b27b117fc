// Test support: a level's terrain without a level file. make_flat_terrain_object gives the world a
// terrain object (world-object class 11, the real class) holding a flat height-grid terrain of
// 9 x 9 points, 16 units a side centred on the origin, whose every point lies at height `y`: the
// terrain type is registered when it is not, and the terrain class joins group 11's registry
// (made when the group has none). terrain_height_or_default then answers `y` over the grid.
#pragma once
#include <cstdint>

uint32_t make_flat_terrain_object(float y);
