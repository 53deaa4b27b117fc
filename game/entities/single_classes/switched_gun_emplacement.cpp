// Switched gun emplacement (entity class 44): stationary, no motion routine, one mounted weapon
// (a particle stream of group-3 class 37). While its aim nodes are on it points both at the
// meeting point that the lead solve gives for its target; switched on, it fires on the fire request
// when the target is in sight, and after a shot the weapon's delay runs (the tick shared with
// class 30 ends it). Messages 1 and 2, or 11002, switch it; a switch-off while the delay runs waits
// for it in state 2. States 0 on, 1 off, 2 switching off, 3 destroyed. Its register, loads,
// construction, set-up and dying state are the shared bodies over its row.
#include <bit>

#include "game/entities/family_a/entity_family_a.h"
#include "game/entities/single_classes/single_classes.h"
#include "game/entities/single_classes/single_classes_routines.h"
#include "game/entity_base/entity_services.h"
#include "game/game_shell/frame_loop.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/models/anim_channel.h"
#include "game/models/model_instance.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/weapons.h"
#include "game/weapon_classes/weapon_classes.h"
#include "runtime/guest_cpu.h"

namespace {

constexpr uint32_t SLOT = 44;

EmplacementBody& gun(uint32_t body) { return guest_ref<EmplacementBody>(body); }

enum : int16_t { ON = SINGLE_SWITCHED_ON_STATE, OFF = SINGLE_SWITCHED_OFF_STATE, SWITCHING_OFF = 2, DESTROYED = 3 };
// The four animations in their load order: the third plays on switching on, the fourth on
// switching off.
enum : uint32_t { ANIM_ON = 2, ANIM_OFF = 3 };
constexpr uint32_t ANIM_BLEND_MS = 250;
constexpr uint32_t CAMERA_CODE = 1;
constexpr uint32_t SWITCH_ON = MSG_SALVO_SPENT;
constexpr uint32_t SWITCH_OFF = MSG_CLOSE;
constexpr float SHOT_VALUE = 1.0f;

void play(uint32_t body, uint32_t k) {
  model_play_anim_ex(gun(body).base.model, single_state_anim(single_class_data(SLOT), k), 0, ANIM_BLEND_MS, 1, 0);
}

// The cases states 0, 1 and 2 share.
uint32_t common_case(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data) {
  return single_class_posture_case(header, handle, body, id, data, DESTROYED, &entity_disable_model_parts);
}

uint32_t on_state(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t sender, uint32_t data) {
  switch (id) {
    case MSG_STATE_ENTER:
      gun(body).switched_on = 1;
      entity_enable_model_parts(body);
      play(body, ANIM_ON);
      return 1;
    case SWITCH_OFF: single_class_request_state(header, gun(body).shot_pending == 1 ? SWITCHING_OFF : OFF); return 1;
    case MSG_LINK: entity_on_1000_link(handle, sender, CAMERA_CODE); return 1;
    case MSG_ACTIVATE: entity_enable_model_parts(body); return 1;
    case MSG_DEACTIVATE: entity_disable_model_parts(body); return 1;
    case MSG_BEHAVIOUR_REPORT:
    case MSG_ROUTE_POINT: return 1;  // swallowed: the unit record is not touched
    default: return common_case(header, handle, body, id, data);
  }
}

uint32_t off_state(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data) {
  switch (id) {
    case MSG_STATE_ENTER:
      gun(body).switched_on = 0;
      entity_disable_model_parts(body);
      play(body, ANIM_OFF);
      return 1;
    case SWITCH_ON: single_class_request_state(header, ON); return 1;
    default: return common_case(header, handle, body, id, data);
  }
}

uint32_t switching_off_state(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data) {
  switch (id) {
    case MSG_STATE_ENTER:
      // The rest of the weapon's delay; a delay already over gives a negative timer, which is off:
      // the unit stays here, still firing, until it is switched again.
      guest_ref<InstanceHeader>(header).timer_ms =
          static_cast<int32_t>(gun(body).ready_time - static_cast<uint32_t>(game_clock_ms()));
      return 1;
    case MSG_TIMER: single_class_request_state(header, OFF); return 1;
    case SWITCH_ON: single_class_request_state(header, ON); return 1;
    default: return common_case(header, handle, body, id, data);
  }
}

}  // namespace

