// Unit group actions: kill every live unit of the groups of a mask, or switch the groups of a
// mask on or off.
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/level_script/actions/script_action_records.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/object_store.h"
#include "game/resources/byte_stream.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/guest_cpu.h"

// Marks the action done even when no unit matched, so it does not wait for units to appear.
void action14_execute(uint32_t handle, uint32_t body) {
  const uint32_t mask = param_action(body).param;
  for (uint32_t i = 0; i < ACTOR_INFO_RECORDS; ++i) {
    // A copy, so the owner handle used below stays the same whatever the damage call does to the
    // record.
    const ActorInfoRecord r = guest_read<ActorInfoRecord>(actor_info_at_index(i));
    // One shared bit is enough: mask 6 takes a unit with groups 2 or 12, but not 1; mask 0 takes
    // none.
    if (r.own_index < 0 || !(r.activity_groups & mask) || !is_object_alive(r.owner)) continue;
    const uint32_t owner = resolve_handle(r.owner);
    if (!owner) continue;
    // Applied at once, the unit its own attacker.
    GuestStackFrame frame;
    const uint32_t payload = frame.alloc<DamagePayload>();
    if (!payload) break;
    DamagePayload& d = guest_ref<DamagePayload>(payload);
    d.flags = UNIT_KILL_DAMAGE_FLAGS;
    d.attacker = r.owner;
    d.amount = UNIT_KILL_DAMAGE;
    entity_apply_damage(r.owner, owner, payload);
  }
  action_set_done(handle);
}

void action13_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version) {
  uint32_t mask = 0, on = 1;
  stream_take_u32(stream, mask);
  // A version 0 record ends after the mask, so the switch word keeps its preset 1, meaning on.
  if (class_version >= 1) stream_take_u32(stream, on);
  // Looked up after the reads, so the stream moves past the words even when the handle does not
  // resolve.
  if (const uint32_t body = resolve_handle(handle)) {
    UnitGroupSwitchActionBody& a = guest_ref<UnitGroupSwitchActionBody>(body);
    a.group_mask = mask;
    a.switch_on = on;
  }
}

void action13_init_fields(uint32_t body) { guest_ref<UnitGroupSwitchActionBody>(body).switch_on = 1; }

void action13_execute(uint32_t handle, uint32_t body) {
  const UnitGroupSwitchActionBody a = guest_read<UnitGroupSwitchActionBody>(body);
  set_group_mask(a.group_mask, a.switch_on);
  // Done after one call, whichever way the groups were switched.
  action_set_done(handle);
}
