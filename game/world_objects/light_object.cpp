// Light object: group 11's slot 2, a world object that owns one light (resource type 3) and keeps
// it where the object is; its stream load is shared with slot 5.
#include <cstring>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/math/mat3.h"
#include "game/math/math_x87.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/scene_objects/scene_objects.h"
#include "game/drawable_kinds/drawable_kinds_constants.h"
#include "game/drawable_kinds/lights.h"
#include "game/terrain/terrain_seams.h"
#include "game/terrain_object/terrain_object.h"
#include "game/world_objects/world_objects.h"
#include "sdk/crt/crt_math.h"

using math87::ld;
using math87::st;

namespace {

// Ties one light resource to a world object from creation to destruction. A light is either made
// new at init, shared through an added reference, or read from the stream, and its handle is held
// in the object's body. Move messages carry the placement into the light, and the relay message
// draws it for debugging. The destroy step gives back the one reference the object holds.
LightObject& light_at(uint32_t body) { return guest_ref<LightObject>(body); }
uint32_t head_field(uint32_t body, size_t offset) { return world_body_field(body, offset); }

// The mask wraps instead of clamping: a scaled value of 300 becomes 44, so a colour above full
// brightness shows as a darker channel.
uint32_t channel(float c) {
  return static_cast<uint32_t>(crt_truncate((F87(c) * F87(LIGHT_CHANNEL_SCALE())).v)) & 0xFF;
}

void on_init(uint32_t handle, uint32_t body, uint32_t record) {
  group11_base_init(handle, record);
  // The resource field picks the case: 0 makes a new white local light, a positive value is an
  // existing light to share, and a negative one or no record leaves the light field as it is.
  const int32_t w = record ? guest_ref<WorldObjectInitRecord>(record).resource : -1;
  if (w == 0) {
    const uint32_t light = alloc_resource_slot(LIGHT_TYPE);
    light_at(body).light = light;
    if (const uint32_t payload = resource_record(light)) {
      Light& l = guest_ref<Light>(payload);
      l.color.x = l.color.y = l.color.z = 1.0f;
      l.radius = LIGHT_DEFAULT_RADIUS;
      l.kind = LIGHT_KIND_LOCAL;
    }
  } else if (w > 0) {
    // The added reference balances the release_resource call made in MSG_DESTROY.
    light_at(body).light = add_ref_resource(static_cast<uint32_t>(w));
  }
}

void on_moved(uint32_t body) {
  const uint32_t light = light_at(body).light;
  const uint32_t payload = resource_record(light);
  if (!payload) return;
  // A directional light has no place in the world, so it gets the anchor offset turned by the
  // object's rotation as its direction. Other kinds take the object's position.
  if (guest_ref<Light>(payload).kind & LIGHT_KIND_DIRECTIONAL) {
    GuestStackFrame frame;
    const uint32_t v = frame.alloc(12);
    if (!v) return;
    mat3_transform_vec3(v, head_field(body, offsetof(WorldObjectHead, orientation)),
                        head_field(body, offsetof(WorldObjectHead, anchor_offset)));
    light_set_position(light, v);
  } else {
    light_set_sphere(light, head_field(body, offsetof(WorldObjectHead, position)), -1.0f);
  }
}

void debug_draw(uint32_t handle, uint32_t body, uint32_t context) {
  const uint32_t payload = resource_record(light_at(body).light);
  if (!payload || !context) return;
  const Light l = guest_read<Light>(payload);
  // The colour is packed with alpha on top: red 255, green 128 and blue 0 give 0xFFFF8000.
  const uint32_t colour = 0xFF000000u | channel(l.color.x) << 16 | channel(l.color.y) << 8 | channel(l.color.z);
  const uint32_t view = guest_read<uint32_t>(context);
  GuestStackFrame frame;
  const uint32_t a = frame.alloc(12), b = frame.alloc(12), box = frame.alloc(sizeof(Box)), axis = frame.alloc(12),
                 turn = frame.alloc(36), t = frame.alloc(12);
  if (!t) return;
  if (l.kind & LIGHT_KIND_DIRECTIONAL) {
    // The context starts with the view word, then three floats of a reference point at 4 and a
    // scale at 16, which sizes the drawing.
    const uint32_t p = context + 4;
    const F87 s = ld(context + 16);
    const F87 from = s * F87(LIGHT_LINE_FROM()), to = s * F87(LIGHT_LINE_TO()), half = s * F87(LIGHT_CUBE_HALF());
    const float direction[3] = {l.position.x, l.position.y, l.position.z};
    for (uint32_t i = 0; i < 3; ++i) {
      const F87 d = F87(direction[i]);
      // The line runs along the light's direction between two scaled distances from the reference
      // point, and the cube below marks its first end, a.
      st(a + 4 * i, ld(p + 4 * i) + d * from);
      st(b + 4 * i, ld(p + 4 * i) + d * to);
    }
    draw_line_3d(view, a, b, colour, 0, 0);
    const float h = half.to_float();
    const Box cube{{-h, -h, -h}, {h, h, h}};
    const Mat3 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    box_transform_b(guest_ref<Box>(box), cube, identity, guest_ref<Vec3>(a));
    draw_box_3d(view, box, colour, 0, 0);
    return;
  }
  vec3_set(axis, 0.0f, 1.0f, 0.0f);
  mat3_from_euler(turn, 0.0f, LIGHT_CONE_STEP_DEGREES, 0.0f);
  for (int i = 0; i < 4; ++i) {
    // The turned axis is fed back into the next pass, so the steps add up and the four rings stand
    // at one, two, three and four turns from the starting axis.
    mat3_transform_vec3(t, turn, axis);
    vec3_copy(axis, t);
    group11_draw_ring_marker(handle, context, head_field(resolve_cached(handle), offsetof(WorldObjectHead, position)),
                             l.radius, colour, axis);
  }
}

}  // namespace

void world2_register(uint32_t registry) {
  register_world_class(registry, LIGHT_CLASS,
                       {.body_size = sizeof(LightObject), .handler = world2_handle_message_routine_word(),
                        .stream_load = world2_stream_load_routine_word(), .visit = guest_addr::world_link_resource});
}

uint32_t world2_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: on_init(handle, body, data); return 1;
    case MSG_WORLD_TRANSFORM: on_moved(body); return 1;
    case MSG_WORLD_RELAY:
      group11_send_11000(message_sender(message), handle, data);
      // The body is looked up again because the relay just above can run code that invalidates the
      // address passed in.
      if (const uint32_t b = resolve_cached(handle)) debug_draw(handle, b, data);
      return 1;
    case MSG_WORLD_SWITCH: group11_set_200(handle, data); return 1;
    case MSG_WORLD_QUERY: answer_query(data, light_at(body).light); return 1;
    case MSG_DESTROY:
      group11_release_links(handle);
      if (const uint32_t b = resolve_cached(handle)) {
        // The light is switched off while this object's reference still holds it; after the
        // release the handle may no longer be valid.
        light_set_switch(light_at(b).light, 0);
        release_resource(light_at(b).light);
        // The slot's next occupant (made with no light of its own) must not release it again.
        light_at(b).light = 0;
      }
      return 1;
    default: return 0;
  }
}

uint32_t world2_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  // Read before the body lookup, so the stream position stays right even when the object no longer
  // resolves.
  const uint32_t resource = load_resource(stream);
  // The handle is written through the common link offset instead of the LightObject type, because
  // another class uses this same loader.
  if (const uint32_t body = resolve_cached(handle)) guest_write<uint32_t>(body + WORLD_OBJECT_LINK_OFFSET, resource);
  return handle;
}
