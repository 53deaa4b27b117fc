// Entity motion callbacks: the one frame of stages that every motion routine runs (both general
// motion routines and the four control pipelines), each routine a row of its stages. A row's
// stage entries take the uniform (handle, body, class block, ...) form; each routine's thin entry
// wraps its own stage routines, whose guest conventions differ.
#pragma once
#include <cstdint>

#include "game/math/vec3.h"

struct MotionRoutineRow {
  void (*steer)(uint32_t handle, uint32_t body, uint32_t class_block, uint32_t basis, uint32_t force);
  void (*pre)(uint32_t handle, uint32_t body, uint32_t class_block, uint32_t basis, float mass, uint32_t torque);
  void (*orient)(uint32_t handle, uint32_t body, uint32_t class_block, uint32_t basis, uint32_t torque, float mass,
                 uint32_t new_orientation, uint32_t new_axes, uint32_t new_angular_velocity, uint32_t roll);
  void (*collide)(uint32_t handle, uint32_t body, uint32_t class_block, uint32_t position, uint32_t velocity);
  // The tick's gravity acceleration, after the speed-limit stage.
  Vec3 (*gravity)(uint32_t handle, uint32_t body);
  // The last stage, for a live entity.
  void (*last)(uint32_t handle, uint32_t body, uint32_t class_block, uint32_t new_axes);
  bool rest_test;  // the general callback's and pipeline 3's rest test after the collision stage
};

// One tick of a motion routine for the entity `handle`.
void motion_routine_run(uint32_t handle, const MotionRoutineRow& row);
