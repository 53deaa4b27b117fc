// Point-list world object: group 11's slot 14, an ordered list of up to 999 points with a running
// parameter that advances every update step while the object is on; lists come from level
// records or are made at run time and filled point by point.
#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/object_framework/object_store.h"
#include "game/resources/byte_stream.h"
#include "game/resources/stream_readers.h"
#include "game/terrain_object/terrain_object.h"
#include "game/terrain_object/terrain_object_state.h"
#include "game/object_framework/world_class.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

// Keeps a growable point buffer inside a world object and moves a parameter along it, wrapping at
// the ends. The message handler drives the object's life: world14_init sets it up and installs the
// tick, and the destroy message frees the buffer. Points arrive in bulk through
// world14_stream_load or singly through world14_add_point, and both have markers made for them.
// Calls that create or destroy objects may move bodies, so the code resolves the handle again
// after them before it writes.
PointListObject& list_at(uint32_t body) { return guest_ref<PointListObject>(body); }
uint32_t point_at(const PointListObject& l, int32_t i) {
  // The index is not checked here; callers keep it inside the allocated capacity.
  return l.points + POINT_LIST_POINT_BYTES * static_cast<uint32_t>(i);
}

// The parameter advanced by one step and wrapped: once above the wrap length, once below zero,
// each result rounded to a float before the next test.
float advanced(const PointListObject& l, float value) {
  const F87 k1 = F87(K_FLOAT_ONE());
  float v = (F87(value) + F87(l.step)).to_float();
  // With a step of 0.005, 0.998 becomes 1.003 and wraps to 0.003; with -0.005, 0.002 becomes
  // -0.003 and wraps to 0.997. Exactly one is left alone. Each test runs once, so a step longer
  // than the wrap length can leave the value outside the range.
  if (F87(v) > k1) v = (F87(v) - k1).to_float();
  if (F87(v) < F87(K_FLOAT_ZERO())) v = (F87(v) + k1).to_float();
  return v;
}

// A list record's count and capacity come from the level file: a count the stream cannot hold
// (or beyond 999) loads no points; the buffer always holds the count.
bool counts_fit(uint32_t stream, int32_t count, int32_t& capacity) {
  // Each position takes 12 bytes in the stream, so 120 remaining bytes allow at most 10 points.
  // Dividing the remainder, rather than multiplying the count, cannot overflow.
  if (count < 0 || count > POINT_LIST_MAX_POINTS || stream_remaining(stream) / 12 < static_cast<uint32_t>(count))
    return false;
  // A count of 40 with a capacity of 10 gives 40, and a capacity of 5000 is cut to 999. The cut
  // cannot go below the count, which has already passed the same limit.
  if (capacity < count) capacity = count;
  if (capacity > POINT_LIST_MAX_POINTS) capacity = POINT_LIST_MAX_POINTS;
  return true;
}

}  // namespace

void world14_register(uint32_t registry) {
  // Version 4 is the newest record layout that world14_stream_load tells apart.
  register_world_class(registry, POINT_LIST_CLASS,
                       {.body_size = sizeof(PointListObject), .handler = guest_addr::world14_handle_message,
                        .stream_load = guest_addr::world14_stream_load, .visit = guest_addr::group11_visit,
                        .data_version = 4});
}

void world14_init(uint32_t body, uint32_t handle, uint32_t record, uint32_t header, uint32_t, uint32_t) {
  group11_base_init(handle, record);
  PointListObject& l = list_at(body);
  // These settings come before the early returns, so an object without a record or from a level is
  // also switched on and ticking.
  l.head.flags |= WORLD_FLAGS_PLACED;
  l.head.switch_state = 1;
  guest_ref<InstanceHeader>(header).tick = guest_addr::world14_tick;
  if (!record) return;
  const WorldObjectInitRecord& r = guest_ref<WorldObjectInitRecord>(record);
  if (r.resource == -1) return;  // a level record: the stream load fills the rest
  // Both words are copied out of the record before the allocation: the first selects the mode
  // below, the second is the marker word used in that mode.
  const int32_t word = r.resource;
  const uint32_t marker_word = r.resource_b;
  l.capacity = POINT_LIST_FIRST_CAPACITY;
  l.points = crt_malloc(POINT_LIST_FIRST_CAPACITY * POINT_LIST_POINT_BYTES);
  PointListObject& m = list_at(body);
  // A failed allocation leaves a capacity of zero, so the first world14_add_point takes the growth
  // path and tries again.
  if (!m.points) m.capacity = 0;
  m.count = 0;
  // At this step the parameter needs about 200 ticks for one pass over the list.
  m.step = 0.005f;
  m.unused_ec = 30.0f;
  m.start = 0.0f;
  m.orient = 1;
  m.current = 0.0f;
  m.direction = 1;
  m.on_terrain = 0;
  m.made_at_ms = static_cast<uint32_t>(game_clock_ms());
  m.marker_word = 0;
  m.width = POINT_LIST_MADE_WIDTH;
  m.attached = 0;
  // Mode 1 puts the object at the origin and keeps the caller's marker word; other values clear
  // the flags and leave the marker word at 0.
  if (word == 1) {
    locked_or32(world_body_field(body, offsetof(PointListObject, flags)), POINT_LIST_MARKER_SET);
    std::memset(m.head.position, 0, 12);
    m.marker_word = static_cast<int32_t>(marker_word);
  } else {
    m.flags = 0;
  }
  world14_build_markers(handle, body);
}

