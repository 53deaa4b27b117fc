// Key path world object: group 11's slot 9. It owns a path instance (resource type 5) bound to a
// path definition (type 4) whose points are its keys, places the instance with its head, runs a
// cyclic time counter while it is on, makes three marker objects per key and draws its box in the
// debug pass.
#include <cstring>
#include <initializer_list>

#include "game/drawable_kinds/drawable_kinds.h"
#include "game/math/mat3.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/byte_stream.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/resources/scratch_string.h"
#include "game/scene_objects/world_placement.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain_object/terrain_object.h"
#include "game/object_framework/world_class.h"
#include "game/terrain_object/terrain_object_upper_calls.h"
#include "runtime/guest_cpu.h"
#include "runtime/wrapping_int.h"

namespace {

constexpr uint32_t PATH_TYPE = 5;
// The colour words of a path instance (PathInstance: the scene head, the definition, then red,
// green, blue and a fourth word): the debug pass draws a key path's line blue.
constexpr uint32_t PATH_INSTANCE_COLOUR = 0xC0;

KeyPathObject& key_path(uint32_t body) { return guest_ref<KeyPathObject>(body); }

// The counter's step wrapped into its range: once above the end, once below the start. The
// range and the step come from the level record unchecked, so the sums wrap in 32 bits as the
// guest's do; only the range tests are signed.
int32_t wrapped(const KeyPathObject& k, int32_t value) {
  int32_t v = wrap_add(value, k.step);
  if (v > k.range_max) v = wrap_add(wrap_sub(v, k.range_max), k.range_min);
  if (v < k.range_min) v = wrap_add(v, wrap_sub(k.range_max, k.range_min));
  return v;
}

void set_instance_drawn(uint32_t instance) {
  if (!instance) return;
  if (world_pause_word())
    instance_modify_flags(instance, 0, SCENE_NOT_DRAWN);
  else
    instance_modify_flags(instance, SCENE_NOT_DRAWN, 0);
}

// A marker under `parent` at the instance's rotation x point + position; 0 when it cannot be made.
uint32_t make_key_marker(uint32_t parent, uint32_t name_text, bool guest_name, uint32_t rotation, uint32_t position,
                         uint32_t point) {
  GuestStackFrame frame;
  const uint32_t record = world_creation_record(frame, nullptr, 0, parent, 0, 0);
  const uint32_t placed = frame.alloc(12);
  if (!record || !placed) return 0;
  if (guest_name) guest_text_copy(record, name_text, 64);
  const uint32_t marker = create_object(WORLD_GROUP, MARKER_CLASS, record, sizeof(WorldObjectInitRecord));
  if (marker) {
    mat43_transform_point(placed, rotation, point, position);
    group11_move_to_position(marker, placed);
  }
  return marker;
}

}  // namespace

void world9_register(uint32_t registry) {
  register_world_class(registry, KEY_PATH_CLASS,
                       {.body_size = sizeof(KeyPathObject), .handler = guest_addr::world9_handle_message,
                        .stream_load = guest_addr::world9_stream_load, .visit = guest_addr::world9_link,
                        .data_version = 2});
}

void world9_tick(uint32_t, uint32_t body) {
  KeyPathObject& k = key_path(body);
  if (k.head.switch_state == 1) k.current_time = wrapped(k, k.current_time);
}

void world9_init(uint32_t handle, uint32_t record, uint32_t body, uint32_t header) {
  group11_base_init(handle, record);
  const int32_t r = record ? guest_ref<WorldObjectInitRecord>(record).resource : -1;
  if (r == 0) {
    key_path(body).instance = alloc_resource_slot(PATH_TYPE);
    const uint32_t definition = find_or_load_resource(SPL_TYPE, body);
    key_path(body).definition = definition;
    if (!definition) return;  // no tick, and the object stays off
    // The instance takes a reference of its own; the object keeps the one it found, which its
    // destroy gives back.
    path_set_definition(key_path(body).instance, definition);
  } else if (r > 0) {
    key_path(body).instance = add_ref_resource(static_cast<uint32_t>(r));
    key_path(body).definition = add_ref_resource(path_get_definition(static_cast<uint32_t>(r)));
    KeyPathObject& k = key_path(body);
    k.range_min = 0;
    k.range_max = KEY_PATH_COPY_RANGE_END;
    k.start_time = 0;
    k.step = KEY_PATH_COPY_STEP;
    k.direction = 1;
    k.place_flags = 0;
    world9_build_markers(body, handle);
  }
  const uint32_t b = resolve_cached(handle);
  if (!b) return;
  if (key_path(b).instance && world_pause_word()) instance_modify_flags(key_path(b).instance, 0, SCENE_NOT_DRAWN);
  key_path(b).head.flags |= WORLD_FLAGS_PLACED;
  key_path(b).head.switch_state = 1;
  guest_ref<InstanceHeader>(header).tick = guest_addr::world9_tick;
}

