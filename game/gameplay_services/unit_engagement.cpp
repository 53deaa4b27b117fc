// Unit engagement routines
//
// How a unit's entity holds the object linked to it or its task target at a stand-off: at the
// maximum or the minimum of its band-A distances (the unit range when the band gives none, or
// for the minimum twice the class size, else the range scaled), and the task target at the
// scaled range, approached on every fourth call only. Each asks the unit's definition for its
// order code first and approaches only when the object is at least the stand-off away. Beside
// them: going to the current path point or to the linked object, running the unit's commands
// and engaging their target, taking a marker from which the target can be seen, facing the set
// point for a while, and following the linked object while it is near.
#include <algorithm>

#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/gameplay_services/gameplay_upper_calls.h"
#include "game/gameplay_services/marker_records.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/math/float_pool.h"
#include "game/math/random.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/behaviours.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/object_store.h"
#include "game/terrain_object/terrain_object.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"

namespace {

ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }

constexpr uint32_t FLAG_BY_MARKERS = 0x8, FLAG_ENGAGE_FLAG = 0x10, FLAG_NO_MOVES = 0x40;
constexpr uint32_t INSTALLED_SIGHT_MARKER = 0x1;
constexpr uint32_t ORDER_APPROACH = 2, ORDER_TASK_RANGE = 12, ORDER_FOLLOW = 15, ORDER_FACE = 16;
constexpr uint32_t SIDE_STEPPER_CLASS = 5;  // the behaviour class the engage order installs
constexpr uint32_t FACE_ORDER_TICKS = 330;
constexpr float FOLLOW_MARKER_MINIMUM = 50.0f, FOLLOW_SPEED = 0.8f;
constexpr uint32_t TASK_CALLS_PER_APPROACH = 3;
constexpr uint32_t BAND_MIN = 4, BAND_MAX = 8;  // offsets of the band record's float addresses

// The band-A distance at `offset` of the owner (false when the band or its float is missing).
bool band_a(uint32_t body, uint32_t offset, F87& out) {
  const uint32_t band = guest_ref<EntityBase>(body).primary_supply_word;
  const uint32_t at = band ? guest_read<uint32_t>(band + offset) : 0;
  if (!at) return false;
  out = F87(guest_read<float>(at));
  return true;
}

// The unit range, held to a band-A maximum that differs from zero.
F87 range_within_band_max(uint32_t unit, uint32_t body) {
  F87 s = F87(static_cast<float>(rec(unit).range)), max{};
  if (band_a(body, BAND_MAX, max) && max != F87(K_FLOAT_ZERO()) && !(s < max)) s = max;
  return s;
}

bool acts(uint32_t unit, uint32_t body) { return unit && body && !(rec(unit).status & UNIT_STATUS_FOLLOWS_SQUAD); }

uint32_t primary_behaviour(uint32_t body) { return body ? guest_ref<EntityBase>(body).behaviour_handles[0] : 0; }

}  // namespace

void unit_hold_at_band_max(uint32_t unit, uint32_t body) {
  if (!acts(unit, body)) return;
  const uint32_t linked = linked_object_lookup(rec(unit).owner, body);
  if (!is_object_alive(linked) || !actor_def_invoke(unit, ORDER_APPROACH)) return;
  unit_approach_if_beyond(unit, range_within_band_max(unit, body).to_float(), linked, rec(unit).link_distance);
}

void unit_hold_at_band_min(uint32_t unit, uint32_t body) {
  if (!acts(unit, body)) return;
  const uint32_t linked = linked_object_lookup(rec(unit).owner, body);
  if (!linked || !actor_def_invoke(unit, ORDER_APPROACH)) return;
  const F87 zero = F87(K_FLOAT_ZERO()), range = F87(static_cast<float>(rec(unit).range));
  const uint32_t block = guest_ref<EntityBase>(body).class_block;
  const uint32_t size_at = block ? guest_ref<EntityClassBlock>(block).collision_radius : 0;
  F87 s{}, min{};
  if (band_a(body, BAND_MIN, min) && min > zero)
    s = range < min ? range : min;
  else if (size_at && F87(guest_read<float>(size_at)) > zero)
    s = F87(2.0f) * F87(guest_read<float>(size_at));
  else
    s = F87(K_UNIT_RANGE_SCALE()) * range;
  unit_approach_if_beyond(unit, s.to_float(), linked, rec(unit).link_distance);
}

void unit_keep_task_range(uint32_t unit, uint32_t body, uint32_t) {
  if (!unit) return;
  ActorInfoRecord& r = rec(unit);
  if (!r.fixed_target) return;
  if (!is_object_alive(r.fixed_target)) {
    r.fixed_target = 0;
    return;
  }
  if (!acts(unit, body)) return;
  if (r.task_steps < TASK_CALLS_PER_APPROACH) {
    r.task_steps += 1;
    return;
  }
  if (!actor_def_invoke(unit, ORDER_TASK_RANGE)) return;
  const F87 s = F87(K_UNIT_RANGE_SCALE()) * range_within_band_max(unit, body);
  unit_approach_if_beyond(unit, s.to_float(), rec(unit).fixed_target, rec(unit).task_distance);
  rec(unit).task_steps = 0;
}

