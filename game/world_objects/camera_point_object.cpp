// Camera point object: group 11's slot 8, a level-placed camera position. While a point is active
// the game view and the 3-D listener take their placement from it: its eye at its own position,
// looking at a target object (with an offset), at the first player's entity, or along its own
// rotation. Switching a point on switches the active one off.
#include <cstring>

#include "game/math/mat3.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/byte_stream.h"
#include "game/world_objects/world_class_data.h"
#include "game/world_objects/world_objects.h"
#include "game/world_objects/world_upper_calls.h"

using math87::ld;
using math87::st;

namespace {

// The view's placement lives in two fixed guest areas, an eye position and a 3x3 rotation, which
// the code below fills from the switched-on point. Activation records the point in a flag word and
// a handle in the class data; world8_camera_update then refreshes the placement, and transform
// messages push a moved point's eye in between. An aimed point gets its rotation from look_at,
// which also turns the object itself, while a free one copies its own orientation. Loading and
// handle replacement keep the look target current.
constexpr uint32_t CAMERA_POINT_COLOUR = 0xFF00B400;
constexpr uint32_t RETARGET_OLD = 8, RETARGET_NEW = 12;  // the replaced handle and its replacement

CameraPointObject& point_at(uint32_t body) { return guest_ref<CameraPointObject>(body); }
uint32_t& active_word() { return guest_ref<uint32_t>(CAMERA_POINT_ACTIVE_ADDR); }
// Lives in the class data, so callers test world_class_data() before coming here. It is set and
// cleared together with active_word().
uint32_t& active_point() { return class_data().camera_point_handle; }

// aim = the point `from` + the look offset (`from` 0: the offset alone).
void aim_at(uint32_t aim, uint32_t from, uint32_t body) {
  // Component by component, summed as F87 and stored through st: a target at x 10 with an offset
  // of 2 gives x 12, and with `from` 0 the aim is x 2, the offset read as a world position.
  for (uint32_t i = 0; i < 3; ++i) {
    const F87 offset = F87(point_at(body).look_offset[i]);
    st(aim + 4 * i, from ? ld(from + 4 * i) + offset : offset);
  }
}

// The placement's rotation looks from the eye at `aim`; the point turns itself by the difference
// of the angles without moving.
void look_at(uint32_t handle, uint32_t aim) {
  GuestStackFrame frame;
  const uint32_t up = frame.alloc(12), angles = frame.alloc(12);
  if (!angles) return;
  vec3_set(up, 0.0f, 1.0f, 0.0f);
  look_rotation(CAMERA_POINT_ROTATION_ADDR, CAMERA_POINT_EYE_ADDR, aim, up);
  // The shared rotation is already written here, so the view turns even if the point no longer
  // resolves below.
  mat3_to_euler(CAMERA_POINT_ROTATION_ADDR, angles, angles + 4, angles + 8);
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  // group11_move_to gets a turn relative to the present angles: a wanted 1.5 with the point at 1.0
  // leaves 0.5.
  for (uint32_t i = 0; i < 3; ++i)
    st(angles + 4 * i, ld(angles + 4 * i) - ld(world_body_field(body, offsetof(WorldObjectHead, angles)) + 4 * i));
  group11_move_to(handle, angles, 0);
}

void switch_off_globals(uint32_t handle, const CameraPointObject& p) {
  // A point that is not the active one leaves the flag and handle alone, since they belong to
  // another.
  if (world_class_data() && active_point() == handle) {
    active_point() = 0;
    active_word() = 0;
  }
  if (p.show_overlay) world_upper_calls().element21_destroy_shared();
}

void activate(uint32_t handle, uint32_t header, uint32_t data) {
  group11_set_200(handle, data);
  const uint32_t body = resolve_cached(handle);
  if (!body || !world_class_data()) return;
  // Copied after group11_set_200, so switch_state is already the new one, and the copy stays valid
  // whatever later calls do to the body.
  const CameraPointObject p = guest_read<CameraPointObject>(body);
  if (p.base.head.switch_state != 1) {
    switch_off_globals(handle, p);
    guest_ref<InstanceHeader>(header).tick = 0;
    return;
  }
  // The old point goes off before the new one is recorded: its handler clears the flag and handle
  // and destroys its overlay, and done after the lines below, that destroy would follow the new
  // point's create.
  if (const uint32_t other = active_point(); other && other != handle) send_msg_11002(other, 2);
  active_word() = 1;
  active_point() = handle;
  if (p.show_overlay) world_upper_calls().element21_create_shared();
  const uint32_t player = player_object_handle(0);
  if (const uint32_t pb = player ? resolve_cached(player) : 0) {
    // A player's view in modes 3 to 5 is set up anew when a point takes over; other modes are left
    // as they are.
    const uint32_t view = pb + static_cast<uint32_t>(offsetof(CameraController, view));
    const uint32_t mode = guest_ref<CameraController>(pb).view.mode;
    if (mode >= 3 && mode <= 5) camera_view_setup(view, 0);
  }
}

void debug_draw(uint32_t handle, uint32_t context, uint32_t sender) {
  group11_send_11000(sender, handle, context);
  const uint32_t body = resolve_cached(handle);
  if (!body || !context) return;
  GuestStackFrame frame;
  const uint32_t box = frame.alloc(sizeof(Box));
  if (!box) return;
  guest_write(box, Box{{-1.0f, -1.0f, -1.0f}, {1.0f, 1.0f, 1.0f}});
  const uint32_t rotation = world_body_field(body, offsetof(WorldObjectHead, orientation));
  const uint32_t position = world_body_field(body, offsetof(WorldObjectHead, position));
  draw_box_3d(guest_read<uint32_t>(context), box, CAMERA_POINT_COLOUR, rotation, position);
  group11_draw_pyramid_marker(handle, context, box, CAMERA_POINT_COLOUR);
  if (sender == 0) group11_draw_cube_marker(context, rotation, position, 3.0f);
}

}  // namespace

