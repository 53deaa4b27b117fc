// Sky layer object: group 11's slot 13, one sky resource of the level (a sky instance, an spc
// backdrop made at run time, or a resource drawn as scrolling layers), drawn by world13_draw once
// per view in two passes before the terrain, optionally clearing the depth after itself.
#include <cstring>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/sky.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/terrain/sky_type.h"
#include "game/terrain_object/terrain_object.h"
#include "game/world_objects/world_objects.h"

using math87::ld;
using math87::st;

namespace {

// Each body keeps one reference in sky_instance, gained either through MSG_INIT or from the
// stream, and sky_mode decides both how the resource is obtained at init and which draw routine
// uses it. world13_draw walks the live instances twice and hands the matching ones to
// world13_draw_one, which reads the body again. The objects picked by first_pass therefore come
// before the others, whatever the order of the instances. Handles are resolved again after
// resource calls instead of relying on an earlier body address.
SkyLayerObject& sky_at(uint32_t body) { return guest_ref<SkyLayerObject>(body); }

// The reference point of a sky instance: the view's eye, pulled back towards the axis by the
// square of its horizontal distance over the sky height when a height is set.
void reference_point(uint32_t view, float height, uint32_t out) {
  // The plain eye is stored first, so both early returns below still leave a usable point in out.
  std::memcpy(g2h(out), g2h(view + offsetof(RenderView, eye)), 12);
  // The height of no terrain (what terrain_height_or_default gives without a terrain object)
  // marks the height unset.
  if (F87(height) == F87(K_FLOAT_MINUS_ONE())) return;
  GuestStackFrame frame;
  const uint32_t d = frame.alloc(12);
  if (!d) return;
  const F87 x = ld(out), z = ld(out + 8);
  vec3_set(d, x.to_float(), 0.0f, z.to_float());
  const F87 length = F87(vec3_length(d));
  vec3_normalize(d);
  // With the eye at (30, 5, 40) and height 1000, the length is 50 and k is -2.5. The unit
  // direction (0.6, 0, 0.8) then gives (28.5, 5, 38); y stays as it was because the direction was
  // built with y 0.
  const F87 k = -(length * length) / F87(height);
  for (uint32_t i = 0; i < 3; ++i) st(out + 4 * i, ld(out + 4 * i) + k * ld(d + 4 * i));
}

}  // namespace

void world13_register(uint32_t registry) {
  // Data version 2 matches the newest layout world13_stream_load tells apart; a new stream field
  // needs a higher version here and a branch there.
  register_world_class(registry, SKY_CLASS,
                       {.body_size = sizeof(SkyLayerObject), .handler = world13_handle_message_routine_word(),
                        .stream_load = world13_stream_load_routine_word(),
                        .visit = world_link_resource_b_routine_word(), .data_version = 2});
}

// Works on a copy of the body. A mode outside 0 to 2 draws nothing and also leaves the depth
// alone.
void world13_draw_one(uint32_t handle, uint32_t view, uint32_t flag) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return;
  const SkyLayerObject s = guest_read<SkyLayerObject>(body);
  switch (s.sky_mode) {
    case 0: {
      GuestStackFrame frame;
      const uint32_t at = frame.alloc(12);
      if (!at) return;
      reference_point(view, s.sky_height, at);
      sky_draw(s.sky_instance, view, at, flag);
      break;
    }
    case 1: sky_draw_background(s.sky_instance, view); break;
    case 2: sky_draw_layers(s.sky_instance, view); break;
    default: return;
  }
  // Has to follow the drawing, since the clear removes the depth inside this view's viewport.
  if (s.clear_depth) display_clear_rect(view + static_cast<uint32_t>(offsetof(RenderView, viewport)), 1.0f);
}

void world13_draw(uint32_t view, uint32_t flag) {
  for_each_live_instance(WORLD_GROUP, SKY_CLASS, [&](uint32_t h) {
    const SkyLayerObject s = guest_read<SkyLayerObject>(resolve_cached(h));
    // This test and the one in the second walk complement each other for modes 0 to 2, so an
    // object is drawn in exactly one of them. Change them together, or an object is drawn twice or
    // not at all.
    if (s.first_pass && (s.sky_mode == 0 || s.sky_mode == 1)) world13_draw_one(h, view, flag);
  });
  for_each_live_instance(WORLD_GROUP, SKY_CLASS, [&](uint32_t h) {
    const SkyLayerObject s = guest_read<SkyLayerObject>(resolve_cached(h));
    // Mode 2 lands here even when its first_pass is set.
    if (s.sky_mode == 2 || ((s.sky_mode == 0 || s.sky_mode == 1) && !s.first_pass)) world13_draw_one(h, view, flag);
  });
}

