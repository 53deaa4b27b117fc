// Placed instance object: group 11's slot 7, a world object that holds one placeable instance
// (any resource type with a scene-instance head) and keeps it at the object's placement.
#include "game/render_front_end/render_front_end.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/world_placement.h"
#include "game/world_objects/world_objects.h"
#include "runtime/locked_rmw.h"

namespace {
// The returned reference points straight into guest memory, so it holds only for the body address
// it was made from. Code that has sent a message or loaded a resource resolves the handle again
// before calling this.
PlacedInstanceObject& placed_at(uint32_t body) { return guest_ref<PlacedInstanceObject>(body); }
// Set on both ways into life, MSG_INIT and world7_stream_load, so an object carries this bit
// however it was made.
constexpr uint32_t PLACED_LOADED_FLAG = 0x20000000;
}  // namespace

void world7_register(uint32_t registry) {
  register_world_class(registry, PLACED_CLASS,
                       {.body_size = sizeof(PlacedInstanceObject), .handler = world7_handle_message_routine_word(),
                        .stream_load = world7_stream_load_routine_word(), .visit = guest_addr::group11_visit});
}

// A result of 1 means the message was taken here and 0 means this class has no answer for it.
uint32_t world7_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: {
      group11_base_init(handle, data);
      // The record's resource is read as signed: zero, a negative value or no record at all takes
      // no reference and leaves the instance field as it stands.
      const int32_t w = data ? guest_ref<WorldObjectInitRecord>(data).resource : 0;
      if (w > 0) placed_at(body).instance = add_ref_resource(static_cast<uint32_t>(w));
      locked_or32(world_body_field(body, offsetof(WorldObjectHead, flags)), PLACED_LOADED_FLAG | WORLD_FLAGS_PLACED);
      return 1;
    }
    case MSG_DESTROY:
      group11_release_links(handle);
      // Gives back the reference that MSG_INIT took with add_ref_resource or that load_resource
      // handed over in world7_stream_load.
      world_release_field(handle, offsetof(PlacedInstanceObject, instance));
      return 1;
    case MSG_WORLD_RELAY: {
      group11_send_11000(message_sender(message), handle, data);
      // The body is resolved after the relay, because other objects' handlers run during it. If
      // this object no longer resolves, instance becomes 0 and nothing is drawn.
      const uint32_t b = resolve_cached(handle);
      const uint32_t instance = b ? placed_at(b).instance : 0;
      if (!instance || !data) return 1;
      GuestStackFrame frame;
      const uint32_t box = frame.alloc(sizeof(Box));
      if (!box) return 1;
      // The box comes without the object's placement, so the draw call below supplies the object's
      // orientation and position.
      scene_instance_get_draw_box(instance, guest_ref<Box>(box));
      draw_box_3d(guest_read<uint32_t>(data), box, 0xFFFF0000u, world_body_field(b, offsetof(WorldObjectHead, orientation)),
                  world_body_field(b, offsetof(WorldObjectHead, position)));
      return 1;
    }
    // Moving the object does not move the instance by itself; this message carries the new
    // placement over to it.
    case MSG_WORLD_TRANSFORM: world_place_instance(placed_at(body).instance, body); return 1;
    case MSG_WORLD_SWITCH: group11_set_200(handle, data); return 1;
    case MSG_WORLD_QUERY:
    case MSG_GET_INSTANCE: answer_query(data, placed_at(body).instance); return 1;
    default: return 0;
  }
}

uint32_t world7_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  // Read before the body is checked, so the stream moves past the resource even when the handle
  // does not resolve.
  const uint32_t instance = load_resource(stream);
  if (const uint32_t body = resolve_cached(handle)) {
    placed_at(body).instance = instance;
    placed_at(body).base.head.flags |= PLACED_LOADED_FLAG;
  }
  return handle;
}
