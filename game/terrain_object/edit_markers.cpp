// Edit markers and point-list drawing: while the world pause word is set, every point of a point
// list gets a marker object named after its number, and a moved marker hands its position back
// to the point, or to the key of a key path, that it stands for; in the debug pass a point list
// draws its points as a line strip with the two sides of its corridor.
#include <cstring>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_group_ids.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/resource_types.h"
#include "game/resources/scratch_string.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain_object/terrain_object.h"
#include "game/terrain_object/terrain_object_state.h"
#include "game/object_framework/world_class.h"
#include "game/terrain_object/terrain_object_upper_calls.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

using math87::ld;
using math87::st;

namespace {

PointListObject& list_at(uint32_t body) { return guest_ref<PointListObject>(body); }

// Valid indices run from 0 to count - 1: with 4 entries, 3 passes, while 4 and -1 are refused.
// Callers must stop on false, since they go on to do address arithmetic with the index.
bool index_in(int32_t index, int32_t count, uint32_t handle, const char* what) {
  if (index >= 0 && index < count) return true;
  // Point lists and key paths share this counter, so bad indices on one kind also use up the log
  // allowance of the other.
  if (rate_first_then_pow2(terrain_object_state().bad_index, 8))
    log_line("[WORLD] %s %08X: index %d outside its %d entries; nothing changed", what, handle, index, count);
  return false;
}

// The key `index` of a key path's definition, or 0 (a dead handle, no definition, an index -1 or
// outside the keys).
uint32_t key_of(uint32_t key_path, int32_t index, uint32_t& rotation, uint32_t& position, GuestStackFrame& frame) {
  const uint32_t body = resolve_cached(key_path);
  // Both blocks come from the caller's frame, not a local one, so the transform written here is
  // still there when the caller passes it to into_instance_frame.
  rotation = frame.alloc(36);
  position = frame.alloc(12);
  if (!body || !position) return 0;
  const KeyPathObject k = guest_read<KeyPathObject>(body);
  scene_instance_get_transform(k.instance, guest_ref<Mat3>(rotation), guest_ref<Vec3>(position));
  const uint32_t definition = resource_record(k.definition);
  // An index of -1 is tested before index_in, so it is refused without a log line.
  if (!definition || index == -1) return 0;
  const PathDef& d = guest_ref<PathDef>(definition);
  if (!d.points || !index_in(index, d.point_count, key_path, "key path")) return 0;
  return d.points + static_cast<uint32_t>(sizeof(PathPoint)) * static_cast<uint32_t>(index);
}

// The marker's position taken into the key path instance's frame: R^-1 (p - T).
void into_instance_frame(uint32_t out, uint32_t marker_body, uint32_t rotation, uint32_t position) {
  // Marker positions are in world space, while keys are stored relative to their instance. With no
  // rotation and the instance at (10, 0, 0), a marker at (12, 0, 5) gives (2, 0, 5). If the frame
  // has no room, out keeps its old value.
  GuestStackFrame frame;
  const uint32_t inverse = frame.alloc(36), v = frame.alloc(12);
  if (!v) return;
  mat3_inverse(inverse, rotation);
  vec3_sub(v, world_body_field(marker_body, offsetof(WorldObjectHead, position)), position);
  mat3_transform_vec3(out, inverse, v);
}

void mark_key_path(uint32_t key_path) {
  const uint32_t body = resolve_cached(key_path);
  if (!body) return;
  const KeyPathObject k = guest_read<KeyPathObject>(body);
  resource_mark_flag0(k.definition);
  resource_mark_flag0(k.instance);
}

}  // namespace

void world14_build_markers(uint32_t handle, uint32_t body) {
  uint32_t owner = group11_find_ancestor(handle, ENTITY_OWNER_CLASS);
  if (owner) {
    const uint32_t h = handle_field_d0(owner);
    // An ancestor counts only if the handle it stores belongs to the player or entity group;
    // otherwise the list is treated as having no owner.
    if (handle_group(h) != PLAYER_GROUP && handle_group(h) != ENTITY_GROUP) owner = 0;
  }
  if (!world_pause_word() && !owner) return;
  const uint32_t b = resolve_cached(handle);
  const int32_t count = b ? list_at(b).count : 0;
  (void)body;
  // The body is looked up afresh for each marker because creating an object may move the pool. The
  // count was read once, before the loop.
  for (int32_t i = 0; i < count; ++i) world14_make_marker(handle, resolve_cached(handle), i);
}

