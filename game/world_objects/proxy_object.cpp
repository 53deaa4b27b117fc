// Proxy object: group 11's slot 10, a small world object that stands for one item of another
// world object (a spawn point, a box corner, a key's point, a frame, a box of a wander volume) so
// that the item has a placement of its own; when the proxy is moved it hands its new placement to
// a routine of the object it serves. A proxy of mode 7 is a start point placed by level data.
#include "game/resources/byte_stream.h"
#include "game/terrain_object/terrain_object.h"
#include "game/world_objects/world_objects.h"

namespace {

constexpr uint32_t PROXY_FLAGS = 0x20020000;
constexpr int32_t MODE_START_POINT = 7;

ProxyObject& proxy_at(uint32_t body) { return guest_ref<ProxyObject>(body); }

void set_mode(uint32_t handle, int32_t mode, uint32_t index, uint32_t flag) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  proxy_at(body).item_index = index;
  proxy_at(body).mode = mode;
  proxy_at(body).base.head.flags |= flag;
}

uint32_t parent_of(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  return body ? proxy_at(body).base.head.parent : 0;
}

}  // namespace

void world10_register(uint32_t registry) {
  register_world_class(registry, PROXY_CLASS,
                       {.body_size = sizeof(ProxyObject), .handler = world10_handle_message_routine_word(),
                        .stream_load = world10_stream_load_routine_word(), .visit = guest_addr::group11_visit});
}

int32_t world10_get_mode(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  return body ? proxy_at(body).mode : -1;
}
void world10_set_mode0(uint32_t handle, uint32_t index) { set_mode(handle, 0, index, WORLD_FLAG_PART); }
void world10_set_mode1(uint32_t handle, uint32_t index, uint32_t part) {
  set_mode(handle, 1, index, WORLD_FLAG_PART);
  if (const uint32_t body = resolve_cached(handle)) proxy_at(body).item_part = part;
}
void world10_set_mode2(uint32_t handle, uint32_t index) { set_mode(handle, 2, index, 0); }
void world10_set_mode3(uint32_t handle, uint32_t index) { set_mode(handle, 3, index, 0); }
void world10_set_mode4(uint32_t handle, uint32_t index) { set_mode(handle, 4, index, 0); }
void world10_set_mode5(uint32_t handle, uint32_t index) { set_mode(handle, 5, index, 0); }
void world10_set_mode6(uint32_t handle, uint32_t index) { set_mode(handle, 6, index, 0); }

uint32_t world10_target(uint32_t handle) {
  const int32_t mode = world10_get_mode(handle);
  if (mode < 0 || mode > MODE_START_POINT) return 0;
  // Mode 1 stands under its entry's mode-0 proxy: it serves that proxy's parent. A start point
  // serves the object it was placed under, as modes 0 and 2 to 6 do.
  if (mode == 1) return parent_of(parent_of(handle));
  return parent_of(handle);
}

void world10_notify_parent(uint32_t handle, uint32_t body) {
  const ProxyObject p = guest_read<ProxyObject>(body);
  if (p.mode < 0 || p.mode > 6) return;
  const uint32_t target = world10_target(handle);
  if (!target) return;
  switch (p.mode) {
    case 0: keypath_key_from_marker(target, handle, static_cast<int32_t>(p.item_index)); break;
    case 1:
      keypath_key_point_from_marker(target, handle, static_cast<int32_t>(p.item_index), p.item_part ? 1 : 0);
      break;
    case 2: world14_point_from_marker(target, handle, static_cast<int32_t>(p.item_index)); break;
    case 3: world15_point_moved(target, handle, p.item_index); break;
    case 4: world20_proxy_moved(target, handle, p.item_index); break;
    case 6: world24_proxy_moved(target, handle, p.item_index); break;
    default: break;  // a frame's proxy hands nothing back
  }
}

uint32_t world10_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT:
      group11_base_init(handle, data);
      proxy_at(body).base.head.flags |= PROXY_FLAGS;
      proxy_at(body).mode = -1;
      guest_ref<InstanceHeader>(header).timer_ms = -1;
      return 1;
    case MSG_DESTROY: group11_release_links(handle); return 1;
    case MSG_WORLD_RELAY: world10_debug_draw(handle, body, data, message_sender(message)); return 1;
    case MSG_WORLD_TRANSFORM: world10_notify_parent(handle, body); return 1;
    case MSG_WORLD_SWITCH: group11_set_200(handle, data); return 1;
    default: return 0;
  }
}

uint32_t world10_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  if (const uint32_t body = resolve_cached(handle))
    stream_read_u32_array(stream, world_body_field(body, offsetof(ProxyObject, mode)), 3);
  return handle;
}
