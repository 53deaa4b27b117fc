// Object queries across groups
//
// Game code that holds only an ObjectHandle asks these routines about the object behind it:
// alive, position, reference point, orientation, facing, scene instance, hit points now and at
// most, side and class value. Each reads the handle's group and takes the answer from that
// group's records; a player's controller object (group 1) answers for the entity it follows.
#include <cstring>

#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_base_pending.h"
#include "game/entity_base/entity_upper_calls.h"
#include "game/entity_base/gameplay_calls.h"
#include "game/entity_base/entity_services.h"
#include "game/math/mat3.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/math/vec3.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/world_objects.h"
#include "runtime/guest_cpu.h"

using math87::ld;

namespace {

// The fields the queries read in the records of groups 5, 6 and 11.
namespace g5 {
constexpr uint32_t POSITION = 0x00, ORIENTATION = 0x0C, HIT_POINTS = 0x34, PART_HIT_POINTS = 0x38, PARTS = 0x3C;
}
namespace g6 {
constexpr uint32_t CLASS_DATA = 0x00, POSITION = 0x0C, ORIENTATION = 0x18, HIT_POINTS = 0x48, INSTANCE = 0x54;
}
namespace g11 {
constexpr uint32_t POSITION = 0x7C, POINT_COUNT = 0, POINT_ARRAY = 8;  // the last two from the point list (+0xD0)
constexpr uint32_t POINT_LIST_CLASS_A = 14, POINT_LIST_CLASS_B = 15;
}

// The fixed liveness answer of the groups that keep no liveness (3, 4, 7..10; bit g = group g):
// a weapon, effect, script or behaviour counts as alive, as a world object does, so that what
// such an object causes (an alert, a damage message) is not dropped; their queries still find
// no position, orientation or hit points.
constexpr uint32_t GROUPS_ALIVE_WITHOUT_RESOLVING = (1u << 3) | (1u << 4) | (1u << 7) | (1u << 8) | (1u << 9) |
                                                    (1u << 10) | (1u << WORLD_GROUP);

uint32_t word(uint32_t addr) { return guest_read<uint32_t>(addr); }

bool entity_alive(uint32_t handle) {
  const uint32_t body = resolve_cached(handle);
  if (!body) return false;
  const EntityBase& e = guest_ref<EntityBase>(body);
  if (e.flags & ENTITY_FLAG_DEAD) return false;
  return F87(e.hit_points) > F87(K_FLOAT_ZERO());
}

// Steps 1 to 3 of every query: the handle whose record answers (a controller's target instead of
// the controller), with its group; 0 when the object is not alive or a controller does not resolve.
uint32_t answering(uint32_t handle, uint32_t& group) {
  if (!is_object_alive(handle)) return 0;
  group = handle_group(handle);
  if (group != PLAYER_GROUP) return handle;
  const uint32_t controller = resolve_cached(handle);
  if (!controller) return 0;
  const uint32_t target = word(controller + player_field::TARGET);
  if (!is_object_alive(target)) return 0;
  group = handle_group(target);
  return group == PLAYER_GROUP ? 0 : target;
}

void copy(uint32_t out, uint32_t from, uint32_t bytes) { std::memmove(g2h(out), g2h(from), bytes); }

// Entities, group-5 objects and props keep hit points; an alive object of any other group answers
// the whole (BASE_FACTOR) without being resolved.
bool keeps_hit_points(uint32_t group) { return group == ENTITY_GROUP || group == GROUP5 || group == PROP_GROUP; }

bool inside_band(float v) { return F87(v) > F87(K_FLOAT_NEG_EPSILON()) && F87(v) < F87(K_FLOAT_EPSILON()); }

// The answering handle and its body, for the queries that read a body of a group up to `last`;
// false when none answers, its group is later or its body does not resolve.
bool answering_body(uint32_t handle, uint32_t last, uint32_t& group, uint32_t& h, uint32_t& body) {
  h = answering(handle, group);
  if (!h || group > last) return false;
  body = resolve_cached(h);
  return body != 0;
}

}  // namespace

