// Data block object: group 11's slot 23, a world object that carries 256 bytes of level data for
// whatever reads them; the class never interprets them.
#include <cstring>

#include "game/resources/byte_stream.h"
#include "game/world_objects/world_objects.h"

namespace {
constexpr uint32_t DATA_BLOCK_FLAG = 0x40000000;
}  // namespace

void world23_register(uint32_t registry) {
  register_world_class(registry, DATA_BLOCK_CLASS,
                       {.body_size = sizeof(DataBlockObject), .handler = world23_handle_message_routine_word(),
                        .stream_load = world23_stream_load_routine_word(), .visit = world23_link_routine_word()});
}

uint32_t world23_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT:
      group11_base_init(handle, data);
      std::memset(guest_ref<DataBlockObject>(body).data_block, 0, sizeof(DataBlockObject::data_block));
      guest_ref<DataBlockObject>(body).base.head.flags |= DATA_BLOCK_FLAG;
      return 1;
    case MSG_WORLD_SWITCH: group11_set_200(handle, data); return 1;
    case MSG_WORLD_QUERY: return 1;  // answered, the caller's word left as it was
    case MSG_DESTROY: group11_release_links(handle); return 1;
    default: return 0;  // the debug pass does not go on to the children
  }
}

uint32_t world23_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  if (const uint32_t body = resolve_cached(handle))
    stream_read_exact(stream, world_body_field(body, offsetof(DataBlockObject, data_block)), sizeof(DataBlockObject::data_block));
  return handle;
}

uint32_t world23_link(uint32_t handle, uint32_t argument) { return group11_visit(handle, argument); }