void world14_make_marker(uint32_t list, uint32_t body, int32_t index) {
  if (!body || !world_pause_word()) return;
  const PointListObject& l = list_at(body);
  // The bound here is the capacity, so a slot past the points in use can still get a marker;
  // world14_point_from_marker is stricter and tests against the count.
  if (!l.points || !index_in(index, l.capacity, list, "point list")) return;
  GuestStackFrame frame;
  const uint32_t point = frame.alloc(12);
  if (!point) return;
  // The point is copied to the frame before anything is created. The creation record and the final
  // move both read the copy, so neither depends on the list's body staying where it was.
  std::memcpy(g2h(point), g2h(l.points + POINT_LIST_POINT_BYTES * static_cast<uint32_t>(index)), 12);
  const uint32_t name = format_scratch_string(MARKER_NUMBER_FORMAT_ADDR, {static_cast<uint32_t>(index + 1)});
  const uint32_t record = world_creation_record(frame, nullptr, name, list, point, 0);
  if (!record) return;
  const uint32_t marker = create_object(WORLD_GROUP, MARKER_CLASS, record, sizeof(WorldObjectInitRecord));
  terrain_object_upper_calls().world10_set_mode2(marker, static_cast<uint32_t>(index));
  if (!marker) return;
  group11_move_to_position(marker, point);
  world14_name_marker(marker, index);
}

void world14_name_marker(uint32_t marker, int32_t index) {
  if (!marker || index < 0 || !world_pause_word()) return;
  const uint32_t n = static_cast<uint32_t>(index) + 1;
  // The format follows the number of digits in the 1-based number: index 8 is marker 9 and takes
  // the first format, index 9 is marker 10 and takes the second, and index 99 is marker 100 and
  // takes the general one.
  const uint32_t format = n < 10 ? MARKER_NUMBER_FORMAT_1_ADDR : n < 100 ? MARKER_NUMBER_FORMAT_2_ADDR : MARKER_NUMBER_FORMAT_ADDR;
  group11_copy_block(marker, format_scratch_string(format, {n}));
}

void world14_point_from_marker(uint32_t list, uint32_t marker, int32_t index) {
  const uint32_t lb = resolve_cached(list);
  const uint32_t mb = resolve_cached(marker);
  if (!lb || !mb || !world_pause_word()) return;
  const PointListObject& l = list_at(lb);
  if (!l.points || !index_in(index, l.count, list, "point list")) return;
  // The position is copied as it stands, with no change of frame: unlike keys, list points share
  // the markers' space.
  std::memcpy(g2h(l.points + POINT_LIST_POINT_BYTES * static_cast<uint32_t>(index)),
              g2h(world_body_field(mb, offsetof(WorldObjectHead, position))), 12);
}

// Moves a whole key: both control points travel with it and keep their offsets from the key's
// position.
void keypath_key_from_marker(uint32_t key_path, uint32_t marker, int32_t index) {
  const uint32_t mb = resolve_cached(marker);
  if (!resolve_cached(key_path) || !mb) return;
  GuestStackFrame frame;
  uint32_t rotation = 0, position = 0;
  const uint32_t definition = resource_record(guest_read<KeyPathObject>(resolve_cached(key_path)).definition);
  if (!definition) return;
  if (const uint32_t key = key_of(key_path, index, rotation, position, frame)) {
    const uint32_t first = key + static_cast<uint32_t>(offsetof(PathPoint, position));
    const uint32_t second = key + static_cast<uint32_t>(offsetof(PathPoint, control_in));
    const uint32_t third = key + static_cast<uint32_t>(offsetof(PathPoint, control_out));
    const uint32_t d1 = frame.alloc(12), d2 = frame.alloc(12);
    if (!d2) return;
    // The offsets must be taken before first is overwritten. With x values of 1 for the position,
    // 0 for control_in and 3 for control_out, they are -1 and 2; a marker at local x 5 then gives
    // 5, 4 and 7.
    vec3_sub(d1, second, first);
    vec3_sub(d2, third, first);
    into_instance_frame(first, resolve_cached(marker), rotation, position);
    vec3_add(second, first, d1);
    vec3_add(third, first, d2);
  }
  const KeyPathObject k = guest_read<KeyPathObject>(resolve_cached(key_path));
  triangle_list_rebuild_bounds(k.definition);
  mark_key_path(key_path);
}