uint32_t is_object_alive(uint32_t handle) {
  if (!handle) return 0;
  const uint32_t group = handle_group(handle);
  if (group < 1 || group > WORLD_GROUP) return 0;
  if (group == PLAYER_GROUP) {
    const uint32_t controller = resolve_cached(handle);
    return controller && entity_alive(word(controller + player_field::TARGET)) ? 1 : 0;
  }
  if (group == ENTITY_GROUP) return entity_alive(handle) ? 1 : 0;
  if (group == GROUP5) return entity_upper_calls().group5_is_alive(handle) ? 1 : 0;
  if (group == PROP_GROUP) return prop_is_active(handle) ? 1 : 0;
  return GROUPS_ALIVE_WITHOUT_RESOLVING >> group & 1;
}

uint32_t object_get_position(uint32_t handle, uint32_t out) {
  uint32_t group = 0, h = 0, body = 0;
  if (!answering_body(handle, WORLD_GROUP, group, h, body)) return 0;
  switch (group) {
    case ENTITY_GROUP: gameplay_calls().copy_position_8(h, body, out); return 1;
    case GROUP5: copy(out, body + g5::POSITION, sizeof(Vec3)); return 1;
    case PROP_GROUP: copy(out, body + g6::POSITION, sizeof(Vec3)); return 1;
    case WORLD_GROUP: {
      const uint32_t cls = handle_class(h);
      if (cls != g11::POINT_LIST_CLASS_A && cls != g11::POINT_LIST_CLASS_B) {
        copy(out, body + g11::POSITION, sizeof(Vec3));
        return 1;
      }
      const uint32_t list = handle_field_d0_ptr(h);
      if (!list || !word(list + g11::POINT_COUNT) || !word(list + g11::POINT_ARRAY)) return 0;
      copy(out, word(list + g11::POINT_ARRAY), sizeof(Vec3));
      return 1;
    }
    default: return 0;  // groups 3, 4 and 7..10 have no position
  }
}

uint32_t object_get_placement(uint32_t handle, uint32_t out) {
  uint32_t group = 0, h = 0, body = 0;
  if (!answering_body(handle, PROP_GROUP, group, h, body)) return 0;
  switch (group) {
    case ENTITY_GROUP: {
      const EntityBase& e = guest_ref<EntityBase>(body);
      const Vec3& r = e.reference_point;
      const bool centred = inside_band(r.x) && inside_band(r.y) && inside_band(r.z);
      copy(out, guest_field(body, centred ? &EntityBase::position : &EntityBase::reference_point), sizeof(Vec3));
      return 1;
    }
    case GROUP5: copy(out, body + g5::POSITION, sizeof(Vec3)); return 1;
    case PROP_GROUP: copy(out, body + g6::POSITION, sizeof(Vec3)); return 1;
    default: return 0;
  }
}

uint32_t object_get_orientation(uint32_t handle, uint32_t out) {
  uint32_t group = 0, h = 0, body = 0;
  if (!answering_body(handle, PROP_GROUP, group, h, body)) return 0;
  switch (group) {
    case ENTITY_GROUP: gameplay_calls().copy_orientation(h, body, out); return 1;
    case GROUP5: copy(out, body + g5::ORIENTATION, sizeof(Mat3)); return 1;
    case PROP_GROUP: copy(out, body + g6::ORIENTATION, sizeof(Mat3)); return 1;
    default: return 0;
  }
}