uint32_t world13_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    // Nothing to do here: the resource is taken at MSG_INIT and given back at MSG_DESTROY.
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: {
      group11_base_init(handle, data);
      const WorldObjectInitRecord r = data ? guest_read<WorldObjectInitRecord>(data) : WorldObjectInitRecord{};
      SkyLayerObject& s = sky_at(body);
      // For this class the record's resource word carries the mode, not a resource handle.
      s.sky_mode = r.resource;
      s.sky_extra = s.first_pass = s.clear_depth = 0;
      s.sky_height = 0.0f;
      uint32_t instance = 0;
      switch (s.sky_mode) {
        case 0:
          instance = find_or_load_resource(SKY_TYPE_SKY, body);
          // Only mode 0 joins the first walk after an init; a mode 1 object made this way keeps
          // first_pass 0 and is drawn in the second.
          if (const uint32_t b = resolve_cached(handle)) sky_at(b).first_pass = 1;
          break;
        case 1: {
          instance = alloc_resource_slot(SKY_TYPE_SPC);
          GuestStackFrame frame;
          // The name is copied to guest memory because spc_load_material takes a guest address;
          // name and terminator must fit in 64 bytes.
          const uint32_t material = frame.alloc(64);
          if (material) {
            std::strcpy(reinterpret_cast<char*>(g2h(material)), SPC_MATERIAL_NAME);
            spc_load_material(instance, material);
          }
          set_resource_name(instance, world_body_field(resolve_cached(handle), offsetof(WorldObjectHead, name)));
          break;
        }
        // A layer resource supplied by the creator gets a reference of its own, which balances the
        // release at MSG_DESTROY.
        case 2: instance = r.resource_b ? add_ref_resource(r.resource_b) : find_or_load_resource(SKY_TYPE_LAYERS, body); break;
        default: break;
      }
      if (const uint32_t b = resolve_cached(handle)) {
        sky_at(b).sky_instance = instance;
        sky_at(b).base.head.switch_state = 1;
      }
      return 1;
    }
    case MSG_DESTROY:
      group11_release_links(handle);
      world_release_field(handle, offsetof(SkyLayerObject, sky_instance));
      return 1;
    case MSG_WORLD_RELAY: group11_send_11000(message_sender(message), handle, data); return 1;
    case MSG_WORLD_QUERY: answer_query(data, sky_at(body).sky_instance); return 1;
    default: return 0;
  }
}

// The reads must keep the order in which the fields lie in the stream: mode, resource, extra
// resource from version 1, then three words from version 2. They are finished before the body is
// looked up, so the stream is consumed even if the body does not resolve.
uint32_t world13_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t class_version) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  uint32_t mode = 0;
  stream_take_u32(stream, mode);
  const uint32_t instance = load_resource(stream);
  const uint32_t extra = class_version >= 1 ? load_resource(stream) : 0;
  // Defaults for data below version 2: modes 0 and 1 go into the first walk, mode 2 gets 0, and
  // the depth is not cleared.
  uint32_t first = mode <= 1 ? 1 : 0, clear = 0, height = 0;
  if (class_version >= 2) {
    stream_take_u32(stream, first);
    stream_take_u32(stream, clear);
    stream_take_u32(stream, height);
  }
  const uint32_t body = resolve_cached(handle);
  if (!body) return handle;
  SkyLayerObject& s = sky_at(body);
  // A reused slot may still hold the last occupant's resource from its creation record.
  if (s.sky_instance && s.sky_instance != instance) release_resource(s.sky_instance);
  s.sky_mode = static_cast<int32_t>(mode);
  s.sky_instance = instance;
  s.sky_extra = extra;
  s.first_pass = first;
  s.clear_depth = clear;
  // The height was read as a raw word, so its bits are copied; an assignment would convert the
  // integer's value instead.
  std::memcpy(&s.sky_height, &height, 4);
  return handle;
}

uint32_t world_link_resource_b(uint32_t handle, uint32_t argument) {
  const uint32_t visits = group11_visit(handle, argument);
  // Combines the results of both visits, so bits reported by either one reach the caller.
  return visits | visit_resource(handle_field_d4(handle), argument);
}