void world14_tick(uint32_t, uint32_t body) {
  PointListObject& l = list_at(body);
  // In any other switch state the parameter keeps its value, so switching on again resumes from
  // there.
  if (l.head.switch_state == 1) l.current = advanced(l, l.current);
}

uint32_t world14_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t time) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT:
    // A transform is accepted without any work.
    case MSG_WORLD_TRANSFORM: return 1;
    case MSG_INIT: world14_init(body, handle, data, header, time, message_sender(message)); return 1;
    case MSG_WORLD_RELAY: world14_draw(handle, body, message_sender(message), header, data, time); return 1;
    case MSG_WORLD_SWITCH: group11_set_200(handle, data); return 1;
    case MSG_DESTROY:
      group11_release_links(handle);
      // Releasing the links can affect other objects, so the body is looked up again before its
      // buffer is freed. Zeroing the address keeps a later reader from using freed memory.
      if (const uint32_t b = resolve_cached(handle)) {
        crt_free(list_at(b).points);
        list_at(b).points = 0;
      }
      return 1;
    default: return 0;
  }
}

uint32_t world14_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t class_version) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  const uint32_t body = resolve_cached(handle);
  if (!body) return 0;
  uint32_t count = 0, capacity = 0;
  // The stream is sequential, so the reads from here on must keep the record's order; a read moved
  // or skipped would shift the fields after it.
  stream_take_u32(stream, count);
  stream_take_u32(stream, capacity);
  PointListObject& l = list_at(body);
  // A buffer the body already has is freed first, and the list is empty until its new buffer
  // exists.
  crt_free(l.points);
  l.points = 0;
  l.count = 0;
  l.capacity = 0;
  // Words the record may not carry start cleared, not as the slot's last occupant left them.
  l.flags = 0;
  l.attached = 0;
  int32_t cap = static_cast<int32_t>(capacity);
  if (!counts_fit(stream, static_cast<int32_t>(count), cap)) {
    if (rate_first_then_pow2(terrain_object_state().bad_point_count, 8))
      log_line("[WORLD] point list %08X: %d points (room for %d) do not fit the record; no points loaded", handle,
               static_cast<int32_t>(count), static_cast<int32_t>(capacity));
    // The object is still returned, with an empty list, so one bad count does not cost the level
    // the object.
    return handle;
  }
  l.points = cap > 0 ? crt_malloc(static_cast<uint32_t>(cap) * POINT_LIST_POINT_BYTES) : 0;
  // The count is set only when there is a buffer, or when none is needed, so the loops below
  // cannot write through a null address.
  if (l.points || cap == 0) {
    l.capacity = cap;
    l.count = static_cast<int32_t>(count);
  }
  for (int32_t i = 0; i < l.count; ++i) stream_read_vec3_array(stream, point_at(l, i), 1);
  stream_read_u32(stream, world_body_field(body, offsetof(PointListObject, orient)));
  stream_read_u32(stream, world_body_field(body, offsetof(PointListObject, on_terrain)));
  stream_read_u32(stream, world_body_field(body, offsetof(PointListObject, step)));
  stream_read_u32(stream, world_body_field(body, offsetof(PointListObject, start)));
  stream_read_u32(stream, world_body_field(body, offsetof(PointListObject, unused_ec)));
  stream_read_u32(stream, world_body_field(body, offsetof(PointListObject, current)));
  stream_read_u32(stream, world_body_field(body, offsetof(PointListObject, direction)));
  // Each later version appended fields: flags from 2, the marker word from 3, the width and the
  // two values per point from 4. Older records get defaults, except for the flags, which were
  // cleared above.
  if (class_version >= 2) stream_read_u32(stream, world_body_field(body, offsetof(PointListObject, flags)));
  if (class_version >= 3)
    stream_read_u32(stream, world_body_field(body, offsetof(PointListObject, marker_word)));
  else
    l.marker_word = POINT_LIST_DEFAULT_MARKER_WORD;
  if (class_version >= 4) {
    stream_read_u32(stream, world_body_field(body, offsetof(PointListObject, width)));
    // The value pairs follow the width in a second run over the points, apart from the positions,
    // which is why the count test reckons with 12 bytes a point.
    for (int32_t i = 0; i < l.count; ++i)
      stream_read_u32_array(stream, point_at(l, i) + static_cast<uint32_t>(offsetof(ListPoint, value_a)), 2);
  } else {
    l.width = POINT_LIST_DEFAULT_WIDTH;
    for (int32_t i = 0; i < l.count; ++i) {
      guest_ref<ListPoint>(point_at(l, i)).value_a = 1.0f;
      guest_ref<ListPoint>(point_at(l, i)).value_b = 1.0f;
    }
  }
  // Children loaded with a version 0 record are removed before the markers are built anew.
  if (class_version == 0) group11_destroy_children(handle);
  if (const uint32_t b = resolve_cached(handle)) {
    world14_build_markers(handle, b);
    if (const uint32_t b2 = resolve_cached(handle)) list_at(b2).made_at_ms = static_cast<uint32_t>(game_clock_ms());
  }
  return handle;
}

