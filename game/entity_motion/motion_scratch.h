// Entity motion callbacks: the working record of a general motion routine in its guest stack
// frame. Stages receive guest pointers to single members; offsets are those of the small motion
// routine's frame, the main routine adds its gravity vector after them.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/math/mat3.h"
#include "game/math/vec3.h"

struct SmallMotionScratch {
  uint32_t working[3];  // working pointers of the inline vector sums; no data
  float bank_out;
  Vec3 force;
  Vec3 new_velocity;
  Vec3 new_position;
  Vec3 new_angular_velocity;
  float mass;
  Vec3 steer_force;
  Vec3 velocity_force;  // also: stage_force
  Vec3 torque;
  Mat3 start_axes;  // also: body_basis
  Mat3 new_orientation;
  Mat3 new_axes;  // also: new_body_basis
};
static_assert(sizeof(SmallMotionScratch) == 212);
static_assert(offsetof(SmallMotionScratch, bank_out) == 0x0C && offsetof(SmallMotionScratch, force) == 0x10);
static_assert(offsetof(SmallMotionScratch, new_velocity) == 0x1C && offsetof(SmallMotionScratch, new_position) == 0x28);
static_assert(offsetof(SmallMotionScratch, new_angular_velocity) == 0x34 && offsetof(SmallMotionScratch, mass) == 0x40);
static_assert(offsetof(SmallMotionScratch, steer_force) == 0x44 && offsetof(SmallMotionScratch, velocity_force) == 0x50);
static_assert(offsetof(SmallMotionScratch, torque) == 0x5C && offsetof(SmallMotionScratch, start_axes) == 0x68);
static_assert(offsetof(SmallMotionScratch, new_orientation) == 0x8C && offsetof(SmallMotionScratch, new_axes) == 0xB0);

struct MotionScratch {
  SmallMotionScratch s;
  Vec3 gravity;
};
static_assert(sizeof(MotionScratch) == 224 && offsetof(MotionScratch, gravity) == 212);

// The guest address of a member of the scratch record at `base`.
#define MOTION_SCRATCH_AT(base, member) ((base) + static_cast<uint32_t>(offsetof(SmallMotionScratch, member)))
