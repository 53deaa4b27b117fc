// Entity base behaviour: the collision effects a collision stage runs for one contact of its sweep.
#pragma once
#include <cstdint>

#include "game/entity_base/entity_base_routines.h"

// `query` is the guest address of the caller's by-value copy of the SphereSweepQuery (on the
// guest stack: the routine may use it as scratch); `velocity` the tick's new velocity.
void motion_collision_effects(uint32_t handle, uint32_t query, uint32_t velocity);
