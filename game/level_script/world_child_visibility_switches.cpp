// World child visibility switches: one flag bit of the scene instance of every placed-instance
// child of a world object, cleared to switch on and set to switch off.
#include "game/level_script/level_script.h"
#include "game/level_script/level_script_constants.h"
#include "game/level_script/conditions/script_condition_records.h"
#include "game/level_script/level_script_routines.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"

GUEST_ROUTINE_ROWS(LEVEL_SCRIPT_ROUTINES)

namespace {

void switch_children(uint32_t handle, uint32_t on, uint32_t bit) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  uint32_t child = guest_ref<WorldObjectHead>(body).first_child;
  // A chain longer than every world object there can be has a cycle (damaged level data).
  for (int32_t steps = 0; child; ++steps) {
    if (steps >= WORLD_CHAIN_MAX) {
      log_line("[OBJ] world object %08X: its child chain does not end; the switch stops", handle);
      return;
    }
    const uint32_t child_body = resolve_handle(child);
    if (!child_body) return;
    // Only the class field is compared, not the group.
    if (handle_class(child) == CHILD_SWITCH_CLASS) {
      if (const uint32_t instance = send_f006_query(child)) instance_modify_flags(instance, on ? 0 : bit, on ? bit : 0);
    }
    // The query may have moved the pool: the child is resolved again for its link.
    const uint32_t again = resolve_handle(child);
    if (!again) return;
    child = guest_ref<WorldObjectHead>(again).next_sibling;
  }
}

}  // namespace

void world_set_child_visibility(uint32_t handle, uint32_t on) { switch_children(handle, on, SCENE_NOT_DRAWN); }

void world_set_child_visibility_b(uint32_t handle, uint32_t on) { switch_children(handle, on, SCENE_NOT_QUERIED); }
