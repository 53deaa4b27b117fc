// Motion frame and stage conventions
//
// What every motion routine does before its stages and the one formula its servo stages share;
// the frame's members and the stage conventions are described in motion_frame.h.
#include "game/control_pipelines/motion_frame.h"

#include "game/math/float_pool.h"
#include "game/object_framework/entity_base.h"

void motion_flags_hand_over(uint32_t body) {
  EntityBase& e = guest_ref<EntityBase>(body);
  e.motion_flags_prev = e.motion_flags;
  e.motion_flags = 0;
}

void motion_body_basis(uint32_t out, uint32_t body) {
  const Mat3 m = guest_ref<EntityBase>(body).orientation;
  Mat3 t;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) t.m[r][c] = m.m[c][r];
  guest_write(out, t);
}

F87 motion_servo(F87 mass, F87 target, F87 current, F87 accelerate_limit, F87 brake_limit) {
  F87 value = F87(K_MOTION_GAIN()) * (mass * (target - current));
  const F87 bound = !(value * current < F87(K_FLOAT_ZERO())) ? accelerate_limit : brake_limit;
  if (value < -bound) value = -bound;
  else if (value > bound) value = bound;
  return value;
}
