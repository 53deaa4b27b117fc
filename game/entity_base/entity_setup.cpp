// Entity set-up
//
// The common step of every entity class's MSG_INIT routine: after the class has stored its
// class block in the body, entity_init_model turns the 92-byte init record into the shared head
// of the body (placement, a cleared motion state, hit points and shield, side and mode, the
// class's start values, the link record, the scene instance's transform, flags and categories,
// the reference node's world position, a line-of-sight cache row and the aim fields).
#include <cstring>

#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_base_pending.h"
#include "game/entity_base/entity_services.h"
#include "game/entity_base/gameplay_calls.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/models/anim_channel.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_store.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"

using math87::ld;

namespace {

using ClassEntry = uint32_t EntityClassBlock::*;

// The value a class block entry points to (0 when the class gives none).
F87 class_value(uint32_t block, ClassEntry entry) {
  const uint32_t a = block ? guest_ref<EntityClassBlock>(block).*entry : 0;
  return a ? ld(a) : F87(0.0f);
}
int32_t class_int(uint32_t block, ClassEntry entry) {
  const uint32_t a = block ? guest_ref<EntityClassBlock>(block).*entry : 0;
  return a ? guest_read<int32_t>(a) : 0;
}

}  // namespace

uint32_t entity_init_model(uint32_t handle, uint32_t body, uint32_t record) {
  if (!body || !record) return 0;
  using E = EntityBase;
  const EntityInitRecord r = guest_read<EntityInitRecord>(record);
  const uint32_t block = guest_ref<E>(body).class_block;
  const uint32_t model = guest_ref<E>(body).model;
  const bool is_model = (model >> 16) == MODEL_RESOURCE_TYPE;
  const F87 zero = F87(K_FLOAT_ZERO());

  // 1. Placement.
  mat3_from_euler(guest_field(body, &E::orientation), r.angles[0], r.angles[1], r.angles[2]);
  EntityBase& e = guest_ref<E>(body);
  e.position = r.position;
  e.bank = r.angles[2];
  e.bank_target = 0;

  // 2. The model: its collision radius from the class size, animations and fades stopped.
  const F87 size = class_value(block, &EntityClassBlock::collision_radius);
  if (is_model && size > zero) {
    if (const uint32_t inst = model_resolve(model)) model_at(inst).collision_radius = size.to_float();
    model_reset_anims(model);
    model_cancel_fade(model);
  }

  // 3. Motion state.
  EntityBase& m = guest_ref<E>(body);
  m.velocity = Vec3{};
  m.angular_velocity = Vec3{};
  m.push_ticks = 0;
  m.push = Vec3{};
  m.full_drive = 0;
  m.drive_lateral = 0;
  m.drive_vertical = 0;
  m.drive_forward = (class_value(block, &EntityClassBlock::base_drive_speed) /
                     class_value(block, &EntityClassBlock::forward_speed_max))
                        .to_float();
  m.angular_demand = Vec3{};
  m.motion_flags = 0;
  m.motion_flags_prev = 0;
  m.flags = 0;

  // 4..7. Values of the record and the class.
  m.level_extra_b = r.extra;
  if (r.player_flag) m.flags = ENTITY_FLAG_PLAYER;
  m.behaviour_handles[0] = m.behaviour_handles[1] = 0;
  m.notify_target = 0;
  m.player_object = 0;
  m.hit_points = F87(r.hit_points) > zero ? r.hit_points : class_value(block, &EntityClassBlock::hit_points_max).to_float();
  m.shield = r.shield;
  m.mode = r.mode;
  m.full_drive_reserve = class_value(block, &EntityClassBlock::full_drive_reserve_max).to_float();
  m.primary_supply = class_value(block, &EntityClassBlock::primary_supply_max).to_float();
  m.secondary_supply = class_value(block, &EntityClassBlock::secondary_supply_max).to_float();
  m.motion_routine = m.flagged_routine = m.fire_routine = m.after_motion_routine = 0;

  // 8, 9. The link record, the unit record (none), the side.
  gameplay_calls().link_record_init(handle, body);
  EntityBase& l = guest_ref<E>(body);
  l.cleared_1fc = 0;
  l.cleared_19c = 0;
  l.actor_info_index = -1;
  l.side = r.side;
  gameplay_calls().set_link_active(handle, body, 1);
  std::memset(l.attacker_handles, 0, sizeof l.attacker_handles);
  std::memset(l.attacker_values, 0, sizeof l.attacker_values);

  // 10. The scene instance.
  scene_instance_set_transform(model, guest_ref<E>(body).orientation, guest_ref<E>(body).position);
  instance_modify_flags(model, 0, SCENE_FLAGS_CLEARED_AT_SETUP);
  scene_instance_set_category_mask(model, handle_class(handle) == 1 ? SCENE_CATEGORY_PLAYER_CLASS : SCENE_CATEGORY_ENTITY);

  // 11. The reference node's world position.
  if (is_model) {
    GuestStackFrame frame;
    const uint32_t scratch = frame.alloc(sizeof(Mat3));
    if (scratch)
      model_get_node_world(model, class_int(block, &EntityClassBlock::reference_node), scratch,
                           guest_field(body, &E::reference_point));
    EntityBase& n = guest_ref<E>(body);
    n.reference_offset.x = (F87(n.reference_point.x) - F87(n.position.x)).to_float();
    n.reference_offset.y = (F87(n.reference_point.y) - F87(n.position.y)).to_float();
    n.reference_offset.z = (F87(n.reference_point.z) - F87(n.position.z)).to_float();
  }

  // 12. The line-of-sight cache row and the instance's owner.
  line_of_sight_cache_assign(handle, body);
  scene_instance_set_user_word(model, handle);

  // 13. The aim and launch fields.
  EntityBase& a = guest_ref<E>(body);
  a.preferred_direction = Vec3{0.0f, 0.0f, 1.0f};
  a.orient_word = 0;
  std::memset(a.watch_conditions, 0, sizeof a.watch_conditions);
  a.targeted_time = 0;
  a.level_extra_a = 0;
  a.aim_scatter[0] = a.aim_scatter[1] = 0;
  a.aim_last_point = Vec3{};
  a.launch_request = 0;
  a.secondary_count_max = 1;
  return 0;
}
