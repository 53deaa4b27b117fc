// Edit box object: group 11's slot 20, a whole-number box around the object's position with two
// corner proxies; a moved proxy is pulled back to its corner, or in resize mode gives the box a
// new size. Made at run time only (the class has no stream load).
#include <cstring>

#include "game/math/math_x87.h"
#include "game/render_front_end/render_front_end.h"
#include "game/world_objects/world_objects.h"
#include "sdk/crt/crt_math.h"

using math87::ld;
using math87::st;

namespace {

// The object keeps a box as whole sizes plus two corners stored relative to its position. MSG_INIT
// sets the sizes, box_from_size derives the corners from them, and make_proxies then places one
// child object for each corner. world20_proxy_moved carries a proxy's movement back into the sizes
// and derives the corners again, which keeps the box centred on the object. The debug pass also
// puts both proxies back on their corners before drawing.
constexpr uint32_t EDIT_BOX_FLAGS = 0x1004002;
constexpr int32_t EDIT_BOX_DEFAULT_SIZE = 50;
constexpr uint32_t EDIT_BOX_PARAM_D = 300;

EditBoxObject& box_at(uint32_t body) { return guest_ref<EditBoxObject>(body); }
uint32_t field(uint32_t body, size_t offset) { return world_body_field(body, offset); }

// position + corner (three floats) into `out`.
void corner_point(uint32_t body, uint32_t corner, uint32_t out) {
  for (uint32_t i = 0; i < 3; ++i)
    st(out + 4 * i, ld(field(body, offsetof(WorldObjectHead, position)) + 4 * i) + ld(corner + 4 * i));
}

// Corner 0 is box_min and corner 1 is box_max, the same numbering world20_proxy_moved uses. The
// corners must be set beforehand, since they supply the creation positions.
void make_proxies(uint32_t handle) {
  for (uint32_t corner = 0; corner < 2; ++corner) {
    GuestStackFrame frame;
    const uint32_t b = resolve_cached(handle);
    if (!b) return;
    const uint32_t at = field(b, corner ? offsetof(EditBoxObject, box_max) : offsetof(EditBoxObject, box_min));
    const uint32_t record = world_creation_record(frame, EDIT_PROXY_NAMES[corner], 0, handle, at, 0);
    const uint32_t proxy = record ? create_object(WORLD_GROUP, PROXY_CLASS, record, sizeof(WorldObjectInitRecord)) : 0;
    world10_set_mode4(proxy, corner);
    // The body is looked up again because creating the proxy may have made the earlier address
    // stale.
    if (const uint32_t b2 = resolve_cached(handle)) (corner ? box_at(b2).proxy_max : box_at(b2).proxy_min) = proxy;
  }
}

void debug_draw(uint32_t handle, uint32_t context) {
  if (!context) return;
  uint32_t body = resolve_cached(handle);
  if (!body) return;
  if (const uint32_t linked = box_at(body).linked) group11_send_11000(handle, linked, context);
  GuestStackFrame frame;
  const uint32_t at = frame.alloc(12);
  if (!at || !(body = resolve_cached(handle))) return;
  // A copy of the body, so the proxy handles remain usable across the calls below without another
  // lookup.
  const EditBoxObject e = guest_read<EditBoxObject>(body);
  corner_point(body, field(body, offsetof(EditBoxObject, box_max)), at);
  group11_move_to_position(e.proxy_max, at);
  group11_refresh_transform(e.proxy_max);
  if (!(body = resolve_cached(handle))) return;
  corner_point(body, field(body, offsetof(EditBoxObject, box_min)), at);
  group11_move_to_position(e.proxy_min, at);
  group11_refresh_transform(e.proxy_min);
  // Sender 0 is what the root of a debug pass carries, so the box and both proxies are each drawn
  // as roots.
  group11_send_11000(0, handle, context);
  group11_send_11000(0, e.proxy_min, context);
  group11_send_11000(0, e.proxy_max, context);
  if (!(body = resolve_cached(handle))) return;
  // The address of box_min is handed over as a whole Box, so box_max has to follow it directly in
  // the body.
  draw_box_3d(guest_read<uint32_t>(context), field(body, offsetof(EditBoxObject, box_min)), 0xFFFF0000u,
              field(body, offsetof(WorldObjectHead, orientation)), field(body, offsetof(WorldObjectHead, position)));
}

// Drops the fraction towards zero: 50.9 gives 50 and -0.5 gives 0.
int32_t whole(F87 v) { return static_cast<int32_t>(crt_truncate(v.v)); }

}  // namespace

