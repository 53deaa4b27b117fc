// Stationary launcher unit (entity class 19): no motion routine; a launcher (weapon class 7)
// that launches from the unit's reference node, one aim node at the lead point. Messages 1 and 2
// switch it between active and inactive postures, each change a timed animation; it aims and
// fires only while active, and the hit that kills it destroys it at once. Its register, loads,
// construction and DEFAULT_STATE are the shared bodies over its row; its states are its own.
#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/models/anim_channel.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "game/resources/anim_clip_type.h"
#include "game/weapon_classes/weapon_classes.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t SLOT = 19;
constexpr uint32_t LAUNCHER = 0x26C, ACTIVE_FLAG = 0x270;
constexpr uint32_t LAUNCHER_CLASS = 7;
// The states: 0 active, 1 inactive, 2 activating (the first), 3 deactivating, 4 wreck.
enum : int16_t { ACTIVE = 0, INACTIVE = 1, ACTIVATING = 2, DEACTIVATING = 3, WRECK = 4 };
// The four posture animations in their load order.
enum : uint32_t { ANIM_ACTIVATING = 0, ANIM_DEACTIVATING = 1, ANIM_ACTIVE = 2, ANIM_INACTIVE = 3 };
// Messages 1 and 2 mean "activate" and "deactivate" to this class.
constexpr uint32_t ACTIVATE_REQUEST = MSG_SALVO_SPENT, DEACTIVATE_REQUEST = MSG_CLOSE;
constexpr float AIM_SPEED = 1000.0f;
constexpr int32_t SALVO_COST = 3, SALVO_COUNT = 3;

EntityBase& entity_at(uint32_t body) { return guest_ref<EntityBase>(body); }
void set_active(uint32_t body, int32_t v) { guest_write<int32_t>(body + ACTIVE_FLAG, v); }

int32_t play(uint32_t body, uint32_t k) { return single_class_play_posture(SLOT, body, k); }

void set_timer(uint32_t header, int32_t ms) { guest_ref<InstanceHeader>(header).timer_ms = ms; }
void request(uint32_t header, int16_t state) { single_class_request_state(header, state); }

void node_on(uint32_t body) {
  if (entity_at(body).flags & ENTITY_FLAG_RUN_FLAGGED) return;
  entity_at(body).flags |= ENTITY_FLAG_RUN_FLAGGED;
  model_set_aim_active(entity_at(body).model, 0, 1);
}
void node_off(uint32_t body) {
  if (!(entity_at(body).flags & ENTITY_FLAG_RUN_FLAGGED)) return;
  entity_at(body).flags &= ~ENTITY_FLAG_RUN_FLAGGED;
  model_set_aim_active(entity_at(body).model, 0, 0);
}

// What states 0-3 share: damage (a kill requests the wreck), destruction, the unit record.
uint32_t common_case(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data) {
  return single_class_posture_case(header, handle, body, id, data, WRECK, &node_off);
}

uint32_t state_case(uint32_t header, uint32_t handle, uint32_t body, int16_t state, uint32_t id, uint32_t sender,
                    uint32_t data) {
  switch (state) {
    case ACTIVE:
      switch (id) {
        case MSG_STATE_ENTER:
          set_active(body, 1);
          node_on(body);
          play(body, ANIM_ACTIVE);
          return 1;
        case MSG_LINK: entity_on_1000_link(handle, sender, 1); return 1;
        case MSG_ACTIVATE: node_on(body); return 1;
        case MSG_DEACTIVATE: node_off(body); return 1;
        case MSG_BEHAVIOUR_REPORT: return 1;  // answered without touching the unit record
        case MSG_ROUTE_POINT: copy_actor_info(handle, body, data); return 1;
        case DEACTIVATE_REQUEST: request(header, DEACTIVATING); return 1;
        default: return common_case(header, handle, body, id, data);
      }
    case INACTIVE:
      switch (id) {
        case MSG_STATE_ENTER:
          set_active(body, 0);
          node_off(body);
          play(body, ANIM_INACTIVE);
          return 1;
        case ACTIVATE_REQUEST: request(header, ACTIVATING); return 1;
        default: return common_case(header, handle, body, id, data);
      }
    case ACTIVATING:
      switch (id) {
        case MSG_STATE_ENTER: set_timer(header, play(body, ANIM_ACTIVATING)); return 1;
        case DEACTIVATE_REQUEST: request(header, DEACTIVATING); return 1;
        case MSG_TIMER: request(header, ACTIVE); return 1;
        default: return common_case(header, handle, body, id, data);
      }
    case DEACTIVATING:
      switch (id) {
        case MSG_STATE_ENTER:
          set_active(body, 0);
          node_off(body);
          set_timer(header, play(body, ANIM_DEACTIVATING));
          return 1;
        case ACTIVATE_REQUEST: request(header, ACTIVATING); return 1;
        case MSG_TIMER: request(header, INACTIVE); return 1;
        default: return common_case(header, handle, body, id, data);
      }
    case WRECK: return single_class_wreck_case(header, handle, body, id, data);
    default: return 0;
  }
}

}  // namespace

void entity_slot19_register(uint32_t registry) { single_class_register(registry, SLOT); }
void entity_slot19_class_load() { single_class_load(SLOT); }
void entity_slot19_class_unload() { single_class_unload(SLOT); }

void entity_slot19_init_fields(uint32_t handle, uint32_t body) {
  // Inactive until the activation ends.
  set_active(body, 0);
  single_class_model_less_launcher(SLOT, handle, body, LAUNCHER_CLASS, LAUNCHER);
}

void entity_slot19_aim(uint32_t handle) { single_class_lead_aim_at_speed(handle, 1, AIM_SPEED); }

void entity_slot19_fire(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  if (!(entity_at(body).flags & ENTITY_FLAG_FIRE_PRIMARY) || guest_read<int32_t>(body + ACTIVE_FLAG) != 1) return;
  GuestStackFrame frame;
  const uint32_t list = single_class_fire_list(handle, body, frame);
  if (!list) return;
  weapon_fire_request_limited(guest_read<uint32_t>(body + LAUNCHER), SALVO_COST, SALVO_COUNT,
                              entity_at(body).flags & ENTITY_FLAG_FIRE_OPTION, 1.0f, 1.0f, 1, list);
}

uint32_t entity_slot19_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t) {
  SingleMessage msg;
  if (!single_class_message(SLOT, header, message, msg)) return 0;
  const int16_t s = static_cast<int16_t>(state);
  if (s == DEFAULT_STATE) return single_class_default_state(*msg.row, header, msg.handle, body, msg.id, data);
  return state_case(header, msg.handle, body, s, msg.id, msg.sender, data);
}

GUEST_ROUTINE_SYNTHETIC(entity_slot19_class_load, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot19_class_unload, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot19_handle_message, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot19_aim, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot19_fire, cdecl);
