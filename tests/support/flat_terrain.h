// Test support: a level's terrain and water without a level file.
// make_flat_terrain_object gives the world a terrain object (world-object class 11, the real
// class) holding a flat height-grid terrain of 9 x 9 points, 16 units a side centred on the
// origin, whose every point lies at height `y`: the terrain type is registered when it is not,
// and the terrain class joins group 11's registry (made when the group has none).
// terrain_height_or_default then answers `y` over the grid.
// make_water_object gives the world a water surface: a scene-effect object (class 16, the real
// class) in water mode holding a new water instance whose draw box is `box`, moved to `at`
// (world16_transform_box then finds it over the box's horizontal extent, its level at.y).
#pragma once
#include <cstdint>

#include "game/math/vec3.h"
#include "game/resources/mesh_type.h"

uint32_t make_flat_terrain_object(float y);
// The world-object class joins group 11's registry (made when the group has none) with an empty
// pool; the registry's other classes keep theirs (a level record of the class can then be read).
void join_world_class(uint32_t cls, void (*register_class)(uint32_t registry));
uint32_t make_water_object(const Box& box, const Vec3& at);