void unit_move_to_path_point(uint32_t unit, uint32_t body) {
  if (!unit || !actor_def_invoke(unit, ORDER_APPROACH)) return;
  ActorInfoRecord& r = rec(unit);
  r.placement_point = r.goal;
  r.status &= ~UNIT_STATUS_NO_PLACED_GOAL;
  apply_command_flags(unit, body, guest_field(unit, &ActorInfoRecord::placement_point));
  if (primary_behaviour(body)) locked_or32(guest_field(unit, &ActorInfoRecord::status), UNIT_STATUS_MOVING);
}

void unit_go_to_linked(uint32_t unit, uint32_t body) {
  if (!unit) return;
  unit_go_to_object(unit, linked_object_lookup(rec(unit).owner, body));
}

void unit_command_step(uint32_t unit, uint32_t body) {
  if (!acts(unit, body) || (rec(unit).flags & FLAG_NO_MOVES)) return;
  const uint32_t r = unit_process_commands(unit);
  const uint32_t owner = rec(unit).owner, target = rec(unit).target, flags = rec(unit).flags;
  if (r && !(flags & FLAG_BY_MARKERS)) {
    unit_order_behaviour5(owner, body, target, 1.0f, flags & FLAG_ENGAGE_FLAG ? 1 : 0);
  } else if (r) {
    if (!primary_behaviour(body) && !unit_seek_sight_marker(unit, target)) link_to_owner(unit);
  } else if (const uint32_t held = primary_behaviour(body); held && handle_class(held) == SIDE_STEPPER_CLASS) {
    link_to_owner(unit);
  }
}

uint32_t unit_seek_sight_marker(uint32_t unit, uint32_t target) {
  if (!unit || !is_object_alive(target)) return 0;
  const uint32_t owner = rec(unit).owner, body = resolve_handle(owner);
  if (!body) return 0;
  GuestStackFrame frame;
  const uint32_t at = frame.alloc<Vec3>();
  if (!at || !object_get_position(target, at)) return 0;
  const float range = static_cast<float>(rec(unit).range);
  const uint32_t band = guest_ref<EntityBase>(body).primary_supply_word;
  const uint32_t min_at = band ? guest_read<uint32_t>(band + BAND_MIN) : 0;
  const int32_t m_target = marker_nearest_beyond(at, min_at ? guest_read<float>(min_at) : range);
  const int32_t m_owner = marker_nearest_beyond(guest_field(body, &EntityBase::position), 0.0f);
  if (m_target < 0 || m_owner < 0) return 0;
  const MarkerRecord& from = guest_ref<MarkerRecord>(marker_address(m_owner));
  const uint32_t n = static_cast<uint32_t>(std::clamp(from.link_count, 0, static_cast<int32_t>(MARKER_LINKS_MAX)));
  if (!n) return 0;
  // Each link once, from a random one on.
  uint32_t j = random_int() % n;
  for (uint32_t tries = 0; tries < n; ++tries, ++j) {
    if (j >= n) j = 0;
    const int32_t c = from.links[j];
    if (c < 0 || c >= guest_read<int32_t>(MARKER_COUNT_ADDR) || c >= static_cast<int32_t>(MARKER_TABLE_SIZE)) continue;
    if (!object_sight_test(marker_position_address(c), marker_position_address(m_target), owner, target, range, 0)) continue;
    unit_order_behaviour10(owner, body, marker_position_address(c), 0, 1.0f, 3.0f);
    rec(unit).installer_flags |= INSTALLED_SIGHT_MARKER;
    unit_order_target(owner, body, target);
    return 1;
  }
  return 0;
}

void unit_face_order(uint32_t unit, uint32_t body) {
  if (!acts(unit, body)) return;
  const uint32_t owner = rec(unit).owner;
  if (rec(unit).steps_a > FACE_ORDER_TICKS) {
    if (actor_def_value_12(unit) == ORDER_FACE) {
      link_to_owner(unit);
      clssys_destroy_link(owner, 1, 1);
    }
    return;
  }
  if (!(rec(unit).status & UNIT_STATUS_MOVING) && actor_def_invoke(unit, ORDER_FACE))
    unit_order_point_b(owner, body, guest_field(unit, &ActorInfoRecord::set_point), 0);
}

void unit_follow_linked(uint32_t unit, uint32_t body) {
  if (!acts(unit, body)) return;
  const F87 d = F87(rec(unit).link_distance);
  if (!(d < F87(K_UNIT_FOLLOW_LIMIT())) || d == F87(K_FLOAT_ZERO())) return;
  if (!actor_def_invoke(unit, ORDER_FOLLOW)) return;
  const uint32_t owner = rec(unit).owner;
  const uint32_t linked = linked_object_lookup(owner, body);
  link_to_owner(unit);
  if (rec(unit).flags & FLAG_BY_MARKERS)
    route_to_marker_near(unit, FOLLOW_MARKER_MINIMUM, linked);
  else gameplay_upper_calls().unit_order_engage(owner, body, linked, FOLLOW_SPEED);
}
