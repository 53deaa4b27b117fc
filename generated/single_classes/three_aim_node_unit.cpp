// Gun-and-launcher unit with three aim nodes (entity class 18): a moving unit with a two-barrel
// gun (group-3 class 15) and a launcher (class 8). It deploys its three aim nodes, aims the first
// at the target and the other two at the lead point, fires the gun and, inside its fire cone,
// a launcher salvo; its wreck may take further damage by its wreck chance, or fade. Everything
// but its gun's barrel layout and its fire routine is the shared bodies over its row.
#include <cstring>

#include "generated/gameplay_services/gameplay_services.h"
#include "generated/object_framework/entities.h"
#include "generated/object_framework/object_store.h"
#include "generated/object_framework/weapons.h"
#include "generated/single_classes/single_classes.h"
#include "generated/single_classes/single_classes_routines.h"
#include "generated/weapon_classes/weapon_classes.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t SLOT = 18;
// The gun's fire pattern: its two barrel nodes in turn.
constexpr int32_t GUN_FIRE_PATTERN = 3;
// The launcher's salvo request: cost and count under the shared launch budget.
constexpr int32_t SALVO_COST = 4;
constexpr uint32_t SALVO_COUNT = 2;

EntityBase& entity_at(uint32_t body) { return guest_ref<EntityBase>(body); }

}  // namespace

void entity_slot18_register(uint32_t registry) { single_class_register(registry, SLOT); }
void entity_slot18_class_load() { single_class_load(SLOT); }
void entity_slot18_class_unload() { single_class_unload(SLOT); }
uint32_t entity_slot18_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t) {
  return single_class_handle_message(SLOT, header, body, state, message, data);
}
void entity_slot18_init(uint32_t handle, uint32_t body, uint32_t record, uint32_t header) {
  single_class_init(SLOT, handle, body, record, header);
}
void entity_slot18_deploy(uint32_t body) { single_class_deploy(SLOT, body); }
void entity_slot18_undeploy(uint32_t body) { single_class_undeploy(SLOT, body); }
void entity_slot18_undeploy_if_deployed(uint32_t body) { single_class_undeploy_if_deployed(SLOT, body); }

// The gun fires from its two barrel nodes in turn, one offset each.
void entity_slot18_init_fields(uint32_t, uint32_t body) {
  const uint32_t wb = resolve_handle(guest_read<uint32_t>(body + SINGLE_WEAPON_FIELD));
  const uint32_t data = single_class_data(SLOT);
  if (!wb || !data) return;
  WeaponABody& w = guest_ref<WeaponABody>(wb);
  w.fire_pattern = GUN_FIRE_PATTERN;
  w.muzzle_nodes[0] = single_data(data).barrel_nodes[0];
  w.muzzle_nodes[1] = single_data(data).barrel_nodes[1];
  w.muzzle_count = 2;
}

void entity_slot18_fire(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  const uint32_t target = linked_object_lookup(handle, body);
  if (entity_at(body).actor_info_index >= 0 && !entity_line_of_sight(handle, body, target)) return;
  GuestStackFrame frame;
  const uint32_t list = frame.alloc<uint32_t>();
  if (!list) return;
  guest_write<uint32_t>(list, target);
  const uint32_t option = entity_at(body).flags & ENTITY_FLAG_FIRE_OPTION;
  if (entity_at(body).flags & ENTITY_FLAG_FIRE_PRIMARY) {
    const uint32_t block = entity_at(body).class_block;
    const uint32_t scatter_at = block ? guest_ref<EntityClassBlock>(block).primary_fire_value : 0;
    const float base = scatter_at ? guest_read<float>(scatter_at) : 0.0f;
    const float scatter = scaled_actor_info_value(handle, base, SINGLE_SLOT18_SCATTER_WEIGHT).to_float();
    uint32_t bits;
    std::memcpy(&bits, &scatter, 4);
    weapon_fire_request(guest_read<uint32_t>(body + SINGLE_WEAPON_FIELD), 1, option, 1.0f, 1.0f, 1, list,
                        guest_field(body, &EntityBase::velocity), 0, bits);
  }
  const uint32_t b = resolve_handle(handle);
  if (!b || !(entity_at(b).flags & ENTITY_FLAG_FIRE_SECONDARY) || !target_in_forward_cone(handle, b, target)) return;
  weapon_fire_request_limited(guest_read<uint32_t>(b + SINGLE_WEAPON_FIELD + 4), SALVO_COST, SALVO_COUNT, option, 1.0f,
                              1.0f, 1, list);
}

GUEST_ROUTINE_SYNTHETIC(entity_slot18_class_load, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot18_class_unload, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot18_handle_message, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot18_fire, cdecl);
