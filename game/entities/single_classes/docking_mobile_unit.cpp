// Docking mobile unit (entity class 13): unarmed; its own model with an ssh instance over the
// terrain (switched off), an effect on its effect node and one on its reference node; it moves on
// the first control pipeline with seven animations and runs the docking units' hold cycle with
// the nearest live entity of class 50 as holder. Killed, it dies by its death animation alone
// (no delay added) and its six damage stages. Its register, loads, construction and set-up are
// the shared bodies over its row.
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t SLOT = 13;

const DockingClass DOCKING = {
    .slot = SLOT, .holder_class = 50, .holder = 0x274, .sequence_ms = 0x278, .note_1 = 0x27C, .note_0 = 0x280,
    .held_anim = 0, .arrival_anim = 1, .release_anim = 2, .holder_height = docking_k::HOLDER_HEIGHT,
    .holder_value = docking_k::HOLDER_VALUE, .dying_delay = false,
    .to_held_tick = &entity_slot13_sequence_tick_to_held_routine_word,
    .to_active_tick = &entity_slot13_sequence_tick_to_active_routine_word, .parts_off = nullptr,
    .live_case = &docking_quiet_case, .dying_timer = nullptr, .tick = nullptr, .clears_aim_fire = true};

}  // namespace

void entity_slot13_register(uint32_t registry) { single_class_register(registry, SLOT); }
void entity_slot13_class_load() { single_class_load(SLOT); }
void entity_slot13_class_unload() { single_class_unload(SLOT); }

void entity_slot13_init_fields(uint32_t, uint32_t body) {
  docking_init_fields(DOCKING, body);
  EntityBase& e = guest_ref<EntityBase>(body);
  e.primary_supply_word = e.secondary_supply_word = 0;
  // No holder from the slot's earlier entity: one that starts held tells no one.
  guest_write<uint32_t>(body + DOCKING.holder, 0);
}

uint32_t entity_slot13_sequence_tick_to_held(uint32_t record, uint32_t body, uint32_t, uint32_t, float) {
  return docking_sequence_tick(DOCKING, record, body, true);
}
uint32_t entity_slot13_sequence_tick_to_active(uint32_t record, uint32_t body, uint32_t, uint32_t, float) {
  return docking_sequence_tick(DOCKING, record, body, false);
}

uint32_t entity_slot13_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t) {
  return docking_handle_message(DOCKING, header, body, state, message, data);
}

GUEST_ROUTINE_SYNTHETIC(entity_slot13_class_load, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot13_class_unload, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot13_handle_message, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot13_sequence_tick_to_held, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot13_sequence_tick_to_active, cdecl);
