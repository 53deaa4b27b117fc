// Walking unit with two guns and five aim nodes (entity class 4): moves through the shared motion
// routine with its 36 class animations; two guns on its model, the first firing from its two
// barrel nodes in turn, the second from its two further nodes by its own pattern; deployed, it
// points its first aim node at the target and the other four, in the order 1, 2, 4, 3, at the
// lead point; each gun fires while its flag is set. Its register, loads, set-up, handler and
// three-state death with a death sound are the shared bodies over its row. Class 9 shares its
// aim, guns and fire on the first control pipeline, with five effects and a two-state death.
#include <iterator>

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

namespace {

// The second gun's fire pattern over its two nodes.
constexpr int32_t SECOND_GUN_PATTERN = 1;
// The aim nodes that take the lead point, in their order.
constexpr int32_t LEAD_RECORDS[] = {1, 2, 4, 3};

EntityBase& entity_at(uint32_t body) { return guest_ref<EntityBase>(body); }

}  // namespace

SINGLE_COMMON_ENTRIES(4)
SINGLE_COMMON_ENTRIES(9)

void single_class_two_guns(uint32_t handle, uint32_t body) {
  single_class_two_barrel_gun(handle, body);
  single_class_two_muzzles(handle, body, true, SECOND_GUN_PATTERN);
}

void entity_slot4_aim_callback(uint32_t handle) { single_class_target_and_lead_aim(handle, LEAD_RECORDS, std::size(LEAD_RECORDS)); }

void single_class_two_gun_fire(uint32_t slot, uint32_t handle) {
  const SingleClassRow* row = single_class_row(slot);
  const uint32_t body = resolve_handle(handle);
  if (!row || !body) return;
  GuestStackFrame frame;
  const uint32_t list = single_class_fire_list(handle, body, frame);
  if (!list) return;
  if (entity_at(body).flags & ENTITY_FLAG_FIRE_PRIMARY)
    single_class_fire_gun(handle, body, row->weapon_field, &EntityClassBlock::primary_fire_value, list);
  // The first gun's request may have moved or ended the entity: its body is found again.
  const uint32_t b = resolve_handle(handle);
  if (b && (entity_at(b).flags & ENTITY_FLAG_FIRE_SECONDARY))
    single_class_fire_gun(handle, b, row->launcher_field, &EntityClassBlock::secondary_fire_value, list);
}

void entity_slot4_fire_callback(uint32_t handle) { single_class_two_gun_fire(4, handle); }
void entity_slot9_fire_callback(uint32_t handle) { single_class_two_gun_fire(9, handle); }

GUEST_ROUTINE_SYNTHETIC(entity_slot4_aim_callback, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot4_fire_callback, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot9_fire_callback, cdecl);
