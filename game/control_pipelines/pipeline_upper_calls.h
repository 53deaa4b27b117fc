// Control pipelines: the routines of the entity motion folder above them that the pipelines' stages
// and drivers share with the two general motion routines (the frame of stages, the collision
// sweep, the turning torque and the orientation steps). The entity motion folder lies above the
// pipelines; the top folder (screens/control_pipelines_calls.cpp) fills this table when the
// program starts, and the pipelines call through it as pipeline_upper_calls().motion_routine_run().
// Each row is the routine's own name with its signature.
#pragma once
#include <cstdint>

#include "game/control_pipelines/motion_frame.h"
#include "game/math/vec3.h"
#include "runtime/call_table.h"
#include "runtime/x87.h"

#define CONTROL_PIPELINES_UPPER_CALLS(X)                                                                            \
  X(void, motion_basis_rotation, uint32_t, uint32_t, uint32_t, float, uint32_t, uint32_t, uint32_t, uint32_t, bool, \
    bool)                                                                                                           \
  X(uint32_t, motion_collision_base_mask, uint32_t)                                                                 \
  X(void, motion_collision_stage_b, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)                               \
  X(void, motion_collision_sweep, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, bool)                 \
  X(F87, motion_inverse_mass, F87)                                                                                  \
  X(Vec3, motion_new_rates, uint32_t, uint32_t, float, bool)                                                        \
  X(F87, motion_pitch_torque, uint32_t, uint32_t, float)                                                            \
  X(void, motion_routine_run, uint32_t, const MotionRoutineRow&)                                                    \
  X(void, motion_turning_torque, uint32_t, uint32_t, uint32_t, uint32_t, float, F87, const YawSet&, uint32_t, bool)

CALL_TABLE(PipelineUpperCalls, CONTROL_PIPELINES_UPPER_CALLS);

// The table filled at start-up.
const PipelineUpperCalls& pipeline_upper_calls();
