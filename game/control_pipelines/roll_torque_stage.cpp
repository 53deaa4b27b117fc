// Roll torque stage
//
// The torque about the entity's forward axis: a rate servo toward the roll demand times the
// class's top roll rate. It first sets the roll target (a player's full roll or a bank in
// proportion to the yaw demand on the controller-reading pipeline, level otherwise) and, without
// a roll demand of its own, makes the levelling demand that brings the roll to the target and
// snaps it there once roll and rate have settled.
#include "game/control_pipelines/motion_axes.h"
#include "game/control_pipelines/motion_frame.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/control_pipelines/motion_stages.h"
#include "game/math/float_pool.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"

namespace {

// Whether the camera controller of either player targets `handle` (player 0 first).
bool player_controls(uint32_t handle) {
  bool controlled = false;
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t p = resolve_cached(player_object_handle(i));
    if (p && guest_ref<CameraController>(p).entity == handle) controlled = true;
  }
  return controlled;
}

}  // namespace

float motion_stage_players(uint32_t handle, uint32_t body, uint32_t class_block, float mass_value, uint32_t mode) {
  EntityBase& e = guest_ref<EntityBase>(body);
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(class_block);
  const F87 zero(K_FLOAT_ZERO()), hi(K_FLOAT_EPSILON()), lo(K_FLOAT_NEG_EPSILON());
  const F87 wrap_hi(K_ANGLE_WRAP_HIGH()), wrap_lo(K_ANGLE_WRAP_LOW()), period(K_ANGLE_WRAP_PERIOD());
  F87 a(e.bank);
  // Both player objects are resolved on every call, whatever the mode.
  const bool player = player_controls(handle) && mode == ROLL_MODE_PLAYER;
  if (player) {
    e.motion_flags &= ~(MOTION_FLAG_ROLL_NEGATIVE | MOTION_FLAG_ROLL_POSITIVE);
    if (!(F87(e.angular_demand.z) == zero)) {
      if (F87(e.angular_demand.z) < zero) {
        e.bank_target = -ROLL_TARGET_FULL;
        e.motion_flags |= MOTION_FLAG_ROLL_NEGATIVE;
      } else {
        e.bank_target = ROLL_TARGET_FULL;
        e.motion_flags |= MOTION_FLAG_ROLL_POSITIVE;
      }
      if (F87(e.full_drive) == zero) guest_write<uint32_t>(body + offsetof(EntityBase, angular_demand) + 8, 0);
    } else {
      e.bank_target = (F87(e.angular_demand.x) * F87(K_TURN_BANK())).to_float();
    }
  } else {
    guest_write<uint32_t>(body + offsetof(EntityBase, bank_target), 0);
  }
  if (F87(e.bank_target) < hi && F87(e.bank_target) > lo) guest_write<uint32_t>(body + offsetof(EntityBase, bank_target), 0);
  const bool inverted = (e.flags & ENTITY_FLAG_BANK_WRAP) != 0;
  if (inverted) a = a + wrap_hi;
  while (a > wrap_hi) a = a - period;
  while (a < wrap_lo) a = a + period;
  const F87 target(e.bank_target);
  const F87 rate(e.angular_velocity.z);
  if (F87(e.angular_demand.z) == zero && rate == zero) {
    const F87 d(F87(a - target).to_float());
    if (lo < d && d < hi) {
      if (inverted) e.bank = (target > zero ? target - wrap_hi : target + wrap_hi).to_float();
      else e.bank = e.bank_target;
      return 0.0f;
    }
  }
  const F87 top = class_value(cb.roll_rate_max);
  const F87 accel = class_value(cb.roll_drive_limit), brake = class_value(cb.roll_brake_limit);
  const F87 mass(mass_value);
  if (F87(e.angular_demand.z) == zero) {
    const F87 d(F87(a - target).to_float());
    const F87 w = abs87(d) * F87(K_ROLL_LEVEL_GAIN());
    const F87 one(K_FLOAT_ONE()), minus_one(K_FLOAT_MINUS_ONE());
    const F87 weight = one < w ? F87(1.0f) : w;
    if (rate == zero) {
      e.angular_demand.z = (a > target ? weight * minus_one : one * weight).to_float();
    } else {
      const F87 s = rate < zero ? minus_one : one;
      const F87 t_stop = mass * (abs87(rate) / brake);
      const F87 t_arrive = (s * class_value(cb.bank_limit) - d) / rate;
      if (t_arrive < t_stop) e.angular_demand.z = s.to_float();
      else if (s * d < zero && (abs87(d) - F87(K_ROLL_ARRIVE_MARGIN())) / abs87(rate) > t_stop)
        e.angular_demand.z = (s * weight).to_float();
    }
  }
  // The servo form with the demand read back from the entity; an unordered product takes the
  // braking bound here.
  F87 r = F87(K_MOTION_GAIN()) * (mass * (F87(e.angular_demand.z) * top - rate));
  const F87 bound = rate * r >= zero ? accel : brake;
  if (r < -bound) r = -bound;
  else if (r > bound) r = bound;
  return r.to_float();
}
