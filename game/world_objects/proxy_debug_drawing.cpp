// Proxy debug drawing: a proxy's answer to the debug pass (message 11000). Reached through its
// parent's pass it passes the pass on and draws its item (cones, a number label, the parent's
// spawn-point markers, the points of a key, a wander-volume box); sent to itself with no sender
// it has the object it serves draw itself, outlines its own frame and draws in the direct style.
#include <cstring>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/gameplay_services/marker_records.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/text.h"
#include "game/resources/resource_types.h"
#include "game/resources/scratch_string.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_objects.h"
#include "game/terrain_object/terrain_object.h"
#include "game/world_objects/world_objects.h"
#include "runtime/x87.h"

using math87::ld;
using math87::st;

namespace {

constexpr uint32_t BLUE = 0xFF0000FF, GREEN = 0x0000FF00, BRIGHT_GREEN = 0xFF00FF00, RED = 0xFFFF0000,
                   SHADOW = 0xFF373737, WHITE = 0xFFFFFFFF, ENTRY = 0xFFC864C8;
// Half an edge: the cube built from it runs from -1.5 to 1.5 on each axis, 3 units across.
constexpr float CUBE_HALF = 1.5f;
constexpr uint32_t MARKER_POINTS_FLAG = 0x1;  // bit 0 of a point list's flags (its twelfth class word)

// Returns a copy, so a mode or index read from it stays the same through later messages, even if
// they change the body.
ProxyObject proxy_of(uint32_t body) { return guest_read<ProxyObject>(body); }
uint32_t position_of(uint32_t body) { return world_body_field(body, offsetof(WorldObjectHead, position)); }
uint32_t rotation_of(uint32_t body) { return world_body_field(body, offsetof(WorldObjectHead, orientation)); }

// Guest addresses of the working buffers for one draw. world10_debug_draw allocates them all in
// its own stack frame, so they must not be kept past that call.
struct Scratch {
  uint32_t up, side, cube, box, text, sx, sy, point, frame_rotation, frame_position, flags, direction, ray;
};

// Draws two markers at the same point, one along the up vector and one along the side vector, so
// the spot can be seen from more directions than a single cone allows.
void cone_pair(uint32_t handle, uint32_t context, uint32_t at, float size, uint32_t colour, const Scratch& s) {
  group11_draw_ring_marker(handle, context, at, size, colour, s.up);
  group11_draw_ring_marker(handle, context, at, size, colour, s.side);
}

// Writes one formatted value at the proxy's projected position, a dark copy first and the white
// one over it at a different offset. The format is copied into a 16-byte buffer, so it must fit
// there with its terminator.
void label(uint32_t body, uint32_t context, const char* format, uint32_t value, const Scratch& s) {
  render_view_project_point(guest_read<uint32_t>(context), position_of(body), s.sx, s.sy);
  const float x = static_cast<float>(guest_read<int32_t>(s.sx)), y = static_cast<float>(guest_read<int32_t>(s.sy));
  text_set_font(DEBUG_LABEL_FONT());
  text_set_width_factor(1.0f);
  text_set_param(PROXY_LABEL_SIZE);
  std::strcpy(reinterpret_cast<char*>(g2h(s.text)), format);
  text_draw_at(x + LABEL_OFFSET_A(), y + LABEL_OFFSET_B(), SHADOW, format_scratch_string(s.text, {value}));
  text_draw_at(x + LABEL_OFFSET_B(), y + LABEL_OFFSET_C(), WHITE, format_scratch_string(s.text, {value}));
}

// The point list a mode-2 proxy serves marks its points for markers (a target of another class
// has no such flag).
bool marks_points(uint32_t target) {
  if (handle_class(target) != POINT_LIST_CLASS) return false;
  // This pointer already stands WORLD_OBJECT_LINK_OFFSET bytes into the body, which is why that
  // offset is taken off the field's own offset below.
  const uint32_t fields = handle_field_d0_ptr(target);
  return fields && (guest_read<uint8_t>(fields + offsetof(PointListObject, flags) - WORLD_OBJECT_LINK_OFFSET) &
                    MARKER_POINTS_FLAG);
}

// Mode 1: the line from the key's first point to the chosen one and a cube there, in the frame
// of the key path's instance.
void draw_key_point(uint32_t target, uint32_t view, const ProxyObject& p, const Scratch& s) {
  // Two lookups lead to the path: the target's first field is the instance, and the word just
  // after the SceneInstance head in its record is the definition holding the points.
  const uint32_t instance = world_first_field(target);
  const uint32_t record = resource_record(instance);
  const uint32_t definition = record ? resource_record(guest_read<uint32_t>(record + sizeof(SceneInstance))) : 0;
  if (!record || !definition) return;
  const PathDef& d = guest_ref<PathDef>(definition);
  // Refuses an index past the end: with 4 points, indices 0 to 3 pass and 4 draws nothing.
  if (!d.points || static_cast<int32_t>(p.item_index) >= d.point_count) return;
  const uint32_t key = d.points + static_cast<uint32_t>(sizeof(PathPoint)) * p.item_index;
  // A nonzero item_part picks the outgoing control point and zero the incoming one. The line's
  // other end is key itself, the start of the PathPoint record.
  const uint32_t chosen = key + static_cast<uint32_t>(p.item_part ? offsetof(PathPoint, control_out) : offsetof(PathPoint, control_in));
  // The path's points are stored in the instance's own frame, so this transform goes to both draw
  // calls below.
  scene_instance_get_transform(instance, guest_ref<Mat3>(s.frame_rotation), guest_ref<Vec3>(s.frame_position));
  draw_line_3d(view, key, chosen, ENTRY, s.frame_rotation, s.frame_position);
  // The cube is moved to the chosen point but not turned: a point at x = 10 gives a box from 8.5
  // to 11.5. The draw call then applies the instance's rotation and position to it.
  const Mat3 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  box_transform_b(guest_ref<Box>(s.box), guest_ref<Box>(s.cube), identity, guest_ref<Vec3>(chosen));
  draw_box_3d(view, s.box, ENTRY, s.frame_rotation, s.frame_position);
}

// Mode 6: a box of the wander volume, and its direction as a ray unless it counts as zero.
void draw_volume_box(uint32_t target, uint32_t view, uint32_t body, const ProxyObject& p, const Scratch& s) {
  if (!world24_get_box(target, p.item_index, s.box, s.flags, s.direction) || !guest_read<uint32_t>(s.flags)) return;
  // The proxy's rotation is used with a zero position, so the proxy's own position is not added to
  // the box's coordinates.
  std::memset(g2h(s.frame_position), 0, 12);
  draw_box_3d(view, s.box, BRIGHT_GREEN, rotation_of(body), s.frame_position);
  bool zero = true;
  for (uint32_t i = 0; i < 3; ++i) {
    const float v = guest_read<float>(s.direction + 4 * i);
    // A component counts as zero strictly between the two limits, and all three must do so. One
    // component outside them is enough for the ray to be drawn.
    zero = zero && v > NEAR_ZERO_LO() && v < NEAR_ZERO_HI();
  }
  if (zero) return;
  Vec3 centre;
  box_center(guest_ref<Box>(s.box), centre);
  // The ray record is 28 bytes: the start point at 0, the direction at 12 and the length at 24.
  guest_write(s.ray, centre);
  std::memcpy(g2h(s.ray + 12), g2h(s.direction), 12);
  // The length follows the box's size, so a larger box gets a longer ray.
  guest_write<float>(s.ray + 24, (F87(box_diagonal_scaled(s.box)) * F87(RAY_LENGTH_FACTOR())).to_float());
  draw_ray_3d(view, s.ray, BRIGHT_GREEN, BLUE, rotation_of(body), s.frame_position);
}

// The branch for a pass that came through a sender. It hands the pass on first, then draws this
// proxy's item according to its mode.
void relayed(uint32_t handle, uint32_t context, uint32_t sender, const Scratch& s) {
  group11_send_11000(sender, handle, context);
  // Resolved after the relay rather than before, since the handlers it reaches run in between; a
  // proxy that is gone by then draws nothing.
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  const ProxyObject p = proxy_of(body);
  const uint32_t target = world10_target(handle);
  const uint32_t view = guest_read<uint32_t>(context);
  // A point whose list marks its points but which has no marker of its own yet gets a larger green
  // pair, in addition to the blue pair drawn below for mode 2.
  if (p.mode == 2 && resolve_cached(target) && marks_points(target) &&
      !marker_exists(target, static_cast<int32_t>(p.item_index)))
    cone_pair(handle, context, position_of(body), 5.0f, GREEN, s);
  switch (p.mode) {
    case 0: case 2: case 3: case 4: case 5:
      cone_pair(handle, context, position_of(resolve_cached(handle)), 3.0f, BLUE, s);
      // Indices count from 0 but the label counts from 1, so item 0 is shown as 1.
      label(resolve_cached(handle), context, PROXY_NUMBER_FORMAT, p.item_index + 1, s);
      if (p.mode == 3 || p.mode == 5) group11_draw_pyramid_marker(handle, context, s.cube, BLUE);
      break;
    case 7:
      cone_pair(handle, context, position_of(body), 3.0f, BLUE, s);
      render_view_project_point(view, position_of(resolve_cached(handle)), s.sx, s.sy);
      break;
    case 1: draw_key_point(target, view, p, s); break;
    case 6: draw_volume_box(target, view, body, p, s); break;
    default: break;
  }
}

// The branch for a pass with no sender: the served object draws first, then this proxy outlines
// its own frame and adds what its mode calls for.
void direct(uint32_t handle, uint32_t context, const Scratch& s) {
  const uint32_t target = world10_target(handle);
  // Sent with sender 0, while modes 4 to 6 below send the same message again with the proxy's
  // parent as sender, so the target can tell the two apart.
  send_message(MSG_WORLD_RELAY, 0, target, context, 20);
  // Taken after the message has run, and again in modes 4 and 5 after their second one, so that no
  // address from before a message is used.
  uint32_t body = resolve_cached(handle);
  if (!body) return;
  group11_draw_cube_marker(context, rotation_of(body), position_of(body), 2.0f);
  const ProxyObject p = proxy_of(body);
  switch (p.mode) {
    case 2: {
      if (!resolve_cached(target) || !marks_points(target)) break;
      const uint32_t m = marker_find(target, static_cast<int32_t>(p.item_index));
      if (!m) break;
      const MarkerRecord r = guest_read<MarkerRecord>(m);
      // Follows at most ten links whatever the record's count says: with 12 links the first ten
      // are tried. A link whose position cannot be found is passed over.
      for (int32_t i = 0; i < r.link_count && i < 10; ++i)
        if (marker_position(r.links[i], s.point)) cone_pair(handle, context, s.point, 5.0f, RED, s);
      break;
    }
    case 4:
    case 5:
      send_message(MSG_WORLD_RELAY, p.base.head.parent, target, context, 20);
      if (!(body = resolve_cached(handle))) break;
      // The colour tells the two modes apart, red for mode 4 and bright green for mode 5.
      cone_pair(handle, context, position_of(body), 5.0f, p.mode == 4 ? RED : BRIGHT_GREEN, s);
      label(resolve_cached(handle), context, PROXY_NAME_FORMAT, resolve_cached(handle), s);
      break;
    case 6: send_message(MSG_WORLD_RELAY, p.base.head.parent, target, context, 20); break;
    default: break;
  }
}

}  // namespace

