// View-cone condition (class 1) and region condition (class 3). The first holds while the first
// player's entity is nearer a point than a radius (and, with an angle limit, faces it within
// that limit), or lies inside a box; the second while a watched object, or with none any live
// entity of side -1, lies inside a sphere or a box. A box may be turned about its centre by two
// angles: the point is then turned into the box's frame before the inclusive bounds test.
// Distances are compared squared and strictly. Each answers its flag word before and after.
#include "game/entity_base/entity_services.h"
#include "game/level_script/conditions/script_condition_records.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/world_objects.h"
#include "game/player_camera/player_camera.h"
#include "game/resources/byte_stream.h"
#include "game/resources/stream_readers.h"
#include "game/scene_objects/scene_objects.h"
#include "game/world_objects/world_objects.h"
#include "runtime/guest_cpu.h"
#include "runtime/x87.h"
#include "sdk/crt/crt_math.h"

#include <cfloat>

namespace {
constexpr float DEFAULT_RADIUS = 125.0f;

// A box: its bounds, its turning angles and its centre, where a class keeps them.
struct Box {
  uint32_t min, max, centre;  // guest Vec3 addresses
  float a, b;
};

// The box counts as turned unless both angles lie in the band [-1, 1] (a NaN counts as inside).
bool box_turned(float a, float b) {
  const float lo = K_FLOAT_MINUS_ONE(), hi = K_FLOAT_ONE();
  return b > hi || b < lo || a > hi || a < lo;
}

// The turning of a box into `r` (a guest Mat3).
void box_rotation(uint32_t r, const Box& box) {
  const F87 k = F87(K_FLOAT_MINUS_ONE());
  mat3_rotation_b(r, (k * F87(box.a)).to_float(), (k * F87(box.b)).to_float());
}

// p = R (x - centre) + centre, into `out` (may be x).
void into_box_frame(uint32_t out, uint32_t r, uint32_t x, uint32_t centre) {
  GuestStackFrame frame;
  const uint32_t t = frame.alloc(sizeof(Vec3));
  if (!t) return;
  vec3_sub(t, x, centre);
  mat3_transform_vec3(out, r, t);
  vec3_add(out, out, centre);
}

// Inclusive containment; a NaN component fails.
bool box_contains(uint32_t min, uint32_t max, uint32_t p) {
  const Vec3 lo = guest_read<Vec3>(min), hi = guest_read<Vec3>(max), v = guest_read<Vec3>(p);
  return lo.x <= v.x && lo.y <= v.y && lo.z <= v.z && v.x <= hi.x && v.y <= hi.y && v.z <= hi.z;
}

// Whether point x lies in the box, turned when its angles say so (no pre-test).
bool in_box(const Box& box, uint32_t x) {
  GuestStackFrame frame;
  const uint32_t p = frame.alloc(sizeof(Vec3)), r = frame.alloc(sizeof(Mat3));
  if (!p || !r) return false;
  vec3_copy(p, x);
  if (box_turned(box.a, box.b)) {
    box_rotation(r, box);
    into_box_frame(p, r, p, box.centre);
  }
  return box_contains(box.min, box.max, p);
}

// Sets or clears the result bit when the outcome differs from it.
void settle(uint32_t handle, uint32_t body, bool passed) {
  const bool set = (guest_ref<ScriptConditionHead>(body).state & CONDITION_RESULT) != 0;
  if (passed && !set) condition_set_result(handle, body);
  else if (!passed && set) condition_clear_result(handle, body);
}

// A Vec3 of the record into the live body at `offset`.
void read_vec3(uint32_t stream, uint32_t handle, uint32_t offset) {
  if (const uint32_t body = resolve_handle(handle)) stream_read_vec3_array(stream, body + offset, 1);
}

// The box centre from the bounds: (max + min) x one half per component.
void compute_centre(uint32_t body, uint32_t min, uint32_t centre) {
  const Vec3 lo = guest_read<Vec3>(body + min), hi = guest_read<Vec3>(body + min + sizeof(Vec3));
  const F87 half = F87(K_FLOAT_HALF());
  guest_write(body + centre, Vec3{((F87(hi.x) + F87(lo.x)) * half).to_float(),
                                  ((F87(hi.y) + F87(lo.y)) * half).to_float(),
                                  ((F87(hi.z) + F87(lo.z)) * half).to_float()});
}

// The box bounds (min then max) into the live body.
void read_bounds(uint32_t stream, uint32_t handle, uint32_t min) {
  if (const uint32_t body = resolve_handle(handle)) stream_read_bounds(stream, body + min);
}

void set_empty_box(Vec3& min, Vec3& max) {
  min = {FLT_MAX, FLT_MAX, FLT_MAX};
  max = {-FLT_MAX, -FLT_MAX, -FLT_MAX};
}
}  // namespace

