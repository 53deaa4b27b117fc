// Unarmed walking unit with a switched effect (entity class 5): moves through the shared motion
// routine with its 36 class animations, carries no weapon, and on request (message 1004) switches
// an effect on one named node together with a running sound that its own tick keeps at the
// unit's position. Its register, loads, set-up, handler and three-state death (wreck chance, else
// fade, with a death sound) are the shared bodies over its row.
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/object_store.h"
#include "game/resources/sound_set_type.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t SLOT = 5;
constexpr SwitchedEffect SWITCHED = {0x26C, 0x270, 82};

}  // namespace

SINGLE_COMMON_ENTRIES(5)

void entity_slot5_init_fields(uint32_t, uint32_t body) { guest_write<uint32_t>(body + SWITCHED.sound_field, 0); }

void entity_slot5_switch_effect(uint32_t body, uint32_t data) {
  const uint32_t class_data = single_class_data(SLOT);
  const int32_t node = class_data ? single_data(class_data).switch_node : -1;
  const uint32_t sounds =
      class_data ? class_data + static_cast<uint32_t>(offsetof(SingleClassData, running_sounds)) : 0;
  single_class_switch_effect(SWITCHED, body, data, node, sounds);
}

void entity_slot5_destroy(uint32_t header, uint32_t handle, uint32_t body) {
  single_class_destroy_switched(SWITCHED, &SWITCHED.effect_field, 1, header, handle, body);
}

uint32_t entity_slot5_alive_case(uint32_t, uint32_t, uint32_t body, uint32_t id, uint32_t data) {
  if (id != MSG_UNIT_SIGNAL) return 0;
  entity_slot5_switch_effect(body, data);
  return 1;
}

uint32_t entity_slot5_tick(uint32_t record, uint32_t body, uint32_t, uint32_t, float) {
  entity_base_tick(guest_read<uint32_t>(record));
  if (const uint32_t sound = guest_read<uint32_t>(body + SWITCHED.sound_field))
    sound_set_move(sound, guest_field(body, &EntityBase::position));
  return 0;
}
GUEST_ROUTINE_SYNTHETIC(entity_slot5_tick, cdecl);
