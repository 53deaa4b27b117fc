// Unit command actions: give one unit the command a world object's class fields describe, unless
// the unit is command-locked, or overriding the lock.
#include "game/gameplay_services/gameplay_services.h"
#include "game/level_script/actions/script_action_records.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"

namespace {
using CommandSetUp = void (*)(uint32_t record, uint32_t body, uint32_t fields);

void command_execute(uint32_t handle, uint32_t body, CommandSetUp set_up) {
  const UnitCommandActionBody a = guest_read<UnitCommandActionBody>(body);
  const uint32_t t = action_owned_or_self(a.head.target_a);
  if (handle_group(t) != ENTITY_GROUP) return;  // not an entity: waits
  const uint32_t z = resolve_handle(t);
  if (z) {
    const uint32_t record = actor_info_record(t, z);
    if (!record) return;  // no unit record yet: waits
    // A command object that is gone describes no command: there is nothing to give, and the
    // action is done as for a unit that is gone.
    if (const uint32_t fields = handle_field_d0_ptr(a.command_object)) set_up(record, z, fields);
  }
  action_set_done(handle);
}
}  // namespace

void action_read_command_object(uint32_t stream, uint32_t handle, uint32_t) {
  const uint32_t command = load_object_record(stream);
  // The nested record may have moved the pool: the body is looked up again.
  if (const uint32_t body = resolve_handle(handle)) guest_ref<UnitCommandActionBody>(body).command_object = command;
}

void action22_execute(uint32_t handle, uint32_t body) { command_execute(handle, body, &command_state_a); }
void action25_execute(uint32_t handle, uint32_t body) { command_execute(handle, body, &command_state_b); }