uint32_t object_forward_vector(uint32_t handle, uint32_t out) {
  if (!is_object_alive(handle)) return 0;
  const uint32_t group = handle_group(handle);
  if (group != PLAYER_GROUP && group != ENTITY_GROUP && group != GROUP5 && group != PROP_GROUP) return 0;
  GuestStackFrame frame;
  const uint32_t m = frame.alloc(sizeof(Mat3) + 12);
  if (!m || !object_get_orientation(handle, m)) return 0;
  const uint32_t angles = m + sizeof(Mat3);
  mat3_to_euler(m, angles, angles + 4, angles + 8);
  dir_from_angles(out, guest_read<float>(angles), guest_read<float>(angles + 4));
  vec3_normalize(out);
  return 0;
}

uint32_t object_get_scene_instance(uint32_t handle) {
  uint32_t group = 0;
  const uint32_t h = answering(handle, group);
  if (!h || group > WORLD_GROUP) return 0;
  switch (group) {
    case ENTITY_GROUP: {
      const uint32_t body = resolve_cached(h);
      return body ? guest_ref<EntityBase>(body).model : 0;
    }
    case PROP_GROUP: {
      const uint32_t body = resolve_cached(h);
      return body ? word(body + g6::INSTANCE) : 0;
    }
    // Group-5 objects keep their instance at a place of their own class and answer the
    // scene-instance message, as world objects do.
    case GROUP5:
    case WORLD_GROUP: return send_f006_query(h);
    default: return 0;
  }
}

F87 object_group_value_b(uint32_t handle) {
  uint32_t group = 0;
  const uint32_t h = answering(handle, group);
  if (!h) return F87(K_FLOAT_ZERO());
  if (!keeps_hit_points(group)) return F87(K_FLOAT_ONE());
  const uint32_t body = resolve_cached(h);
  if (!body) return F87(K_FLOAT_ZERO());
  switch (group) {
    case ENTITY_GROUP: return F87(guest_ref<EntityBase>(body).hit_points);
    case GROUP5: return ld(body + g5::HIT_POINTS);
    case PROP_GROUP: return ld(body + g6::HIT_POINTS);
    default: return F87(K_FLOAT_ONE());
  }
}

F87 object_group_value_a(uint32_t handle) {
  uint32_t group = 0;
  const uint32_t h = answering(handle, group);
  if (!h) return F87(K_FLOAT_ZERO());
  if (!keeps_hit_points(group)) return F87(K_FLOAT_ONE());
  const uint32_t body = resolve_cached(h);
  if (!body) return F87(K_FLOAT_ZERO());
  switch (group) {
    case ENTITY_GROUP: {
      const uint32_t block = guest_ref<EntityBase>(body).class_block;
      const uint32_t entry = block ? guest_ref<EntityClassBlock>(block).hit_points_max : 0;
      return entry ? ld(entry) : F87(K_FLOAT_ZERO());
    }
    case GROUP5: return ld(body + g5::PART_HIT_POINTS) * F87(guest_read<int32_t>(body + g5::PARTS));
    case PROP_GROUP: {
      const uint32_t data = word(body + g6::CLASS_DATA);
      const uint32_t base = data ? word(data) : 0;
      return base ? ld(base) : F87(K_FLOAT_ZERO());
    }
    default: return F87(K_FLOAT_ONE());
  }
}

int32_t object_side(uint32_t handle) {
  uint32_t group = 0;
  const uint32_t h = answering(handle, group);
  if (!h) return 0;
  if (group == GROUP5) return 1;
  if (group != ENTITY_GROUP) return 0;
  const uint32_t body = resolve_cached(h);
  return body ? guest_ref<EntityBase>(body).side : 0;
}

uint32_t object_class_value(uint32_t handle) {
  uint32_t group = 0;
  const uint32_t h = answering(handle, group);
  if (!h || group != ENTITY_GROUP) return 0;
  const uint32_t body = resolve_cached(h);
  const uint32_t block = body ? guest_ref<EntityBase>(body).class_block : 0;
  const uint32_t entry = block ? guest_ref<EntityClassBlock>(block).class_value : 0;
  return entry ? word(entry) : 0;
}

void object_query_empty() {}