void world14_add_point(uint32_t handle, uint32_t point) {
  const uint32_t body = resolve_cached(handle);
  if (!body || !point) return;
  PointListObject& l = list_at(body);
  if (l.count >= POINT_LIST_MAX_POINTS) return;
  // The buffer grows by a fixed amount when full. The new block is obtained before the old one is
  // freed, so a failed allocation leaves the list as it was.
  if (l.count >= l.capacity) {
    const int32_t grown = l.capacity + POINT_LIST_GROWTH;
    const uint32_t fresh = crt_malloc(static_cast<uint32_t>(grown) * POINT_LIST_POINT_BYTES);
    if (!fresh) {
      log_line("[WORLD] point list %08X: no memory for %d points; point not added", handle, grown);
      return;
    }
    if (l.points && l.capacity > 0)
      std::memcpy(g2h(fresh), g2h(l.points), static_cast<uint32_t>(l.capacity) * POINT_LIST_POINT_BYTES);
    crt_free(l.points);
    l.points = fresh;
    l.capacity = grown;
  }
  const int32_t n = l.count;
  ListPoint& p = guest_ref<ListPoint>(point_at(l, n));
  std::memcpy(p.position, g2h(point), 12);
  p.value_a = 1.0f;
  p.value_b = 1.0f;
  world14_make_marker(handle, body, n);
  // The count goes up last, after the point is written and its marker made, and through a newly
  // resolved body; if the object is gone by then, nothing is written.
  if (const uint32_t b = resolve_cached(handle)) list_at(b).count = n + 1;
}

void world14_reset_param(uint32_t handle) {
  // The start value is copied as a raw word, so its float bits arrive unchanged.
  if (const uint32_t body = resolve_cached(handle))
    guest_write<uint32_t>(world_body_field(body, offsetof(PointListObject, current)),
                          guest_read<uint32_t>(world_body_field(body, offsetof(PointListObject, start))));
}

float pointlist_next_param(uint32_t handle, float value) {
  const uint32_t body = resolve_cached(handle);
  // Gives the value one step on without storing it or testing the switch state, so a caller can
  // run a parameter of its own along the list. A dead handle returns the value unchanged.
  return body ? advanced(list_at(body), value) : value;
}

uint32_t handle_field_d0_ptr(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  // The result is an address inside the body, to be fetched again after anything that may move the
  // body.
  return body ? body + WORLD_OBJECT_LINK_OFFSET : 0;
}

uint32_t object_word_block(uint32_t handle) {
  // Only a point list holds a path block there; the same words of any other object (another
  // world class's fields, an entity's) would hand a follower a count and an address that are not
  // a path's.
  if (handle_group(handle) != WORLD_GROUP || handle_class(handle) != POINT_LIST_CLASS) return 0;
  const uint32_t body = resolve_handle(handle);
  // The block starts at the count word; a dead handle gives 0, as a wrong class does.
  return body ? body + static_cast<uint32_t>(offsetof(PointListObject, count)) : 0;
}
