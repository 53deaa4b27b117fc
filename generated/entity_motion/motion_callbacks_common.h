// Entity motion callbacks: the steps the two general motion routines share around their stages.
#pragma once
#include <cstdint>

#include "generated/math/vec3.h"

// The force sum's first parts: force = steering force + speed-limit force, then + mass x gravity.
void motion_force_sum(uint32_t scratch, float mass, const Vec3& gravity);
// The force sum's last part: push clamped in place to the class's push limit, then added to `force`.
void motion_add_clamped_push(uint32_t body, uint32_t class_block, uint32_t force);
// The write-back of the tick's results into the entity, then the scene instance's transform: the
// new orientation turned by the bank about its forward axis (the scratch copy only), with the
// entity's position.
void motion_write_back(uint32_t body, uint32_t scratch);