uint32_t vec3_shorter_than(uint32_t v, float r) {
  const F87 rr = F87(r);
  return F87(vec3_dot(v, v)) < F87((rr * rr).to_float()) ? 1 : 0;
}

// ---------------------------------------------------------------- the view cone (class 1)
void condition1_init_fields(uint32_t body) {
  Condition1Body& c = guest_ref<Condition1Body>(body);
  c.radius = DEFAULT_RADIUS;
  c.angle_limit = -1.0f;
  c.flat_flag = 1;
  set_empty_box(c.box_min, c.box_max);
}

void condition1_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version) {
  const int32_t v = static_cast<int32_t>(class_version);
  read_vec3(stream, handle, offsetof(Condition1Body, target_point));
  condition_read_word(stream, handle, offsetof(Condition1Body, radius));
  if (v >= 1) condition_read_word(stream, handle, offsetof(Condition1Body, angle_limit));
  if (v >= 2) condition_read_word(stream, handle, offsetof(Condition1Body, flat_flag));
  if (v >= 3) {
    condition_read_word(stream, handle, offsetof(Condition1Body, box_mode));
    read_bounds(stream, handle, offsetof(Condition1Body, box_min));
    if (const uint32_t body = resolve_handle(handle))
      compute_centre(body, offsetof(Condition1Body, box_min), offsetof(Condition1Body, box_centre));
  }
  if (v >= 4) {
    condition_read_word(stream, handle, offsetof(Condition1Body, angle_a));
    condition_read_word(stream, handle, offsetof(Condition1Body, angle_b));
  }
}

void condition1_view_cone_result(uint32_t handle, uint32_t body, uint32_t answer) {
  condition_answer_state(body, answer);
  const uint32_t p = player_object_handle(0);  // only the first player is watched
  const uint32_t camera = p && is_object_alive(p) ? resolve_handle(p) : 0;
  const uint32_t entity = camera ? guest_ref<CameraController>(camera).entity : 0;
  const uint32_t e = entity ? resolve_handle(entity) : 0;
  if (!e) return;  // nothing evaluated: the result keeps its value
  const Condition1Body c = guest_read<Condition1Body>(body);
  const uint32_t position = e + static_cast<uint32_t>(offsetof(EntityBase, position));
  const uint32_t target = body + static_cast<uint32_t>(offsetof(Condition1Body, target_point));
  bool passed = false;
  GuestStackFrame frame;
  const uint32_t d = frame.alloc(sizeof(Vec3)), f = frame.alloc(sizeof(Vec3));
  if (!d || !f) return;
  if (!c.box_mode) {
    bool angle_ok = true;
    if (!(c.angle_limit < K_FLOAT_ZERO()) && c.angle_limit == c.angle_limit) {
      vec3_sub_normalize(d, target, position);
      // The facing vector: the third column of the orientation.
      const Mat3 m = guest_read<EntityBase>(e).orientation;
      guest_write(f, Vec3{m.m[0][2], m.m[1][2], m.m[2][2]});
      if (c.flat_flag) {
        guest_write<float>(d + 4, 0.0f);
        guest_write<float>(f + 4, 0.0f);
      }
      const F87 angle = F87(crt_acos(F87(vec3_dot(d, f)))) * F87(K_RAD_TO_DEG());
      angle_ok = angle.to_float() < c.angle_limit;
    }
    vec3_sub(d, target, position);
    const F87 r = F87(c.radius);
    passed = F87(vec3_dot(d, d)) < F87((r * r).to_float()) && angle_ok;
  } else {
    const uint32_t b = body;
    passed = in_box({b + static_cast<uint32_t>(offsetof(Condition1Body, box_min)),
                     b + static_cast<uint32_t>(offsetof(Condition1Body, box_max)),
                     b + static_cast<uint32_t>(offsetof(Condition1Body, box_centre)), c.angle_a, c.angle_b},
                    position);
  }
  settle(handle, body, passed);
  condition_answer_state(body, answer);
}

