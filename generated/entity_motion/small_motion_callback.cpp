// Small motion callback
//
// The lighter of the two general per-tick motion routines: steering (the stage it shares with
// pipeline 4), turning torque, speed limit, the force sum with a constant gravity vector and the
// clamped push, integration, orientation, the sphere sweep, the write-back and the scene
// transform, and last (for a live entity) the animation and controller stage.
#include "generated/control_pipelines/motion_frame.h"
#include "generated/control_pipelines/motion_stage_constants.h"
#include "generated/control_pipelines/motion_stages.h"
#include "generated/entity_motion/entity_motion.h"
#include "generated/entity_motion/entity_motion_constants.h"
#include "generated/entity_motion/motion_callbacks_common.h"
#include "generated/entity_motion/motion_scratch.h"
#include "generated/math/mat3.h"
#include "generated/math/vec3.h"
#include "generated/object_framework/entity_base.h"
#include "generated/object_framework/entity_class_block.h"
#include "generated/object_framework/object_store.h"
#include "generated/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"

// Builds the tick's force in the scratch frame from what the steering and velocity stages left
// there, so both have to run first. Gravity is an acceleration and is scaled by mass here:
// steering 10, speed limit -4, mass 2 and gravity -10 on one axis give 6, then -14. The main
// routine passes its MotionScratch through the same SmallMotionScratch view, so the fields used
// here must keep matching offsets in both.
void motion_force_sum(uint32_t scratch, float mass, const Vec3& g) {
  SmallMotionScratch& m = guest_ref<SmallMotionScratch>(scratch);
  const F87 fm(mass);
  m.force = Vec3{(F87(m.velocity_force.x) + F87(m.steer_force.x)).to_float(),
                 (F87(m.velocity_force.y) + F87(m.steer_force.y)).to_float(),
                 (F87(m.velocity_force.z) + F87(m.steer_force.z)).to_float()};
  // The first sum has already been rounded to float; folding both steps into one expression could
  // change the last bits of the result.
  m.force = Vec3{(F87(m.force.x) + fm * F87(g.x)).to_float(), (F87(m.force.y) + fm * F87(g.y)).to_float(),
                 (F87(m.force.z) + fm * F87(g.z)).to_float()};
}

// push_limit holds the guest address of the limit, not the limit itself. The clamp rewrites the
// entity's own push, so the limited value outlasts this call.
void motion_add_clamped_push(uint32_t body, uint32_t class_block, uint32_t force) {
  const float limit = guest_read<float>(guest_ref<EntityClassBlock>(class_block).push_limit);
  const uint32_t push = body + offsetof(EntityBase, push);
  vec3_clamp(push, -limit, limit);
  // Adds onto the existing force, so this must follow motion_force_sum, which overwrites it, and
  // precede motion_integrate, which consumes it.
  vec3_add(force, push, force);
}

void motion_write_back(uint32_t body, uint32_t scratch) {
  EntityBase& e = guest_ref<EntityBase>(body);
  SmallMotionScratch& s = guest_ref<SmallMotionScratch>(scratch);
  e.position = s.new_position;
  e.orientation = s.new_orientation;
  e.velocity = s.new_velocity;
  e.angular_velocity = s.new_angular_velocity;
  e.bank = s.bank_out;
  // The entity took its orientation above, before this turn, so the bank shows in the scene but
  // does not build up in the stored orientation from tick to tick.
  mat3_rotate_z(MOTION_SCRATCH_AT(scratch, new_orientation), (F87(K_DEG_TO_RAD()) * F87(s.bank_out)).to_float());
  scene_instance_set_transform(e.model, guest_ref<SmallMotionScratch>(scratch).new_orientation,
                               guest_ref<EntityBase>(body).position);
}

void motion_update_callback_small(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;  // the per-tick update only runs it for a live handle
  GuestStackFrame frame;
  const uint32_t s = frame.alloc<SmallMotionScratch>();
  if (!s) return;
  const uint32_t class_block = guest_ref<EntityBase>(body).class_block;
  motion_body_basis(MOTION_SCRATCH_AT(s, start_axes), body);
  motion_flags_hand_over(body);
  const EntityClassBlock& cb = guest_ref<EntityClassBlock>(class_block);
  const float mass = guest_read<float>(cb.motion_params);
  guest_ref<SmallMotionScratch>(s).mass = mass;
  // motion_write_back copies bank_out into the entity unconditionally, so it needs a defined value
  // even if the orientation stage leaves it alone.
  guest_ref<SmallMotionScratch>(s).bank_out = 0.0f;
  const uint32_t axes = MOTION_SCRATCH_AT(s, start_axes);
  motion_steer_stage_d(body, class_block, cb.motion_params, handle, axes, MOTION_SCRATCH_AT(s, steer_force));
  motion_pre_stage_small(body, class_block, MOTION_SCRATCH_AT(s, torque), handle, axes, mass);
  motion_stage_velocity(handle, body, class_block, axes, MOTION_SCRATCH_AT(s, velocity_force));
  motion_force_sum(s, mass, SMALL_MOTION_GRAVITY());
  motion_add_clamped_push(body, class_block, MOTION_SCRATCH_AT(s, force));
  motion_integrate(class_block, body, handle, MOTION_SCRATCH_AT(s, force), MOTION_SCRATCH_AT(s, new_position),
                   MOTION_SCRATCH_AT(s, new_velocity));
  motion_orient_stage_small(handle, body, class_block, axes, MOTION_SCRATCH_AT(s, torque), mass,
                            MOTION_SCRATCH_AT(s, new_orientation), MOTION_SCRATCH_AT(s, new_axes),
                            MOTION_SCRATCH_AT(s, new_angular_velocity), MOTION_SCRATCH_AT(s, bank_out));
  // Runs on the scratch position and velocity before the write-back, so the entity and its scene
  // instance receive the values as the sweep leaves them.
  motion_collision_stage_b(handle, body, class_block, MOTION_SCRATCH_AT(s, new_position),
                           MOTION_SCRATCH_AT(s, new_velocity));
  motion_write_back(body, s);
  // The flags are read afresh after the stages. A dead entity still gets its write-back and scene
  // transform; it just skips animation.
  if (!(guest_ref<EntityBase>(body).flags & ENTITY_FLAG_DEAD))
    motion_anim_stage_small(body, handle, class_block, MOTION_SCRATCH_AT(s, new_axes));
}
