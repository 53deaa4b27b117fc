// Motion routine frame
//
// The steps every motion routine runs around its stages, in this order: the body basis (the
// transposed orientation), the hand-over of the motion flags, steering, turning torque, the
// speed limit, the force sum with the routine's gravity and the clamped push, integration,
// orientation, the collision sweep, the rest test (where the routine has one), the write-back,
// the scene transform with the bank shown only on the model, and the last stage for a live entity.
#include "game/entity_motion/motion_routine.h"

#include "game/control_pipelines/motion_frame.h"
#include "game/control_pipelines/motion_stages.h"
#include "game/entity_motion/entity_motion_constants.h"
#include "game/entity_motion/motion_scratch.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_store.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"

namespace {

// force = (speed-limit force + steering force) + mass x gravity.
void force_sum(uint32_t scratch, float mass, const Vec3& g) {
  SmallMotionScratch& m = guest_ref<SmallMotionScratch>(scratch);
  const F87 fm(mass);
  m.force = Vec3{(F87(m.velocity_force.x) + F87(m.steer_force.x)).to_float(),
                 (F87(m.velocity_force.y) + F87(m.steer_force.y)).to_float(),
                 (F87(m.velocity_force.z) + F87(m.steer_force.z)).to_float()};
  m.force = Vec3{(F87(m.force.x) + fm * F87(g.x)).to_float(), (F87(m.force.y) + fm * F87(g.y)).to_float(),
                 (F87(m.force.z) + fm * F87(g.z)).to_float()};
}

// The push, clamped in place to the class's push limit, then added to the force.
void add_clamped_push(uint32_t body, uint32_t class_block, uint32_t force) {
  const float limit = guest_read<float>(guest_ref<EntityClassBlock>(class_block).push_limit);
  const uint32_t push = body + offsetof(EntityBase, push);
  vec3_clamp(push, -limit, limit);
  vec3_add(force, push, force);
}

// Supported last tick, no drive input, slow, and its direction's rise above the bound: the entity
// stays where it was, still, and supported.
void rest_test(uint32_t body, uint32_t s) {
  EntityBase& e = guest_ref<EntityBase>(body);
  const F87 zero(K_FLOAT_ZERO());
  if (!(e.motion_flags_prev & MOTION_FLAG_GROUND_CONTACT) || !(abs87(F87(e.drive_forward)) == zero) ||
      !(abs87(F87(e.drive_lateral)) == zero) || !(abs87(F87(e.drive_vertical)) == zero))
    return;
  const uint32_t direction = MOTION_SCRATCH_AT(s, force);  // the spent force sum holds the direction
  const F87 speed = vec3_normalized_copy(direction, MOTION_SCRATCH_AT(s, new_velocity));
  if (!(speed < F87(K_REST_SPEED())) || !(F87(guest_read<float>(direction + 4)) > F87(K_REST_RISE()))) return;
  SmallMotionScratch& t = guest_ref<SmallMotionScratch>(s);
  t.new_position = e.position;
  t.new_velocity = Vec3{0.0f, 0.0f, 0.0f};
  locked_or32(body + offsetof(EntityBase, motion_flags), MOTION_FLAG_GROUND_CONTACT);
}

// The write-back, then the scene transform: the new orientation turned by the bank about its
// forward axis (the scratch copy only), with the entity's position.
void write_back(uint32_t body, uint32_t scratch) {
  EntityBase& e = guest_ref<EntityBase>(body);
  SmallMotionScratch& s = guest_ref<SmallMotionScratch>(scratch);
  e.position = s.new_position;
  e.orientation = s.new_orientation;
  e.velocity = s.new_velocity;
  e.angular_velocity = s.new_angular_velocity;
  e.bank = s.bank_out;
  mat3_rotate_z(MOTION_SCRATCH_AT(scratch, new_orientation), (F87(K_DEG_TO_RAD()) * F87(s.bank_out)).to_float());
  scene_instance_set_transform(e.model, guest_ref<SmallMotionScratch>(scratch).new_orientation,
                               guest_ref<EntityBase>(body).position);
}

}  // namespace

void motion_routine_run(uint32_t handle, const MotionRoutineRow& row) {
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
  guest_ref<SmallMotionScratch>(s).bank_out = 0.0f;
  const uint32_t axes = MOTION_SCRATCH_AT(s, start_axes);
  row.steer(handle, body, class_block, axes, MOTION_SCRATCH_AT(s, steer_force));
  row.pre(handle, body, class_block, axes, mass, MOTION_SCRATCH_AT(s, torque));
  motion_stage_velocity(handle, body, class_block, axes, MOTION_SCRATCH_AT(s, velocity_force));
  // The weight takes the mass read again from the class.
  force_sum(s, guest_read<float>(cb.motion_params), row.gravity(handle, body));
  add_clamped_push(body, class_block, MOTION_SCRATCH_AT(s, force));
  motion_integrate(class_block, body, handle, MOTION_SCRATCH_AT(s, force), MOTION_SCRATCH_AT(s, new_position),
                   MOTION_SCRATCH_AT(s, new_velocity));
  row.orient(handle, body, class_block, axes, MOTION_SCRATCH_AT(s, torque), mass, MOTION_SCRATCH_AT(s, new_orientation),
             MOTION_SCRATCH_AT(s, new_axes), MOTION_SCRATCH_AT(s, new_angular_velocity), MOTION_SCRATCH_AT(s, bank_out));
  row.collide(handle, body, class_block, MOTION_SCRATCH_AT(s, new_position), MOTION_SCRATCH_AT(s, new_velocity));
  if (row.rest_test) rest_test(body, s);
  write_back(body, s);
  if (!(guest_ref<EntityBase>(body).flags & ENTITY_FLAG_DEAD)) row.last(handle, body, class_block, MOTION_SCRATCH_AT(s, new_axes));
}
