// Entity class 1: a stationary, damageable object whose model is never drawn nor met by
// queries; its model is a copy of the first resource of its vxo list; no weapons, children,
// motion or callbacks, and an empty tick, so the per-tick entity update never runs for it.
// Killed, it waits out its dying time, damages itself once and stays until destroyed from
// outside. It does not take placement messages. Its register, loads, construction and set-up are
// the shared bodies over its row.
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_routines.h"
#include "game/object_framework/object_store.h"
#include "game/scene_objects/scene_instances.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t SLOT = 1;
constexpr uint32_t CAMERA_CODE = 4;
enum : int16_t { ALIVE = 0, DYING = 1 };

}  // namespace

void entity_slot1_register(uint32_t registry) { single_class_register(registry, SLOT); }
void entity_slot1_class_load() { single_class_load(SLOT); }
void entity_slot1_class_unload() { single_class_unload(SLOT); }

uint32_t entity_slot1_tick_word() { return guest_addr::empty_routine; }

void entity_slot1_init_fields(uint32_t, uint32_t body) {
  EntityBase& e = guest_ref<EntityBase>(body);
  instance_modify_flags(e.model, 0x14, 0);
  e.reference_point = e.position;  // no tick moves it
}

uint32_t entity_slot1_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                     uint32_t) {
  SingleMessage msg;
  if (!single_class_message(SLOT, header, message, msg)) return 0;
  const uint32_t id = msg.id, handle = msg.handle;
  switch (static_cast<int16_t>(state)) {
    case DEFAULT_STATE:
      if (id == MSG_SET_PLACEMENT) return 0;  // the entity does not move
      return single_class_default_state(*msg.row, header, handle, body, id, data);
    case ALIVE:
      switch (id) {
        case MSG_STATE_EXIT:
        case MSG_ACTIVATE:
        case MSG_DEACTIVATE: return 1;
        case MSG_DESTROY: return single_class_default_state(*msg.row, header, handle, body, id, data);
        case MSG_LINK: entity_on_1000_link(handle, msg.sender, CAMERA_CODE); return 1;
        case MSG_DAMAGE:
          if (entity_apply_damage(handle, body, data)) single_class_request_state(header, DYING);
          return 1;
        case MSG_BEHAVIOUR_REPORT: entity_update_unit_flags(handle, body, data); return 1;
        default: return 0;
      }
    case DYING: return single_class_wreck_case(header, handle, body, id, data);
    default: return 0;
  }
}

GUEST_ROUTINE_SYNTHETIC(entity_slot1_class_load, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot1_class_unload, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot1_handle_message, cdecl);
