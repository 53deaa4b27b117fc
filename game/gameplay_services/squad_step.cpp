// Squad step
//
// What a squad does on its owning unit's think step: the member list is kept (dead followers,
// followers of another class or beyond the leash drop out) and new followers of lower rank are
// recruited nearby or by squad id; a squad of more than one member then shares the leader's
// targets, syncs its followers with the leader, runs each member's role routine and, at most
// every 660 ms, sends the followers after the leader or to their places in its formation.
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/gameplay_services/unit_squad.h"
#include "game/math/vec3.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"

namespace {

UnitSquad& sq(uint32_t squad) { return guest_ref<UnitSquad>(squad); }
ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }
uint32_t body_of(uint32_t unit) { return resolve_handle(rec(unit).owner); }
uint32_t status_word(uint32_t unit) { return guest_field(unit, &ActorInfoRecord::status); }

bool can_work(uint32_t squad) { return squad && sq(squad).routine_set && sq(squad).count > 0; }
int32_t size_limit(const ActorInfoRecord& leader) {
  return leader.rank < SQUAD_RECRUIT_MAX ? leader.rank : SQUAD_RECRUIT_MAX;
}

// A dead follower's slot is emptied and the count lowered; nothing else of it changes.
void drop_dead(uint32_t squad) {
  const int32_t i = sq(squad).current;
  if (i >= 0 && i < static_cast<int32_t>(SQUAD_SLOTS)) sq(squad).slots[i] = 0;
  locked_sub32(guest_field(squad, &UnitSquad::count), 1);
}

// The recruit loop of both modes: up to the scan limit and 20 records while the squad is below
// ten members and below its leader's size; `joins` tests each candidate past the common tests.
template <class Joins>
void recruit(uint32_t squad, uint32_t leader, Joins joins) {
  // The scan limit's word is the unit record table's live count.
  const int32_t limit = guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR).live_count;
  const ActorInfoRecord& l = rec(leader);
  for (int32_t j = 0; j < limit && j < static_cast<int32_t>(SQUAD_SLOTS) && sq(squad).count < SQUAD_RECRUIT_MAX &&
                      sq(squad).count < size_limit(l);
       ++j) {
    const uint32_t r = actor_info_by_index(ACTOR_INFO_TABLE_ADDR, static_cast<uint32_t>(j));
    if (!r) continue;
    const uint32_t body = body_of(r);
    if (!body || !is_object_alive(rec(r).owner)) continue;
    if (rec(r).own_index == l.own_index || rec(r).rank >= l.rank) continue;
    if (joins(r, body)) squad_join(squad, r);
  }
}

// The candidate's own squad is independent and its members fit beside the squad's.
bool fits(uint32_t squad, uint32_t leader, uint32_t candidate) {
  const uint32_t own = rec(candidate).group;
  return own && sq(own).independent && sq(squad).count + sq(own).count <= size_limit(rec(leader));
}

// The leader of a squad that can work, with its entity's body; 0 when either is missing.
uint32_t working_leader(uint32_t squad, uint32_t& body) {
  if (!can_work(squad)) return 0;
  const uint32_t leader = select_first_slot20(squad);
  body = leader ? body_of(leader) : 0;
  return body ? leader : 0;
}

void assign_roles(uint32_t squad) {
  if (const uint32_t routine = sq(squad).assign_roles) guest_call<uint32_t>(routine, guest_conv_cdecl, squad);
}

// Runs the unit's role routine, then its think callback.
void run_role(uint32_t squad, uint32_t unit) {
  const int32_t k = rec(unit).group_role;
  if (!sq(squad).routine_set || k < 1 || k > 7) return;
  const uint32_t routine = sq(squad).role_routines[k];
  if (!routine) return;
  guest_call<uint32_t>(routine, guest_conv_cdecl, squad, unit);
  call_instance_callback_652(unit, body_of(unit));
}

void placement_follow(uint32_t squad, uint32_t leader) {
  const uint32_t lb = leader ? body_of(leader) : 0;
  for (uint32_t i = 1; i < SQUAD_SLOTS; ++i)
    if (const uint32_t u = sq(squad).slots[i]) locked_or32(status_word(u), UNIT_FOLLOWS_SQUAD);
  if (lb && !guest_ref<EntityBase>(lb).behaviour_handles[0]) {
    for (uint32_t i = 1; i < SQUAD_SLOTS; ++i) {
      const uint32_t u = sq(squad).slots[i];
      const uint32_t ub = u ? body_of(u) : 0;
      if (ub && guest_ref<EntityBase>(ub).behaviour_handles[0]) link_to_owner(u);
    }
    return;
  }
  unit_slot20_update(squad);
  for (uint32_t i = 1; i < SQUAD_SLOTS; ++i) {
    const uint32_t u = sq(squad).slots[i];
    if (!u || (rec(u).status & UNIT_NO_PLACED_GOAL)) continue;
    if (const uint32_t ub = body_of(u))
      unit_order_behaviour10(rec(u).owner, ub, guest_field(u, &ActorInfoRecord::placement_point), 0, 1.0f, 4.0f);
  }
}