void world8_register(uint32_t registry) {
  register_world_class(registry, CAMERA_POINT_CLASS,
                       {.body_size = sizeof(CameraPointObject), .handler = world8_handle_message_routine_word(),
                        .stream_load = world8_stream_load_routine_word(), .visit = guest_addr::group11_visit,
                        .data_version = 2});
}

uint32_t camera_point_active() { return active_word(); }
// 0 when no point is active, and also while the class data does not exist.
uint32_t camera_point_handle() { return world_class_data() ? active_point() : 0; }

void world8_camera_update() {
  for_each_live_instance(WORLD_GROUP, CAMERA_POINT_CLASS, [](uint32_t h) {
    if (group11_get_200(h) == 1) camera_point_update(h);
  });
}

void camera_point_update(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  // The eye is written before any early return, so it follows the point even when its target
  // cannot be found and the rotation stays as it was.
  std::memcpy(g2h(CAMERA_POINT_EYE_ADDR), point_at(body).base.head.position, 12);
  const CameraPointObject p = guest_read<CameraPointObject>(body);
  GuestStackFrame frame;
  const uint32_t aim = frame.alloc(12), placement = frame.alloc(PLACEMENT_LENGTH);
  if (!placement) return;
  // follow_player wins over a look target when both are set; with neither, the point's own
  // orientation is used at the end.
  if (p.look_target && !p.follow_player) {
    // Seeds the aim with the offset alone, which stands if the target does not resolve or the
    // placement message goes unanswered.
    aim_at(aim, 0, body);
    const uint32_t target = p.look_target;
    if (handle_group(target) == WORLD_GROUP && handle_class(target) == ENTITY_OWNER_CLASS) {
      const uint32_t owned = handle_field_d0(target);
      if (!resolve_cached(owned)) return;
      // The reply holds the rotation first, nine floats or 36 bytes, so the position starts at
      // offset 36. The point is resolved again because the message runs other handlers.
      if (send_message(MSG_GET_PLACEMENT, handle, owned, placement, PLACEMENT_LENGTH))
        aim_at(aim, placement + 36, resolve_cached(handle));
    } else if (const uint32_t tb = resolve_cached(target)) {
      const uint32_t from = world_body_field(tb, offsetof(WorldObjectHead, position));
      aim_at(aim, from, resolve_cached(handle));
    }
    look_at(handle, aim);
    group11_refresh_transform(handle);
    return;
  }
  if (p.follow_player) {
    const uint32_t pb = resolve_cached(player_object_handle(0));
    const uint32_t entity = pb ? resolve_cached(guest_ref<CameraController>(pb).entity) : 0;
    if (!entity) return;
    aim_at(aim, entity + static_cast<uint32_t>(offsetof(EntityBase, position)), resolve_cached(handle));
    look_at(handle, aim);
    return;
  }
  std::memcpy(g2h(CAMERA_POINT_ROTATION_ADDR), p.base.head.orientation, 36);
}

