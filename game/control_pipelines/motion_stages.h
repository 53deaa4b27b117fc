// Control pipelines: the motion stages that the pipelines and both general motion routines share
// (integration and the level-box limit, the over-speed drag, the collision stages, the roll
// torque) and the steering stage of pipeline 4 and the small motion routine. Register inputs
// come first in each signature, in the order of the stage's convention (control_pipelines_routines.h).
#pragma once
#include <cstdint>

#include "game/control_pipelines/control_pipelines_routines.h"

// velocity_out = velocity + 0.033 x force / mass (dead zone per component), then the limit stage.
void motion_integrate(uint32_t class_block, uint32_t body, uint32_t handle, uint32_t force, uint32_t position_out,
                      uint32_t velocity_out);
// position_out = position + 0.033 x velocity, shortened (with the velocity) to stay inside the
// level's box shrunk by the collision radius when the entity starts inside it.
void motion_limit_stage(uint32_t body, uint32_t velocity, uint32_t position_out);
// The over-speed drag along the three body axes, into `out`.
void motion_stage_velocity(uint32_t handle, uint32_t body, uint32_t class_block, uint32_t basis, uint32_t out);
// The roll torque of the tick (ST0), with the roll target and the levelling demand it writes.
float motion_stage_players(uint32_t handle, uint32_t body, uint32_t class_block, float mass, uint32_t mode);
// The collision stages of pipelines 1, 3 (and the general motion callback) and 4.
void motion_collision_stage_a(uint32_t handle, uint32_t body, uint32_t class_block, uint32_t position_out,
                              uint32_t velocity_out);
void motion_collision_stage_c(uint32_t handle, uint32_t body, uint32_t class_block, uint32_t position_out,
                              uint32_t velocity_out);
void motion_collision_stage_d(uint32_t handle, uint32_t body, uint32_t class_block, uint32_t position_out,
                              uint32_t velocity_out);
// The velocity servo on the three body axes from the four drive inputs; `params` (ecx) is not read.
void motion_steer_stage_d(uint32_t body, uint32_t class_block, uint32_t params, uint32_t handle, uint32_t basis,
                          uint32_t out);
// The controller-reading pipeline's steering stage (edi = body, eax = class block, ecx unused).
void motion_steer_stage_b(uint32_t body, uint32_t class_block, uint32_t params, uint32_t handle, uint32_t basis,
                          uint32_t out);
void motion_steer_stage_a(uint32_t body, uint32_t class_block, uint32_t params, uint32_t handle, uint32_t basis,
                          uint32_t out);
// Pipeline 3's steering stage (eax = class block, edx = body, ecx unused).
void motion_steer_stage_c(uint32_t class_block, uint32_t body, uint32_t params, uint32_t handle, uint32_t basis,
                          uint32_t out);
// The pipelines' pre stages: `torque` = (pitch torque, turn torque, roll torque).
void motion_pre_stage_a(uint32_t body, uint32_t class_block, uint32_t torque, uint32_t handle, uint32_t basis,
                        float mass);
void motion_pre_stage_b(uint32_t handle, uint32_t class_block, uint32_t torque, uint32_t body, uint32_t basis,
                        float mass);
void motion_pre_stage_c(uint32_t torque, uint32_t class_block, uint32_t body, uint32_t handle, uint32_t basis,
                        float mass);
void motion_pre_stage_d(uint32_t torque, uint32_t class_block, uint32_t body, uint32_t handle, uint32_t basis,
                        float mass);
// The pipelines' orientation stages (a, b: body in eax; d: in edi; c: the second stack argument).
void motion_orient_stage_a(uint32_t body, uint32_t handle, uint32_t class_block, uint32_t basis, uint32_t torque,
                           float mass, uint32_t new_orientation, uint32_t new_axes, uint32_t new_angular_velocity,
                           uint32_t roll);
void motion_orient_stage_b(uint32_t body, uint32_t handle, uint32_t class_block, uint32_t basis, uint32_t torque,
                           float mass, uint32_t new_orientation, uint32_t new_axes, uint32_t new_angular_velocity,
                           uint32_t roll);
void motion_orient_stage_c(uint32_t handle, uint32_t body, uint32_t class_block, uint32_t basis, uint32_t torque,
                           float mass, uint32_t new_orientation, uint32_t new_axes, uint32_t new_angular_velocity,
                           uint32_t roll);
void motion_orient_stage_d(uint32_t body, uint32_t handle, uint32_t class_block, uint32_t basis, uint32_t torque,
                           float mass, uint32_t new_orientation, uint32_t new_axes, uint32_t new_angular_velocity,
                           uint32_t roll);
// The pipelines' last stages (a: esi = body; b: edi = body, eax = class block; c: eax = body;
// d: eax = class block, esi = body).
void motion_anim_stage_a(uint32_t body, uint32_t handle, uint32_t class_block, uint32_t axes);
void motion_anim_stage_b(uint32_t body, uint32_t class_block, uint32_t handle, uint32_t axes);
void motion_anim_stage_c(uint32_t body, uint32_t handle, uint32_t class_block, uint32_t axes);
void motion_anim_stage_d(uint32_t class_block, uint32_t body, uint32_t handle, uint32_t axes);
// The four pipeline drivers.
void control_pipeline_1(uint32_t handle);
void control_pipeline_2(uint32_t handle);
void control_pipeline_3(uint32_t handle);
void control_pipeline_4(uint32_t handle);
