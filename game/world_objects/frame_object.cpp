// Frame object: group 11's slot 22, a recorded frame (position and rotation) with two level-data
// words; every move copies the object's placement into the frame, and while the world is paused
// the object has a proxy child standing at the frame.
#include <cstring>

#include "game/math/vec3.h"
#include "game/resources/byte_stream.h"
#include "game/world_objects/world_objects.h"

namespace {

// Keeps a stored frame that is filled either from the object's own placement or straight from
// level data. Copying runs one way: moving the object rewrites the frame, while the frame is used
// to place the proxy child and the debug rings. Creation and stream load each finish by calling
// world22_make_proxy, which acts only in a paused world.
constexpr int32_t FRAME_CONE_DEFAULT = 200;
FrameObject& frame_at(uint32_t body) { return guest_ref<FrameObject>(body); }

// Copies position and the full 3x3 matrix, 12 and 36 bytes; nothing here writes back to the
// object.
void take_placement(uint32_t body) {
  FrameObject& f = frame_at(body);
  std::memcpy(f.frame_position, f.base.head.position, 12);
  std::memcpy(f.frame_rotation, f.base.head.orientation, 36);
}

}  // namespace

void world22_register(uint32_t registry) {
  register_world_class(registry, FRAME_CLASS,
                       {.body_size = sizeof(FrameObject), .handler = world22_handle_message_routine_word(),
                        .stream_load = world22_stream_load_routine_word(), .visit = guest_addr::group11_visit,
                        .data_version = 1});
}

void world22_make_proxy(uint32_t handle, uint32_t body) {
  // A body of 0 is accepted as nothing to do, which lets the stream load pass an unchecked
  // resolve_cached result.
  if (!handle || !body || !world_pause_word()) return;
  GuestStackFrame frame;
  const uint32_t at = frame.alloc(12);
  if (!at) return;
  std::memcpy(g2h(at), frame_at(body).frame_position, 12);
  // Naming this object's handle in the creation record is what ties the proxy to it as a child.
  const uint32_t record = world_creation_record(frame, FRAME_PROXY_NAME, 0, handle, at, 0);
  const uint32_t proxy = record ? create_object(WORLD_GROUP, PROXY_CLASS, record, sizeof(WorldObjectInitRecord)) : 0;
  world10_set_mode5(proxy, 0);
  if (proxy) group11_move_to_position(proxy, at);
}

uint32_t world22_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT:
      group11_base_init(handle, data);
      frame_at(body).base.head.flags |= WORLD_FLAGS_PLACED;
      frame_at(body).base.head.switch_state = 1;
      // Without a record, or with a resource of -1, the frame fields are left alone here; the
      // stream load fills them and makes the proxy itself.
      if (data && guest_ref<WorldObjectInitRecord>(data).resource != -1) {
        take_placement(body);
        frame_at(body).cone_length = FRAME_CONE_DEFAULT;
        frame_at(body).param_e = 0;
        world22_make_proxy(handle, body);
      }
      return 1;
    case MSG_WORLD_TRANSFORM: take_placement(body); return 1;
    case MSG_WORLD_RELAY: {
      group11_send_11000(message_sender(message), handle, data);
      // The relay above may run other objects' code, so the body is looked up again before
      // drawing.
      const uint32_t b = resolve_cached(handle);
      if (!b || !data) return 1;
      GuestStackFrame frame;
      const uint32_t up = frame.alloc(12), side = frame.alloc(12);
      if (!side) return 1;
      vec3_set(up, 0.0f, 1.0f, 0.0f);
      vec3_set(side, 1.0f, 0.0f, 0.0f);
      const uint32_t at = world_body_field(b, offsetof(FrameObject, frame_position));
      const float length = static_cast<float>(frame_at(b).cone_length);
      // Both rings share centre and radius and differ only in axis, Y and then X, so together they
      // outline a sphere around the frame.
      group11_draw_ring_marker(handle, data, at, length, 0xFF0000FFu, up);
      group11_draw_ring_marker(handle, data, at, length, 0xFF0000FFu, side);
      return 1;
    }
    case MSG_WORLD_SWITCH: group11_set_200(handle, data); return 1;
    case MSG_DESTROY: group11_release_links(handle); return 1;
    default: return 0;
  }
}

uint32_t world22_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  if (const uint32_t body = resolve_cached(handle)) {
    // The reads follow the order in the stream, which puts the two words between position and
    // rotation; reordering them would misread every later field.
    stream_read_u32_array(stream, world_body_field(body, offsetof(FrameObject, frame_position)), 3);
    stream_read_u32(stream, world_body_field(body, offsetof(FrameObject, param_e)));
    stream_read_u32(stream, world_body_field(body, offsetof(FrameObject, cone_length)));
    stream_read_u32_array(stream, world_body_field(body, offsetof(FrameObject, frame_rotation)), 9);
  }
  // Existing children go first, so that the frame ends up with a single proxy, made from the
  // values just loaded.
  group11_destroy_children(handle);
  world22_make_proxy(handle, resolve_cached(handle));
  return handle;
}