uint32_t world8_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: {
      group11_base_init(handle, data);
      CameraPointObject& p = point_at(body);
      p.base.head.flags |= WORLD_FLAGS_PLACED;
      p.look_target = 0;
      std::memset(p.look_offset, 0, 12);
      p.follow_player = 0;
      p.show_overlay = 0;
      return 1;
    }
    case MSG_DESTROY: {
      group11_release_links(handle);
      const uint32_t b = resolve_cached(handle);
      if (!b) return 1;
      const CameraPointObject p = guest_read<CameraPointObject>(b);
      // Without this the class data would go on naming a destroyed object as the active point.
      if (world_class_data() && active_point() == handle) {
        active_point() = 0;
        active_word() = 0;
      }
      // A point that is switched off has no claim on the shared overlay, which may by now be
      // another point's.
      if (p.show_overlay && p.base.head.switch_state == 1) world_upper_calls().element21_destroy_shared();
      return 1;
    }
    case MSG_WORLD_RELAY: debug_draw(handle, data, message_sender(message)); return 1;
    case MSG_WORLD_TRANSFORM: {
      const CameraPointObject& p = point_at(body);
      if (p.base.head.switch_state != 1) return 1;
      std::memcpy(g2h(CAMERA_POINT_EYE_ADDR), p.base.head.position, 12);
      // An aimed point's rotation comes from look_at; copying the orientation here would overwrite
      // it.
      if (!p.follow_player && !p.look_target) std::memcpy(g2h(CAMERA_POINT_ROTATION_ADDR), p.base.head.orientation, 36);
      return 1;
    }
    case MSG_WORLD_SWITCH: activate(handle, header, data); return 1;
    case MSG_REPLACE_HANDLES:
      // Keeps the look target valid when the object it names is replaced under a new handle.
      if (data && point_at(body).look_target == guest_read<uint32_t>(data + RETARGET_OLD))
        point_at(body).look_target = guest_read<uint32_t>(data + RETARGET_NEW);
      return 1;
    default: return 0;
  }
}

uint32_t world8_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t class_version) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  uint32_t body = resolve_cached(handle);
  if (!body) return 0;
  stream_read_u32_array(stream, world_body_field(body, offsetof(CameraPointObject, look_offset)), 3);
  stream_read_u32(stream, world_body_field(body, offsetof(CameraPointObject, follow_player)));
  uint32_t overlay = 0;
  // The overlay word is in the stream from version 1 and must be consumed to reach the target
  // record, but it counts from version 2: a version 1 point loads with show_overlay 0.
  if (class_version >= 1) stream_take_u32(stream, overlay);
  const uint32_t target = load_object_record(stream);
  // Loading the target can create objects, so the body is looked up afresh before the values held
  // in locals are stored.
  if (!(body = resolve_cached(handle))) return handle;
  point_at(body).show_overlay = class_version >= 2 ? overlay : 0;
  point_at(body).look_target = target;
  // The target is sent the point's own loaded switch state, so a point saved in state 2 sends it
  // 2.
  send_msg_11002(target, point_at(body).base.head.switch_state);
  return handle;
}
