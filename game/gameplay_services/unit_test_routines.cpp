// Unit test routines
//
// The condition routines of unit actions that read the unit record and its entity: whether the
// assigned, linked or current target lives (the linked one also in sight, or in one of the three
// object state sets), the unit's activation, path, definition kind class, flag, value and order
// code, the owner's object state, the unit's reach against its link distance, two margins, the
// entity's hit points, and two timers that count the unit's elapsed time against a threshold and
// start again from 0 once they reach it. Each is called (unit record, entity body, value) through
// the image's condition table and answers 1 or 0; only the timers change the unit record.
#include "game/entity_base/entity_services.h"
#include "game/game_shell/frame_loop.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/math/float_pool.h"
#include "game/math/math_x87.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_memory.h"

namespace {

ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }
const EntityBase& entity(uint32_t body) { return guest_ref<EntityBase>(body); }

constexpr uint32_t FLAG_TESTED = 0x02;
constexpr uint32_t MODE_TESTED = 3;
constexpr uint32_t KIND_CLASS_REFUSED = 2;
constexpr uint32_t BAND_MAX = 8;  // the band record's word holding its maximum's address

uint32_t yes(bool b) { return b ? 1 : 0; }

// The linked object of the unit's entity when it lives, else 0.
uint32_t live_linked(uint32_t unit, uint32_t body) {
  const uint32_t linked = linked_object_lookup(rec(unit).owner, body);
  return is_object_alive(linked) ? linked : 0;
}

uint32_t linked_in_state_set(uint32_t unit, uint32_t body, uint32_t set) {
  if (!unit || !body) return 0;
  const uint32_t linked = live_linked(unit, body);
  return yes(linked && object_state_in_triple(linked, set) == 1);
}

// A timer: the whole counts since the unit's stamp (which the timer leaves where it is) are added
// to its counter; once the counter has reached x times the counter factor it starts again from 0
// and the timer answers 1. Timer B gains one more count at each call that stays below.
enum class Timer { a, b };
uint32_t timer_reached(uint32_t unit, uint32_t& counter, float x, Timer timer) {
  const uint32_t elapsed = static_cast<uint32_t>(game_clock_ms()) - rec(unit).stamp_ms;
  const int32_t n = math87::x87_to_int_trunc(F87(static_cast<float>(elapsed)) * F87(K_UNIT_TIMER_TIME_FACTOR()));
  counter += static_cast<uint32_t>(n);
  if (F87(x) * F87(K_UNIT_TIMER_COUNTER_FACTOR()) <= F87(static_cast<long double>(counter))) {
    counter = 0;
    return 1;
  }
  if (timer == Timer::b) counter += 1;
  return 0;
}

uint32_t reach_covers_link(uint32_t unit, uint32_t body, UnitBand band, UnitReach reach) {
  if (!unit || !body) return 0;
  return yes(unit_band_reach(unit, body, band, reach) >= F87(rec(unit).link_distance));
}

}  // namespace

F87 unit_band_reach(uint32_t unit, uint32_t body, UnitBand band, UnitReach reach) {
  F87 r = F87(static_cast<float>(rec(unit).range));
  const uint32_t record = band == UnitBand::a ? entity(body).primary_supply_word : entity(body).secondary_supply_word;
  const uint32_t at = record ? guest_read<uint32_t>(record + BAND_MAX) : 0;
  if (!at) return r;
  const F87 v = F87(guest_read<float>(at));
  if (v == F87(K_FLOAT_ZERO())) return r;
  if (reach == UnitReach::nearer ? r >= v : r <= v) r = v;
  return r;
}

uint32_t unit_test_assigned_alive(uint32_t unit, uint32_t, float) {
  return yes(unit && is_object_alive(rec(unit).fixed_target));
}

uint32_t unit_test_mode3(uint32_t unit, uint32_t, float) { return yes(unit && rec(unit).behaviour_enabled == MODE_TESTED); }

uint32_t unit_test_attached(uint32_t unit, uint32_t, float) { return yes(unit && rec(unit).route); }

uint32_t unit_test_kind_class_not2(uint32_t unit, uint32_t, float) {
  return yes(unit && actor_def_kind_check(unit) != KIND_CLASS_REFUSED);
}

uint32_t unit_test_flag1(uint32_t unit, uint32_t, float) { return yes(unit && (rec(unit).flags & FLAG_TESTED)); }

uint32_t unit_test_linked_visible(uint32_t unit, uint32_t body, float) {
  if (!unit || !body) return 0;
  const uint32_t linked = live_linked(unit, body);
  return yes(linked && unit_line_of_sight(unit, linked));
}

uint32_t unit_test_linked_state0(uint32_t unit, uint32_t body, float) { return linked_in_state_set(unit, body, 0); }
uint32_t unit_test_linked_state1(uint32_t unit, uint32_t body, float) { return linked_in_state_set(unit, body, 1); }
uint32_t unit_test_linked_state2(uint32_t unit, uint32_t body, float) { return linked_in_state_set(unit, body, 2); }

uint32_t unit_timer_a_reached(uint32_t unit, uint32_t, float x) {
  return unit ? timer_reached(unit, rec(unit).steps_a, x, Timer::a) : 0;
}

uint32_t unit_timer_b_reached(uint32_t unit, uint32_t, float x) {
  return unit ? timer_reached(unit, rec(unit).steps_b, x, Timer::b) : 0;
}

uint32_t unit_test_reach_a_min(uint32_t unit, uint32_t body, float) {
  return reach_covers_link(unit, body, UnitBand::a, UnitReach::nearer);
}
uint32_t unit_test_reach_a_max(uint32_t unit, uint32_t body, float) {
  return reach_covers_link(unit, body, UnitBand::a, UnitReach::farther);
}
uint32_t unit_test_reach_b_min(uint32_t unit, uint32_t body, float) {
  return reach_covers_link(unit, body, UnitBand::b, UnitReach::nearer);
}

uint32_t unit_test_value54_at_most(uint32_t unit, uint32_t, float x) {
  return yes(unit && F87(rec(unit).kind_value) <= F87(x));
}

uint32_t unit_test_order_code(uint32_t unit, uint32_t, float x) {
  return yes(unit && F87(static_cast<float>(static_cast<int32_t>(actor_def_value_12(unit)))) == F87(x));
}

uint32_t unit_test_owner_state(uint32_t unit, uint32_t, float x) {
  return yes(unit && object_state_in_triple(rec(unit).owner, static_cast<uint32_t>(math87::float_to_int_trunc(x))) == 1);
}

uint32_t unit_test_target_alive(uint32_t unit, uint32_t, float) { return yes(unit && is_object_alive(rec(unit).target)); }

uint32_t unit_test_margin_a(uint32_t unit, uint32_t body, float) {
  if (!unit || !body) return 0;
  F87 v = F87(K_FLOAT_ZERO());
  if (entity(body).class_block)
    v = F87(rec(unit).margin_base) - F87(K_UNIT_MARGIN_FACTOR()) * entity_class_size(body);
  return yes(v < F87(rec(unit).margin_bound));
}

uint32_t unit_test_margin_b(uint32_t unit, uint32_t body, float x) {
  if (!body || !unit) return 0;
  F87 v = F87(K_FLOAT_ZERO());
  if (entity(body).class_block) {
    const F87 size = entity_class_size(body);
    v = F87(rec(unit).margin_base) - (size + size);
  }
  return yes(v < F87(x));
}

uint32_t unit_test_hit_points_above(uint32_t, uint32_t body, float x) {
  return yes(body && !(F87(entity(body).hit_points) <= F87(x)));  // an unordered comparison passes
}
