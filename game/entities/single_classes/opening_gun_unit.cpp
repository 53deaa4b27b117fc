// Opening gun units (entity classes 30 and 11): stationary units that open (message 1) and close
// (message 2) around their one weapon (class 30 a particle stream of group-3 class 45, class 11
// one of class 36), aim their two nodes at the lead point and fire only while open; after a shot
// each is busy for the weapon's reload time, and a close asked for meanwhile waits for the rest
// of it. Class 30 asks its weapon only when not busy, class 11 every tick. Their register, class
// load and unload, construction and set-up are the shared bodies over their rows; their states
// and their tick (which class 44 shares too) are their own.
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
#include "game/resources/anim_clip_type.h"
#include "game/weapon_classes/weapon_classes.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {

constexpr uint32_t SLOT = 30;

// The class's body: the common head and four fields after the weapon.
struct OpeningGunBody {
  EntityBase base;
  uint32_t weapon;
  uint32_t busy_until;  // game_clock_ms after which the busy flag clears
  int32_t busy;         // 1 while the weapon reloads
  int32_t open;         // 1 while the weapon may fire
  int32_t weapon_index;  // which handle field from +0x26C fires; always 0
};
static_assert(sizeof(OpeningGunBody) == 0x280);
static_assert(offsetof(OpeningGunBody, weapon) == 0x26C && offsetof(OpeningGunBody, busy_until) == 0x270);
static_assert(offsetof(OpeningGunBody, busy) == 0x274 && offsetof(OpeningGunBody, open) == 0x278);
static_assert(offsetof(OpeningGunBody, weapon_index) == 0x27C);

OpeningGunBody& gun(uint32_t body) { return guest_ref<OpeningGunBody>(body); }

// The states: 0 open, 1 closed, 2 opening (the first), 3 closing, 4 finishing a shot, 5 dying.
enum : int16_t { OPEN = 0, CLOSED = 1, OPENING = 2, CLOSING = 3, FINISHING = 4, DYING = 5 };
// The four state animations in their load order.
enum : uint32_t { ANIM_OPENING = 0, ANIM_CLOSING = 1, ANIM_OPEN = 2, ANIM_CLOSED = 3 };
// Message 1 (MSG_SALVO_SPENT to a projectile group) means "open" to this class.
constexpr uint32_t OPEN_REQUEST = MSG_SALVO_SPENT;
constexpr float SCATTER_WEIGHT = 0.2f;

// Plays state animation k of the class in `slot`; its length in ms.
int32_t play(uint32_t slot, uint32_t body, uint32_t k) {
  return single_class_play_posture(slot, body, k);
}

void set_timer(uint32_t header, int32_t ms) { guest_ref<InstanceHeader>(header).timer_ms = ms; }

// The weapon that fires: the handle field the index names (only the first is a handle).
uint32_t firing_weapon(uint32_t body) {
  if (gun(body).weapon_index != 0) {
    log_line("[SINGLE] entity class 30: weapon index %d names no weapon; the first fires", gun(body).weapon_index);
    gun(body).weapon_index = 0;
  }
  return gun(body).weapon;
}

// The cases of states 0-4 that all share: damage, destruction and the unit record.
uint32_t common_case(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data) {
  return single_class_posture_case(header, handle, body, id, data, DYING, &entity_disable_model_parts);
}

uint32_t open_state(uint32_t slot, uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t sender, uint32_t data) {
  switch (id) {
    case MSG_STATE_ENTER:
      gun(body).open = 1;
      entity_enable_model_parts(body);
      play(slot, body, ANIM_OPEN);
      return 1;
    case MSG_LINK: entity_on_1000_link(handle, sender, 1); return 1;
    case MSG_ACTIVATE: entity_enable_model_parts(body); return 1;
    case MSG_DEACTIVATE: entity_disable_model_parts(body); return 1;
    case MSG_BEHAVIOUR_REPORT: return 1;  // swallowed: the unit record is not touched
    case MSG_ROUTE_POINT: copy_actor_info(handle, body, data); return 1;
    case MSG_CLOSE: single_class_request_state(header, gun(body).busy == 1 ? FINISHING : CLOSING); return 1;
    default: return common_case(header, handle, body, id, data);
  }
}

