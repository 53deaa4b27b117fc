// General motion callback
//
// The main per-tick motion routine: the stages of the small routine's frame with its own
// steering, turning-torque, orientation and animation stages, gravity from the level's motion
// factor (or the class's own, by the class-slot switch), the support-bit collision stage, and a
// rest test that keeps an entity still once it stands supported, undriven and slow.
#include "generated/control_pipelines/control_pipelines.h"
#include "generated/control_pipelines/motion_frame.h"
#include "generated/control_pipelines/motion_stage_constants.h"
#include "generated/control_pipelines/motion_stages.h"
#include "generated/entity_motion/entity_motion.h"
#include "generated/entity_motion/entity_motion_constants.h"
#include "generated/entity_motion/motion_callbacks_common.h"
#include "generated/entity_motion/motion_scratch.h"
#include "generated/math/vec3.h"
#include "generated/object_framework/entity_base.h"
#include "generated/object_framework/entity_class_block.h"
#include "generated/object_framework/object_store.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

namespace {

// The vertical acceleration of gravity for the entity's class slot: the class's own for the
// slots the image's byte table sends to that case, the factor otherwise.
F87 class_gravity(uint32_t handle, F87 factor) {
  const uint32_t slot = handle_class(handle);
  if (slot >= GRAVITY_SWITCH_SLOTS) return factor;
  const uint8_t index = guest_read<uint8_t>(GRAVITY_SWITCH_BYTES_ADDR + slot);
  const uint32_t target = index < 2 ? guest_read<uint32_t>(GRAVITY_SWITCH_TABLE_ADDR + 4u * index) : 0;
  if (target == motion_update_callback_class_gravity_entry_word()) return F87(K_CLASS_GRAVITY());
  if (target != motion_update_callback_factor_gravity_entry_word()) {
    // The image holds only the two cases; anything else would jump into unknown code. The
    // factor serves as the default case does.
    log_line("[MOTION] class slot %u: the gravity switch names 0x%08X, not one of its cases; the level's factor serves",
             slot, target);
  }
  return factor;
}

}  // namespace

void motion_update_callback(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  GuestStackFrame frame;
  const uint32_t s = frame.alloc<MotionScratch>();
  if (!s) return;
  const uint32_t class_block = guest_ref<EntityBase>(body).class_block;
  guest_ref<SmallMotionScratch>(s).bank_out = 0.0f;
  const F87 factor(get_global_factor());
  motion_body_basis(MOTION_SCRATCH_AT(s, start_axes), body);
  motion_flags_hand_over(body);
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(class_block);
  const float mass = guest_read<float>(cb.motion_params);
  guest_ref<SmallMotionScratch>(s).mass = mass;
  const uint32_t axes = MOTION_SCRATCH_AT(s, start_axes);
  motion_steer_stage_main(class_block, body, handle, axes, MOTION_SCRATCH_AT(s, steer_force));
  motion_pre_stage_main(body, class_block, MOTION_SCRATCH_AT(s, torque), handle, axes, mass);
  motion_stage_velocity(handle, body, class_block, axes, MOTION_SCRATCH_AT(s, velocity_force));
  {
    MotionScratch& m = guest_ref<MotionScratch>(s);
    m.gravity = Vec3{0.0f, 0.0f, 0.0f};
    if (!(factor == F87(K_FLOAT_ZERO()))) m.gravity.y = class_gravity(handle, factor).to_float();
    if (guest_ref<EntityBase>(body).flags & ENTITY_FLAG_NO_GRAVITY) m.gravity.y = 0.0f;
  }
  // The mass is read again from the class for the weight.
  motion_force_sum(s, guest_read<float>(cb.motion_params), guest_ref<MotionScratch>(s).gravity);
  motion_add_clamped_push(body, class_block, MOTION_SCRATCH_AT(s, force));
  motion_integrate(class_block, body, handle, MOTION_SCRATCH_AT(s, force), MOTION_SCRATCH_AT(s, new_position),
                   MOTION_SCRATCH_AT(s, new_velocity));
  motion_orient_stage_main(handle, body, class_block, axes, MOTION_SCRATCH_AT(s, torque), mass,
                           MOTION_SCRATCH_AT(s, new_orientation), MOTION_SCRATCH_AT(s, new_axes),
                           MOTION_SCRATCH_AT(s, new_angular_velocity), MOTION_SCRATCH_AT(s, bank_out));
  motion_collision_stage_c(handle, body, class_block, MOTION_SCRATCH_AT(s, new_position),
                           MOTION_SCRATCH_AT(s, new_velocity));
  // The rest test: supported last tick, no drive input, slow, and not moving steeply downward.
  EntityBase& e = guest_ref<EntityBase>(body);
  const F87 zero(K_FLOAT_ZERO());
  if ((e.motion_flags_prev & MOTION_FLAG_GROUND_CONTACT) && abs87(F87(e.drive_forward)) == zero &&
      abs87(F87(e.drive_lateral)) == zero && abs87(F87(e.drive_vertical)) == zero) {
    const uint32_t direction = MOTION_SCRATCH_AT(s, force);  // the spent force sum holds the direction
    const F87 speed = vec3_normalized_copy(direction, MOTION_SCRATCH_AT(s, new_velocity));
    if (speed < F87(K_REST_SPEED()) && F87(guest_read<float>(direction + 4)) > F87(K_REST_RISE())) {
      SmallMotionScratch& t = guest_ref<SmallMotionScratch>(s);
      t.new_position = e.position;
      t.new_velocity = Vec3{0.0f, 0.0f, 0.0f};
      locked_or32(body + offsetof(EntityBase, motion_flags), MOTION_FLAG_GROUND_CONTACT);
    }
  }
  motion_write_back(body, s);
  if (!(guest_ref<EntityBase>(body).flags & ENTITY_FLAG_DEAD))
    motion_anim_stage_main(body, handle, class_block, MOTION_SCRATCH_AT(s, new_axes));
}
