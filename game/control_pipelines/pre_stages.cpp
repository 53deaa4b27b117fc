// Pre stages
//
// The pipelines' torques of the tick: a turn servo and a pitch servo toward their demands
// (pipelines 1 and 2, whose turn factor follows a player's roll and whose braking bound grows with
// the turn rate), and the speed-dependent turning torque of the general routines for pipelines 3
// and 4. Pipeline 3's last stage, which does nothing, is here too.
#include "game/control_pipelines/motion_axes.h"
#include "game/control_pipelines/motion_frame.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/control_pipelines/motion_stages.h"
#include "game/control_pipelines/pipeline_upper_calls.h"
#include "game/math/float_pool.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"

namespace {

// The turn servo of stages a and b. `against_scaled`: stage a scales the factor against the roll
// by (1 - |turn|).
F87 turn_torque_ab(uint32_t body, uint32_t class_block, float mass, bool against_scaled) {
  const EntityBase& e = guest_ref<EntityBase>(body);
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(class_block);
  const F87 zero(K_FLOAT_ZERO()), base(K_FLOAT_ONE());
  const F87 turn(e.angular_demand.x), rate(e.angular_velocity.y);
  if (turn == zero && rate == zero) return F87(0.0f);
  const F87 against = against_scaled ? F87(K_TURN_AGAINST()) * (base - abs87(turn)) : F87(K_TURN_AGAINST());
  F87 f = base;
  if (e.motion_flags & MOTION_FLAG_ROLL_NEGATIVE) f = turn < zero ? F87(K_TURN_WITH()) : against;
  else if (e.motion_flags & MOTION_FLAG_ROLL_POSITIVE) f = turn > zero ? F87(K_TURN_WITH()) : against;
  const F87 top = class_value(cb.yaw_rate_max);
  const F87 r = top * f, ba = class_value(cb.yaw_drive_limit) * f;
  const F87 q = abs87(rate) / top;
  const F87 bb = class_value(cb.yaw_brake_limit) * (base > q ? base : q);
  return motion_servo_ordered(F87(K_MOTION_GAIN()), F87(mass), turn * r, rate, ba, bb, zero);
}

}  // namespace

void motion_pre_stage_a(uint32_t body, uint32_t class_block, uint32_t torque, uint32_t, uint32_t, float mass) {
  guest_write(torque, Vec3{0.0f, 0.0f, 0.0f});
  const float turn = turn_torque_ab(body, class_block, mass, true).to_float();
  const float pitch = pipeline_upper_calls().motion_pitch_torque(body, class_block, mass).to_float();
  guest_write(torque, Vec3{pitch, turn, 0.0f});
}

void motion_pre_stage_b(uint32_t handle, uint32_t class_block, uint32_t torque, uint32_t body, uint32_t, float mass) {
  guest_write(torque, Vec3{0.0f, 0.0f, 0.0f});
  // The roll stage first: it sets the roll-direction bits the turn factor reads.
  const float roll = motion_stage_players(handle, body, class_block, mass, ROLL_MODE_PLAYER);
  const float turn = turn_torque_ab(body, class_block, mass, false).to_float();
  const float pitch = pipeline_upper_calls().motion_pitch_torque(body, class_block, mass).to_float();
  guest_write(torque, Vec3{pitch, turn, roll});
}

void motion_pre_stage_c(uint32_t torque, uint32_t class_block, uint32_t body, uint32_t handle, uint32_t, float mass) {
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(class_block);
  const bool supported = guest_ref<EntityBase>(body).motion_flags_prev & MOTION_FLAG_GROUND_CONTACT;
  const YawSet set = supported ? YawSet{cb.yaw_rate_max, cb.yaw_drive_limit, cb.yaw_brake_limit}
                               : YawSet{cb.yaw_rate_max_airborne, cb.yaw_drive_limit_airborne, cb.yaw_brake_limit_airborne};
  pipeline_upper_calls().motion_turning_torque(body, class_block, torque, handle, mass,
                                               F87(guest_read<float>(TURN_FLOOR_C_ADDR)), set, 0, false);
}

void motion_pre_stage_d(uint32_t torque, uint32_t class_block, uint32_t body, uint32_t handle, uint32_t, float mass) {
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(class_block);
  pipeline_upper_calls().motion_turning_torque(body, class_block, torque, handle, mass,
                                               F87(guest_read<float>(TURN_FLOOR_D_ADDR)),
                                               {cb.yaw_rate_max, cb.yaw_drive_limit, cb.yaw_brake_limit}, 1, true);
}

void motion_anim_stage_c(uint32_t, uint32_t, uint32_t, uint32_t) {}
