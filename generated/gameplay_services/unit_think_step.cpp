// Unit awareness
//
// A unit's awareness of the players and of its target: the distances to its followed object,
// the nearest live player, its target, its second reference point and its home, whether it sees
// a player, and one of four awareness states from those (leaving state 0 runs the state-change
// routine once: waiting code-6 events dropped, the state rules run, a code-8 event scheduled).
// Switching a unit on, or its group back on, refreshes its awareness at once.
#include <bit>
#include <cmath>

#include "generated/entity_base/entity_services.h"
#include "generated/gameplay_services/gameplay_services.h"
#include "generated/gameplay_services/gameplay_services_constants.h"
#include "generated/gameplay_services/gameplay_services_pending.h"
#include "generated/gameplay_services/unit_definitions.h"
#include "generated/gameplay_services/unit_squad.h"
#include "generated/math/math_constants.h"
#include "generated/math/vec3.h"
#include "generated/object_framework/actor_info.h"
#include "generated/object_framework/behaviours.h"
#include "generated/object_framework/entities.h"
#include "generated/object_framework/entity_base.h"
#include "generated/object_framework/message_ids.h"
#include "generated/object_framework/message_record.h"
#include "generated/object_framework/object_store.h"
#include "generated/object_framework/players.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"

namespace {

// Measures how far a unit is from its targets, the players and two stored points, then picks an
// awareness state from 1 to 4. unit_update_awareness does the measuring and writes the results
// into the unit's guest record; unit_state_changed reacts by dropping waiting events, running the
// task phases and scheduling a new event. Switching a unit or a group on calls both, so the record
// is brought up to date at once. Records are reached by guest address, and handles are resolved to
// bodies before use.
ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }
ActorInfoTable& table() { return guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR); }

// These bits belong to three different words of the record: the FLAG_ values to flags, STATUS_ to
// status and OPTION_ to options.
constexpr uint32_t FLAG_ACTIVE = 0x01, FLAG_SEES_PLAYER = 0x02;
constexpr uint32_t STATUS_TARGET_POSITION = 1u << 19;
constexpr uint32_t FLAG_ALLOWS_STATE_4 = 0x20;
constexpr uint32_t OPTION_FOLLOW_KIND = 0x08;

// Some distances sit in integer fields as raw float bits, so these two helpers reinterpret the
// bits; a numeric cast would change the value.
float f32(uint32_t word) { return std::bit_cast<float>(word); }
uint32_t word(float v) { return std::bit_cast<uint32_t>(v); }

float distance(const Vec3& a, const Vec3& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// The entity a live player object controls, 0 when slot i holds no live player.
uint32_t player_entity(uint32_t i) {
  const uint32_t player = player_object_handle(i);
  if (!is_object_alive(player)) return 0;
  const uint32_t body = resolve_handle(player);
  return body ? guest_read<uint32_t>(body + 68) : 0;
}

}  // namespace

