// Collision box object: group 11's slot 21, a world object that owns one box-shaped scene
// instance (resource type 26) in the query tree, kept at the object's placement with a collision
// category mask and the object's handle. The instance belongs to the pool slot.
#include "game/render_front_end/render_front_end.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/world_placement.h"
#include "game/terrain/collision_box_type.h"
#include "game/world_objects/world_objects.h"

namespace {

CollisionBoxObject& box_at(uint32_t body) { return guest_ref<CollisionBoxObject>(body); }

// The masks of class versions 1 and 2 named categories above 0x7FF; 0x800 became 0x400.
uint32_t converted_mask(uint32_t mask) {
  if (mask & 0x800) mask |= 0x400;
  mask &= 0x7FF;
  return mask ? mask : 0x400;
}

void on_init(uint32_t handle, uint32_t body, uint32_t record) {
  group11_base_init(handle, record);
  const uint32_t instance = box_at(body).box_instance;
  if (!instance) return;
  scene_instance_set_query_box(instance, Box{{-25.0f, -25.0f, -25.0f}, {25.0f, 25.0f, 25.0f}});
  instance_modify_flags(instance, 0, SCENE_NOT_QUERIED);
  CollisionBoxObject& b = box_at(body);
  if (b.collision_mask == 0) b.collision_mask = COLLISION_DEFAULT_MASK;
  if (b.collision_mask & COLLISION_DEFAULT_MASK) b.collision_mask = COLLISION_DEFAULT_MASK;
  scene_instance_set_category_mask(instance, b.collision_mask);
  scene_instance_set_user_word(instance, handle);
}

}  // namespace

void world21_register(uint32_t registry) {
  register_world_class(registry, COLLISION_BOX_CLASS,
                       {.body_size = sizeof(CollisionBoxObject), .handler = world21_handle_message_routine_word(),
                        .stream_load = world21_stream_load_routine_word(), .visit = guest_addr::group11_visit,
                        .data_version = 5});
}

uint32_t world21_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT: {
      // A slot made at run time (third class word 0) gets its instance; a level-made one (1) gets
      // its instance from the stream.
      const bool run_time = data && guest_ref<WorldObjectInitRecord>(data).class_word == 0;
      box_at(body).box_instance = run_time ? alloc_resource_slot(COLLISION_BOX_TYPE) : 0;
      if (run_time) instance_modify_flags(box_at(body).box_instance, SCENE_NOT_QUERIED, 0);
      return 1;
    }
    case MSG_DESTRUCT:
      release_resource(box_at(body).box_instance);
      box_at(body).box_instance = 0;
      return 1;
    case MSG_INIT: on_init(handle, body, data); return 1;
    case MSG_WORLD_TRANSFORM: world_place_instance(box_at(body).box_instance, body); return 1;
    case MSG_WORLD_RELAY: {
      GuestStackFrame frame;
      const uint32_t box = frame.alloc(sizeof(Box));
      if (!box || !data) return 1;
      scene_instance_get_query_box(box_at(body).box_instance, guest_ref<Box>(box));
      draw_box_3d(guest_read<uint32_t>(data), box, 0xFFFF0000u, world_body_field(body, offsetof(WorldObjectHead, orientation)),
                  world_body_field(body, offsetof(WorldObjectHead, position)));
      return 1;  // not passed on to the children
    }
    case MSG_DESTROY: group11_release_links(handle); return 1;  // the instance stays with the slot
    default: return 0;
  }
}

uint32_t world21_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t class_version) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  const uint32_t instance = load_resource(stream);
  uint32_t body = resolve_cached(handle);
  if (!body) return handle;
  // A reused slot may still hold the instance of its last occupant, with the slot's reference:
  // the loaded one replaces it. That reference goes also when the stream gives the very same
  // instance back, since the load has taken one of its own for the slot.
  if (box_at(body).box_instance) release_resource(box_at(body).box_instance);
  box_at(body).box_instance = instance;
  if (instance) {
    instance_modify_flags(instance, 0, SCENE_NOT_QUERIED);
    uint32_t mask = COLLISION_DEFAULT_MASK;
    if (class_version >= 1) {
      stream_take_u32(stream, mask);
      if (mask == 0) mask = COLLISION_DEFAULT_MASK;
      else if (class_version <= 2) mask = converted_mask(mask);
    }
    if ((body = resolve_cached(handle))) box_at(body).collision_mask = mask;
  }
  body = resolve_cached(handle);
  scene_instance_set_user_word(instance, handle);
  scene_instance_set_category_mask(instance, body ? box_at(body).collision_mask : 0);
  return handle;
}
