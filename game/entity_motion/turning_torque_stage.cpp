// Turning torque stage
//
// The second stage of both general motion routines: a yaw torque that drives the yaw rate toward
// a target that falls with the horizontal speed, and the roll torque of the roll torque stage that
// brings the bank back to level. The two routines differ in the floor of the turn factor, in the
// yaw parameters (the main one has an airborne set) and in the mode they give the roll stage.
#include "game/control_pipelines/motion_axes.h"
#include "game/control_pipelines/motion_frame.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/control_pipelines/motion_stages.h"
#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/entity_motion_constants.h"
#include "game/math/float_pool.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "runtime/guest_cpu.h"


void motion_turning_torque(uint32_t body, uint32_t class_block, uint32_t torque, uint32_t handle, float mass_value,
                           F87 floor, const YawSet& yaw, uint32_t roll_mode, bool pitch) {
  EntityBase& e = guest_ref<EntityBase>(body);
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(class_block);
  const F87 zero(K_FLOAT_ZERO()), one(K_FLOAT_ONE());
  // The horizontal speed, as vec3_normalize's length of (vx, 0, vz) in a local of the frame.
  F87 h;
  {
    GuestStackFrame frame;
    const uint32_t local = frame.alloc<Vec3>();
    if (local) {
      guest_write(local, Vec3{e.velocity.x, 0.0f, e.velocity.z});
      h = F87(vec3_normalize(local));
    }
  }
  // The turn factor k: BASE_FACTOR at rest, falling linearly with the speed, never below the floor.
  F87 k = one;
  const F87 scale = class_value(cb.full_drive_speed_scale), top = class_value(cb.forward_speed_max);
  if (scale > one) k = one - (h - floor * h) / (top * scale);
  else if (top > zero) k = one - (h - floor * h) / top;
  if (!(k > floor)) k = floor;
  Vec3 out{0.0f, 0.0f, 0.0f};
  const F87 mass(mass_value);
  if (!(F87(e.angular_demand.x) == zero) || !(F87(e.angular_velocity.y) == zero)) {
    const F87 target = class_value(yaw.rate_max) * F87(e.angular_demand.x) * k;
    out.y = motion_servo(mass, target, F87(e.angular_velocity.y), class_value(yaw.drive_limit),
                         class_value(yaw.brake_limit))
                .to_float();
  }
  if (pitch) out.x = motion_pitch_torque(body, class_block, mass_value).to_float();
  e.flags &= ~ENTITY_FLAG_BANK_WRAP;
  guest_write<uint32_t>(body + offsetof(EntityBase, angular_demand) + 8, 0);
  guest_write<uint32_t>(body + offsetof(EntityBase, bank_target), 0);
  guest_write(torque, out);
  if (!(F87(e.bank) == zero) || !(F87(e.angular_velocity.z) == zero))
    guest_write<float>(torque + 8, motion_stage_players(handle, body, class_block, mass_value, roll_mode));
}

F87 motion_pitch_torque(uint32_t body, uint32_t class_block, float mass) {
  const EntityBase& e = guest_ref<EntityBase>(body);
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(class_block);
  const F87 zero(K_FLOAT_ZERO());
  const F87 demand(e.angular_demand.y), rate(e.angular_velocity.x);
  if (demand == zero && rate == zero) return F87(0.0f);
  F87 target = demand * class_value(cb.turn_rate_limit);
  if (e.flags & ENTITY_FLAG_BANK_WRAP) target = target * F87(K_PITCH_INVERT_SCALE());
  return motion_servo_ordered(F87(K_MOTION_GAIN()), F87(mass), target, rate, class_value(cb.entry_98),
                              class_value(cb.entry_9c), zero);
}

void motion_pre_stage_small(uint32_t body, uint32_t class_block, uint32_t torque, uint32_t handle, uint32_t,
                            float mass) {
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(class_block);
  motion_turning_torque(body, class_block, torque, handle, mass, F87(SMALL_TURN_FLOOR()),
                        {cb.yaw_rate_max, cb.yaw_drive_limit, cb.yaw_brake_limit}, 1, false);
}

void motion_pre_stage_main(uint32_t body, uint32_t class_block, uint32_t torque, uint32_t handle, uint32_t,
                           float mass) {
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(class_block);
  const bool ground = guest_ref<EntityBase>(body).motion_flags_prev & MOTION_FLAG_GROUND_CONTACT;
  const YawSet set = ground ? YawSet{cb.yaw_rate_max, cb.yaw_drive_limit, cb.yaw_brake_limit}
                            : YawSet{cb.yaw_rate_max_airborne, cb.yaw_drive_limit_airborne, cb.yaw_brake_limit_airborne};
  motion_turning_torque(body, class_block, torque, handle, mass, F87(K_MAIN_TURN_FLOOR()), set, 0, false);
}
