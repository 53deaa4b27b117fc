// Unit distance tests
//
// Condition routines of unit actions that measure around a computer-steered unit: whether no
// entity of its own side stands within its radius, whether its target has more of its side about
// it than the unit has, whether the current point of its path lies nearer the nearest of its
// entity's links than the entity itself, whether its assigned target is within a distance or
// within its reach, whether its goal is within a distance, and two tests of the linked object
// against the radius and against the margin. Each is called (unit record, entity body, value)
// through the image's condition table and answers 1 or 0; none of them changes anything.
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/marker_records.h"
#include "game/math/vec3.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"

namespace {

const ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }
const EntityBase& entity(uint32_t body) { return guest_ref<EntityBase>(body); }
uint32_t position_of(uint32_t body) { return guest_field(body, &EntityBase::position); }

constexpr float NO_LINK_DISTANCE = 1000000.0f;
// The link list holds at most this many entries (EntityLinkRecord::entries).
constexpr int16_t LINK_ENTRIES = 8;

// The distance from the unit's entity to its assigned target when the target lives.
bool assigned_distance(uint32_t unit, uint32_t body, F87& out) {
  const uint32_t target = rec(unit).fixed_target;
  return is_object_alive(target) && distance_to_object(position_of(body), target, out);
}

}  // namespace

bool distance_to_object(uint32_t from, uint32_t handle, F87& out) {
  GuestStackFrame frame;
  const uint32_t at = frame.alloc(sizeof(Vec3));
  if (!at || !object_get_position(handle, at)) return false;
  out = F87(vec3_distance(from, at));
  return true;
}

int32_t count_side_near(uint32_t, uint32_t body, int32_t radius) {
  if (!body) return 0;
  const bool minus = entity(body).side == -1;
  const uint32_t list = minus ? target_list_minus() : target_list_plus();
  const int32_t count = minus ? target_count_minus() : target_count_plus();
  const int32_t n = count < 0 ? 0 : count > static_cast<int32_t>(TARGET_LIST_CAPACITY) ? TARGET_LIST_CAPACITY : count;
  int32_t near = 0;
  for (int32_t i = 0; i < n; ++i) {
    F87 d{};
    if (distance_to_object(position_of(body), guest_read<uint32_t>(list + 4 * static_cast<uint32_t>(i)), d) &&
        d <= F87(radius))
      ++near;
  }
  return near;
}

uint32_t unit_test_side_clear(uint32_t unit, uint32_t body, float) {
  if (!unit || !body) return 0;
  return count_side_near(rec(unit).owner, body, rec(unit).radius) == 0 ? 1 : 0;
}

uint32_t unit_test_target_side_larger(uint32_t unit, uint32_t body, float) {
  if (!unit || !body || !is_object_alive(rec(unit).target)) return 0;
  const int32_t own = count_side_near(rec(unit).owner, body, rec(unit).radius);
  const uint32_t target = rec(unit).target;
  const int32_t theirs = count_side_near(target, resolve_cached(target), rec(unit).radius);
  return theirs > own ? 1 : 0;
}

uint32_t unit_test_link_nearer_path(uint32_t unit, uint32_t body, float) {
  if (!unit || !body || !rec(unit).route) return 0;
  const EntityLinkRecord& link = entity(body).link;
  GuestStackFrame frame;
  const uint32_t best_at = frame.alloc(sizeof(Vec3)), at = frame.alloc(sizeof(Vec3));
  if (!best_at || !at) return 0;
  int32_t best = -1;
  F87 best_distance = F87(NO_LINK_DISTANCE);
  // The count is the link code's own and never above the list; a larger one reads the list only.
  const int16_t count = link.count < LINK_ENTRIES ? link.count : LINK_ENTRIES;
  for (int16_t i = 0; i < count; ++i) {
    const uint32_t h = link.entries[i];
    if (!is_object_alive(h) || !object_get_position(h, at)) continue;
    const F87 d = F87(vec3_distance(position_of(body), at));
    if (d < best_distance) {
      best_distance = d;
      best = i;
      guest_write(best_at, guest_read<Vec3>(at));
    }
  }
  if (best == -1) return 0;
  const uint32_t points = handle_field_d0_ptr(rec(unit).route);
  if (!points) return 0;
  // The path code keeps the point index inside the path; an index outside it names no point.
  const int32_t index = rec(unit).route_point;
  if (index < 0 || index >= guest_read<int32_t>(points + PATH_POINT_COUNT_OFFSET)) return 0;
  const uint32_t point = guest_read<uint32_t>(points + PATH_POINT_ARRAY_OFFSET) + static_cast<uint32_t>(index) * PATH_POINT_BYTES;
  return F87(vec3_distance(best_at, point)) < best_distance ? 1 : 0;
}

uint32_t unit_test_assigned_within(uint32_t unit, uint32_t body, float x) {
  if (!unit || !body) return 0;
  F87 d{};
  return assigned_distance(unit, body, d) && d <= F87(x) ? 1 : 0;
}

uint32_t unit_test_assigned_within_reach(uint32_t unit, uint32_t body, float) {
  if (!unit || !body) return 0;
  F87 d{};
  return assigned_distance(unit, body, d) && d <= unit_band_reach(unit, body, UnitBand::a, UnitReach::nearer) ? 1 : 0;
}

uint32_t unit_test_goal_within(uint32_t unit, uint32_t body, float x) {
  if (!unit || !body) return 0;
  return F87(vec3_distance(guest_field(unit, &ActorInfoRecord::placement_point), position_of(body))) <= F87(x) ? 1 : 0;
}

uint32_t unit_test_linked_within_radius(uint32_t unit, uint32_t body, float) {
  if (!body || !unit) return 0;
  const uint32_t linked = linked_object_lookup(rec(unit).owner, body);
  if (!linked) return 0;
  const uint32_t owner = resolve_cached(rec(unit).owner);
  F87 v{};
  if (!owner || !distance_to_object(position_of(owner), linked, v)) return 0;
  if (entity(body).class_block) v = v - F87(K_UNIT_MARGIN_FACTOR()) * entity_class_size(body);
  return v > F87(rec(unit).radius) ? 0 : 1;  // an unordered comparison passes
}

uint32_t unit_test_linked_margin(uint32_t unit, uint32_t body, float) {
  if (!unit || !body) return 0;
  const uint32_t linked = linked_object_lookup(rec(unit).owner, body);
  if (!is_object_alive(linked)) return 0;
  F87 v{};
  if (entity(body).class_block)
    v = F87(rec(unit).margin_base) - F87(K_UNIT_MARGIN_FACTOR()) * entity_class_size(body);
  else if (!distance_to_object(guest_field(unit, &ActorInfoRecord::goal), linked, v))
    return 0;
  return v < F87(rec(unit).margin_bound) ? 1 : 0;
}