// Moves a single control point, 0 for control_in and 1 for control_out, leaving the key's position
// and the other control point alone. Any other value moves nothing, but the path is still marked.
void keypath_key_point_from_marker(uint32_t key_path, uint32_t marker, int32_t index, int32_t point) {
  if (!resolve_cached(key_path) || !resolve_cached(marker)) return;
  GuestStackFrame frame;
  uint32_t rotation = 0, position = 0;
  if (const uint32_t key = key_of(key_path, index, rotation, position, frame)) {
    if (point == 0)
      into_instance_frame(key + static_cast<uint32_t>(offsetof(PathPoint, control_in)), resolve_cached(marker),
                          rotation, position);
    else if (point == 1)
      into_instance_frame(key + static_cast<uint32_t>(offsetof(PathPoint, control_out)), resolve_cached(marker),
                          rotation, position);
  }
  mark_key_path(key_path);
}

void world14_draw(uint32_t handle, uint32_t, uint32_t sender, uint32_t, uint32_t data, uint32_t) {
  GuestStackFrame frame;
  const uint32_t up = frame.alloc(12), d = frame.alloc(12), side = frame.alloc(12);
  const uint32_t a = frame.alloc(12), b = frame.alloc(12);
  if (!b) return;
  vec3_set(up, 0.0f, 1.0f, 0.0f);
  // The message is passed on before the list's own checks, so it goes out even when the list
  // itself draws nothing. The body is looked up afterwards, so the copy below reflects whatever
  // the send changed.
  group11_send_11000(sender, handle, data);
  const uint32_t body = resolve_cached(handle);
  if (!body || !data) return;
  const PointListObject l = guest_read<PointListObject>(body);
  if (l.flags & POINT_LIST_MARKER_SET) return;
  const uint32_t view = guest_read<uint32_t>(data);
  const F87 w = F87(K_FLOAT_HALF()) * F87(l.width);
  // The smaller of count and capacity bounds the walk, and a list without points gives 0. Five
  // points make four segments; a single point draws nothing.
  const int32_t n = l.points ? (l.count < l.capacity ? l.count : l.capacity) : 0;
  auto p = [&](int32_t i) { return l.points + POINT_LIST_POINT_BYTES * static_cast<uint32_t>(i); };
  for (int32_t i = 0; i + 1 < n; ++i) {
    draw_line_3d(view, p(i), p(i + 1), POINT_LIST_LINE_COLOUR, 0, 0);
    // Written as a negated test so that a NaN width, like a zero or negative one, leaves just the
    // centre line.
    if (!(w > F87(K_FLOAT_ZERO()))) continue;
    vec3_sub(d, p(i), p(i + 1));
    dir_basis_vectors(d, up, side);
    // A width of 4 puts the edges 2 units to either side. Since both signs are drawn, it does not
    // matter which way side points. Each segment uses its own side vector, so edges of
    // neighbouring segments need not meet at a bend.
    for (const F87 sign : {F87(1.0f), F87(-1.0f)}) {
      for (uint32_t k = 0; k < 3; ++k) {
        st(a + 4 * k, ld(p(i) + 4 * k) + sign * w * ld(side + 4 * k));
        st(b + 4 * k, ld(p(i + 1) + 4 * k) + sign * w * ld(side + 4 * k));
      }
      draw_line_3d(view, a, b, POINT_LIST_LINE_COLOUR, 0, 0);
    }
  }
}
