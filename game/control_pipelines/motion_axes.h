// Control pipelines: the small helpers every motion stage uses on the body axes (the rows of the
// transposed orientation) and on class entries (guest pointers to floats).
#pragma once
#include <cstdint>

#include "game/math/mat3.h"
#include "game/math/vec3.h"
#include "runtime/guest_memory.h"
#include "runtime/x87.h"

struct MotionAxes {
  Vec3 row[3];  // lateral, vertical, forward
};
inline MotionAxes motion_axes_read(uint32_t basis) {
  const Mat3 b = guest_read<Mat3>(basis);
  MotionAxes a;
  for (int r = 0; r < 3; ++r) a.row[r] = Vec3{b.m[r][0], b.m[r][1], b.m[r][2]};
  return a;
}
// (a.x b.x + a.y b.y) + a.z b.z, rounded to a float as the stages store it.
inline F87 motion_axis_speed(const Vec3& a, const Vec3& b) {
  return F87(((F87(a.x) * F87(b.x) + F87(a.y) * F87(b.y)) + F87(a.z) * F87(b.z)).to_float());
}
// The body axes and the velocity's speeds along them (lateral vx, vertical vy, forward vz),
// projected in the order forward, lateral, vertical as the steering stages do.
struct AxisSpeeds {
  MotionAxes ax;
  F87 vx, vy, vz;
};
inline AxisSpeeds motion_axis_speeds(const Vec3& velocity, uint32_t basis) {
  AxisSpeeds s;
  s.ax = motion_axes_read(basis);
  s.vz = motion_axis_speed(velocity, s.ax.row[2]);
  s.vx = motion_axis_speed(velocity, s.ax.row[0]);
  s.vy = motion_axis_speed(velocity, s.ax.row[1]);
  return s;
}
// out += f x row, per component.
inline void motion_axis_add(Vec3& out, const Vec3& row, F87 f) {
  out.x = (F87(out.x) + f * F87(row.x)).to_float();
  out.y = (F87(out.y) + f * F87(row.y)).to_float();
  out.z = (F87(out.z) + f * F87(row.z)).to_float();
}
// The float a class-block entry points to.
inline F87 class_value(uint32_t entry) { return F87(guest_read<float>(entry)); }

// The servo form with the ordered bound test of the pipelines' turn and pitch servos: the
// accelerating bound when rate x value is at least zero, the braking bound otherwise (a NaN
// product included).
inline F87 motion_servo_ordered(F87 gain, F87 mass, F87 target, F87 current, F87 accel, F87 brake, F87 zero) {
  F87 value = gain * (mass * (target - current));
  const F87 bound = current * value >= zero ? accel : brake;
  if (value < -bound) value = -bound;
  else if (value > bound) value = bound;
  return value;
}