uint32_t closed_state(uint32_t slot, uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data) {
  switch (id) {
    case MSG_STATE_ENTER:
      gun(body).open = 0;
      entity_disable_model_parts(body);
      play(slot, body, ANIM_CLOSED);
      return 1;
    case OPEN_REQUEST: single_class_request_state(header, OPENING); return 1;
    default: return common_case(header, handle, body, id, data);
  }
}

uint32_t opening_state(uint32_t slot, uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data) {
  switch (id) {
    case MSG_STATE_ENTER: set_timer(header, play(slot, body, ANIM_OPENING)); return 1;
    case MSG_CLOSE: single_class_request_state(header, CLOSING); return 1;
    case MSG_TIMER: single_class_request_state(header, OPEN); return 1;
    default: return common_case(header, handle, body, id, data);
  }
}

uint32_t closing_state(uint32_t slot, uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data) {
  switch (id) {
    case MSG_STATE_ENTER:
      gun(body).open = 0;
      entity_disable_model_parts(body);
      set_timer(header, play(slot, body, ANIM_CLOSING));
      return 1;
    case OPEN_REQUEST: single_class_request_state(header, OPENING); return 1;
    case MSG_TIMER: single_class_request_state(header, CLOSED); return 1;
    default: return common_case(header, handle, body, id, data);
  }
}

uint32_t finishing_state(uint32_t header, uint32_t handle, uint32_t body, uint32_t id, uint32_t data) {
  switch (id) {
    case MSG_STATE_ENTER: {
      // The rest of the busy time; a busy time already over (the close came before the tick
      // that ends it) waits no longer: a negative timer would be off and leave the unit here.
      const int32_t rest = static_cast<int32_t>(gun(body).busy_until - static_cast<uint32_t>(game_clock_ms()));
      set_timer(header, rest < 0 ? 0 : rest);
      return 1;
    }
    case OPEN_REQUEST: single_class_request_state(header, OPEN); return 1;
    case MSG_TIMER: single_class_request_state(header, CLOSING); return 1;
    default: return common_case(header, handle, body, id, data);
  }
}


}  // namespace

void entity_slot30_register(uint32_t registry) { single_class_register(registry, SLOT); }
void entity_slot30_class_load() { single_class_load(SLOT); }
void entity_slot30_class_unload() { single_class_unload(SLOT); }
void entity_slot30_init(uint32_t handle, uint32_t body, uint32_t record, uint32_t header) {
  single_class_init(SLOT, handle, body, record, header);
}

void entity_slot30_init_fields(uint32_t, uint32_t body) {
  gun(body).busy = 0;
  gun(body).weapon_index = 0;
}

uint32_t entity_slot30_tick(uint32_t record, uint32_t body, uint32_t now, uint32_t, float) {
  entity_base_tick(guest_read<uint32_t>(record));
  const uint32_t b = resolve_handle(guest_read<uint32_t>(record));
  if (b && b == body && gun(body).busy == 1 && now > gun(body).busy_until) gun(body).busy = 0;
  return 0;
}

void entity_slot30_aim(uint32_t handle) {
  const uint32_t body = resolve_handle(handle);
  if (!body || gun(body).busy == 1) return;
  const uint32_t target = resolve_handle(linked_object_lookup(handle, body));
  if (!target) return;
  GuestStackFrame frame;
  const uint32_t point = frame.alloc<Vec3>();
  if (!point) return;
  entity_compute_aim_point(body, target, entity_weapon_speed(body), point);
  model_set_aim_target(gun(body).base.model, 0, point);
  model_set_aim_target(gun(body).base.model, 1, point);
}

void entity_slot30_fire(uint32_t handle) { opening_unit_fire(handle, true); }