void placement_formation(uint32_t squad, uint32_t leader) {
  uint32_t n = 0;
  for (uint32_t i = 1; i < SQUAD_SLOTS; ++i) {
    const uint32_t u = sq(squad).slots[i];
    if (!u) continue;
    locked_or32(status_word(u), UNIT_FOLLOWS_SQUAD);
    const uint32_t routine = sq(squad).placement_routine;
    if (!routine) continue;
    guest_call<uint32_t>(routine, guest_conv_cdecl, squad, i, n);
    n += 1;
    if (rec(u).status & UNIT_NO_PLACED_GOAL) continue;
    const uint32_t ub = body_of(u);
    if (!ub) continue;  // a follower without entity is passed over
    rec(u).installer_flags |= PLACED_GOAL_INSTALLER_FLAG;
    rec(u).movement_flags |= PLACED_GOAL_MOVEMENT_FLAGS;
    const uint32_t goal = guest_field(u, &ActorInfoRecord::placement_point);
    unit_order_point_a(rec(u).owner, ub, goal, 1);
    unit_order_behaviour13(rec(u).owner, ub, leader ? rec(leader).owner : 0, goal);
  }
}

}  // namespace

void unit_dispatch_by_mode(uint32_t squad) {
  if (!can_work(squad) || unit_is_idle(squad)) return;
  const uint32_t leader = select_first_slot20(squad);
  if (!leader) return;
  switch (rec(leader).recruit_mode) {
    case 0: squad_recruit_nearby(squad); break;
    case 1: squad_recruit_by_id(squad); break;
    default: break;
  }
}

void squad_recruit_nearby(uint32_t squad) {
  uint32_t lb = 0;
  const uint32_t leader = working_leader(squad, lb);
  if (!leader) return;
  const Vec3 p = guest_ref<EntityBase>(lb).position;
  const uint32_t cls = object_class_value(rec(leader).owner);
  const int32_t side = guest_ref<EntityBase>(lb).side;
  for (uint32_t f = select_next_slot20(squad); f; f = select_next_slot20(squad)) {
    if (!is_object_alive(rec(f).owner)) {
      drop_dead(squad);
      continue;
    }
    const uint32_t fb = body_of(f);
    if (object_class_value(rec(f).owner) != cls) {
      squad_remove_member(squad, f);
      continue;
    }
    if (!fb) continue;
    // A distance that does not compare (not a number) keeps the follower.
    if (vec3_distance(h2g(&guest_ref<EntityBase>(lb).position), guest_field(fb, &EntityBase::position)) >=
        sq(squad).leash)
      squad_remove_member(squad, f);
  }
  recruit(squad, leader, [&](uint32_t r, uint32_t body) {
    if (unit_is_idle(rec(r).group)) return false;
    if (guest_ref<EntityBase>(body).side != side || object_class_value(rec(r).owner) != cls) return false;
    if (!fits(squad, leader, r)) return false;
    GuestStackFrame frame;
    const uint32_t at = frame.alloc(sizeof(Vec3));
    if (!at) return false;
    guest_write<Vec3>(at, p);
    return vec3_distance(at, guest_field(body, &EntityBase::position)) < sq(squad).recruit_radius;
  });
  assign_roles(squad);
}

void squad_recruit_by_id(uint32_t squad) {
  uint32_t lb = 0;
  const uint32_t leader = working_leader(squad, lb);
  if (!leader) return;
  const int32_t side = guest_ref<EntityBase>(lb).side;
  for (uint32_t f = select_next_slot20(squad); f; f = select_next_slot20(squad)) {
    if (!is_object_alive(rec(f).owner)) drop_dead(squad);
    if (rec(f).squad_id != rec(leader).squad_id) squad_remove_member(squad, f);
  }
  recruit(squad, leader, [&](uint32_t r, uint32_t body) {
    if (guest_ref<EntityBase>(body).side != side || unit_is_idle(rec(r).group)) return false;
    if (!rec(r).group || sq(squad).count + sq(rec(r).group).count > size_limit(rec(leader))) return false;
    return rec(r).squad_id == rec(leader).squad_id;
  });
  assign_roles(squad);
}

