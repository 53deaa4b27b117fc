// Model node anchor: group 11's slot 4, a world object standing on one node of a model instance
// and carrying its own children along with that node. Articulated model objects make and bind
// them; level data also places them, with the model and the node index in their own record.
#include <cstring>

#include "game/models/model_instance.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/world_objects/world_objects.h"

namespace {

NodeAnchorObject& anchor_at(uint32_t body) { return guest_ref<NodeAnchorObject>(body); }
uint32_t head_field(uint32_t body, size_t offset) { return body + static_cast<uint32_t>(offset); }

// The anchor takes its node's world placement, and every child is put exactly on the anchor (the
// move routine places a child of a node anchor at its parent), its own subtree following.
void follow_node(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  const NodeAnchorObject a = anchor_at(body);
  if (a.node == -1 || !a.model) return;
  model_get_node_world(a.model, a.node, head_field(body, offsetof(WorldObjectHead, orientation)),
                       head_field(body, offsetof(WorldObjectHead, position)));
  GuestStackFrame frame;
  const uint32_t no_turn = frame.alloc(12);
  if (!no_turn) return;
  std::memset(g2h(no_turn), 0, 12);
  world_for_each_child(handle, [&](uint32_t child) { group11_move_to(child, no_turn, 0); });
}

void debug_draw(uint32_t handle, uint32_t context) {
  const uint32_t body = resolve_cached(handle);
  if (!body || !context) return;
  const NodeAnchorObject a = anchor_at(body);
  if (a.node == -1 || !a.model) return;
  GuestStackFrame frame;
  const uint32_t box = frame.alloc(sizeof(Box));
  if (!box) return;
  std::memset(g2h(box), 0, sizeof(Box));
  // A node outside the definition's list leaves the box as it was.
  model_get_attach_box(a.model, a.node, box);
  draw_box_3d(guest_read<uint32_t>(context), box, 0xFF00B400u, head_field(body, offsetof(WorldObjectHead, orientation)),
              head_field(body, offsetof(WorldObjectHead, position)));
}

}  // namespace

void world4_register(uint32_t registry) {
  register_world_class(registry, NODE_ANCHOR_CLASS,
                       {.body_size = sizeof(NodeAnchorObject), .handler = world4_handle_message_routine_word(),
                        .stream_load = world4_stream_load_routine_word(), .visit = guest_addr::group11_visit});
}

uint32_t world4_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT:
      group11_base_init(handle, data);
      if ((body = resolve_cached(handle))) {
        anchor_at(body).model = 0;
        anchor_at(body).node = -1;
        anchor_at(body).base.head.flags |= ANCHOR_FLAGS;
      }
      return 1;
    case MSG_DESTROY:
      group11_release_links(handle);
      world_release_field(handle, offsetof(NodeAnchorObject, model));
      return 1;
    case MSG_WORLD_RELAY:
      group11_send_11000(message_sender(message), handle, data);
      debug_draw(handle, data);
      return 1;
    case MSG_WORLD_TRANSFORM: follow_node(handle); return 1;
    case MSG_WORLD_SWITCH: group11_set_200(handle, data); return 1;
    default: return 0;
  }
}

uint32_t world4_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  if (const uint32_t body = resolve_cached(handle))
    stream_read_u32(stream, body + static_cast<uint32_t>(offsetof(NodeAnchorObject, node)));
  const uint32_t model = load_resource(stream);
  if (const uint32_t body = resolve_cached(handle)) anchor_at(body).model = model;
  return handle;
}