// ---------------------------------------------------------------- the region (class 3)
void condition3_init_fields(uint32_t body) {
  Condition3Body& c = guest_ref<Condition3Body>(body);
  c.radius = DEFAULT_RADIUS;
  set_empty_box(c.box_min, c.box_max);
}

void condition3_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version) {
  const int32_t v = static_cast<int32_t>(class_version);
  read_vec3(stream, handle, offsetof(Condition3Body, target_point));
  condition_read_word(stream, handle, offsetof(Condition3Body, radius));
  if (v >= 1) {
    condition_read_word(stream, handle, offsetof(Condition3Body, box_mode));
    read_bounds(stream, handle, offsetof(Condition3Body, box_min));
  }
  if (v >= 2) {
    condition_read_word(stream, handle, offsetof(Condition3Body, angle_a));
    condition_read_word(stream, handle, offsetof(Condition3Body, angle_b));
    if (const uint32_t body = resolve_handle(handle))
      compute_centre(body, offsetof(Condition3Body, box_min), offsetof(Condition3Body, box_centre));
  }
  condition_read_object(stream, handle, offsetof(Condition3Body, watched));
  // Older records name the entity itself: the world object that manages it stands in its place.
  const uint32_t body = resolve_handle(handle);
  if (v < 3 && body) {
    const uint32_t w = guest_ref<Condition3Body>(body).watched;
    if (w && handle_group(w) != WORLD_GROUP) {
      const uint32_t owner = group_slot_lookup(w);
      if (const uint32_t b = resolve_handle(handle)) guest_ref<Condition3Body>(b).watched = owner;
    }
  }
}

void condition3_replace_handle(uint32_t, uint32_t body, uint32_t record) {
  const HandleReplacementRecord r = guest_read<HandleReplacementRecord>(record);
  Condition3Body& c = guest_ref<Condition3Body>(body);
  if (c.watched == r.old_manager) c.watched = r.new_manager;
}

namespace {
// Any live entity of side -1 with hit points above zero inside the region.
bool any_entity_inside(const Condition3Body& c, uint32_t body) {
  const Box box{body + static_cast<uint32_t>(offsetof(Condition3Body, box_min)),
                body + static_cast<uint32_t>(offsetof(Condition3Body, box_max)),
                body + static_cast<uint32_t>(offsetof(Condition3Body, box_centre)), c.angle_a, c.angle_b};
  GuestStackFrame frame;
  const uint32_t r = frame.alloc(sizeof(Mat3)), v = frame.alloc(sizeof(Vec3)), p = frame.alloc(sizeof(Vec3));
  if (!r || !v || !p) return false;
  F87 diag = F87(0.0f);
  if (c.box_mode && box_turned(c.angle_a, c.angle_b)) {
    box_rotation(r, box);
    vec3_sub(v, box.max, box.min);
    diag = F87(sqrt87(F87(vec3_dot(v, v))).to_float());
  }
  const bool pre_test = diag > F87(K_FLOAT_ZERO());
  const F87 diag2 = F87((diag * diag).to_float());
  const F87 r2 = F87((F87(c.radius) * F87(c.radius)).to_float());
  const uint32_t target = body + static_cast<uint32_t>(offsetof(Condition3Body, target_point));
  const uint32_t registry = group_table_entry(ENTITY_GROUP);
  const int32_t slots = registry ? guest_ref<ClassRegistry>(registry).slot_count : 0;
  bool found = false;
  for (int32_t k = 0; k < slots; ++k) {
    bool found_here = false;
    for_each_live_instance(ENTITY_GROUP, static_cast<uint32_t>(k), [&](uint32_t h) {
      if (found_here) return;
      const uint32_t e = resolve_cached(h);
      if (!e) return;
      const EntityBase& ent = guest_ref<EntityBase>(e);
      if (ent.side != -1 || !(ent.hit_points > K_FLOAT_ZERO())) return;
      const uint32_t position = e + static_cast<uint32_t>(offsetof(EntityBase, position));
      bool inside = false;
      if (!c.box_mode) {
        vec3_sub(v, target, position);
        inside = F87(vec3_dot(v, v)) < r2;
      } else if (!pre_test) {
        inside = box_contains(box.min, box.max, position);
      } else {
        vec3_sub(v, box.centre, position);
        if (!(diag2 > F87(vec3_dot(v, v)))) return;  // too far from the centre to be inside
        into_box_frame(p, r, position, box.centre);
        inside = box_contains(box.min, box.max, p);
      }
      found_here = inside;
    });
    found = found || found_here;
  }
  return found;
}

// The watched object's reported position inside the region; an object that no longer resolves
// reports nothing and counts as outside.
bool watched_inside(const Condition3Body& c, uint32_t body) {
  if (!resolve_cached(c.watched)) return false;
  GuestStackFrame frame;
  const uint32_t pos = frame.alloc(sizeof(Vec3));
  if (!pos) return false;
  if (const uint32_t d = default_query_position()) guest_write(pos, guest_read<Vec3>(d));
  const uint32_t hint = body + static_cast<uint32_t>(c.box_mode ? offsetof(Condition3Body, box_centre)
                                                                : offsetof(Condition3Body, target_point));
  group11_query_position(c.watched, pos, hint);
  if (!c.box_mode) {
    vec3_sub(pos, body + static_cast<uint32_t>(offsetof(Condition3Body, target_point)), pos);
    return vec3_shorter_than(pos, c.radius) != 0;
  }
  return in_box({body + static_cast<uint32_t>(offsetof(Condition3Body, box_min)),
                 body + static_cast<uint32_t>(offsetof(Condition3Body, box_max)),
                 body + static_cast<uint32_t>(offsetof(Condition3Body, box_centre)), c.angle_a, c.angle_b},
                pos);
}
}  // namespace

