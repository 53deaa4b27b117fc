// Unit squads
//
// The squad table's 38 squads, their 20 member slots and the operations on them: the three slot
// selections, the insert, joining (with the re-seat of the followers that every join runs
// first), removal, clearing, start values, allocation and release, the two queries the unit
// update step asks, forgetting a dead unit in every squad, and the two member order checks the
// flocking placement asks (distance order from the slot-0 member, a partner slot).
#include <cmath>
#include <cstdlib>

#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/unit_squad.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"

namespace {

UnitSquad& sq(uint32_t squad) { return guest_ref<UnitSquad>(squad); }
ActorInfoRecord& rec(uint32_t unit) { return guest_ref<ActorInfoRecord>(unit); }
uint32_t count_word(uint32_t squad) { return guest_field(squad, &UnitSquad::count); }
uint32_t status_word(uint32_t unit) { return guest_field(unit, &ActorInfoRecord::status); }

}  // namespace

UnitSquad& unit_squad(uint32_t index) {
  return guest_ref<UnitSquad>(UNIT_SQUAD_TABLE_ADDR + index * sizeof(UnitSquad));
}

uint32_t select_slot20(uint32_t squad, uint32_t i) {
  if (!squad || i >= SQUAD_SLOTS) return 0;
  sq(squad).current = static_cast<int32_t>(i);
  return sq(squad).slots[i];
}

uint32_t select_first_slot20(uint32_t squad) {
  if (!squad) return 0;
  for (uint32_t i = 0; i < SQUAD_SLOTS; ++i)
    if (sq(squad).slots[i]) {
      sq(squad).current = static_cast<int32_t>(i);
      return sq(squad).slots[i];
    }
  return 0;
}

uint32_t select_next_slot20(uint32_t squad) {
  if (!squad) return 0;
  // A current slot below -1 (never written by these routines) starts the search at slot 0.
  const int32_t from = sq(squad).current + 1;
  for (int32_t i = from < 0 ? 0 : from; i < static_cast<int32_t>(SQUAD_SLOTS); ++i)
    if (sq(squad).slots[i]) {
      sq(squad).current = i;
      return sq(squad).slots[i];
    }
  return 0;
}

uint32_t insert_slot20(uint32_t squad, uint32_t unit) {
  if (!squad || sq(squad).count >= static_cast<int32_t>(SQUAD_SLOTS)) return 0;
  for (uint32_t i = 0; i < SQUAD_SLOTS; ++i)
    if (!sq(squad).slots[i]) {
      sq(squad).slots[i] = unit;
      locked_add32(count_word(squad), 1);
      return 1;
    }
  return 0;
}

uint32_t squad_join(uint32_t squad, uint32_t unit) {
  if (!unit) return 0;
  squad_reseat_followers(unit, squad);
  // The slots are not searched for the unit first: a unit already in the squad gets a second slot.
  const uint32_t r = insert_slot20(squad, unit);
  if (r == 1)
    if (const uint32_t own = rec(unit).group) {
      sq(own).independent = 0;
      sq(own).parent = squad;
    }
  rec(unit).status |= UNIT_SQUAD_MEMBER;
  return r;
}

uint32_t squad_reseat_followers(uint32_t unit, uint32_t squad) {
  if (!unit || !squad || sq(squad).count <= 1) return 0;
  // The count is read again before every comparison: each re-join nests a re-seat of its own.
  for (int32_t i = 1; i < sq(squad).count; ++i) {
    if (i >= static_cast<int32_t>(SQUAD_SLOTS)) continue;
    sq(squad).current = i;
    if (const uint32_t m = sq(squad).slots[i]) {
      squad_remove_member(squad, m);
      squad_join(squad, m);
    }
  }
  return static_cast<uint32_t>(sq(squad).count);
}

uint32_t squad_remove_member(uint32_t squad, uint32_t unit) {
  if (!squad) return 0;
  for (uint32_t i = 0; i < SQUAD_SLOTS; ++i) {
    if (sq(squad).slots[i] != unit || !unit) continue;
    if (const uint32_t own = rec(unit).group) {
      sq(own).independent = 1;
      sq(own).parent = 0;
    }
    locked_and32(status_word(unit), ~(UNIT_FOLLOWS_SQUAD | UNIT_SQUAD_MEMBER));
    sq(squad).slots[i] = 0;
    locked_sub32(count_word(squad), 1);
    return 1;
  }
  return 0;
}

void squad_clear_members(uint32_t squad) {
  if (!squad) return;
  for (uint32_t i = 0; i < SQUAD_SLOTS; ++i) {
    const uint32_t unit = sq(squad).slots[i];
    if (unit && is_object_alive(rec(unit).owner))
      squad_remove_member(squad, unit);
    else
      sq(squad).slots[i] = 0;
  }
  sq(squad).count = 0;
  sq(squad).current = -1;
  sq(squad).placement_kind = 0;
  sq(squad).placement_routine = 0;
}

void squad_init(uint32_t squad) {
  if (!squad) return;
  UnitSquad& s = sq(squad);
  s.independent = 1;
  s.routine_set = 0;
  s.word_6c = 0;
  s.leash = SQUAD_LEASH;
  s.assign_roles = 0;
  s.recruit_radius = SQUAD_RECRUIT_RADIUS;
  s.placement_kind = 0;
  s.placement_routine = 0;
  s.in_use = 0;
  s.direction = Vec3{};
  s.state = SQUAD_STATE_NORMAL;
  s.parent = 0;
  for (uint32_t& r : s.role_routines) r = 0;
  squad_clear_members(squad);
}

