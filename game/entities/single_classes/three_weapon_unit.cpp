// Three-weapon unit (entity class 47): on the first control pipeline with seven animations, a
// particle gun of class 31 on its two muzzle nodes, a cannon of class 44 on its mount node (both
// drawing on the first reserve) and a launcher of class 14 from the same two nodes, five effects
// kept from set-up to destruction. Weapon mode 0 fires the cannon with one aim node straight at
// the target, mode 1 the particle gun with two aim nodes at its lead point; the launcher serves
// both. Messages 1009 (the mode) and 1005 (word 2 toggles) switch it. Its register, loads,
// handler (with its own mode, switch-on and mode messages) and two-state death are the shared
// bodies over its row.
#include <iterator>

#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "game/weapon_classes/weapon_classes.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t SLOT = 47;
constexpr uint32_t GUN = 0, CANNON = 1, LAUNCHER = 2;
constexpr uint32_t CANNON_CLASS = 44, LAUNCHER_CLASS = 14;
constexpr float CANNON_SCATTER_WEIGHT = 0.1f;
constexpr uint32_t MODE_TOGGLE = 2;  // the word of message 1005 that toggles the mode

ThreeWeaponBody& unit(uint32_t body) { return guest_ref<ThreeWeaponBody>(body); }
uint32_t weapon_slot_field(uint32_t k) {
  return static_cast<uint32_t>(offsetof(ThreeWeaponBody, weapons)) + 4 * k;
}
uint32_t class_data_word(uint32_t weapon) {
  const uint32_t b = resolve_handle(weapon);
  return b ? guest_read<uint32_t>(b) : 0;
}

}  // namespace

SINGLE_COMMON_ENTRIES(47)

void entity_slot47_setup(uint32_t handle, uint32_t body) {
  const uint32_t data = single_class_data(SLOT);
  if (!data) return;
  const uint32_t cannon = spawn_group3_object(CANNON_CLASS, handle, unit(body).base.model, single_data(data).mount_node,
                                              -1, guest_field(body, &EntityBase::primary_supply));
  const uint32_t launcher = spawn_group3_object(LAUNCHER_CLASS, handle, 0, -1, -1,
                                                guest_field(body, &EntityBase::secondary_supply));
  // The spawns may have moved the pool: the body is found again.
  const uint32_t b = resolve_handle(handle);
  if (!b) return;
  unit(b).weapons[CANNON] = cannon;
  unit(b).weapons[LAUNCHER] = launcher;
  unit(b).base.primary_supply_word = class_data_word(cannon);
  unit(b).base.secondary_supply_word = class_data_word(launcher);
  unit(b).weapon_mode = 0;
  single_class_dual_weapon_setup(handle, b);
  if (resolve_handle(launcher))
    weapon_set_param_block(launcher, data + static_cast<uint32_t>(offsetof(SingleClassData, param_block)));
}

void entity_slot47_load_statics(uint32_t data) {
  // The launcher's two nodes are the particle gun's muzzle nodes.
  WeaponBParams& p = single_data(data).param_block;
  p.launcher_nodes[0] = single_data(data).barrel_nodes[0];
  p.launcher_nodes[1] = single_data(data).barrel_nodes[1];
}

void entity_slot47_aim_nodes_on(uint32_t body) {
  const uint32_t model = unit(body).base.model;
  if (unit(body).weapon_mode == 0) {
    model_set_aim_active(model, 0, 1);
  } else if (unit(body).weapon_mode == 1) {
    model_set_aim_active(model, 1, 1);
    model_set_aim_active(model, 2, 1);
  }
}

void entity_slot47_aim_nodes_off(uint32_t body) { single_class_undeploy_if_deployed(SLOT, body); }

void entity_slot47_set_weapon_mode(uint32_t body, uint32_t data) {
  if (!data) return;
  const int32_t m = guest_read<int32_t>(data);
  ThreeWeaponBody& u = unit(body);
  if (m == u.weapon_mode) return;
  if (m == 0 || m == 1) {
    const uint32_t first = class_data_word(u.weapons[m == 0 ? CANNON : GUN]), second = class_data_word(u.weapons[LAUNCHER]);
    unit(body).base.primary_supply_word = first;
    unit(body).base.secondary_supply_word = second;
    unit(body).base.fire_routine =
        m == 0 ? entity_slot47_fire_tick_a_routine_word() : entity_slot47_fire_tick_b_routine_word();
  }
  unit(body).weapon_mode = m;
  if (!(unit(body).base.flags & ENTITY_FLAG_RUN_FLAGGED)) return;
  for (int32_t k = 0; k < 3; ++k) model_set_aim_active(unit(body).base.model, k, 0);
  entity_slot47_aim_nodes_on(body);
}

uint32_t entity_slot47_alive_case(uint32_t, uint32_t, uint32_t body, uint32_t id, uint32_t data) {
  switch (id) {
    case MSG_ACTIVATE:
      if (!(unit(body).base.flags & ENTITY_FLAG_RUN_FLAGGED)) {
        unit(body).base.flags |= ENTITY_FLAG_RUN_FLAGGED;
        entity_slot47_aim_nodes_on(body);
      }
      return 1;
    case MSG_SET_WEAPON_MODE: entity_slot47_set_weapon_mode(body, data); return 1;
    case MSG_MODE_REQUEST: {
      if (!data || guest_read<uint32_t>(data) != MODE_TOGGLE) return 1;
      GuestStackFrame frame;
      const uint32_t mode = frame.alloc<int32_t>();
      if (!mode) return 1;
      guest_write<int32_t>(mode, (unit(body).weapon_mode + 1) % 2);
      entity_slot47_set_weapon_mode(body, mode);
      return 1;
    }
    default: return 0;
  }
}

void entity_slot47_aim_nodes_track(uint32_t handle) {
  uint32_t body, target;
  if (!single_class_aim_bodies(handle, body, target)) return;
  const uint32_t model = unit(body).base.model;
  if (unit(body).weapon_mode == 0) {
    model_set_aim_target(model, 0, guest_field(target, &EntityBase::reference_point));  // no lead
  } else if (unit(body).weapon_mode == 1) {
    GuestStackFrame frame;
    const uint32_t point = frame.alloc<Vec3>();
    if (!point) return;
    entity_compute_aim_point(body, target, entity_weapon_speed(body), point);
    model_set_aim_target(model, 1, point);
    model_set_aim_target(model, 2, point);
  }
}

void entity_slot47_fire_tick_a(uint32_t handle) {
  // Only the cannon's shot takes the sight test, and a failed one holds the launcher too.
  single_class_gun_then_salvo(handle, weapon_slot_field(CANNON), CANNON_SCATTER_WEIGHT, weapon_slot_field(LAUNCHER),
                              true);
}

void entity_slot47_fire_tick_b(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  GuestStackFrame frame;
  const uint32_t list = single_class_fire_list(handle, body, frame);
  if (!list) return;
  if (unit(body).base.flags & ENTITY_FLAG_FIRE_PRIMARY)
    single_class_fire_gun(handle, body, weapon_slot_field(GUN), &EntityClassBlock::primary_fire_value, list);
  single_class_salvo_in_cone(handle, weapon_slot_field(LAUNCHER), list);
}

GUEST_ROUTINE_SYNTHETIC(entity_slot47_aim_nodes_track, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot47_fire_tick_a, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot47_fire_tick_b, cdecl);
