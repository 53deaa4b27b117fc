// Terrain world object: group 11's slot 11, the object that owns a level's height-grid terrain,
// the global that names it, and the accessors through which the rest of the game reaches the
// terrain (its handle, the height under a point, its draw passes).
#include "game/math/float_pool.h"
#include "game/object_framework/world_objects.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/world_placement.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain/terrain_grid.h"
#include "game/terrain/terrain_passes.h"
#include "game/terrain_object/terrain_object.h"
#include "game/object_framework/world_class.h"

GUEST_ROUTINE_ROWS(TERRAIN_OBJECT_ROUTINES)
GUEST_UNCALLED_ENTRY_ROWS(TERRAIN_OBJECT_UNCALLED_ENTRIES)

namespace {
TerrainObject& terrain_at(uint32_t body) { return guest_ref<TerrainObject>(body); }
}  // namespace

void world11_register(uint32_t registry) {
  register_world_class(registry, TERRAIN_OBJECT_CLASS,
                       {.body_size = sizeof(TerrainObject), .handler = guest_addr::world11_handle_message,
                        .stream_load = guest_addr::world11_stream_load, .visit = guest_addr::world_link_resource});
}

void world11_init(uint32_t handle, uint32_t record, uint32_t body) {
  group11_base_init(handle, record);
  const int32_t r = record ? guest_ref<WorldObjectInitRecord>(record).resource : 0;
  if (r > 0) {
    const uint32_t terrain = add_ref_resource(static_cast<uint32_t>(r));
    terrain_at(body).terrain = terrain;
    if (terrain) scene_instance_set_category_mask(terrain, TERRAIN_CATEGORY_MASK);
    terrain_object_handle() = handle;
  }
  if (const uint32_t terrain = terrain_at(body).terrain) terrain_reset_dcm(terrain);
}

uint32_t world11_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: world11_init(handle, data, body); return 1;
    case MSG_WORLD_RELAY: group11_send_11000(message_sender(message), handle, data); return 1;
    case MSG_WORLD_TRANSFORM: world_place_instance(terrain_at(body).terrain, body); return 1;
    case MSG_WORLD_SWITCH: group11_set_200(handle, data); return 1;
    case MSG_WORLD_QUERY:
    case MSG_GET_INSTANCE: answer_query(data, terrain_at(body).terrain); return 1;
    case MSG_DESTROY: {
      group11_release_links(handle);
      if (terrain_object_handle() == handle) terrain_object_handle() = 0;
      world_release_field(handle, offsetof(TerrainObject, terrain));
      return 1;
    }
    default: return 0;
  }
}

uint32_t world11_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t) {
  const uint32_t h = group11_base_load(stream, cls);
  if (!h) return 0;
  const uint32_t terrain = load_resource(stream);
  if (const uint32_t body = resolve_cached(h)) terrain_at(body).terrain = terrain;
  // The terrain's instance joins the draw tree (its draw-submit selects the patches a view draws)
  // and the query tree, as collision category 2.
  instance_modify_flags(terrain, 0, SCENE_NOT_DRAWN | SCENE_NOT_QUERIED);
  scene_instance_set_category_mask(terrain, TERRAIN_CATEGORY_MASK);
  terrain_object_handle() = h;
  if (terrain) terrain_reset_dcm(terrain);
  return h;
}

uint32_t world_link_resource(uint32_t handle, uint32_t argument) {
  const uint32_t visits = group11_visit(handle, argument);
  return visits | visit_resource(world_first_field(handle), argument);
}

uint32_t terrain_resource() {
  const uint32_t body = resolve_cached(terrain_object_handle());
  return body ? terrain_at(body).terrain : 0;
}

float terrain_height_or_default(uint32_t position) {
  const uint32_t handle = terrain_object_handle();
  if (!handle) return K_FLOAT_MINUS_ONE();
  const uint32_t body = resolve_cached(handle);
  if (!body) return K_FLOAT_ZERO();
  // A terrain object without a terrain has no height to give: the value of no terrain.
  const uint32_t terrain = terrain_at(body).terrain;
  if (!terrain) return K_FLOAT_MINUS_ONE();
  return terrain_height_at(terrain, guest_ref<Vec3>(position));
}

void terrain_draw_passes(uint32_t view, uint32_t mode, uint32_t third) {
  const uint32_t terrain = terrain_resource();
  if (!terrain) return;
  if (mode == 0)
    terrain_draw_pass(terrain, view, third);
  else
    terrain_draw_wireframe_pass(terrain, view, TERRAIN_WIREFRAME_PASS_COLOUR);
}
