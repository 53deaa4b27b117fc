// Unit routine installation, think step and awareness
//
// A unit is prepared at level start (or when spawned later): its counters cleared, a definition
// and a squad of its own, its command routine set, its set-up and fallback routines run, its item
// states and kind, a request for behaviour kind 1, its home position and alert range. Its think
// step, run when its think time comes, refreshes its awareness, runs its task callback and its
// squad's step or its own task, and stamps the time.
//
// A unit's awareness of the players and of its target: the distances to its followed object,
// the nearest live player, its target, its second reference point and its home, whether it sees
// a player, and one of four awareness states from those (leaving state 0 runs the state-change
// routine once: waiting code-6 events dropped, the state rules run, a code-8 event scheduled).
// Switching a unit on, or its group back on, refreshes its awareness at once.
#include <bit>
#include <cmath>

#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/gameplay_services/unit_squad.h"
#include "game/math/float_pool.h"
#include "game/math/vec3.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/behaviours.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"

namespace {

ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }
ActorInfoTable& table() { return guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR); }

constexpr uint32_t FLAG_ACTIVE = 0x01, FLAG_SEES_PLAYER = 0x02, FLAG_BIT3 = 0x08, FLAG_BIT4 = 0x10;
constexpr uint32_t STATUS_TARGET_POSITION = 1u << 19, STATUS_INSTALL_CLEARED = 1u << 20;
constexpr uint32_t STATUS_NO_POINT_LIST_CLEARED = 0x21F00;
constexpr uint32_t FLAG_ALLOWS_STATE_4 = 0x20;
constexpr uint32_t OPTION_INITIAL_TARGET = 0x04, OPTION_FOLLOW_KIND = 0x08;
constexpr int32_t ALERT_RANGE_MIN = 1000;
constexpr int32_t COMMAND_SET_A = 2;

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

void install_unit_routines(uint32_t unit, uint32_t body) {
  if (!unit || !body) return;
  ActorInfoRecord& r = rec(unit);
  r.flock_vector = Vec3{};
  if (r.definition == -1) actor_def_alloc(unit);
  if (!r.group) install_unit_mode_routines(unit);
  if (r.command_set == COMMAND_SET_A)
    command_routines_a(unit);
  else
    command_routines_b(unit);
  unit_run_setup_routine(unit);
  if (r.row_done_routine) guest_call<uint32_t>(r.row_done_routine, guest_conv_cdecl, unit, body);
  const uint32_t owner = r.owner;
  send_self_1005(owner, r.template_word_29c);
  send_self_1009(owner, r.template_word_2a0);
  r.kind = static_cast<int32_t>(unit_kind_of(unit));
  unit_behaviour_preset(unit);
  r.behaviour_enabled = 0;
  send_message(MSG_ACTIVATE, owner, owner, 0, 0);
  actor_def_flags(unit, 1);
  if ((r.status & UNIT_STATUS_KIND_PENDING) && r.think_callback)
    guest_call<uint32_t>(r.think_callback, guest_conv_cdecl, unit, body);
  r.goal = guest_ref<EntityBase>(body).position;
  if (r.fixed_target) {
    // A player object or a group-5 object stands for the entity it carries.
    const uint32_t group = handle_group(r.fixed_target);
    if (group == PLAYER_GROUP || group == GROUP5) {
      const uint32_t b = resolve_handle(r.fixed_target);
      r.fixed_target = b ? guest_read<uint32_t>(b + (group == PLAYER_GROUP ? 68 : 64)) : 0;
    }
    if (r.options & OPTION_INITIAL_TARGET) unit_adopt_assigned_target(unit, body, 0);
  }
  if (r.flags & FLAG_BIT3) r.flags |= FLAG_BIT4;
  unit_link_on(unit);
  send_message(MSG_DEACTIVATE, owner, owner, 0, 0);
  r.status &= ~STATUS_INSTALL_CLEARED;
  r.word_2f8 = static_cast<uint32_t>(r.radius > ALERT_RANGE_MIN ? r.radius : ALERT_RANGE_MIN);
  if (!r.route) r.status &= ~STATUS_NO_POINT_LIST_CLEARED;
}

void unit_update_step(uint32_t unit, uint32_t body) {
  if (!unit || !body) return;
  ActorInfoRecord& r = rec(unit);
  if (!(r.flags & FLAG_ACTIVE) || !(r.activity_groups & table().active_groups)) {
    link_to_owner(unit);
    return;
  }
  if (!is_object_alive(r.owner)) return;
  r.steps_a += 1;
  r.steps_b += 1;
  r.movement_flags = 0;
  r.installer_flags = 0;
  link_check_target_range(guest_field(body, &EntityBase::link));
  unit_update_awareness(unit, body);
  if (r.behaviour_enabled == 0) {
    link_to_owner(unit);
    return;
  }
  call_instance_callback_652(unit, body);
  const uint32_t squad = r.group;
  unit_dispatch_by_mode(squad);
  if (unit_count_above_one(squad))
    unit_step_targets(squad);
  else if (!unit_is_idle(squad))
    unit_assign_task(unit, body);
  // An entity left with no movement behaviour but still driven drops its link to the behaviour.
  const EntityBase& e = guest_ref<EntityBase>(body);
  const float zero = K_FLOAT_ZERO();
  if (!e.behaviour_handles[0] && (!(e.drive_forward == zero) || !(e.drive_lateral == zero)))
    clssys_destroy_link(r.owner, 1, 0);
  r.stamp_ms = global_clock();
}

