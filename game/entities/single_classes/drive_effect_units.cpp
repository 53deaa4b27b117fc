// Drive-effect units (entity classes 43 and 42, one design on two sets of class data): they move
// on the first control pipeline with seven animations, carry a weapon on their mount node and a
// launcher with its parameter block, keep two drive effects whose parameter follows their speed
// and show two more effects while fast; message 1009 switches between three weapon modes (both
// weapons, the first only, none). Their register, loads, set-up, handler and two-state death are
// the shared bodies over their rows; the tick, the fire routines and the weapon mode are theirs.
#include <bit>

#include "game/effect_classes/effect_classes.h"
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/entity_family_a_routines.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "runtime/guest_cpu.h"
#include "runtime/x87.h"

namespace {

DriveUnitBody& unit(uint32_t body) { return guest_ref<DriveUnitBody>(body); }

// The float block entry n of the entity's class points to (0 without it).
F87 entry_float(uint32_t body, uint32_t n) {
  const uint32_t block = unit(body).base.class_block;
  const uint32_t at = block ? guest_read<uint32_t>(block + 4 * n) : 0;
  return F87(at ? guest_read<float>(at) : 0.0f);
}
constexpr uint32_t SPEED_EFFECT_RATIO = 20, SPEED_EFFECT_BASE = 26;  // block entries
constexpr uint32_t HIGH_SPEED_EFFECT = 24;
constexpr uint32_t HIGH_SPEED_NODE_0 = 2;  // the third and fourth attach nodes
constexpr int32_t LAUNCH_COST = 6;
constexpr uint32_t LAUNCH_COUNT = 3;

float own_float(uint32_t slot, uint32_t k) {
  const uint32_t data = single_class_data(slot);
  return data ? std::bit_cast<float>(single_data(data).own_words[k]) : 0.0f;
}

uint32_t class_data_word(uint32_t weapon) {
  const uint32_t b = resolve_handle(weapon);
  return b ? guest_read<uint32_t>(b) : 0;
}

}  // namespace

void single_class_drive_values(uint32_t data) {
  SingleClassData& d = single_data(data);
  d.values[SPEED_EFFECT_RATIO] = std::bit_cast<uint32_t>(single_k::SPEED_EFFECT_RATIO);
  d.own_words[DRIVE_HIGH_SPEED_RATIO] = std::bit_cast<uint32_t>(single_k::HIGH_SPEED_RATIO);
}

void single_class_drive_load_statics(uint32_t data) {
  // The launcher's block beyond the shared filling: the third vectors of both launch nodes and
  // the three closing words.
  WeaponBParams& p = single_data(data).param_block;
  static constexpr Vec3 THIRD[2][3] = {{{0.4f, -3.0f, -2.0f}, {0.0f, -3.0f, -2.0f}, {-0.4f, -3.0f, -2.0f}},
                                       {{-0.4f, -3.0f, -2.0f}, {0.0f, -3.0f, -2.0f}, {0.4f, -3.0f, -2.0f}}};
  for (uint32_t n = 0; n < 2; ++n)
    for (uint32_t k = 0; k < 3; ++k) p.third_vectors[4 * n + k] = THIRD[n][k];
  p.random_base = 350;
  p.random_span = 100;
  p.target_stagger = 200;
}

void single_class_drive_setup(uint32_t, uint32_t body) {
  unit(body).weapon_mode = 0;
  unit(body).high_speed[0] = unit(body).high_speed[1] = 0;
  unit(body).base.after_motion_routine = guest_addr::entity_surface_callback_mode2;
}

void single_class_drive_tick(uint32_t slot, uint32_t header, uint32_t body) {
  const uint32_t handle = guest_read<uint32_t>(header);
  if (resolve_handle(handle) != body) return;
  const Vec3 v = unit(body).base.velocity;
  const F87 speed = sqrt87(F87(v.x) * F87(v.x) + F87(v.y) * F87(v.y) + F87(v.z) * F87(v.z));
  const F87 base = entry_float(body, SPEED_EFFECT_BASE);
  const F87 t = (speed - base) / (base * entry_float(body, SPEED_EFFECT_RATIO) - base);
  // The drive effects' parameter: 0 below the cut-off, t at and above it (an unordered t leaves
  // them as they are).
  const F87 cut = F87(t < F87(single_k::SPEED_PARAM_CUTOFF) ? 1.0f : 0.0f);
  const F87 floor = F87(single_k::SPEED_PARAM_FLOOR);
  bool update = true;
  F87 p = F87(0.0f);
  if (abs87(cut) == floor) {
    if (t >= floor) p = t;
    else update = false;
  }
  if (update) {
    spawnfx_set_node_params(unit(body).drive[0], p.to_float());
    spawnfx_set_node_params(unit(body).drive[1], p.to_float());
  }
  const F87 threshold = F87(own_float(slot, DRIVE_HIGH_SPEED_RATIO)) * base;
  const uint32_t data = single_class_data(slot);
  if (const uint32_t b = resolve_handle(handle)) {
    DriveUnitBody& u = unit(b);
    if (u.high_speed[0]) {
      if (speed < threshold)
        for (uint32_t& e : u.high_speed) {
          destroy_object(e);
          e = 0;
        }
    } else if (speed >= threshold && data) {
      for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t effect = spawn_with_params(HIGH_SPEED_EFFECT, unit(b).base.model,
                                                  single_data(data).attach_nodes[HIGH_SPEED_NODE_0 + k], 0, 0, 0, 0);
        // The spawn may have moved the pool: the body is found again.
        if (const uint32_t again = resolve_handle(handle)) unit(again).high_speed[k] = effect;
      }
    }
  }
  entity_base_tick(handle);
}

