// A class block for the motion stages' tests and benchmarks: every motion entry points to its own
// float (no test framework, so that the benchmarks link it too).
#pragma once
#include <cstdint>

#include "game/object_framework/entity_class_block.h"

namespace motion_test {

// The class's motion floats, each behind its own entry.
struct MotionValues {
  float mass = 2, radius = 1, push_limit = 5;
  float forward_drive = 40, forward_brake = 60, vertical_drive = 30, vertical_brake = 30;
  float lateral_drive = 20, lateral_brake = 25;
  float full_drive_speed = 1, full_drive_force = 1;
  float drag_forward = 50, drag_vertical = 50, drag_lateral = 50;
  float forward_max = 10, reverse_max = 4, vertical_max = 5, lateral_max = 6;
  float speed_limit_forward = 20, speed_limit_vertical = 40, speed_limit_lateral = 20;
  float yaw_drive = 8, yaw_drive_air = 4, yaw_brake = 12, yaw_brake_air = 6;
  float roll_drive = 10, roll_brake = 20, roll_margin = 2;
  float yaw_rate_max = 3, yaw_rate_max_air = 1, roll_rate_max = 4;
  uint32_t class_value = 0;
};
uint32_t motion_class_block(const MotionValues& v = {});
// Writes the values through the entries `block` already has (a class's own block, whose entries
// point into its class data: the values a driving entity needs where the class data is zeros).
// The base values other than the motion ones are written as ClassValues' defaults.
void write_motion_values(uint32_t block, const MotionValues& v = {});
// The float an entry of `block` points to, for a test to change.
float& class_float(uint32_t block, uint32_t EntityClassBlock::*entry);

}  // namespace motion_test