void unit_update_awareness(uint32_t unit, uint32_t body) {
  if (!unit || !body) return;
  ActorInfoRecord& r = rec(unit);
  const Vec3 p = guest_ref<EntityBase>(body).position;
  if (r.fixed_target) {
    object_get_position(r.fixed_target, guest_field(unit, &ActorInfoRecord::words_74));
    r.task_distance = distance(guest_read<Vec3>(guest_field(unit, &ActorInfoRecord::words_74)), p);
    if (!is_object_alive(r.fixed_target)) {
      r.fixed_target = 0;
      if (r.target_class_slot < 0) r.options &= ~OPTION_FOLLOW_KIND;
    }
  }
  const uint32_t players[2] = {player_entity(0), player_entity(1)};
  for (uint32_t i = 0; i < 2; ++i) {
    if (!players[i]) continue;
    const uint32_t pb = resolve_handle(players[i]);
    if (!pb) continue;
    const float d = distance(p, guest_ref<EntityBase>(pb).position);
    if (i == 0 || !(d > f32(r.word_b4))) r.word_b4 = word(d);
  }
  const bool sees = (players[0] && unit_line_of_sight(unit, players[0])) || (players[1] && unit_line_of_sight(unit, players[1]));
  r.flags = sees ? r.flags | FLAG_SEES_PLAYER : r.flags & ~FLAG_SEES_PLAYER;
  const uint32_t old = r.behaviour_enabled;
  const uint32_t t = linked_object_lookup(r.owner, body);
  GuestStackFrame frame;
  const uint32_t at = frame.alloc(sizeof(Vec3));
  if (at && object_get_position(t, at)) {
    r.link_distance = distance(p, guest_read<Vec3>(at));
  } else {
    r.link_distance = 0.0f;
    r.target = 0;
    r.status &= ~STATUS_TARGET_POSITION;
  }
  r.kind_value = distance(p, r.placement_point);
  r.margin_base = distance(p, r.goal);
  const float sight = static_cast<float>(r.radius), alert = static_cast<float>(static_cast<int32_t>(r.word_2f8));
  const float nearest = f32(r.word_b4);
  uint32_t state;
  // An unordered comparison counts as beyond.
  if (t)
    state = (!(r.link_distance <= sight) || !(nearest <= alert)) ? 2 : 3;
  else if (nearest <= alert)
    state = 2;
  else {
    const float limit = guest_read<float>(UNIT_RANGE_LIMIT_ADDR);
    state = !(r.flags & FLAG_SEES_PLAYER) && !(nearest <= limit) && (r.flags & FLAG_ALLOWS_STATE_4) ? 4 : 1;
  }
  r.behaviour_enabled = state;
  if (old == 0) unit_state_changed(unit, body);
}

void unit_state_changed(uint32_t unit, uint32_t body) {
  if (!unit || !body) return;
  timed_list_remove_matching(rec(unit).owner, static_cast<uint32_t>(rec(unit).own_index), 1, 6);
  unit_run_task_phases(unit, body, 0, 1);
  unit_schedule_event_8(unit, body, 0);
}

void unit_refresh_awareness(uint32_t unit, uint32_t body) {
  if (!unit || !body) return;
  unit_update_awareness(unit, body);
  unit_state_changed(unit, body);
}

void set_unit_active_bit(uint32_t handle, uint32_t body, uint32_t value) {
  const uint32_t unit = actor_info_record(handle, body);
  if (!unit || (rec(unit).flags & FLAG_ACTIVE) == (value ? 1u : 0u)) return;
  set_or_clear_bits(guest_field(unit, &ActorInfoRecord::flags), FLAG_ACTIVE, value);
  if (rec(unit).flags & FLAG_ACTIVE) unit_refresh_awareness(unit, resolve_handle(rec(unit).owner));
}

void set_group_mask(uint32_t mask, uint32_t on) {
  if (!on) {
    table().active_groups &= ~mask;
    return;
  }
  table().active_groups |= mask;
  for (uint32_t i = 0; i < ACTOR_INFO_RECORDS; ++i) {
    ActorInfoRecord& r = table().records[i];
    if (r.own_index == -1 || !(r.activity_groups & mask)) continue;
    const uint32_t body = resolve_handle(r.owner);
    if (!body) continue;
    unit_update_awareness(h2g(&r), body);
    unit_state_changed(h2g(&r), body);
  }
}
