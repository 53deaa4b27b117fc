// Velocity stage
//
// The over-speed drag of every motion routine: on each body axis whose speed exceeds the class's
// limit, a force against the motion, proportional to the excess and bounded by the class limit.
#include "game/control_pipelines/motion_axes.h"
#include "game/control_pipelines/motion_frame.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/control_pipelines/motion_stages.h"
#include "game/math/float_pool.h"
#include "game/math/mat3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"


void motion_stage_velocity(uint32_t, uint32_t body, uint32_t class_block, uint32_t basis, uint32_t out) {
  const EntityBase& e = guest_ref<EntityBase>(body);
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(class_block);
  const MotionAxes ax = motion_axes_read(basis);
  // Forward (row 2), side (row 0), up (row 1), each with its speed limit and force limit.
  struct Axis {
    int row;
    uint32_t speed_limit, force_limit;
  };
  const Axis axes[3] = {{2, cb.speed_limit_forward, cb.drag_force_limit_forward},
                          {0, cb.speed_limit_lateral, cb.drag_force_limit_lateral},
                          {1, cb.vertical_anim_scale, cb.drag_force_limit_vertical}};
  F87 c[3];
  for (const Axis& a : axes) c[a.row] = motion_axis_speed(e.velocity, ax.row[a.row]);
  Vec3 o{0.0f, 0.0f, 0.0f};
  const F87 g = F87(K_MOTION_GAIN()) * class_value(cb.motion_params);
  for (const Axis& a : axes) {
    const F87 speed = abs87(c[a.row]);
    const F87 limit = class_value(a.speed_limit);
    if (!(speed > limit)) continue;
    F87 f = g * (limit - speed);
    const F87 force_limit = class_value(a.force_limit);
    if (f < -force_limit) f = -force_limit;
    if (c[a.row] < F87(K_FLOAT_ZERO())) f = -f;
    motion_axis_add(o, ax.row[a.row], f);
  }
  guest_write(out, o);
}
