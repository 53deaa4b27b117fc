// Control pipelines: the motion frame and the conventions every motion routine and stage shares.
//
// A motion routine (the general motion callback or a control pipeline driver) advances one
// entity by one fixed step of 0.033 s. The values that pass between its stages are separate
// locals of its guest stack frame (the MotionScratch members: body_basis, roll, mass,
// steer_force, torque, stage_force, gravity, total_force, new_position, new_velocity,
// new_angular_velocity, new_orientation, new_body_basis); each stage receives a guest pointer to
// each member it uses (mass by value) and never reaches from one into another. Stages are guest
// cdecl routines that may take further inputs in registers (the routine tables name those
// conventions) and keep ebx, ebp, esi and edi.
//
// The orientation (EntityBase +0x30) is a Mat3 whose columns are the right, up and forward axes;
// body_basis and new_body_basis hold its transpose, so that their rows are those axes. The motion
// flags of the current tick are EntityBase +0x84 (MOTION_FLAG_ bits, entity_base.h), those of the
// previous tick +0x88.
#pragma once
#include <cstdint>

#include "game/math/vec3.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

// The servo gain of the steering, pre, roll and velocity stages.
constexpr uint32_t MOTION_GAIN_ADDR = 0x00191DB0;
inline float K_MOTION_GAIN() { return guest_read<float>(MOTION_GAIN_ADDR); }

// The step length of every motion routine (an immediate single-precision value of the code) and
// its single-precision reciprocal, which the collision stages use.
constexpr uint32_t MOTION_STEP_BITS = 0x3D072B02;            // 0.033
constexpr uint32_t MOTION_STEP_RECIPROCAL_BITS = 0x41F26C9B;  // 30.30303

// The yaw servo's limits of one state (on the ground or airborne): the class block's words of the
// top yaw rate and of its accelerating and braking bounds.
struct YawSet {
  uint32_t rate_max, drive_limit, brake_limit;
};

// A motion routine (the two general motion callbacks, the four control pipelines) as a row of its
// stages. A row's stage entries take the uniform (handle, body, class block, ...) form; each
// routine's thin entry wraps its own stage routines, whose guest conventions differ.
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

// The start of every tick: the current motion flags become the previous tick's and are cleared.
void motion_flags_hand_over(uint32_t body);
// body_basis: the transpose of the entity's orientation (row r = column r), into `out` (a Mat3).
void motion_body_basis(uint32_t out, uint32_t body);

// The servo form shared by the steering, pre, roll torque and velocity stages, each with its own
// target and bounds: value = gain x (mass x (target - current)), held to the accelerating bound
// while it does not oppose the current motion (value x current not below zero, also for a zero
// current) and to the braking bound otherwise.
F87 motion_servo(F87 mass, F87 target, F87 current, F87 accelerate_limit, F87 brake_limit);
