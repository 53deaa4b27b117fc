#include "tests/support/flat_terrain.h"

#include "generated/object_framework/class_registration.h"
#include "generated/object_framework/object_store.h"
#include "generated/object_framework/world_objects.h"
#include "generated/resources/resource_types.h"
#include "generated/terrain/terrain.h"
#include "generated/terrain/terrain_grid.h"
#include "generated/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"

uint32_t make_flat_terrain_object(float y) {
  constexpr int32_t SIDE = 9;
  if (!resource_type_entry(VHM_TYPE)) register_terrain_type();
  const uint32_t terrain = alloc_resource_slot(VHM_TYPE);
  if (!terrain || !terrain_set_size(terrain, SIDE, SIDE)) return 0;
  TerrainGrid& g = guest_ref<TerrainGrid>(resource_payload(terrain));
  g.origin = {-8.0f, y, -8.0f};
  uint32_t registry = group_table_entry(WORLD_GROUP);
  if (!registry) {
    registry = group_registry_storage(WORLD_GROUP);
    guest_ref<ClassRegistry>(registry).slot_count = GROUP_REGISTRY_SHAPES[WORLD_GROUP].slot_count;
    install_class_registry(WORLD_GROUP, registry);
  }
  if (!class_descriptor_of(WORLD_GROUP, TERRAIN_OBJECT_CLASS)) {
    // The class joins with an empty pool; the registry's other classes keep theirs.
    world11_register(registry);
    ClassDescriptor& d = guest_ref<ClassDescriptor>(class_descriptor_of(WORLD_GROUP, TERRAIN_OBJECT_CLASS));
    d.free_head = d.live_head = -1;
    d.next_serial = 1;
    d.pool_limit = -1;
  }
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