uint32_t squad_alloc(uint32_t unit) {
  int32_t free = -1;
  for (uint32_t i = 0; i < UNIT_SQUADS; ++i)
    if (!unit_squad(i).in_use) {
      free = static_cast<int32_t>(i);
      break;
    }
  if (!unit || free < 0) return 0;
  const uint32_t squad = h2g(&unit_squad(static_cast<uint32_t>(free)));
  rec(unit).group = squad;
  squad_init(squad);
  sq(squad).in_use = 1;
  return 1;
}

void squad_release(uint32_t unit) {
  if (!unit || !rec(unit).group) return;
  const uint32_t squad = rec(unit).group;
  squad_clear_members(squad);
  if (rec(unit).group) {
    squad_init(squad);
    rec(unit).group = 0;
  }
}

uint32_t unit_count_above_one(uint32_t squad) {
  if (!squad) return 0;
  const UnitSquad& s = sq(squad);
  return s.routine_set && s.independent && s.count > 1 ? 1 : 0;
}

uint32_t unit_is_idle(uint32_t squad) {
  if (!squad) return 0;
  const UnitSquad& s = sq(squad);
  if (!s.routine_set || s.independent) return 0;
  return !s.parent || sq(s.parent).state != SQUAD_STATE_FACING_FAILED ? 1 : 0;
}

uint32_t squad_forget_member(uint32_t squad, uint32_t handle) {
  if (!squad) return 0;
  select_first_slot20(squad);
  for (uint32_t m = select_next_slot20(squad); m; m = select_next_slot20(squad)) {
    if (rec(m).owner != handle) continue;
    const int32_t i = sq(squad).current;
    if (i >= 0 && i < static_cast<int32_t>(SQUAD_SLOTS)) sq(squad).slots[i] = 0;
    locked_sub32(count_word(squad), 1);
    return 1;
  }
  return 0;
}

void squads_forget_unit(uint32_t handle) {
  for (uint32_t r = actor_info_first(ACTOR_INFO_TABLE_ADDR); r; r = actor_info_next(ACTOR_INFO_TABLE_ADDR)) {
    const uint32_t squad = rec(r).group;
    if (squad && !unit_is_idle(squad) && sq(squad).count > 1) squad_forget_member(squad, handle);
  }
}

// ---------------------------------------------------------------- member order checks

namespace {

// The position of the unit's owner entity (left as given when the owner does not resolve).
Vec3 owner_position(uint32_t unit, Vec3 fallback = {}) {
  const uint32_t handle = rec(unit).owner;
  if (const uint32_t body = resolve_handle(handle)) return guest_ref<EntityBase>(body).position;
  return fallback;
}

float distance(const Vec3& a, const Vec3& b) {
  const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

int32_t compare_distance_key(uint32_t a, uint32_t b) {
  if (!a || !b) return 0;
  const float ka = guest_read<float>(a), kb = guest_read<float>(b);
  if (ka == kb) return 0;
  if (ka < kb) return -1;
  if (ka > kb) return 1;
  return 0;
}

void unit_position_check_a(uint32_t squad) {
  if (!squad || !sq(squad).slots[0]) return;
  GuestStackFrame frame;
  const uint32_t table = frame.alloc(SQUAD_SLOTS * sizeof(SquadSortEntry));
  if (!table) return;
  auto* entries = reinterpret_cast<SquadSortEntry*>(g2h(table));
  const Vec3 p = owner_position(sq(squad).slots[0]);
  for (uint32_t i = 0; i < SQUAD_SLOTS; ++i) {
    entries[i].slot = static_cast<int32_t>(i);
    const uint32_t u = sq(squad).slots[i];
    entries[i].key = u ? distance(p, owner_position(u, p)) : SQUAD_EMPTY_SLOT_KEY;
  }
  // The C runtime's qsort over compare_distance_key: members nearest first, empty slots last.
  // Members at the same distance keep their slot order: host C runtimes order equal keys
  // differently (one sorts stably, another does not), and the squad must come out the same on
  // every build.
  std::qsort(entries, SQUAD_SLOTS, sizeof(SquadSortEntry), [](const void* a, const void* b) {
    const int by_key = static_cast<int>(compare_distance_key(h2g(a), h2g(b)));
    if (by_key != 0) return by_key;
    const int32_t sa = static_cast<const SquadSortEntry*>(a)->slot, sb = static_cast<const SquadSortEntry*>(b)->slot;
    return sa < sb ? -1 : (sa > sb ? 1 : 0);
  });
  uint32_t sorted[SQUAD_SLOTS];
  for (uint32_t k = 0; k < SQUAD_SLOTS; ++k) {
    const int32_t from = entries[k].slot;
    sorted[k] = from >= 0 && from < static_cast<int32_t>(SQUAD_SLOTS) ? sq(squad).slots[from] : 0;
  }
  for (uint32_t k = 0; k < SQUAD_SLOTS; ++k) sq(squad).slots[k] = sorted[k];
}

// The partner of the member in slot i: the nearest other member (each pass j compares member j
// with the reference and passes over slot i itself, so the flocking's spacing term has a partner
// to keep its distance from), -1 when there is none.
int32_t unit_position_check_b(uint32_t squad, uint32_t i) {
  if (!squad || i >= SQUAD_SLOTS || !sq(squad).slots[i]) return -1;
  const Vec3 reference = owner_position(sq(squad).slots[i]);
  float best = SQUAD_EMPTY_SLOT_KEY;
  int32_t best_index = -1;
  for (uint32_t j = 0; j < SQUAD_SLOTS; ++j) {
    const uint32_t m = select_slot20(squad, j);
    if (!m || j == i) continue;
    const float d = distance(reference, owner_position(m, Vec3{NAN, NAN, NAN}));
    if (d < best) {
      best = d;
      best_index = static_cast<int32_t>(j);
    }
  }
  return best_index;
}