void condition3_region_result(uint32_t handle, uint32_t body, uint32_t answer) {
  condition_answer_state(body, answer);
  const Condition3Body c = guest_read<Condition3Body>(body);
  const bool inside = c.watched ? watched_inside(c, body) : any_entity_inside(c, body);
  if (!(body = resolve_handle(handle))) return;
  settle(handle, body, inside);
  condition_answer_state(body, answer);
}

// ---------------------------------------------------------------- the classes' own entries
// Each class registers its own descriptor, whose handler and stream-load hook are the class's
// entries: the handler runs the class's set-up and test (the body in esi, as the class's handler
// passes it) and leaves every other message to the condition frame.
namespace {
using ClassInit = void (*)(uint32_t record, uint32_t body, uint32_t header, uint32_t handle, uint32_t time);
using ClassTest = void (*)(uint32_t body, uint32_t header, uint32_t handle, uint32_t answer, uint32_t time);
uint32_t class_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data, uint32_t time,
                       ClassInit init, ClassTest test) {
  if (static_cast<int16_t>(state) == DEFAULT_STATE) {
    const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
    switch (guest_read<MessageRecord>(message).id) {
      case MSG_INIT: init(data, body, header, handle, time); return 1;
      case MSG_EVALUATE:
        if (data) test(body, header, handle, data, time);
        return 1;
      default: break;
    }
  }
  return condition_handle_message(header, body, state, message, data, time);
}
}  // namespace

void condition1_register(uint32_t registry) { condition_register_class(registry, 1); }
uint32_t condition1_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version) {
  return condition_stream_load(stream, cls, group_version, class_version);
}
uint32_t condition1_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t time) {
  return class_message(header, body, state, message, data, time, &condition1_init, &condition1_test_view_cone);
}
void condition1_init(uint32_t record, uint32_t body, uint32_t header, uint32_t, uint32_t) {
  condition_class_init(header, body, record);
}
void condition1_test_view_cone(uint32_t body, uint32_t, uint32_t handle, uint32_t answer, uint32_t) {
  condition1_view_cone_result(handle, body, answer);
}

void condition3_register(uint32_t registry) { condition_register_class(registry, 3); }
uint32_t condition3_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version) {
  return condition_stream_load(stream, cls, group_version, class_version);
}
uint32_t condition3_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                   uint32_t time) {
  return class_message(header, body, state, message, data, time, &condition3_init, &condition3_test_region);
}
void condition3_init(uint32_t record, uint32_t body, uint32_t header, uint32_t, uint32_t) {
  condition_class_init(header, body, record);
}
void condition3_test_region(uint32_t body, uint32_t, uint32_t handle, uint32_t answer, uint32_t) {
  condition3_region_result(handle, body, answer);
}