void entity_slot44_register(uint32_t registry) { single_class_register(registry, SLOT); }
void entity_slot44_class_load() { single_class_load(SLOT); }
void entity_slot44_class_unload() { single_class_unload(SLOT); }
void entity_slot44_init(uint32_t handle, uint32_t body, uint32_t record, uint32_t header) {
  single_class_init(SLOT, handle, body, record, header);
}

void entity_slot44_init_fields(uint32_t, uint32_t body) {
  gun(body).shot_pending = 0;
  gun(body).switched_on = 0;
  gun(body).base.flags |= ENTITY_FLAG_AIM_EXCLUSION;  // its aim carries no scatter
}

void entity_slot44_switch(uint32_t header, uint32_t body, uint32_t data) {
  single_class_world_switch(header, body + static_cast<uint32_t>(offsetof(EmplacementBody, switched_on)), data);
}

void entity_slot44_aim_nodes_track(uint32_t handle) {
  uint32_t body, target;
  if (!single_class_aim_bodies(handle, body, target)) return;
  GuestStackFrame frame;
  const uint32_t point = frame.alloc<Vec3>();
  if (!point) return;
  // The lead solve from the unit's position with the target's own velocity as the origin's: the
  // relative velocity is zero, so the point is the target's reference point.
  intercept_point(guest_field(body, &EntityBase::position), guest_field(target, &EntityBase::velocity), target,
                  entity_weapon_speed(body), point);
  model_set_aim_target(gun(body).base.model, 0, point);
  model_set_aim_target(gun(body).base.model, 1, point);
}

void entity_slot44_fire_tick(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  const uint32_t target = linked_object_lookup(handle, body);
  if (!resolve_handle(target)) return;
  const uint32_t b = resolve_cached(handle);  // the target's resolve took the one-entry cache
  if (!b || !(gun(b).base.flags & ENTITY_FLAG_FIRE_PRIMARY) || gun(b).switched_on != 1) return;
  if (!entity_line_of_sight(handle, b, target)) return;
  GuestStackFrame frame;
  const uint32_t list = frame.alloc<uint32_t>();
  if (!list) return;
  guest_write<uint32_t>(list, target);
  const uint32_t value = std::bit_cast<uint32_t>(SHOT_VALUE);
  const uint32_t weapon = gun(b).weapon;
  const uint32_t fired = weapon_fire_request(weapon, 1, gun(b).base.flags & ENTITY_FLAG_FIRE_OPTION, 1.0f, 1.0f, 1,
                                             list, guest_field(b, &EntityBase::velocity), 0, value);
  const uint32_t after = resolve_handle(handle);
  if (fired != 1 || !after) return;
  gun(after).ready_time = weapon_class_data_word(weapon) + static_cast<uint32_t>(game_clock_ms());
  gun(after).shot_pending = 1;
}

uint32_t entity_slot44_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t) {
  SingleMessage msg;
  if (!single_class_message(SLOT, header, message, msg)) return 0;
  const uint32_t id = msg.id, sender = msg.sender, handle = msg.handle;
  switch (static_cast<int16_t>(state)) {
    case DEFAULT_STATE:
      return single_class_switched_default(*msg.row, header, handle, body, id, sender, data,
                                           body + static_cast<uint32_t>(offsetof(EmplacementBody, switched_on)));
    case ON: return on_state(header, handle, body, id, sender, data);
    case OFF: return off_state(header, handle, body, id, data);
    case SWITCHING_OFF: return switching_off_state(header, handle, body, id, data);
    case DESTROYED: return single_class_dying_state(*msg.row, header, handle, body, id, data);
    default: return 0;
  }
}

GUEST_ROUTINE_SYNTHETIC(entity_slot44_class_load, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot44_class_unload, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot44_handle_message, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot44_aim_nodes_track, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot44_fire_tick, cdecl);