void world9_build_markers(uint32_t body, uint32_t handle) {
  if (!body) return;
  const uint32_t definition = resource_record(key_path(body).definition);
  if (!definition) return;
  const PathDef& d = guest_ref<PathDef>(definition);
  if (d.point_count > KEY_PATH_MAX_KEYS || !d.points) return;
  const int32_t keys = d.point_count;
  const uint32_t points = d.points;
  GuestStackFrame frame;
  const uint32_t rotation = frame.alloc(36);
  const uint32_t position = frame.alloc(12);
  if (!rotation || !position) return;  // either place refused: no markers rather than a write at 0
  scene_instance_get_transform(key_path(body).instance, guest_ref<Mat3>(rotation), guest_ref<Vec3>(position));
  for (int32_t i = 0; i < keys; ++i) {
    const uint32_t key = points + static_cast<uint32_t>(sizeof(PathPoint)) * static_cast<uint32_t>(i);
    const uint32_t number = format_scratch_string(MARKER_NUMBER_FORMAT_ADDR, {static_cast<uint32_t>(i + 1)});
    const uint32_t a = make_key_marker(handle, number, number != 0, rotation, position,
                                       key + static_cast<uint32_t>(offsetof(PathPoint, position)));
    if (!a) continue;
    terrain_object_upper_calls().world10_set_mode0(a, static_cast<uint32_t>(i));
    const uint32_t b = make_key_marker(a, KEY_MARKER_B_NAME_ADDR, true, rotation, position,
                                       key + static_cast<uint32_t>(offsetof(PathPoint, control_in)));
    terrain_object_upper_calls().world10_set_mode1(b, static_cast<uint32_t>(i), 0);
    const uint32_t c = make_key_marker(a, KEY_MARKER_C_NAME_ADDR, true, rotation, position,
                                       key + static_cast<uint32_t>(offsetof(PathPoint, control_out)));
    terrain_object_upper_calls().world10_set_mode1(c, static_cast<uint32_t>(i), 1);
  }
}

void world9_draw_box(uint32_t, uint32_t, uint32_t, uint32_t handle, uint32_t data, uint32_t sender) {
  group11_send_11000(sender, handle, data);
  const uint32_t b = resolve_cached(handle);  // the children's drawing may have moved the pool
  if (!b || !data) return;
  const uint32_t instance = key_path(b).instance;
  GuestStackFrame frame;
  const uint32_t box = frame.alloc(sizeof(Box));
  if (!box) return;
  scene_instance_get_draw_box(instance, guest_ref<Box>(box));
  draw_box_3d(guest_read<uint32_t>(data), box, KEY_PATH_LINE_COLOUR,
              world_body_field(b, offsetof(WorldObjectHead, orientation)),
              world_body_field(b, offsetof(WorldObjectHead, position)));
  if (const uint32_t path = resource_record(instance)) {
    guest_write<float>(path + PATH_INSTANCE_COLOUR, 0.0f);
    guest_write<float>(path + PATH_INSTANCE_COLOUR + 4, 0.0f);
    guest_write<float>(path + PATH_INSTANCE_COLOUR + 8, 1.0f);
  }
}

uint32_t world9_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t) {
  const uint32_t handle = header_handle(header);
  switch (world_message_id(state, message)) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: world9_init(handle, data, body, header); return 1;
    case MSG_WORLD_RELAY: world9_draw_box(body, data, header, handle, data, message_sender(message)); return 1;
    case MSG_WORLD_TRANSFORM: world_place_instance(key_path(body).instance, body); return 1;
    case MSG_WORLD_SWITCH: group11_set_200(handle, data); return 1;
    case MSG_WORLD_QUERY: answer_query(data, key_path(body).definition); return 1;
    case MSG_GET_INSTANCE: answer_query(data, key_path(body).instance); return 1;
    case MSG_DESTROY: {
      group11_release_links(handle);
      world_release_field(handle, offsetof(KeyPathObject, instance));
      world_release_field(handle, offsetof(KeyPathObject, definition));
      return 1;
    }
    default: return 0;
  }
}

uint32_t world9_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t class_version) {
  const uint32_t handle = group11_base_load(stream, cls);
  if (!handle) return 0;
  uint32_t body = resolve_cached(handle);
  if (!body) return 0;
  stream_read_u32_array(stream, world_body_field(body, offsetof(KeyPathObject, look_ahead)), 8);
  if (class_version <= 1) {
    // The times come from the level file: scaled as the game's 32-bit multiply does, wrapping
    // on a value too large rather than overflowing.
    KeyPathObject& k = key_path(body);
    for (int32_t* time : {&k.range_max, &k.start_time, &k.step}) *time = wrap_mul(*time, KEY_PATH_OLD_TIME_SCALE);
  }
  const uint32_t instance = load_resource(stream);
  if ((body = resolve_cached(handle))) key_path(body).instance = instance;
  const uint32_t definition = load_resource(stream);
  if (!(body = resolve_cached(handle))) return handle;
  key_path(body).definition = definition;
  if (const uint32_t name = resource_name(instance); name && guest_read<uint8_t>(name) == 0) {
    const uint32_t definition_name = resource_name(definition);
    if (const uint32_t text = format_scratch_string(KEY_PATH_NAME_FORMAT_ADDR, {definition_name, handle & 0x7FF}))
      set_resource_name(instance, text);
  }
  set_instance_drawn(instance);
  if (class_version == 0) group11_destroy_children(handle);
  world9_build_markers(resolve_cached(handle), handle);
  return handle;
}

uint32_t world9_link(uint32_t handle, uint32_t argument) {
  const uint32_t visits = group11_visit(handle, argument);
  const uint32_t body = resolve_cached(handle);
  if (!body) return visits;
  const uint32_t definition = key_path(body).definition;
  return visits | visit_resource(key_path(body).instance, argument) | visit_resource(definition, argument);
}

uint32_t keypath_field_d8_ptr(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  return body ? world_body_field(body, offsetof(KeyPathObject, look_ahead)) : 0;
}

void world9_reset_time(uint32_t handle) {
  if (const uint32_t body = resolve_cached(handle)) key_path(body).current_time = key_path(body).start_time;
}

int32_t keypath_next_time(uint32_t handle, int32_t value) {
  const uint32_t body = resolve_cached(handle);
  return body ? wrapped(key_path(body), value) : value;
}

uint32_t handle_field_d0_b(uint32_t handle) { return world_first_field(handle); }