// Builds all the scratch buffers and then picks the branch by sender: nonzero goes to relayed,
// zero to direct. Without a context nothing is done.
void world10_debug_draw(uint32_t handle, uint32_t, uint32_t context, uint32_t sender) {
  if (!context) return;
  GuestStackFrame frame;
  Scratch s{};
  // Each of these five holds three floats, hence 12 bytes; the rotation takes nine (36) and the
  // ray seven (28).
  for (uint32_t* word : {&s.up, &s.side, &s.point, &s.frame_position, &s.direction}) *word = frame.alloc(12);
  s.cube = frame.alloc(sizeof(Box));
  s.box = frame.alloc(sizeof(Box));
  s.text = frame.alloc(16);
  s.sx = frame.alloc(4);
  s.sy = frame.alloc(4);
  s.flags = frame.alloc(4);
  s.frame_rotation = frame.alloc(36);
  s.ray = frame.alloc(28);
  // Without room for any one scratch word the pass draws nothing, rather than write at guest 0.
  for (const uint32_t word : {s.up, s.side, s.point, s.frame_position, s.direction, s.cube, s.box, s.text, s.sx, s.sy,
                              s.flags, s.frame_rotation, s.ray})
    if (!word) return;
  vec3_set(s.up, 0.0f, 1.0f, 0.0f);
  vec3_set(s.side, 1.0f, 0.0f, 0.0f);
  guest_write(s.cube, Box{{-CUBE_HALF, -CUBE_HALF, -CUBE_HALF}, {CUBE_HALF, CUBE_HALF, CUBE_HALF}});
  if (sender)
    relayed(handle, context, sender, s);
  else
    direct(handle, context, s);
}

