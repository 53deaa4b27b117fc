// Effect kinds: the per-particle work of the bps timed update (one step of one live particle, and
// its collision test), which has no entry of its own.
#pragma once
#include <cstdint>

#include "game/effect_kinds/effect_records.h"
#include "game/math/vec3.h"

// The guest scratch one update's particles share for their ray queries.
struct BpsScratch {
  uint32_t query, hit, normal_copy;
};

// One step of the particle at `at`: true when it is to be freed (its time ran out; it was neither
// moved, tested nor counted), false when it is kept.
bool bps_particle_step(uint32_t handle, uint32_t record, uint32_t at, const Vec3& acceleration_step, Box& bounds,
                       const BpsScratch& scratch);
// The collision test of a colliding particle after its motion: `old` its position before the
// motion, `direction` the unit velocity (zero for none).
void bps_particle_collide(uint32_t handle, uint32_t record, uint32_t at, const Vec3& old, const Vec3& direction,
                          const BpsScratch& scratch);
