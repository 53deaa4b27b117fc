// Orientation stage
//
// Turns the tick's torque into the new angular velocity, turns the body axes about the world
// vertical by the yaw rate (rebuilding them upright), and advances and wraps the bank by the roll
// rate. The small routine's variant puts all three rate components through the dead band, the
// main one only the yaw and roll rates; pipeline 3's stage is the main one without the upright
// vertical axis.
#include "game/control_pipelines/motion_axes.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/entity_motion_state.h"
#include "game/math/float_pool.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"

F87 motion_inverse_mass(F87 mass) {
  if (mass == F87(0.0f) || mass != mass) {
    if (rate_first(entity_motion_state().no_mass, 1))
      log_line("[MOTION] a class's mass is %g: its bodies take no force or torque", static_cast<double>(mass.to_float()));
    return F87(0.0f);
  }
  return F87(K_FLOAT_ONE()) / mass;
}

Vec3 motion_new_rates(uint32_t body, uint32_t torque, float mass, bool band_x) {
  const EntityBase& e = guest_ref<EntityBase>(body);
  const F87 q(motion_inverse_mass(F87(mass)).to_float());  // the inverse mass, stored as a float
  const Vec3 t = guest_read<Vec3>(torque);
  const F87 step(motion_step_length()), hi(K_FLOAT_EPSILON()), lo(K_FLOAT_NEG_EPSILON());
  const float* tw = &t.x;
  const float* w0 = &e.angular_velocity.x;
  Vec3 w;
  float* wo = &w.x;
  for (int i = 0; i < 3; ++i) {
    wo[i] = (F87(w0[i]) + step * (q * F87(tw[i]))).to_float();
    if ((i > 0 || band_x) && F87(wo[i]) < hi && F87(wo[i]) > lo) wo[i] = 0.0f;
  }
  return w;
}

void motion_basis_rotation(uint32_t body, uint32_t axes, uint32_t torque, float mass_value, uint32_t new_orientation,
                           uint32_t new_axes, uint32_t new_angular_velocity, uint32_t bank_out, bool band_x,
                           bool upright) {
  const EntityBase& e = guest_ref<EntityBase>(body);
  const Vec3 w = motion_new_rates(body, torque, mass_value, band_x);
  const F87 zero(K_FLOAT_ZERO());
  guest_write(new_angular_velocity, w);
  guest_write(new_axes, guest_read<Mat3>(axes));
  if (!(F87(w.y) == zero)) {
    const MotionAxes a = motion_axes_read(axes);
    F87 s, c;
    sincos87(F87(K_YAW_STEP_SCALE()) * F87(w.y), &s, &c);
    const uint32_t forward = new_axes + 24, vertical = new_axes + 12;
    guest_write(forward, Vec3{(c * F87(a.row[2].x) + s * F87(a.row[0].x)).to_float(),
                              (c * F87(a.row[2].y) + s * F87(a.row[0].y)).to_float(),
                              (c * F87(a.row[2].z) + s * F87(a.row[0].z)).to_float()});
    vec3_normalize(forward);
    if (upright) guest_write(vertical, Vec3{0.0f, 1.0f, 0.0f});
    vec3_cross(new_axes, vertical, forward);
  }
  F87 b = F87(e.bank) + F87(K_RATE_STEP()) * F87(w.z);
  const F87 wrap_lo(K_ANGLE_WRAP_LOW()), wrap_hi(K_ANGLE_WRAP_HIGH()), period(K_ANGLE_WRAP_PERIOD());
  while (b < wrap_lo) b = period + b;
  while (b > wrap_hi) b = b - period;
  guest_write<float>(bank_out, b.to_float());
  const Mat3 m = guest_read<Mat3>(new_axes);
  Mat3 o;
  for (int r = 0; r < 3; ++r)
    for (int col = 0; col < 3; ++col) o.m[r][col] = m.m[col][r];
  guest_write(new_orientation, o);
}

void motion_orient_stage_small(uint32_t, uint32_t body, uint32_t, uint32_t axes, uint32_t torque, float mass,
                               uint32_t new_orientation, uint32_t new_axes, uint32_t new_angular_velocity,
                               uint32_t bank_out) {
  motion_basis_rotation(body, axes, torque, mass, new_orientation, new_axes, new_angular_velocity, bank_out, true, true);
}

void motion_orient_stage_main(uint32_t, uint32_t body, uint32_t, uint32_t axes, uint32_t torque, float mass,
                              uint32_t new_orientation, uint32_t new_axes, uint32_t new_angular_velocity,
                              uint32_t bank_out) {
  motion_basis_rotation(body, axes, torque, mass, new_orientation, new_axes, new_angular_velocity, bank_out, false,
                        true);
}
