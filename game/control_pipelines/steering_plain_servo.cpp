// Steering stage D
//
// The plainest steering stage (pipeline 4 and the small motion routine): a velocity servo on each
// body axis toward the drive input times the class's top speed, bounded by the class's drive or
// brake limit; the full-drive input raises the forward target and the forward limits only.
#include "game/control_pipelines/motion_frame.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/control_pipelines/motion_stages.h"
#include "game/control_pipelines/motion_axes.h"
#include "game/math/float_pool.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"

void motion_steer_stage_d(uint32_t body, uint32_t class_block, uint32_t, uint32_t, uint32_t basis, uint32_t out) {
  const EntityBase& e = guest_ref<EntityBase>(body);
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(class_block);
  const AxisSpeeds sp = motion_axis_speeds(e.velocity, basis);
  const MotionAxes& ax = sp.ax;
  const F87 vz = sp.vz, vx = sp.vx, vy = sp.vy;
  Vec3 force{0.0f, 0.0f, 0.0f};
  const F87 zero(K_FLOAT_ZERO());
  const F87 mass = class_value(cb.motion_params);
  const bool boost = F87(e.full_drive) > zero;
  const F87 forward(e.drive_forward);
  if (!(forward == zero && vz == zero)) {
    F87 target = zero;
    const F87 top = class_value(cb.forward_speed_max);
    if (forward > zero) target = boost ? top * class_value(cb.full_drive_speed_scale) : top * forward;
    else if (forward < zero) target = boost ? -(top * class_value(cb.full_drive_speed_scale))
                                            : class_value(cb.reverse_speed_max) * forward;
    const F87 scale = boost ? class_value(cb.full_drive_force_scale) : F87(1.0f);
    F87 accel = class_value(cb.forward_drive_limit), brake = class_value(cb.forward_brake_limit);
    if (boost) accel = scale * accel, brake = scale * brake;
    motion_axis_add(force, ax.row[2], motion_servo(mass, target, vz, accel, brake));
  }
  const F87 side(e.drive_lateral);
  if (!(side == zero && vx == zero))
    motion_axis_add(force, ax.row[0],
                    motion_servo(mass, side * class_value(cb.lateral_speed_max), vx,
                                 class_value(cb.lateral_drive_limit), class_value(cb.lateral_brake_limit)));
  const F87 up(e.drive_vertical);
  if (!(up == zero && vy == zero))
    motion_axis_add(force, ax.row[1],
                    motion_servo(mass, up * class_value(cb.vertical_speed_max), vy,
                                 class_value(cb.vertical_drive_limit), class_value(cb.vertical_brake_limit)));
  guest_write(out, force);
}
