// Steering stage
//
// The first stage of the general motion callback: three velocity servos along the body axes,
// toward targets from the drive inputs and the class's top speeds, each bounded by the class's
// drive or brake limit. Full drive counts the inputs by sign and scales speeds and limits; an
// airborne entity steers forward and sideways with less force; with gravity on, the vertical axis
// only pushes while there is a vertical input, with a target that shrinks as the entity nears its
// top horizontal speed.
#include "game/control_pipelines/control_pipelines.h"
#include "game/control_pipelines/motion_axes.h"
#include "game/control_pipelines/motion_frame.h"
#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/entity_motion_constants.h"
#include "game/math/float_pool.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"

void motion_steer_stage_main(uint32_t class_block, uint32_t body, uint32_t, uint32_t basis, uint32_t out) {
  const EntityBase& e = guest_ref<EntityBase>(body);
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(class_block);
  const AxisSpeeds sp = motion_axis_speeds(e.velocity, basis);
  const MotionAxes& ax = sp.ax;
  const F87 s2 = sp.vz, s0 = sp.vx, s1 = sp.vy;
  const F87 g(get_global_factor());
  Vec3 force{0.0f, 0.0f, 0.0f};
  const F87 n(K_FLOAT_ZERO()), one(K_FLOAT_ONE());
  const F87 m = class_value(cb.motion_params);
  const bool full = F87(e.full_drive) > n;
  const F87 fd_speed = class_value(cb.full_drive_speed_scale), fd_force = class_value(cb.full_drive_force_scale);
  const F87 forward(e.drive_forward), lateral(e.drive_lateral), vertical(e.drive_vertical);
  if (!(forward == n && s2 == n)) {
    F87 t = n;
    if (forward > n) t = full ? fd_speed * class_value(cb.forward_speed_max) : forward * class_value(cb.forward_speed_max);
    else if (forward < n)
      t = full ? -(fd_speed * class_value(cb.reverse_speed_max)) : forward * class_value(cb.reverse_speed_max);
    F87 drive = class_value(cb.forward_drive_limit), brake = class_value(cb.forward_brake_limit);
    if (full) drive = drive * fd_force, brake = brake * fd_force;
    motion_axis_add(force, ax.row[2], motion_servo(m, t, s2, drive, brake));
  }
  if (!(lateral == n && s0 == n)) {
    F87 t = lateral * class_value(cb.lateral_speed_max);
    if (full && !(lateral == n)) {
      t = fd_speed * class_value(cb.lateral_speed_max);
      if (lateral < n) t = -t;
    }
    const F87 q = vertical > n ? F87(RISING_LATERAL_FACTOR()) : one;
    F87 drive = class_value(cb.lateral_drive_limit), brake = class_value(cb.lateral_brake_limit);
    if (full) {
      brake = ((brake * fd_force) * q) * q;
      drive = q * (drive * fd_force);
    }
    motion_axis_add(force, ax.row[0], motion_servo(m, t, s0, drive, brake));
  }
  if (!(e.motion_flags_prev & MOTION_FLAG_GROUND_CONTACT) && !full) {
    const F87 k(AIRBORNE_DRIVE_FACTOR());
    force = Vec3{(F87(force.x) * k).to_float(), (F87(force.y) * k).to_float(), (F87(force.z) * k).to_float()};
  }
  const bool gravity_bound = !(g == n) && !(e.flags & ENTITY_FLAG_NO_GRAVITY);
  if (gravity_bound ? vertical == n : (vertical == n && s1 == n)) {
    guest_write(out, force);
    return;
  }
  const F87 top = s2 >= n ? class_value(cb.forward_speed_max) : class_value(cb.reverse_speed_max);
  const F87 wx = s0 / (fd_speed * class_value(cb.lateral_speed_max)), wz = s2 / (fd_speed * top);
  F87 h = one - sqrt87(wx * wx + wz * wz);
  if (n > h) h = n;
  const F87 t = (vertical * class_value(cb.vertical_speed_max)) * h;
  F87 drive = class_value(cb.vertical_drive_limit), brake = drive;
  if (!gravity_bound) {
    brake = class_value(cb.vertical_brake_limit);
    if (full) drive = drive * fd_force, brake = brake * fd_force;
  }
  motion_axis_add(force, ax.row[1], motion_servo(m, t, s1, drive, brake));
  guest_write(out, force);
}
