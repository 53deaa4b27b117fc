// Entity message actions: the switch message to an owned entity of one class, the value and mode
// messages to a unit spawner itself or to the entity an entity owner holds, and the mark of an
// entity with flag 0x20.
#include "game/level_script/actions/script_action_records.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/world_objects.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"

namespace {
uint32_t send_word(uint32_t id, uint32_t sender, uint32_t target, uint32_t value) {
  GuestStackFrame frame;
  const uint32_t data = frame.alloc(4);
  guest_write<uint32_t>(data, value);
  return send_message(id, sender, target, data, 4);
}
uint32_t entity_flags(uint32_t body) { return body + static_cast<uint32_t>(offsetof(EntityBase, flags)); }
}  // namespace

void action36_init_fields(uint32_t body) { param_action(body).param = 1; }

void action36_execute(uint32_t handle, uint32_t body) {
  const uint32_t owner = param_action(body).head.target_a;
  if (!owner) return;  // not done: a later execution may have a target
  const uint32_t e = handle_field_d0(owner);
  if (handle_group(e) == ENTITY_GROUP && handle_class(e) == SWITCHED_ENTITY_CLASS)
    send_word(MSG_UNIT_SIGNAL, handle, e, param_action(body).param ? 1 : 0);
  action_set_done(handle);
}

void action36_describe(uint32_t, uint32_t body, uint32_t buffer) {
  const ParamActionBody& a = param_action(body);
  action_describe_line(buffer, "%s %s: %.64s", action_target_text(a.head.target_a), a.param ? "on" : "off",
                       a.head.name);
}

void action30_execute(uint32_t handle, uint32_t body) {
  const uint32_t a = param_action(body).head.target_a;
  const uint32_t value = param_action(body).param;
  if (handle_group(a) == WORLD_GROUP && handle_class(a) == UNIT_SPAWNER_CLASS) {
    // The spawner passes the message on to its units.
    send_word(MSG_SET_WEAPON_MODE, a, a, value);
    action_set_done(handle);
    return;
  }
  if (handle_class(a) != ENTITY_OWNER_CLASS) return;
  const uint32_t e = handle_field_d0(a);
  // An owned object that is no entity, or a negative value, leaves the action waiting.
  if (handle_group(e) != ENTITY_GROUP || static_cast<int32_t>(value) < 0) return;
  if (const uint32_t z = resolve_handle(e)) {
    locked_and32(entity_flags(z), ~ENTITY_FLAG_PHASE_BOTH);
    send_word(MSG_SET_WEAPON_MODE, e, e, value);
  }
  action_set_done(handle);
}

void action23_execute(uint32_t handle, uint32_t body) {
  const uint32_t a = param_action(body).head.target_a;
  const uint32_t value = param_action(body).param;
  const bool negative = static_cast<int32_t>(value) < 0;
  if (handle_group(a) == WORLD_GROUP && handle_class(a) == UNIT_SPAWNER_CLASS) {
    send_word(MSG_MODE_REQUEST, a, a, value);  // passed on to the spawner's units
    action_set_done(handle);
    return;
  }
  if (handle_class(a) != ENTITY_OWNER_CLASS) return;
  const uint32_t o = handle_field_d0(a);
  if (handle_group(o) == ENTITY_GROUP) {
    if (negative) return;
    if (const uint32_t z = resolve_handle(o)) {
      locked_and32(entity_flags(z), ~ENTITY_FLAG_PHASE_BOTH);
      send_word(MSG_MODE_REQUEST, o, o, value);
    }
  } else if (handle_group(o) == PLAYER_GROUP) {
    const uint32_t player = resolve_handle(o);
    if (!player || negative) return;
    const uint32_t e = guest_read<uint32_t>(player + player_field::TARGET);
    if (const uint32_t z = resolve_handle(e)) {
      // A player in mode 5 asked for mode 0 is marked instead of told.
      if (guest_read<uint32_t>(player + player_field::VIEW_MODE) == PLAYER_MARK_MODE && value == 0) {
        locked_or32(entity_flags(z), ENTITY_FLAG_PHASE_BOTH);
      } else {
        locked_and32(entity_flags(z), ~ENTITY_FLAG_PHASE_BOTH);
        send_word(MSG_MODE_REQUEST, o, e, value);
      }
    }
  } else {
    return;
  }
  action_set_done(handle);
}

void action11_execute(uint32_t handle, uint32_t body) {
  const ScriptActionHead a = guest_read<ScriptActionHead>(body);
  // The second target, else a player object named first, else the first player: always done.
  uint32_t e = 0;
  if (a.target_b) e = a.target_b;
  else if (a.target_a) e = handle_group(a.target_a) == PLAYER_GROUP ? action_controlled_entity(a.target_a) : 0;
  else e = action_controlled_entity(player_object_handle(0));
  if (const uint32_t z = e ? resolve_handle(e) : 0) locked_or32(entity_flags(z), ENTITY_FLAG_PHASE_BOTH);
  action_set_done(handle);
}
