// Unarmed effect unit (entity class 23): moves on the first control pipeline, carries five
// effects on its nodes from its set-up, and switches a sixth effect and a sound on and off on
// request (message 1004); unarmed, so it neither deploys nor aims nor fires. Its register, loads,
// set-up, handler and two-state death are the shared bodies over its row; the switch and its
// tear-down (which also stops the switched sound) are its own.
#include <iterator>

#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/sound_layer.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/object_store.h"
#include "game/resources/sound_set_type.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t SLOT = 23;
constexpr SwitchedEffect SWITCHED = {0x27C, 0x284, 82};
constexpr uint32_t SWITCHED_EFFECT_NODE = 4;  // the fifth attach node
// The six effect fields in their tear-down order.
constexpr uint16_t EFFECT_FIELDS[] = {0x26C, 0x270, 0x274, 0x278, 0x27C, 0x280};

}  // namespace

SINGLE_COMMON_ENTRIES(23)

void entity_slot23_switch_effect(uint32_t body, uint32_t data) {
  const uint32_t class_data = single_class_data(SLOT);
  const int32_t node = class_data ? single_data(class_data).attach_nodes[SWITCHED_EFFECT_NODE] : -1;
  // The class's one sound list serves the switched sound.
  const uint32_t sounds = class_data ? class_data + static_cast<uint32_t>(offsetof(SingleClassData, death_sounds)) : 0;
  single_class_switch_effect(SWITCHED, body, data, node, sounds);
}

void entity_slot23_destroy(uint32_t header, uint32_t handle, uint32_t body) {
  single_class_destroy_switched(SWITCHED, EFFECT_FIELDS, std::size(EFFECT_FIELDS), header, handle, body);
}

uint32_t entity_slot23_alive_case(uint32_t, uint32_t, uint32_t body, uint32_t id, uint32_t data) {
  if (id != MSG_UNIT_SIGNAL) return 0;
  entity_slot23_switch_effect(body, data);
  return 1;
}