void single_class_gun_then_salvo(uint32_t handle, uint32_t gun_field, float weight, uint32_t launcher_field,
                                 bool launch) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  const uint32_t target = linked_object_lookup(handle, body);
  GuestStackFrame frame;
  const uint32_t list = frame.alloc<uint32_t>();
  if (!list) return;
  guest_write<uint32_t>(list, target);
  if (unit(body).base.flags & ENTITY_FLAG_FIRE_PRIMARY) {
    // A failed sight test ends the routine: the launcher is not asked either.
    if (unit(body).base.actor_info_index >= 0 && !entity_line_of_sight(handle, body, target)) return;
    single_class_fire_gun(handle, body, gun_field, &EntityClassBlock::primary_fire_value, list, weight);
  }
  if (launch) single_class_salvo_in_cone(handle, launcher_field, list);
}

void single_class_salvo_in_cone(uint32_t handle, uint32_t launcher_field, uint32_t list) {
  const uint32_t b = resolve_handle(handle);  // a gun's request may have moved the pool
  if (!b || !(unit(b).base.flags & ENTITY_FLAG_FIRE_SECONDARY)) return;
  if (!target_in_forward_cone(handle, b, guest_read<uint32_t>(list))) return;
  weapon_fire_request_limited(guest_read<uint32_t>(b + launcher_field), LAUNCH_COST, LAUNCH_COUNT,
                              unit(b).base.flags & ENTITY_FLAG_FIRE_OPTION, 1.0f, 1.0f, 1, list);
}

void single_class_drive_fire(uint32_t handle, bool both) {
  single_class_gun_then_salvo(handle, static_cast<uint32_t>(offsetof(DriveUnitBody, weapon_a)),
                              SINGLE_GUN_SCATTER_WEIGHT, static_cast<uint32_t>(offsetof(DriveUnitBody, weapon_b)), both);
}

void single_class_drive_set_weapon_mode(uint32_t body, uint32_t data) {
  if (!data) return;
  const int32_t m = guest_read<int32_t>(data);
  DriveUnitBody& u = unit(body);
  if (m == u.weapon_mode) return;
  if (m == 0 || m == 1) {
    const uint32_t first = class_data_word(u.weapon_a), second = m == 0 ? class_data_word(u.weapon_b) : 0;
    unit(body).base.primary_supply_word = first;
    unit(body).base.secondary_supply_word = second;
    unit(body).base.fire_routine = m == 0 ? entity_slot43_fire_tick_routine_word()
                                          : entity_slot42_fire_primary_tick_routine_word();
  } else {
    unit(body).base.fire_routine = 0;
  }
  unit(body).weapon_mode = m;
}

uint32_t single_class_drive_alive_case(uint32_t, uint32_t, uint32_t body, uint32_t id, uint32_t data) {
  if (id != MSG_SET_WEAPON_MODE) return 0;
  single_class_drive_set_weapon_mode(body, data);
  return 1;
}

void entity_slot43_fire_tick(uint32_t handle) { single_class_drive_fire(handle, true); }
void entity_slot42_fire_primary_tick(uint32_t handle) { single_class_drive_fire(handle, false); }
GUEST_ROUTINE_SYNTHETIC(entity_slot43_fire_tick, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot42_fire_primary_tick, cdecl);

#define DRIVE_EFFECT_ENTRIES(s)                                                                         \
  SINGLE_COMMON_ENTRIES(s)                                                                              \
  void entity_slot##s##_set_weapon_mode(uint32_t body, uint32_t data) {                                 \
    single_class_drive_set_weapon_mode(body, data);                                                     \
  }                                                                                                     \
  uint32_t entity_slot##s##_tick(uint32_t record, uint32_t body, uint32_t, uint32_t, float) {           \
    single_class_drive_tick(s, record, body);                                                           \
    return 0;                                                                                           \
  }                                                                                                     \
  GUEST_ROUTINE_SYNTHETIC(entity_slot##s##_tick, cdecl);
DRIVE_EFFECT_SLOTS(DRIVE_EFFECT_ENTRIES)
#undef DRIVE_EFFECT_ENTRIES
