// Follower world object: group 11's slot 18. It hangs in its parent's child chain and, while it
// is on, moves the parent along a linked key path or point list each update step, turning the
// parent by a fixed increment; switching it on saves the parent's angles, and its reset brings
// the parameter back to the linked object's start and the parent back to the saved angles.
#include <cmath>
#include <cstring>

#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/object_framework/object_records.h"
#include "game/resources/byte_stream.h"
#include "game/terrain_object/terrain_object.h"
#include "game/object_framework/world_class.h"
#include "runtime/x87.h"

namespace {

// The image's constants the follower reads: the box of turns that count as none (its high side
// also scales a key path's time into the parameter), and the key-path time limit and scale.
constexpr uint32_t FOLLOW_FRAME_LIMIT_ADDR = 0x0018FE4C;
constexpr uint32_t FOLLOW_FRAME_SCALE_ADDR = 0x0018FE50;
float follow_box_high() { return K_FLOAT_EPSILON(); }
float follow_box_low() { return K_FLOAT_NEG_EPSILON(); }
float follow_frame_limit() { return guest_read<float>(FOLLOW_FRAME_LIMIT_ADDR); }
float follow_frame_scale() { return guest_read<float>(FOLLOW_FRAME_SCALE_ADDR); }
// The time a key path follower takes once its next time reaches the limit.
constexpr float FOLLOW_TIME_CEILING = 9999.0f;

FollowerObject& follower(uint32_t body) { return guest_ref<FollowerObject>(body); }

bool inside_box(const float (&v)[3]) {
  const F87 low = F87(follow_box_low()), high = F87(follow_box_high());
  for (const float c : v)
    if (!(F87(c) > low && F87(c) < high)) return false;
  return true;
}

}  // namespace

void world18_register(uint32_t registry) {
  register_world_class(registry, FOLLOWER_CLASS,
                       {.body_size = sizeof(FollowerObject), .handler = guest_addr::world18_handle_message,
                        .stream_load = guest_addr::world18_stream_load, .visit = guest_addr::world18_link,
                        .data_version = 3});
}

void world18_init(uint32_t handle, uint32_t record, uint32_t body, uint32_t header) {
  group11_base_init(handle, record);
  const uint32_t b = resolve_cached(handle);
  if (!b) return;
  (void)body;  // found again: the base set-up may have moved the pool
  const int32_t link = record ? guest_ref<WorldObjectInitRecord>(record).resource : 0;
  FollowerObject& f = follower(b);
  f.linked = link > 0 ? static_cast<uint32_t>(link) : 0;
  f.param = 0;
  std::memset(f.saved_angles, 0, sizeof f.saved_angles);
  std::memset(f.turn, 0, sizeof f.turn);
  guest_ref<InstanceHeader>(header).tick = guest_addr::world18_tick;
  f.head.flags |= 0x40;
}

void world18_switch(uint32_t handle, uint32_t data, uint32_t) {
  group11_set_200(handle, data);
  const uint32_t body = resolve_cached(handle);
  if (!body || follower(body).head.switch_state != 1) return;
  const uint32_t parent = follower(body).head.parent;
  const uint32_t pb = parent ? resolve_cached(parent) : 0;
  if (!pb) return;  // nothing to save
  const WorldObjectHead p = guest_read<WorldObjectHead>(pb);
  if (const uint32_t b = resolve_cached(handle)) std::memcpy(follower(b).saved_angles, p.angles, sizeof p.angles);
}

void world18_tick(uint32_t header, uint32_t body) {
  const FollowerObject& f = follower(body);
  if (f.head.switch_state == 1 && f.head.parent) world18_step(body, header_handle(header));
}

