// Two-weapon unit with a weapon mode (entity class 3): moves on the first control pipeline with
// seven animations, carries three effects on its effect nodes and one on its reference node, a
// particle gun on its mount node and a launcher made on no model. Message 1009 picks the weapon
// mode: 0 fires both (the launch only at a target inside its fire cone), 1 the gun alone,
// any other value nothing. It dies in two states and never removes itself: the dying timer
// damages it once and the wreck stays until it is destroyed from outside. Its register, loads,
// set-up, handler and death are the shared bodies over its row; the mode and fire are its own.
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/family_a/entity_family_a_routines.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t SLOT = 3;
constexpr uint32_t GUN_FIELD = 0x27C, LAUNCHER_FIELD = 0x280, MODE_FIELD = 0x284;
// The weapon modes: both weapons, the gun alone (any other value fires nothing).
constexpr uint32_t MODE_BOTH = 0, MODE_GUN = 1;

EntityBase& entity_at(uint32_t body) { return guest_ref<EntityBase>(body); }

uint32_t class_word_of(uint32_t body, uint32_t field) {
  const uint32_t wb = resolve_handle(guest_read<uint32_t>(body + field));
  return wb ? guest_read<uint32_t>(wb) : 0;
}

}  // namespace

SINGLE_COMMON_ENTRIES(3)

// The gun on its flag and, for a target inside the fire cone, the launch (its cost and count are
// the row's). The facing test is the gameplay services' fire-cone test, the one the other
// launching classes ask.
void entity_slot3_fire_both(uint32_t handle) { single_class_gun_and_salvo_fire(SLOT, handle, true); }
void entity_slot3_fire_first(uint32_t handle) { single_class_gun_and_salvo_fire(SLOT, handle, false); }
GUEST_ROUTINE_SYNTHETIC(entity_slot3_fire_both, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot3_fire_first, cdecl);

void entity_slot3_init_fields(uint32_t, uint32_t body) {
  EntityBase& e = entity_at(body);
  e.after_motion_routine = guest_addr::entity_surface_callback_mode2;
  e.flags |= SINGLE_SURFACE_FLAGS;
  guest_write<uint32_t>(body + MODE_FIELD, MODE_BOTH);
}

void entity_slot3_set_weapon_mode(uint32_t body, uint32_t mode) {
  if (mode == guest_read<uint32_t>(body + MODE_FIELD)) return;
  EntityBase& e = entity_at(body);
  if (mode == MODE_BOTH) {
    e.primary_supply_word = class_word_of(body, GUN_FIELD);
    e.secondary_supply_word = class_word_of(body, LAUNCHER_FIELD);
    e.fire_routine = entity_slot3_fire_both_routine_word();
  } else if (mode == MODE_GUN) {
    e.primary_supply_word = class_word_of(body, GUN_FIELD);
    e.secondary_supply_word = 0;
    e.fire_routine = entity_slot3_fire_first_routine_word();
  } else {
    // No firing: both class-data words stay as they were.
    e.fire_routine = 0;
  }
  guest_write<uint32_t>(body + MODE_FIELD, mode);
}

uint32_t entity_slot3_alive_case(uint32_t, uint32_t, uint32_t body, uint32_t id, uint32_t data) {
  if (id != MSG_SET_WEAPON_MODE) return 0;
  if (!data) {
    log_line("[SINGLE] entity class %u: message 1009 without its data word; ignored", SLOT);
    return 1;
  }
  entity_slot3_set_weapon_mode(body, guest_read<uint32_t>(data));
  return 1;
}
