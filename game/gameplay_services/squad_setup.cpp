// Squad set-up, routine sets and roles
//
// A unit set up without a squad gets one of its own: one of two routine sets (role assignment,
// the leader's and the followers' role routines), itself as first member and leader, the
// placement kind its selector picks and its recruit radius. The role assignments give the leader
// role 1 and the followers without a role role 3 (five at most) or 6 (set 1), or 7 (set 2).
#include <bit>

#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/gameplay_services/gameplay_services_routines.h"
#include "game/gameplay_services/gameplay_services_state.h"
#include "game/gameplay_services/unit_squad.h"
#include "game/math/vec3.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"

GUEST_SYNTHETIC_ROUTINE_ROWS(GAMEPLAY_SERVICES_SYNTHETIC_ROUTINES)

namespace {

UnitSquad& sq(uint32_t squad) { return guest_ref<UnitSquad>(squad); }
ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }

constexpr uint32_t ROLE_LEADER = 1;

struct RoutineSet {
  uint32_t number;
  uint32_t (*assign_roles)();
  uint32_t (*role[8])();
};

void install_set(uint32_t squad, uint32_t unit, const RoutineSet& set) {
  if (!squad) return;
  UnitSquad& s = sq(squad);
  s.assign_roles = set.assign_roles();
  for (uint32_t k = 0; k < 8; ++k) s.role_routines[k] = set.role[k] ? set.role[k]() : 0;
  s.routine_set = set.number;
  // The unit's own squad is this one: the join makes it subordinate to itself until the set-up
  // makes it independent again.
  squad_join(squad, unit);
  if (unit) rec(unit).status &= ~UNIT_SQUAD_MEMBER;
  guest_call<uint32_t>(s.assign_roles, guest_conv_cdecl, squad);
}

// Steps 1 to 3 of both role assignments: the followers keep roles 2..7 (counted), lose any other,
// and the leader takes role 1. Then each follower without a role takes `pick`(counters).
template <class Pick>
void assign_roles(uint32_t squad, Pick pick) {
  if (!squad || sq(squad).count <= 0) return;
  int32_t c[8] = {};
  const uint32_t leader = select_first_slot20(squad);
  if (!leader) return;
  for (uint32_t f = select_next_slot20(squad); f; f = select_next_slot20(squad)) {
    const int32_t k = rec(f).group_role;
    if (k >= 2 && k <= 7)
      c[k] += 1;
    else
      rec(f).group_role = 0;
  }
  c[ROLE_LEADER] += 1;
  rec(leader).group_role = ROLE_LEADER;
  select_first_slot20(squad);
  for (uint32_t f = select_next_slot20(squad); f; f = select_next_slot20(squad))
    if (rec(f).group_role == 0) rec(f).group_role = pick(c);
}

}  // namespace

void install_squad_routines_1(uint32_t squad, uint32_t unit) {
  install_set(squad, unit,
              {1,
               squad_assign_roles_1_routine_word,
               {nullptr, squad_leader_step_routine_word, nullptr, squad_follower_step_routine_word, nullptr, nullptr,
                squad_follower_step_routine_word, nullptr}});
}

void install_squad_routines_2(uint32_t squad, uint32_t unit) {
  install_set(squad, unit,
              {2,
               squad_assign_roles_2_routine_word,
               {nullptr, squad_leader_step_routine_word, nullptr, nullptr, nullptr, nullptr, nullptr,
                squad_follower_step_routine_word}});
}

void install_unit_mode_routines(uint32_t unit) {
  squad_alloc(unit);
  const uint32_t squad = unit ? rec(unit).group : 0;
  if (!squad) return;
  switch (rec(unit).routine_set) {
    case 1: install_squad_routines_1(squad, unit); break;
    case 2: install_squad_routines_2(squad, unit); break;
    default: return;
  }
  squad_set_placement(squad, unit);
  if (sq(squad).count >= 1) {
    sq(squad).independent = 1;
    // The set-up reads the recruit radius word as a whole number.
    sq(squad).recruit_radius = static_cast<float>(std::bit_cast<int32_t>(rec(unit).group_value));
  }
  sq(squad).leash = SQUAD_LEASH;
}

void squad_set_placement(uint32_t squad, uint32_t unit) {
  if (!squad || !unit) return;
  const int32_t selector = rec(unit).formation_kind;
  uint32_t kind = 0, routine = 0;
  if (selector >= 1 && selector <= 6) {
    switch (PLACEMENT_KIND_CASES().selector_case[selector - 1]) {
      case 0: kind = 1; break;
      case 1: kind = 2, routine = place_in_formation_mode2_routine_word(); break;
      case 2: kind = 3, routine = place_in_formation_mode3_routine_word(); break;
      case 3: kind = 4, routine = place_in_formation_mode4_routine_word(); break;
      case 4: kind = 6, routine = place_in_formation_mode6_routine_word(); break;
      case 5: break;
      default:
        if (rate_first_then_pow2(gameplay_services_state().logs.image_case, 8))
          log_line("[GAME] squad_set_placement: the case for selector %d names no known placement; none is taken",
                   selector);
    }
  }
  sq(squad).placement_kind = kind;
  sq(squad).placement_routine = routine;
}

void squad_assign_roles_1(uint32_t squad) {
  assign_roles(squad, [](int32_t (&c)[8]) {
    const int32_t role = c[3] <= 4 ? 3 : 6;
    c[role] += 1;
    return role;
  });
}

void squad_assign_roles_2(uint32_t squad) {
  assign_roles(squad, [](int32_t (&)[8]) { return 7; });
}

void squad_leader_step(uint32_t squad, uint32_t unit) {
  if (!squad) return;
  const uint32_t owner = unit ? rec(unit).owner : 0;
  const uint32_t body = owner ? resolve_handle(owner) : 0;
  unit_assign_task(unit, body);
  const uint32_t direction = guest_field(squad, &UnitSquad::direction);
  copy_position_20(owner, body, direction);
  vec3_normalize(direction);
}

void squad_follower_step(uint32_t squad, uint32_t unit) {
  if (!squad) return;
  sq(squad).current = 0;
  if (!unit) return;
  const uint32_t owner = rec(unit).owner;
  unit_set_task(unit, resolve_handle(owner));
  timed_list_remove_owner(owner, static_cast<uint32_t>(rec(unit).own_index));
}
