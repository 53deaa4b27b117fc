// Entity base behaviour: routines of other subsystems that it calls, declared here (the props'
// query is written with the props, game/level_script/props.cpp).
#pragma once
#include <cstdint>

#include "game/terrain_object/terrain_object.h"
#include "runtime/routine_table.h"

// ---------------------------------------------------------------- props
// Whether a prop is not destroyed.
uint32_t prop_is_active(uint32_t handle);


