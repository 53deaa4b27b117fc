// Entity message actions: the switch message to an owned entity of one class, and the value
// message to a unit spawner itself or to the entity an entity owner holds.
#include "generated/object_framework/entities.h"
#include "generated/object_framework/entity_base.h"
#include "generated/object_framework/message_ids.h"
#include "generated/object_framework/message_record.h"
#include "generated/object_framework/neighbour_routines.h"
#include "generated/object_framework/object_store.h"
#include "generated/object_framework/world_objects.h"
#include "generated/world_objects/script_action_records.h"
#include "generated/world_objects/world_objects_constants.h"
#include "runtime/guest_cpu.h"
#include "runtime/locked_rmw.h"

namespace {
uint32_t send_word(uint32_t id, uint32_t sender, uint32_t target, uint32_t value) {
  GuestStackFrame frame;
  const uint32_t data = frame.alloc(4);
  guest_write<uint32_t>(data, value);
  return send_message(id, sender, target, data, 4);
}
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
  if (handle_group(a) == WORLD_GROUP && handle_class(a) == ACTION_SPAWNER_CLASS) {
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
    locked_and32(z + static_cast<uint32_t>(offsetof(EntityBase, flags)), ~ENTITY_FLAG_PHASE_BOTH);
    send_word(MSG_SET_WEAPON_MODE, e, e, value);
  }
  action_set_done(handle);
}