void unit_step_targets(uint32_t squad) {
  if (!squad || !sq(squad).routine_set) return;
  const uint32_t leader = select_first_slot20(squad);
  // Target sharing: a leader that is not engaging takes the first engaging or targeting follower's target.
  if (leader && actor_def_kind_check(leader) != 2)
    for (uint32_t i = 1; i < SQUAD_SLOTS; ++i) {
      const uint32_t f = sq(squad).slots[i];
      if (!f || (actor_def_kind_check(f) != 2 && !rec(f).target)) continue;
      const uint32_t t = rec(f).target;
      if (t && is_object_alive(t)) {
        unit_set_target(leader, t);
        actor_def_flags(leader, 3);
      }
      break;
    }
  uint32_t state = SQUAD_STATE_NORMAL;
  for (uint32_t i = 1; i < SQUAD_SLOTS; ++i)
    if (const uint32_t f = sq(squad).slots[i]; f && (rec(f).status & UNIT_FACING_FAILED))
      state = SQUAD_STATE_FACING_FAILED;
  sq(squad).state = state;
  if (leader) {
    locked_and32(status_word(leader), ~UNIT_FOLLOWS_SQUAD);
    run_role(squad, leader);
  }
  squad_share_link_targets(squad);
  for (uint32_t i = 1; i < SQUAD_SLOTS; ++i)
    if (const uint32_t u = sq(squad).slots[i]) squad_sync_member(squad, u);
  const uint32_t now = guest_read<uint32_t>(GLOBAL_CLOCK_ADDR);
  if (state == SQUAD_STATE_NORMAL && leader && rec(leader).formation_time + SQUAD_PLACEMENT_PERIOD_MS < now) {
    rec(leader).formation_time = now;
    const uint32_t kind = sq(squad).placement_kind;
    if (kind >= 1 && kind <= 6) switch (PLACEMENT_BEHAVIOUR_CASES().kind_case[kind - 1]) {
        case SquadPlacement::follow: placement_follow(squad, leader); break;
        case SquadPlacement::formation: placement_formation(squad, leader); break;
        case SquadPlacement::none: break;
      }
  } else if (state == SQUAD_STATE_FACING_FAILED && sq(squad).count > 1) {
    for (int32_t i = 1; i < sq(squad).count; ++i) {
      if (i >= static_cast<int32_t>(SQUAD_SLOTS)) continue;
      sq(squad).current = i;
      if (const uint32_t u = sq(squad).slots[i]) locked_and32(status_word(u), ~UNIT_FOLLOWS_SQUAD);
    }
  }
  if (sq(squad).count > 1)
    for (int32_t i = 1; i < sq(squad).count; ++i) {
      if (i >= static_cast<int32_t>(SQUAD_SLOTS)) continue;
      sq(squad).current = i;
      if (const uint32_t u = sq(squad).slots[i]) run_role(squad, u);
    }
}

void squad_sync_member(uint32_t squad, uint32_t unit) {
  if (!squad || !unit) return;
  const uint32_t leader = select_first_slot20(squad);
  if (!leader) return;
  set_or_clear_bits(guest_field(unit, &ActorInfoRecord::flags), UNIT_LEADER_COPIED_FLAG,
                    rec(leader).flags & UNIT_LEADER_COPIED_FLAG);
  rec(unit).behaviour_enabled = rec(leader).behaviour_enabled;
  if (!actor_def_entry(unit)) return;
  const uint32_t kind = actor_def_value_0(leader);
  if (kind == actor_def_value_0(unit)) return;
  rec(unit).status &= ~UNIT_SQUAD_MEMBER;
  actor_def_flags(unit, kind);
  call_instance_callback_652(unit, body_of(unit));
  rec(unit).status |= UNIT_SQUAD_MEMBER;
}

void squad_share_link_targets(uint32_t squad) {
  if (!squad || !sq(squad).routine_set) return;
  const uint32_t leader = select_first_slot20(squad);
  if (!leader) return;
  const uint32_t e = body_of(leader);
  if (!e) return;
  const uint32_t h = linked_object_lookup(rec(leader).owner, e);
  int32_t j = 0;
  for (uint32_t u = select_next_slot20(squad); u; u = select_next_slot20(squad)) {
    const EntityBase& b = guest_ref<EntityBase>(e);
    const int32_t c = b.link.count;
    j = j + 1 < c ? j + 1 : 0;
    unit_set_target(u, c > 0 && j < static_cast<int32_t>(sizeof(b.link.entries) / 4) ? b.link.entries[j] : h);
  }
}