// Takes the length of the diagonal from the min corner at offset 0 to the max corner at offset 12,
// then multiplies it by C_HALF(). Extents of 3, 4 and 12 give a length of 13 before that factor.
float box_diagonal_scaled(uint32_t box) {
  const F87 dx = ld(box + 12) - ld(box), dy = ld(box + 16) - ld(box + 4), dz = ld(box + 20) - ld(box + 8);
  // The order of the sum and the rounding to float before the last multiplication both affect the
  // final bits, so keep them when changing this.
  const float length = sqrt87((dy * dy + dz * dz) + dx * dx).to_float();
  return (F87(length) * F87(C_HALF())).to_float();
}

// Copies out box k of a wander volume and returns 1. On 0 no output has been written, so the
// caller must test the result before using the buffers.
uint32_t world24_get_box(uint32_t volume, uint32_t k, uint32_t box_out, uint32_t flags_out, uint32_t direction_out) {
  const uint32_t body = resolve_cached(volume);
  if (!body || k >= WANDER_BOXES) return 0;
  const WanderBox b = guest_read<WanderVolumeBody>(body).boxes[k];
  // Zero flags mark an unused entry, so an index within range can still give no box.
  if (!b.flags) return 0;
  std::memcpy(g2h(box_out), b.min, 12);
  std::memcpy(g2h(box_out + 12), b.max, 12);
  // flags_out may be 0 when the caller has no use for the flags; box_out and direction_out are
  // written without such a test.
  if (flags_out) guest_write<uint32_t>(flags_out, b.flags);
  std::memcpy(g2h(direction_out), b.direction, 12);
  return 1;
}
