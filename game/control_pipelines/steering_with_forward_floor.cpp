// Steering stage A
//
// The first stage of pipeline 1, and with its side rules the one of the controller-reading
// pipeline (stage B): the velocity servo on the three body axes with a floor on the forward
// target and a side target that shrinks while turning; full drive raises the forward target and
// limit and the side target.
#include "game/control_pipelines/motion_axes.h"
#include "game/control_pipelines/motion_frame.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/control_pipelines/motion_stages.h"
#include "game/math/float_pool.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"

namespace {

// Stage A: side target s x (C - |turn|), or s x its boost factor; stage B: s x (C - W x |turn|),
// or 2 s, and a braking side force doubled unless the demand pushes along the side motion.
void steer_ab(uint32_t body, uint32_t class_block, uint32_t basis, uint32_t out, bool stage_b) {
  const EntityBase& e = guest_ref<EntityBase>(body);
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(class_block);
  const AxisSpeeds sp = motion_axis_speeds(e.velocity, basis);
  const MotionAxes& ax = sp.ax;
  const F87 vz = sp.vz, vx = sp.vx, vy = sp.vy;
  Vec3 force{0.0f, 0.0f, 0.0f};
  const F87 zero(K_FLOAT_ZERO()), one(K_FLOAT_ONE());
  const F87 m = class_value(cb.motion_params);
  const bool boost = F87(e.full_drive) > zero;
  const F87 forward(e.drive_forward);
  if (!(forward == zero && vz == zero)) {
    const F87 top = class_value(cb.forward_speed_max);
    F87 t = zero;
    if (forward > zero) t = boost ? top * class_value(cb.full_drive_speed_scale) : top * forward;
    else if (forward < zero)
      t = boost ? -(top * class_value(cb.full_drive_speed_scale)) : class_value(cb.reverse_speed_max) * forward;
    const F87 floor = class_value(cb.base_drive_speed);
    if (t < floor) t = floor;
    F87 accel = class_value(cb.forward_drive_limit), brake = class_value(cb.forward_brake_limit);
    if (boost) {
      accel = accel * class_value(cb.full_drive_force_scale);
      brake = brake * class_value(cb.full_drive_force_scale);
    }
    motion_axis_add(force, ax.row[2], motion_servo(m, t, vz, accel, brake));
  }
  const F87 side(e.drive_lateral);
  if (!(side == zero && vx == zero)) {
    const F87 s = side * class_value(cb.lateral_speed_max);
    const F87 turn = abs87(F87(e.angular_demand.x));
    F87 t;
    if (stage_b) t = boost ? s + s : s * (one - F87(K_FLOAT_HALF()) * turn);
    else t = boost ? s * F87(K_STEER_A_BOOST_SIDE()) : s * (one - turn);
    F87 f = motion_servo(m, t, vx, class_value(cb.lateral_drive_limit), class_value(cb.lateral_brake_limit));
    if (stage_b && f * vx < zero && !(side * vx > zero)) f = f + f;
    motion_axis_add(force, ax.row[0], f);
  }
  const F87 up(e.drive_vertical);
  if (!(up == zero && vy == zero))
    motion_axis_add(force, ax.row[1],
                    motion_servo(m, up * class_value(cb.vertical_speed_max), vy, class_value(cb.vertical_drive_limit),
                                 class_value(cb.vertical_brake_limit)));
  guest_write(out, force);
}

}  // namespace

void motion_steer_stage_a(uint32_t body, uint32_t class_block, uint32_t, uint32_t, uint32_t basis, uint32_t out) {
  steer_ab(body, class_block, basis, out, false);
}

void motion_steer_stage_b(uint32_t body, uint32_t class_block, uint32_t, uint32_t, uint32_t basis, uint32_t out) {
  steer_ab(body, class_block, basis, out, true);
}
