// The game-data floats the model code reads, planted with values of our own (header only: the
// model benchmark plants the same).
#pragma once
#include "game/math/float_pool.h"
#include "game/math/rotation_constants.h"
#include "game/resources/resource_constants.h"
#include "runtime/guest_memory.h"

inline void plant_model_game_data() {
  guest_write<float>(FLOAT_ZERO_ADDR, 0.0f);
  guest_write<float>(FLOAT_ONE_ADDR, 1.0f);
  guest_write<float>(FLOAT_EPSILON_ADDR, 1e-5f);
  guest_write<float>(FLOAT_NEG_EPSILON_ADDR, -1e-5f);
  guest_write<float>(SLERP_NLERP_COS_ADDR, 0.9999f);
  guest_write<float>(DEG_TO_RAD_ADDR, 0.0174532925f);  // aim angles in degrees
  guest_write<float>(RAD_TO_DEG_ADDR, 57.2957795f);
  guest_write<float>(ANIM_TIME_SCALE_ADDR, 1000.0f);  // clip lengths in ms at frames per second
}
