/*
 * Puts terrain and water objects into the world through the game's own calls for resources, class
 * registries and object creation, so lookups run on real records. Both makers go the same way:
 * register the resource type if needed, allocate and fill a resource, let the class join the
 * group's registry, create the object from an init record on the guest stack, then drop their own
 * reference. They return 0 when a step fails.
 */
#include "tests/support/flat_terrain.h"

#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/world_objects.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain/terrain.h"
#include "game/terrain/terrain_grid.h"
#include "game/terrain/water_type.h"
#include "game/terrain_object/terrain_object.h"
#include "game/object_framework/world_class.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_cpu.h"

void join_world_class(uint32_t cls, void (*register_class)(uint32_t registry)) {
  uint32_t registry = group_table_entry(WORLD_GROUP);
  // The slot count is stored before the registry is installed, so the group's table does not name
  // a registry without its shape.
  if (!registry) {
    registry = group_registry_storage(WORLD_GROUP);
    guest_ref<ClassRegistry>(registry).slot_count = GROUP_REGISTRY_SHAPES[WORLD_GROUP].slot_count;
    install_class_registry(WORLD_GROUP, registry);
  }
  // A class that is already registered keeps its descriptor: resetting the heads below would cut
  // its live objects off from the pool.
  if (class_descriptor_of(WORLD_GROUP, cls)) return;
  register_class(registry);
  ClassDescriptor& d = guest_ref<ClassDescriptor>(class_descriptor_of(WORLD_GROUP, cls));
  d.free_head = d.live_head = -1;
  d.next_serial = 1;
  d.pool_limit = -1;
}

uint32_t make_flat_terrain_object(float y) {
  constexpr int32_t SIDE = 9;
  if (!resource_type_entry(VHM_TYPE)) register_terrain_type();
  const uint32_t terrain = alloc_resource_slot(VHM_TYPE);
  if (!terrain || !terrain_set_size(terrain, SIDE, SIDE)) return 0;
  TerrainGrid& g = guest_ref<TerrainGrid>(resource_payload(terrain));
  // Nine points span eight cells, so a side of 16 units means cells of 2, running from -8 to 8. No
  // point heights are written here; the level comes from the origin's y.
  g.origin = {-8.0f, y, -8.0f};
  join_world_class(TERRAIN_OBJECT_CLASS, &world11_register);
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(WorldObjectInitRecord));
  if (!record) return 0;
  WorldObjectInitRecord& r = guest_ref<WorldObjectInitRecord>(record);
  r.orientation[0] = r.orientation[4] = r.orientation[8] = 1.0f;
  r.resource = static_cast<int32_t>(terrain);
  const uint32_t object = create_object(WORLD_GROUP, TERRAIN_OBJECT_CLASS, record, sizeof(WorldObjectInitRecord));
  release_resource(terrain);  // the terrain object holds its own reference
  return object;
}

uint32_t make_water_object(const Box& box, const Vec3& at) {
  if (!resource_type_entry(WAT_TYPE)) register_water_type();
  const uint32_t water = alloc_resource_slot(WAT_TYPE);
  if (!water) return 0;
  guest_ref<SceneInstance>(scene_instance_resolve(water)).draw_box = box;
  join_world_class(SCENE_EFFECT_CLASS, &world16_register);
  GuestStackFrame frame;
  const uint32_t position = frame.alloc(sizeof(Vec3));
  if (!position) return 0;
  guest_write(position, at);
  // Mode 0 (water) and the instance.
  const uint32_t record = world_creation_record(frame, "water", 0, 0, position, 0, 0, water);
  const uint32_t object = create_object(WORLD_GROUP, SCENE_EFFECT_CLASS, record, sizeof(WorldObjectInitRecord));
  release_resource(water);  // the object holds its own reference
  if (object) group11_move_to_position(object, position);
  return object;
}
