// Collision stage
//
// Moves the entity's collision sphere from its stored position along one step of the new
// velocity through the scene, sliding along what it meets, for up to four contacts; each contact
// runs the collision effects (unless the instance lets things pass) and tells the instance's owner
// with MSG_CONTACT. The position reached and the velocity of the displacement actually made go
// back to the driver. The stages of the pipelines are this one sweep with their own masks.
#include <cstring>

#include "game/control_pipelines/control_pipelines.h"
#include "game/control_pipelines/motion_axes.h"
#include "game/control_pipelines/motion_stage_constants.h"
#include "game/entity_base/collision_effects.h"
#include "game/entity_motion/entity_motion.h"
#include "game/entity_motion/entity_motion_state.h"
#include "game/math/float_pool.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_queries.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"

uint32_t motion_collision_base_mask(uint32_t body) {
  const bool player_linked = handle_group(guest_ref<EntityBase>(body).player_object) == PLAYER_GROUP;
  return COLLISION_BASE_MASK | (player_linked ? COLLISION_PLAYER_LINKED : COLLISION_NOT_PLAYER_LINKED);
}

float motion_collision_radius(uint32_t class_block) {
  const float r = guest_read<float>(guest_ref<EntityClassBlock>(class_block).collision_radius);
  if (r >= 0.0f) return r;
  if (rate_first(entity_motion_state().bad_radius, 1))
    log_line("[MOTION] a class's collision radius is %g: its bodies sweep as a point", static_cast<double>(r));
  return 0.0f;
}

void motion_collision_sweep(uint32_t handle, uint32_t body, uint32_t class_block, uint32_t position_out,
                            uint32_t velocity_out, uint32_t ignore_mask, bool support_test) {
  const Vec3 p0 = guest_ref<EntityBase>(body).position;
  const Vec3 v = guest_read<Vec3>(velocity_out);
  const F87 zero(K_FLOAT_ZERO());
  if (F87(v.x) == zero && F87(v.y) == zero && F87(v.z) == zero) return;
  GuestStackFrame frame;
  const uint32_t q_addr = frame.alloc<SphereSweepQuery>();
  if (!q_addr) return;
  {
    SphereSweepQuery& q = guest_ref<SphereSweepQuery>(q_addr);
    const F87 step(motion_step_length());
    q.start = p0;
    q.radius = motion_collision_radius(class_block);
    q.push_out = Vec3{0.0f, 0.0f, 0.0f};
    q.motion = Vec3{(step * F87(v.x)).to_float(), (step * F87(v.y)).to_float(), (step * F87(v.z)).to_float()};
    q.ignore_handle = guest_ref<EntityBase>(body).model;
    q.ignore_categories = ignore_mask;
    q.excluded_surface = -1;
    q.excluded_handle = 0;
  }
  for (int pass = 0; pass < COLLISION_SWEEPS_MAX; ++pass) {
    if (!scene_sweep_sphere(q_addr, 1)) break;
    const uint32_t hit = guest_ref<SphereSweepQuery>(q_addr).hit_handle;
    if (!(scene_instance_get_flags(hit) & SCENE_PASS_THROUGH)) {
      {
        // The effects get their own copy of the query (by value on the guest stack).
        GuestStackFrame copy_frame;
        const uint32_t copy = copy_frame.alloc<SphereSweepQuery>();
        if (copy) {
          std::memcpy(g2h(copy), g2h(q_addr), sizeof(SphereSweepQuery));
          motion_collision_effects(handle, copy, velocity_out);
        }
      }
      if (support_test) {
        const SphereSweepQuery& q = guest_ref<SphereSweepQuery>(q_addr);
        const F87 radius(motion_collision_radius(class_block));
        const F87 drop = F87((F87(q.start.y) - F87(q.contact.y)).to_float());
        if (drop > F87(K_FLOAT_HALF()) * radius)
          locked_or32(body + offsetof(EntityBase, motion_flags), MOTION_FLAG_GROUND_CONTACT);
      }
    }
    send_contact_message(handle, body, hit, q_addr + offsetof(SphereSweepQuery, contact));
  }
  const SphereSweepQuery& q = guest_ref<SphereSweepQuery>(q_addr);
  guest_write(position_out, q.start);
  const F87 inv(motion_step_reciprocal());
  auto rederive = [&](float p, float s, float push) {
    const float d = (F87(p) - F87(s)).to_float();
    const float e = (F87(d) - F87(push)).to_float();
    return (F87(e) * inv).to_float();
  };
  guest_write(velocity_out, Vec3{rederive(q.start.x, p0.x, q.push_out.x), rederive(q.start.y, p0.y, q.push_out.y),
                                 rederive(q.start.z, p0.z, q.push_out.z)});
}

void motion_collision_stage_b(uint32_t handle, uint32_t body, uint32_t class_block, uint32_t position_out,
                              uint32_t velocity_out) {
  motion_collision_sweep(handle, body, class_block, position_out, velocity_out, motion_collision_base_mask(body),
                         false);
}
