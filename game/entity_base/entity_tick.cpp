// Entity per-tick update
//
// The spine of an entity's life, once per 33 ms update step and always in the same order: the
// unit's think step when it is due, the entity's own routines in its five routine slots, the
// common regeneration, a pending launch, the model's pose update, the reference node's position
// and the decay of the hit force.
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_base/gameplay_calls.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/models/anim_channel.h"
#include "game/models/model_instance.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"

using math87::ld;

namespace {

using E = EntityBase;

F87 class_value(uint32_t block, uint32_t EntityClassBlock::*entry) {
  const uint32_t a = block ? guest_ref<EntityClassBlock>(block).*entry : 0;
  return a ? ld(a) : F87(0.0f);
}

bool is_model(uint32_t body) { return (guest_ref<E>(body).model >> 16) == MODEL_RESOURCE_TYPE; }

void call_slot(uint32_t routine, uint32_t handle) { guest_call<uint32_t>(routine, guest_conv_cdecl, handle); }
void call_phase(uint32_t routine, uint32_t handle, uint32_t phase) {
  guest_call<uint32_t>(routine, guest_conv_cdecl, handle, phase);
}

// The launch rule: a positive request becomes a velocity along the forward axis of at least the
// base speed.
void launch(uint32_t body) {
  EntityBase& e = guest_ref<E>(body);
  if (!(F87(e.launch_request) > F87(K_FLOAT_ZERO()))) return;
  const F87 divisor = class_value(e.class_block, &EntityClassBlock::forward_speed_max);
  const F87 base = class_value(e.class_block, &EntityClassBlock::base_drive_speed);
  F87 speed = F87(e.launch_request) * divisor;
  if (!(speed > base)) speed = base;
  e.velocity.x = (speed * F87(e.orientation.m[0][2])).to_float();
  e.velocity.y = (speed * F87(e.orientation.m[1][2])).to_float();
  e.velocity.z = (speed * F87(e.orientation.m[2][2])).to_float();
  e.launch_request = 0;
  e.drive_forward = (speed / divisor).to_float();
}

void reference_node(uint32_t body) {
  const EntityBase& e = guest_ref<E>(body);
  const uint32_t entry = e.class_block ? guest_ref<EntityClassBlock>(e.class_block).reference_node : 0;
  GuestStackFrame frame;
  const uint32_t scratch = frame.alloc(sizeof(Mat3));
  if (!scratch) return;
  model_get_node_world(e.model, entry ? guest_read<int32_t>(entry) : 0, scratch, guest_field(body, &E::reference_point));
}

void decay_push(uint32_t body) {
  EntityBase& e = guest_ref<E>(body);
  if (e.push_ticks == 0) {
    e.push = Vec3{};
    return;
  }
  e.push_ticks -= 1;
  const F87 half = F87(0.5f);
  e.push.x = (F87(e.push.x) * half).to_float();
  e.push.y = (F87(e.push.y) * half).to_float();
  e.push.z = (F87(e.push.z) * half).to_float();
}

}  // namespace

void entity_base_tick(uint32_t handle) {
  uint32_t body = resolve_cached(handle);
  if (!body) return;
  // 2. The unit's think step when it is due.
  if (const uint32_t rec = actor_info_record(handle, body)) {
    ActorInfoRecord& r = guest_ref<ActorInfoRecord>(rec);
    if (r.next_think_ms <= message_clock_ms()) {
      gameplay_calls().unit_update_step(rec, body);
      guest_ref<ActorInfoRecord>(rec).next_think_ms =
          message_clock_ms() +
          MS_PER_TICK * (gameplay_calls().actor_def_kind_value(rec) + guest_ref<ActorInfoRecord>(rec).think_offset);
    }
    // Every call out may create or destroy objects (a grown pool moves its bodies): the body is
    // taken again after each, and the update ends when the entity is gone.
    if (!(body = resolve_cached(handle))) return;
  }
  // 3. Phase 0.
  if ((guest_ref<E>(body).flags & ENTITY_FLAG_PHASE_BOTH) && guest_ref<E>(body).phase_routine) {
    call_phase(guest_ref<E>(body).phase_routine, handle, 0);
    if (!(body = resolve_cached(handle))) return;
  }
  // 4. Regeneration.
  entity_regenerate(handle);
  if (!(body = resolve_cached(handle))) return;
  // 5. Launch.
  launch(body);
  // 6. The motion routine; 7. the entity may be gone after it.
  if (const uint32_t motion = guest_ref<E>(body).motion_routine) call_slot(motion, handle);
  if (!(body = resolve_cached(handle))) return;
  // 8, 9.
  if (const uint32_t after = guest_ref<E>(body).after_motion_routine) {
    call_slot(after, handle);
    if (!(body = resolve_cached(handle))) return;
  }
  if (guest_ref<E>(body).flagged_routine && (guest_ref<E>(body).flags & ENTITY_FLAG_RUN_FLAGGED)) {
    call_slot(guest_ref<E>(body).flagged_routine, handle);
    if (!(body = resolve_cached(handle))) return;
  }
  // 10. The model's pose for this step.
  if (is_model(body)) {
    model_update_pose(guest_ref<E>(body).model);
    if (!(body = resolve_cached(handle))) return;
  }
  // 11. Phase 1.
  if (guest_ref<E>(body).phase_routine && (guest_ref<E>(body).flags & (ENTITY_FLAG_PHASE_BOTH | ENTITY_FLAG_PHASE_AFTER))) {
    call_phase(guest_ref<E>(body).phase_routine, handle, 1);
    if (!(body = resolve_cached(handle))) return;
  }
  // 12.
  guest_ref<E>(body).flags &= ~ENTITY_FLAG_FIRE_ACCEPTED;
  // 13. The fire routine on request; both request bits are cleared after it.
  if (guest_ref<E>(body).fire_routine &&
      (guest_ref<E>(body).flags & (ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY))) {
    call_slot(guest_ref<E>(body).fire_routine, handle);
    if (!(body = resolve_cached(handle))) return;
    guest_ref<E>(body).flags &= ~(ENTITY_FLAG_FIRE_PRIMARY | ENTITY_FLAG_FIRE_SECONDARY);
  }
  // 14. The reference node's world position.
  if (is_model(body)) {
    reference_node(body);
    if (!(body = resolve_cached(handle))) return;
  }
  // 15. The hit force decays.
  decay_push(body);
}

uint32_t entity_tick_callback(uint32_t record, uint32_t, uint32_t, uint32_t, float) {
  entity_base_tick(guest_read<uint32_t>(record));
  return 0;
}
