// Objects that conditions name: a managing world object stands for the entity it manages (or the
// entity a player object controls), and an entity's target is its actor record's or its active
// link's.
#include "game/entity_base/entity_services.h"
#include "game/level_script/conditions/script_condition_records.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_group_ids.h"
#include "game/player_camera/player_camera.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"

uint32_t condition_manager_stands_for(uint32_t manager, bool keep_group5, bool& camera_dead) {
  camera_dead = false;
  const uint32_t v = handle_field_d0(manager);
  switch (handle_group(v)) {
    case PLAYER_GROUP: {
      const uint32_t camera = v ? resolve_handle(v) : 0;
      camera_dead = camera == 0;
      return camera ? guest_ref<CameraController>(camera).entity : 0;
    }
    case ENTITY_GROUP: return v;
    case GROUP5: return keep_group5 ? v : 0;
    default: return 0;
  }
}

void condition_resolve_managers(uint32_t first_field, uint32_t second_field) {
  for (const uint32_t field : {first_field, second_field}) {
    const uint32_t h = guest_read<uint32_t>(field);
    if (!condition_is_manager(h)) continue;
    bool camera_dead = false;
    const uint32_t v = condition_manager_stands_for(h, false, camera_dead);
    guest_write<uint32_t>(field, v);
    if (camera_dead) return;
  }
}

uint32_t condition_entity_target(uint32_t handle, uint32_t body) {
  if (const uint32_t record = actor_info_record(handle, body)) return guest_ref<ActorInfoRecord>(record).target;
  const EntityBase& e = guest_ref<EntityBase>(body);
  return e.link.active ? e.link.entries[0] : 0;
}