void unit_update_awareness(uint32_t unit, uint32_t body) {
  if (!unit || !body) return;
  ActorInfoRecord& r = rec(unit);
  const Vec3 p = guest_ref<EntityBase>(body).position;
  if (r.fixed_target) {
    object_get_position(r.fixed_target, guest_field(unit, &ActorInfoRecord::words_74));
    r.task_distance = distance(guest_read<Vec3>(guest_field(unit, &ActorInfoRecord::words_74)), p);
    if (!is_object_alive(r.fixed_target)) {
      r.fixed_target = 0;
      // The option bit is cleared with the dead target only when the class slot is negative; a
      // slot of 0 or more keeps it.
      if (r.target_class_slot < 0) r.options &= ~OPTION_FOLLOW_KIND;
    }
  }
  const uint32_t players[2] = {player_entity(0), player_entity(1)};
  for (uint32_t i = 0; i < 2; ++i) {
    if (!players[i]) continue;
    const uint32_t pb = resolve_handle(players[i]);
    if (!pb) continue;
    const float d = distance(p, guest_ref<EntityBase>(pb).position);
    // When both players resolve, slot 0 overwrites the value of the last call and slot 1 replaces
    // it unless farther: 30 then 20 stores 20, 30 then 50 keeps 30.
    if (i == 0 || !(d > f32(r.word_b4))) r.word_b4 = word(d);
  }
  const bool sees = (players[0] && unit_line_of_sight(unit, players[0])) || (players[1] && unit_line_of_sight(unit, players[1]));
  r.flags = sees ? r.flags | FLAG_SEES_PLAYER : r.flags & ~FLAG_SEES_PLAYER;
  // Saved before the new state overwrites it, because the test at the end needs the state the unit
  // had on entry.
  const uint32_t old = r.behaviour_enabled;
  const uint32_t t = linked_object_lookup(r.owner, body);
  GuestStackFrame frame;
  const uint32_t at = frame.alloc(sizeof(Vec3));
  if (at && object_get_position(t, at)) {
    r.link_distance = distance(p, guest_read<Vec3>(at));
  } else {
    // With no position to measure, the distance becomes 0 and the stored target goes too. The
    // state choice below still tests t, not r.target.
    r.link_distance = 0.0f;
    r.target = 0;
    r.status &= ~STATUS_TARGET_POSITION;
  }
  r.kind_value = distance(p, r.placement_point);
  r.margin_base = distance(p, r.goal);
  const float sight = static_cast<float>(r.radius), alert = static_cast<float>(static_cast<int32_t>(r.word_2f8));
  const float nearest = f32(r.word_b4);
  // Example with sight 40 and alert 60. With a linked object at 30 and a player at 50 the state is
  // 3; move the object to 45 and it is 2. Without a linked object, a player at 50 gives 2, and one
  // at 80 gives 4 or 1.
  uint32_t state;
  // An unordered comparison counts as beyond.
  if (t)
    state = (!(r.link_distance <= sight) || !(nearest <= alert)) ? 2 : 3;
  else if (nearest <= alert)
    state = 2;
  else {
    const float limit = guest_read<float>(UNIT_RANGE_LIMIT_ADDR);
    // State 4 needs all three: no player seen, the nearest beyond the limit, and the flag that
    // permits it. Otherwise the unit gets 1.
    state = !(r.flags & FLAG_SEES_PLAYER) && !(nearest <= limit) && (r.flags & FLAG_ALLOWS_STATE_4) ? 4 : 1;
  }
  r.behaviour_enabled = state;
  // The choice above never yields 0, so this fires only if behaviour_enabled was 0 on entry, for
  // instance after other code cleared it.
  if (old == 0) unit_state_changed(unit, body);
}

void unit_state_changed(uint32_t unit, uint32_t body) {
  if (!unit || !body) return;
  // Runs before the task phases, so entries they add are not caught by this removal.
  timed_list_remove_matching(rec(unit).owner, static_cast<uint32_t>(rec(unit).own_index), 1, 6);
  unit_run_task_phases(unit, body, 0, 1);
  unit_schedule_event_8(unit, body, 0);
}

// Runs the state change whatever the old state was, which unit_update_awareness alone does only
// when leaving 0.
void unit_refresh_awareness(uint32_t unit, uint32_t body) {
  if (!unit || !body) return;
  unit_update_awareness(unit, body);
  unit_state_changed(unit, body);
}

void set_unit_active_bit(uint32_t handle, uint32_t body, uint32_t value) {
  const uint32_t unit = actor_info_record(handle, body);
  // A value other than 0 counts as on, so 4 compares as 1. A unit already in the wanted state
  // returns here without a refresh.
  if (!unit || (rec(unit).flags & FLAG_ACTIVE) == (value ? 1u : 0u)) return;
  set_or_clear_bits(guest_field(unit, &ActorInfoRecord::flags), FLAG_ACTIVE, value);
  if (rec(unit).flags & FLAG_ACTIVE) unit_refresh_awareness(unit, resolve_handle(rec(unit).owner));
}

// Switching off only clears the mask bits and leaves the unit records alone. Switching on
// refreshes the matching units even if their group was already on.
void set_group_mask(uint32_t mask, uint32_t on) {
  if (!on) {
    table().active_groups &= ~mask;
    return;
  }
  table().active_groups |= mask;
  for (uint32_t i = 0; i < ACTOR_INFO_RECORDS; ++i) {
    ActorInfoRecord& r = table().records[i];
    // One shared bit is enough: mask 0x6 matches a unit whose groups are 0x2. Records with
    // own_index -1 are passed over.
    if (r.own_index == -1 || !(r.activity_groups & mask)) continue;
    const uint32_t body = resolve_handle(r.owner);
    if (!body) continue;
    unit_update_awareness(h2g(&r), body);
    unit_state_changed(h2g(&r), body);
  }
}
