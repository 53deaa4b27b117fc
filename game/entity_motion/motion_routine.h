// Entity motion callbacks: the one frame of stages that every motion routine runs (both general
// motion routines and the four control pipelines), each routine a row of its stages. A row's
// stage entries take the uniform (handle, body, class block, ...) form; each routine's thin entry
// wraps its own stage routines, whose guest conventions differ.
#pragma once
#include <cstdint>

#include "game/control_pipelines/motion_frame.h"  // MotionRoutineRow

// One tick of a motion routine for the entity `handle`.
void motion_routine_run(uint32_t handle, const MotionRoutineRow& row);