void world18_step(uint32_t, uint32_t handle) {
  uint32_t body = resolve_cached(handle);
  if (!body) return;
  const uint32_t parent = follower(body).head.parent;
  if (!inside_box(follower(body).turn)) {
    group11_move_to(parent, world_body_field(body, offsetof(FollowerObject, turn)), 0);
    if (!(body = resolve_cached(handle))) return;
  }
  const uint32_t linked = follower(body).linked;
  if (!linked) return;
  switch (handle_class(linked)) {
    case KEY_PATH_CLASS: {
      // The parameter holds the time scaled down; the next time is the path's successor of it.
      const int32_t now = math87::x87_to_int_trunc(F87(follower(body).param) * F87(follow_frame_scale()));
      float next = static_cast<float>(keypath_next_time(linked, now));
      if (!(F87(next) < F87(follow_frame_limit()))) next = FOLLOW_TIME_CEILING;
      keypath_place_object(linked, parent, math87::x87_to_int_trunc(F87(next)));
      if ((body = resolve_cached(handle))) follower(body).param = (F87(next) * F87(follow_box_high())).to_float();
      break;
    }
    case POINT_LIST_CLASS: {
      const float u = pointlist_next_param(linked, follower(body).param);
      follower(body).param = u;
      pointlist_place_object(linked, parent, u);
      break;
    }
    default: break;  // another class: nothing moves
  }
}

void world18_reset(uint32_t handle) {
  uint32_t body = resolve_cached(handle);
  if (!body) return;
  const uint32_t linked = follower(body).linked;
  const uint32_t lb = linked ? resolve_cached(linked) : 0;
  if (lb && handle_class(linked) == KEY_PATH_CLASS)
    follower(body).param = (F87(follow_box_high()) * F87(guest_ref<KeyPathObject>(lb).start_time)).to_float();
  else if (lb && handle_class(linked) == POINT_LIST_CLASS)
    follower(body).param = guest_ref<PointListObject>(lb).start;
  if (!(body = resolve_cached(handle))) return;
  if (inside_box(follower(body).turn)) {
    world18_step(body, handle);
    return;
  }
  const uint32_t parent = follower(body).head.parent;
  const uint32_t pb = parent ? resolve_cached(parent) : 0;
  if (!pb) return;
  GuestStackFrame frame;
  const uint32_t back = frame.alloc(12);
  if (!back) return;
  const WorldObjectHead p = guest_read<WorldObjectHead>(pb);
  for (int i = 0; i < 3; ++i)
    guest_write<float>(back + 4 * static_cast<uint32_t>(i),
                       (F87(follower(body).saved_angles[i]) - F87(p.angles[i])).to_float());
  group11_move_to(parent, back, 0);
}

uint32_t world18_link(uint32_t handle, uint32_t argument) {
  const uint32_t own = group11_visit(handle, argument);
  const uint32_t body = resolve_cached(handle);
  const uint32_t linked = body ? follower(body).linked : 0;
  return own | (linked ? group11_visit(linked, argument) : 0);
}

uint32_t world18_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT:
    case MSG_WORLD_TRANSFORM: return 1;
    case MSG_INIT: world18_init(handle, data, body, header); return 1;
    case MSG_WORLD_RELAY: group11_send_11000(message_sender(message), handle, data); return 1;
    case MSG_WORLD_SWITCH: world18_switch(handle, data, body); return 1;
    case MSG_DESTROY:
      group11_destroy_children(handle);
      if (const uint32_t b = resolve_cached(handle)) follower(b).linked = 0;
      return 1;
    default: return 0;
  }
}

uint32_t world18_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t class_version) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  const uint32_t linked = load_object_record(stream);
  uint32_t body = resolve_cached(handle);  // the linked record may have made objects of this class
  if (!body) return handle;
  follower(body).linked = linked;
  if (class_version >= 1) stream_read_u32(stream, world_body_field(body, offsetof(FollowerObject, param)));
  if (class_version >= 2) stream_read_u32_array(stream, world_body_field(body, offsetof(FollowerObject, turn)), 3);
  if (class_version >= 3)
    stream_read_u32_array(stream, world_body_field(body, offsetof(FollowerObject, saved_angles)), 3);
  if (class_version == 0) world18_reset(handle);
  return handle;
}
