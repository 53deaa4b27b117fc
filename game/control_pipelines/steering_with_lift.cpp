// Steering stage C
//
// The first stage of pipeline 3: the velocity servo on the three body axes with full drive on
// every axis, a horizontal scale for an unsupported entity, and an up axis whose target shrinks as
// the entity nears its top horizontal speed and which, under gravity, only pushes on demand.
#include "game/control_pipelines/motion_axes.h"
#include "game/control_pipelines/motion_frame.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/control_pipelines/motion_stages.h"
#include "game/math/float_pool.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"

// Sums one force from up to three axis servos and writes it to `out` on both ways out. Forward and
// side go in first, so the scale for a missing ground contact reaches them alone; the up force is
// added last and shrinks with the forward and side speeds read at the start. The class block comes
// before the body here, the reverse of stages A, B and D.
void motion_steer_stage_c(uint32_t class_block, uint32_t body, uint32_t, uint32_t, uint32_t basis, uint32_t out) {
  const EntityBase& e = guest_ref<EntityBase>(body);
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(class_block);
  const AxisSpeeds sp = motion_axis_speeds(e.velocity, basis);
  const MotionAxes& ax = sp.ax;
  const F87 vz = sp.vz, vx = sp.vx, vy = sp.vy;
  Vec3 force{0.0f, 0.0f, 0.0f};
  const F87 zero(K_FLOAT_ZERO()), one(K_FLOAT_ONE());
  const F87 m = class_value(cb.motion_params);
  const F87 boost_value(e.full_drive);
  const bool boost = boost_value > zero;
  const F87 speed_scale = class_value(cb.full_drive_speed_scale), force_scale = class_value(cb.full_drive_force_scale);
  const F87 forward(e.drive_forward);
  // Skipped when demand and speed are both zero; a moving entity without demand gets target 0 and
  // is braked.
  if (!(forward == zero && vz == zero)) {
    F87 t = zero;
    // Full drive keeps the sign of the demand and drops its size: 0.2 and 1.0 give the same
    // target.
    if (forward > zero) t = boost ? class_value(cb.forward_speed_max) * speed_scale : class_value(cb.forward_speed_max) * forward;
    else if (forward < zero)
      t = boost ? -(class_value(cb.reverse_speed_max) * speed_scale) : class_value(cb.reverse_speed_max) * forward;
    F87 accel = class_value(cb.forward_drive_limit), brake = class_value(cb.forward_brake_limit);
    if (boost) accel = accel * force_scale, brake = brake * force_scale;
    motion_axis_add(force, ax.row[2], motion_servo(m, t, vz, accel, brake));
  }
  const F87 side(e.drive_lateral);
  if (!(side == zero && vx == zero)) {
    F87 t = side * class_value(cb.lateral_speed_max);
    if (boost && !(side == zero)) {
      t = speed_scale * class_value(cb.lateral_speed_max);
      if (side < zero) t = -t;
    }
    F87 accel = class_value(cb.lateral_drive_limit), brake = class_value(cb.lateral_brake_limit);
    if (boost) accel = accel * force_scale, brake = brake * force_scale;
    motion_axis_add(force, ax.row[0], motion_servo(m, t, vx, accel, brake));
  }
  // Tests the value, not `boost`, so a negative full drive gets neither the raised limits nor this
  // scale.
  if (!(e.motion_flags_prev & MOTION_FLAG_GROUND_CONTACT) && boost_value == zero) {
    const F87 h(K_STEER_C_HORIZONTAL_SCALE());
    force = Vec3{(F87(force.x) * h).to_float(), (F87(force.y) * h).to_float(), (F87(force.z) * h).to_float()};
  }
  const F87 up(e.drive_vertical);
  const bool gravity = !(F87(guest_read<float>(MOTION_GRAVITY_ADDR + 4)) == zero);
  // Under gravity, no demand means no up force even while falling; without gravity, leftover
  // vertical speed is still braked.
  if (gravity ? up == zero : (up == zero && vy == zero)) {
    guest_write(out, force);
    return;
  }
  const F87 top = vz < zero ? class_value(cb.reverse_speed_max) : class_value(cb.forward_speed_max);
  // The full-drive speed scale counts here even with full drive off. For nx 0.3 and nz 0.4 the
  // root is 0.5, leaving half the up target.
  const F87 nx = vx / (speed_scale * class_value(cb.lateral_speed_max)), nz = vz / (speed_scale * top);
  F87 factor = one - sqrt87(nx * nx + nz * nz);
  if (factor < zero) factor = zero;
  const F87 t = up * class_value(cb.vertical_speed_max) * factor;
  // Under gravity the drive limit bounds driving and braking alike, and full drive does not raise
  // it.
  F87 accel = class_value(cb.vertical_drive_limit), brake = accel;
  if (!gravity) {
    brake = class_value(cb.vertical_brake_limit);
    if (boost) accel = accel * force_scale, brake = brake * force_scale;
  }
  motion_axis_add(force, ax.row[1], motion_servo(m, t, vy, accel, brake));
  guest_write(out, force);
}
