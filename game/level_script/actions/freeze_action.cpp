// Freeze and unit activity actions: suspend (or resume) the per-tick update of one entity, of the
// object an entity owner holds, or of the players' entities (a suspended object is told so); flip
// the active bit of one unit or of every unit a spawner has made.
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/world_objects.h"
#include "game/level_script/script_records.h"
#include "game/level_script/actions/script_action_records.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/guest_cpu.h"

namespace {
void suspend(uint32_t object, bool on) {
  if (on) {
    set_instance_flags(object, INSTANCE_NO_TICK);
    send_message(MSG_SUSPENDED, object, object, 0, 0);
  } else {
    clear_instance_flags(object, INSTANCE_NO_TICK);
  }
}
// The live entity player object `i` controls, 0 when either is gone.
uint32_t player_entity(uint32_t i) {
  const uint32_t entity = action_controlled_entity(player_object_handle(i));
  return resolve_handle(entity) ? entity : 0;
}
}  // namespace

void action9_init_fields(uint32_t body) { param_action(body).param = 1; }

void action9_execute(uint32_t handle, uint32_t body) {
  const ParamActionBody a = guest_read<ParamActionBody>(body);
  const bool on = a.param != 0;
  if (a.head.target_b && handle_group(a.head.target_b) == ENTITY_GROUP) {
    suspend(a.head.target_b, on);
  } else if (a.head.target_a && handle_group(a.head.target_a) == WORLD_GROUP &&
             handle_class(a.head.target_a) == ENTITY_OWNER_CLASS) {
    const uint32_t o = handle_field_d0(a.head.target_a);
    // An owner holding a player object stands for the first player, whichever it holds.
    if (handle_group(o) == PLAYER_GROUP) {
      if (const uint32_t e = player_entity(0)) suspend(e, on);
    } else if (o && handle_group(o) != LEVELSCRIPT_GROUP && resolve_handle(o)) {
      suspend(o, on);
    }
  } else {
    for (uint32_t i = 0; i < 2; ++i)
      if (const uint32_t e = player_entity(i)) suspend(e, on);
  }
  action_set_done(handle);
}

void action1_execute(uint32_t handle, uint32_t body) {
  const ScriptActionHead a = guest_read<ScriptActionHead>(body);
  // The second target is needed even when the action works on the first target's spawner.
  if (!a.target_b) return;
  const UnitWalk walk = action_walk_units(a.target_b, a.target_a, [](uint32_t record, uint32_t unit, uint32_t z) {
    set_unit_active_bit(unit, z, (guest_ref<ActorInfoRecord>(record).flags & UNIT_FLAG_ACTIVE) ? 0 : 1);
  });
  if (walk != UnitWalk::waiting) action_set_done(handle);
}