void world20_register(uint32_t registry) {
  register_world_class(registry, EDIT_BOX_CLASS,
                       {.body_size = sizeof(EditBoxObject), .handler = world20_handle_message_routine_word(),
                        .visit = guest_addr::group11_visit, .data_version = 1});
}

void box_from_size(uint32_t body) {
  if (!body) return;
  EditBoxObject& b = box_at(body);
  // Integer halving loses the odd unit: a size of 51 gives corners at -25 and 25, while the size
  // field still says 51.
  const int32_t hx = b.size_x / 2, hy = b.size_y / 2, hz = b.size_z / 2;
  const float lo[3] = {static_cast<float>(-hx), static_cast<float>(-hy), static_cast<float>(-hz)};
  const float hi[3] = {static_cast<float>(hx), static_cast<float>(hy), static_cast<float>(hz)};
  std::memcpy(b.box_min, lo, 12);
  std::memcpy(b.box_max, hi, 12);
}

void world20_proxy_moved(uint32_t box, uint32_t proxy, uint32_t corner) {
  const uint32_t tb = resolve_cached(box);
  const uint32_t mb = resolve_cached(proxy);
  if (!tb || !mb) return;
  EditBoxObject& t = box_at(tb);
  WorldObjectHead& m = guest_ref<WorldObjectHead>(mb);
  // Outside resize mode the box wins: the proxy's position is overwritten with its corner and the
  // sizes stay as they are.
  if (!t.resize) {
    corner_point(tb, field(tb, corner ? offsetof(EditBoxObject, box_max) : offsetof(EditBoxObject, box_min)),
                 world_body_field(mb, offsetof(WorldObjectHead, position)));
    return;
  }
  // Each proxy drives one axis, the max corner z and the min corner x; height cannot be dragged.
  if (corner)
    t.box_max[2] = (F87(m.position[2]) - F87(t.base.head.position[2])).to_float();
  else
    t.box_min[0] = (F87(m.position[0]) - F87(t.base.head.position[0])).to_float();
  // On a box of size 50, dragging the min proxy to x = -45 from the centre gives 25 + 45 = 70.
  // box_from_size then makes the corners -35 and 35, so the opposite side moves too.
  t.size_x = whole(F87(t.box_max[0]) - F87(t.box_min[0]));
  t.size_y = whole(F87(t.box_max[1]) - F87(t.box_min[1]));
  t.size_z = whole(F87(t.box_max[2]) - F87(t.box_min[2]));
  box_from_size(tb);
}

uint32_t world20_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT:
    case MSG_WORLD_TRANSFORM: return 1;
    case MSG_INIT: {
      group11_base_init(handle, data);
      EditBoxObject& b = box_at(body);
      b.size_x = b.size_z = b.size_y = EDIT_BOX_DEFAULT_SIZE;
      box_from_size(body);
      b.param_d = EDIT_BOX_PARAM_D;
      b.resize = 0;
      b.linked = 0;
      b.base.head.flags |= EDIT_BOX_FLAGS;
      // Comes last because the proxies are created at the corners computed above.
      make_proxies(handle);
      return 1;
    }
    case MSG_WORLD_RELAY: debug_draw(handle, data); return 1;
    case MSG_DESTROY:
      group11_release_links(handle);
      // The handles are cleared after the links are released, so the body does not go on naming
      // its old proxies.
      if (const uint32_t b = resolve_cached(handle)) box_at(b).proxy_max = box_at(b).proxy_min = 0;
      return 1;
    default: return 0;
  }
}
