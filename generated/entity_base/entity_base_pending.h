// Entity base behaviour: the routines of other subsystems that it calls and that are not
// written yet (pending routines, pending.cpp).
#pragma once
#include <cstdint>

#include "generated/terrain_object/terrain_object.h"
#include "runtime/routine_table.h"

// ---------------------------------------------------------------- props
// Whether a prop is not destroyed.
uint32_t prop_is_active(uint32_t handle);


