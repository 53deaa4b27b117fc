// Unit engagement routines
//
// How a unit's entity holds the object linked to it or its task target at a stand-off: at the
// maximum or the minimum of its band-A distances (the unit range when the band gives none, or
// for the minimum twice the class size, else the range scaled), and the task target at the
// scaled range, approached on every fourth call only. Each asks the unit's definition for its
// order code first and approaches only when the object is at least the stand-off away.
#include "generated/entity_base/entity_services.h"
#include "generated/gameplay_services/gameplay_services.h"
#include "generated/gameplay_services/gameplay_services_constants.h"
#include "generated/gameplay_services/gameplay_services_pending.h"
#include "generated/gameplay_services/unit_definitions.h"
#include "generated/math/math_constants.h"
#include "generated/object_framework/actor_info.h"
#include "generated/object_framework/entity_base.h"
#include "generated/object_framework/entity_class_block.h"
#include "generated/object_framework/object_store.h"
#include "runtime/guest_memory.h"

namespace {

ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }

constexpr uint32_t STATUS_FOLLOWS_SQUAD = 0x1;
constexpr uint32_t ORDER_APPROACH = 2, ORDER_TASK_RANGE = 12;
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

bool acts(uint32_t unit, uint32_t body) { return unit && body && !(rec(unit).status & STATUS_FOLLOWS_SQUAD); }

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
