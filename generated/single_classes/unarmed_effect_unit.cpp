// Unarmed effect unit (entity class 23): moves on the first control pipeline, carries five
// effects on its nodes from its set-up, and switches a sixth effect and a sound on and off on
// request (message 1004); unarmed, so it neither deploys nor aims nor fires. Its register, loads,
// set-up, handler and two-state death are the shared bodies over its row; the switch and its
// tear-down (which also stops the switched sound) are its own.
#include "generated/entity_base/entity_services.h"
#include "generated/game_shell/sound_layer.h"
#include "generated/object_framework/entities.h"
#include "generated/object_framework/message_ids.h"
#include "generated/object_framework/object_store.h"
#include "generated/resources/sound_set_type.h"
#include "generated/single_classes/single_classes.h"
#include "generated/single_classes/single_classes_routines.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t SLOT = 23;
constexpr uint32_t SWITCHED_EFFECT_FIELD = 0x27C, SWITCHED_SOUND_FIELD = 0x284;
constexpr uint32_t SWITCHED_EFFECT_CLASS = 82;
constexpr uint32_t SWITCHED_EFFECT_NODE = 4;  // the fifth attach node
// The six effect fields in their tear-down order.
constexpr uint16_t EFFECT_FIELDS[] = {0x26C, 0x270, 0x274, 0x278, 0x27C, 0x280};

uint32_t field(uint32_t body, uint32_t at) { return guest_read<uint32_t>(body + at); }

void stop_switched_sound(uint32_t body) {
  if (const uint32_t sound = field(body, SWITCHED_SOUND_FIELD)) {
    sound_set_stop_positional(sound);
    guest_write<uint32_t>(body + SWITCHED_SOUND_FIELD, 0);
  }
}

}  // namespace

SINGLE_COMMON_ENTRIES(23)

void entity_slot23_switch_effect(uint32_t body, uint32_t data) {
  if (!data) {
    log_line("[SINGLE] message 1004 without its data word; ignored");
    return;
  }
  const uint32_t on = guest_read<uint32_t>(data);
  if (on > 1) return;  // any other switch word changes nothing
  if (const uint32_t effect = field(body, SWITCHED_EFFECT_FIELD)) destroy_object(effect);
  guest_write<uint32_t>(body + SWITCHED_EFFECT_FIELD, 0);
  const uint32_t class_data = single_class_data(SLOT);
  if (!on || !class_data) {
    stop_switched_sound(body);
    return;
  }
  const uint32_t model = guest_ref<EntityBase>(body).model;
  const int32_t node = single_data(class_data).attach_nodes[SWITCHED_EFFECT_NODE];
  const uint32_t effect = spawn_with_params(SWITCHED_EFFECT_CLASS, model, node, 0, 0, 0, 0);
  guest_write<uint32_t>(body + SWITCHED_EFFECT_FIELD, effect);
  const uint32_t sound =
      round_robin_pick(class_data + static_cast<uint32_t>(offsetof(SingleClassData, death_sounds)));
  guest_write<uint32_t>(body + SWITCHED_SOUND_FIELD, sound);
  update_sound_set(sound, guest_field(body, &EntityBase::position));
}

void entity_slot23_destroy(uint32_t header, uint32_t handle, uint32_t body) {
  for (uint16_t at : EFFECT_FIELDS) {
    destroy_object(field(body, at));
    guest_write<uint32_t>(body + at, 0);
  }
  stop_switched_sound(body);
  entity_destroy_members(handle, body);
  guest_ref<InstanceHeader>(header).tick = 0;
}

uint32_t entity_slot23_alive_case(uint32_t, uint32_t, uint32_t body, uint32_t id, uint32_t data) {
  if (id != MSG_UNIT_SIGNAL) return 0;
  entity_slot23_switch_effect(body, data);
  return 1;
}