void opening_unit_fire(uint32_t handle, bool waits_for_reload) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  const uint32_t target = linked_object_lookup(handle, body);
  if (!(gun(body).base.flags & ENTITY_FLAG_FIRE_PRIMARY) || gun(body).open != 1) return;
  const uint32_t block = gun(body).base.class_block;
  const uint32_t scatter_at = block ? guest_ref<EntityClassBlock>(block).primary_fire_value : 0;
  const F87 scatter = scaled_actor_info_value(handle, scatter_at ? guest_read<float>(scatter_at) : 0.0f, SCATTER_WEIGHT);
  if (gun(body).base.actor_info_index >= 0 && !entity_line_of_sight(handle, body, target)) return;
  // Class 30 asks its weapon only once the reload is over; class 11 leaves that to the weapon.
  if (waits_for_reload && gun(body).busy != 0) return;
  GuestStackFrame frame;
  const uint32_t list = frame.alloc<uint32_t>();
  if (!list) return;
  guest_write<uint32_t>(list, target);
  const float s = scatter.to_float();
  const uint32_t bits = std::bit_cast<uint32_t>(s);
  const uint32_t weapon = waits_for_reload ? firing_weapon(body) : gun(body).weapon;
  const uint32_t fired = weapon_fire_request(weapon, 1, gun(body).base.flags & ENTITY_FLAG_FIRE_OPTION, 1.0f, 1.0f, 1,
                                             list, guest_field(body, &EntityBase::velocity), 0, bits);
  if (fired != 1 || !(resolve_handle(handle))) return;
  gun(body).busy_until = weapon_class_data_word(weapon) + static_cast<uint32_t>(game_clock_ms());
  gun(body).busy = 1;
  if (waits_for_reload) gun(body).weapon_index = 0;  // class 11's body ends before this field
}

uint32_t opening_unit_handle_message(uint32_t slot, uint32_t header, uint32_t body, uint32_t state, uint32_t message,
                                     uint32_t data) {
  SingleMessage msg;
  if (!single_class_message(slot, header, message, msg)) return 0;
  const uint32_t id = msg.id, sender = msg.sender, handle = msg.handle;
  switch (static_cast<int16_t>(state)) {
    case DEFAULT_STATE: return single_class_default_state(*msg.row, header, handle, body, id, data);
    case OPEN: return open_state(slot, header, handle, body, id, sender, data);
    case CLOSED: return closed_state(slot, header, handle, body, id, data);
    case OPENING: return opening_state(slot, header, handle, body, id, data);
    case CLOSING: return closing_state(slot, header, handle, body, id, data);
    case FINISHING: return finishing_state(header, handle, body, id, data);
    case DYING: return single_class_wreck_case(header, handle, body, id, data);
    default: return 0;
  }
}

uint32_t entity_slot30_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t) {
  return opening_unit_handle_message(SLOT, header, body, state, message, data);
}

// Class 11: class 30's states and tick over its own row; its fire leaves the reload to the weapon.
void entity_slot11_register(uint32_t registry) { single_class_register(registry, 11); }
void entity_slot11_class_load() { single_class_load(11); }
void entity_slot11_class_unload() { single_class_unload(11); }
void entity_slot11_init_fields(uint32_t, uint32_t body) { gun(body).busy = 0; }
void entity_aim_node_records(uint32_t handle) { entity_slot30_aim(handle); }
void entity_slot11_fire(uint32_t handle) { opening_unit_fire(handle, false); }
uint32_t entity_slot11_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                      uint32_t) {
  return opening_unit_handle_message(11, header, body, state, message, data);
}
GUEST_ROUTINE_SYNTHETIC(entity_slot11_class_load, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot11_class_unload, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot11_handle_message, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_aim_node_records, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot11_fire, cdecl);

GUEST_ROUTINE_SYNTHETIC(entity_slot30_class_load, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot30_class_unload, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot30_handle_message, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot30_aim, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot30_fire, cdecl);
GUEST_ROUTINE_SYNTHETIC(entity_slot30_tick, cdecl);
