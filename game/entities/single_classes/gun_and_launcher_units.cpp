// Gun-and-launcher units (entity classes 18, 21, 20 and 22): a gun and a launcher of guided
// projectiles; a fire request asks the gun and, for a target inside the fire cone, the launcher
// for a salvo under the shared launch budget. Classes 18, 21 and 20 carry a two-barrel gun and
// three aim nodes (record 0 at the target, records 1 and 2 at the lead point: entity_slot18_aim);
// class 22 a plain gun on its mount node and one aim node at the lead point. Classes 18 and 22
// move with the shared motion routine and their wrecks may take further damage or fade; classes
// 21 and 20 run on the first control pipeline, carry five attached effects and die in two states.
// Everything else is the shared bodies over their rows.
#include <bit>

#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "game/weapon_classes/weapon_classes.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

EntityBase& entity_at(uint32_t body) { return guest_ref<EntityBase>(body); }

}  // namespace

void single_class_two_muzzles(uint32_t handle, uint32_t body, bool second, int32_t pattern) {
  const uint32_t slot = handle_class(handle);
  const SingleClassRow* row = single_class_row(slot);
  const uint32_t data = single_class_data(slot);
  if (!row || !data) return;
  const uint32_t wb = resolve_handle(guest_read<uint32_t>(body + (second ? row->launcher_field : row->weapon_field)));
  if (!wb) return;
  WeaponABody& w = guest_ref<WeaponABody>(wb);
  w.fire_pattern = pattern;
  const auto& nodes = second ? single_data(data).launcher_nodes : single_data(data).barrel_nodes;
  w.muzzle_nodes[0] = nodes[0];
  w.muzzle_nodes[1] = nodes[1];
  w.muzzle_count = 2;
}

void single_class_model_less_launcher(uint32_t slot, uint32_t handle, uint32_t body, uint32_t cls, uint32_t field) {
  const uint32_t launcher = spawn_group3_object(cls, handle, 0, -1, -1, guest_field(body, &EntityBase::primary_supply));
  guest_write<uint32_t>(body + field, launcher);
  const uint32_t lb = resolve_handle(launcher);
  // No launcher (a full pool): no class data is read, and the unit fires nothing.
  if (!lb) log_line("[SINGLE] entity class %u: its launcher (class %u) could not be made", slot, cls);
  entity_at(body).primary_supply_word = lb ? guest_read<uint32_t>(lb) : 0;
  entity_at(body).secondary_supply_word = 0;
  const uint32_t data = single_class_data(slot);
  if (lb && data) weapon_set_param_block(launcher, data + static_cast<uint32_t>(offsetof(SingleClassData, param_block)));
}

void single_class_two_barrel_gun(uint32_t handle, uint32_t body) {
  single_class_two_muzzles(handle, body, false, SINGLE_TWO_BARREL_PATTERN);
}

uint32_t single_class_fire_list(uint32_t handle, uint32_t body, GuestStackFrame& frame) {
  const uint32_t target = linked_object_lookup(handle, body);
  if (entity_at(body).actor_info_index >= 0 && !entity_line_of_sight(handle, body, target)) return 0;
  const uint32_t list = frame.alloc<uint32_t>();
  if (list) guest_write<uint32_t>(list, target);
  return list;
}

uint32_t single_class_fire_gun(uint32_t handle, uint32_t body, uint32_t field, uint32_t EntityClassBlock::*entry,
                               uint32_t list, float weight) {
  const uint32_t block = entity_at(body).class_block;
  const uint32_t value_at = block ? guest_ref<EntityClassBlock>(block).*entry : 0;
  const float base = value_at ? guest_read<float>(value_at) : 0.0f;
  const float scatter = scaled_actor_info_value(handle, base, weight).to_float();
  const uint32_t bits = std::bit_cast<uint32_t>(scatter);
  return weapon_fire_request(guest_read<uint32_t>(body + field), 1, entity_at(body).flags & ENTITY_FLAG_FIRE_OPTION,
                             1.0f, 1.0f, 1, list, guest_field(body, &EntityBase::velocity), 0, bits);
}

void single_class_gun_and_salvo_fire(uint32_t slot, uint32_t handle, bool launch) {
  const SingleClassRow* row = single_class_row(slot);
  if (!row) return;
  const GunAndSalvo shot{row->weapon_field, row->launcher_field, row->salvo_cost, row->salvo_count};
  single_class_fire_gun_and_salvo(shot, handle, launch);
}

void single_class_fire_gun_and_salvo(const GunAndSalvo& shot, uint32_t handle, bool launch) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  GuestStackFrame frame;
  const uint32_t list = single_class_fire_list(handle, body, frame);
  if (!list) return;
  const uint32_t target = guest_read<uint32_t>(list);
  const uint32_t option = entity_at(body).flags & ENTITY_FLAG_FIRE_OPTION;
  if (entity_at(body).flags & ENTITY_FLAG_FIRE_PRIMARY)
    single_class_fire_gun(handle, body, shot.gun_field, &EntityClassBlock::primary_fire_value, list);
  if (!launch) return;
  // The gun's request may have moved or ended the entity: its body is found again.
  const uint32_t b = resolve_handle(handle);
  if (!b || !(entity_at(b).flags & ENTITY_FLAG_FIRE_SECONDARY) || !target_in_forward_cone(handle, b, target)) return;
  weapon_fire_request_limited(guest_read<uint32_t>(b + shot.launcher_field), shot.salvo_cost, shot.salvo_count, option,
                              1.0f, 1.0f, 1, list);
}

void single_class_lead_aim(uint32_t handle, int32_t count) { single_class_lead_aim_at_speed(handle, count, -1.0f); }

void single_class_lead_aim_at_speed(uint32_t handle, int32_t count, float speed) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  const uint32_t target = resolve_handle(linked_object_lookup(handle, body));
  if (!target) return;  // the nodes keep their last target point
  GuestStackFrame frame;
  const uint32_t point = frame.alloc<Vec3>();
  if (!point) return;
  entity_compute_aim_point(body, target, speed < 0.0f ? entity_weapon_speed(body) : speed, point);
  for (int32_t k = 0; k < count; ++k) model_set_aim_target(entity_at(body).model, k, point);
}

void entity_slot22_aim(uint32_t handle) { single_class_lead_aim(handle, 1); }

// ---------------------------------------------------------------- per-class entry points
#define GUN_AND_LAUNCHER_ENTRIES(s)                                                             \
  SINGLE_COMMON_ENTRIES(s)                                                                      \
  void entity_slot##s##_fire(uint32_t handle) { single_class_gun_and_salvo_fire(s, handle); } \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_fire, cdecl);
GUN_AND_LAUNCHER_SLOTS(GUN_AND_LAUNCHER_ENTRIES)
#undef GUN_AND_LAUNCHER_ENTRIES
GUEST_ROUTINE_SYNTHETIC(entity_slot22_aim, cdecl);
