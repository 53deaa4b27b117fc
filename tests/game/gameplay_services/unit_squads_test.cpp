// Unit squads: the slot selections, joining with the re-seat of the followers, removal and the
// squads' independence, clearing, allocation and release, the forgetting of a dead unit, the two
// member order checks, and the set-up with its routine sets, roles and placement kinds.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <tuple>
#include <vector>

#include "game/behaviours/behaviour_records.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_routines.h"
#include "game/gameplay_services/gameplay_services_state.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/gameplay_services/unit_squad.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/class_registration.h"
#include "runtime/chosen_value.h"
#include "runtime/guest_cpu.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/support/stack_frame_guard.h"

namespace {

using namespace entity_test;

std::vector<float> xyz(const Vec3& v) { return {v.x, v.y, v.z}; }

class UnitSquads : public EntityTest {
 protected:
  uint32_t squad(uint32_t i) { return h2g(&unit_squad(i)); }
  UnitSquad& s(uint32_t a) { return guest_ref<UnitSquad>(a); }
  ActorInfoRecord& r(uint32_t a) { return guest_ref<ActorInfoRecord>(a); }
  // A unit record with an entity of its own at `p`.
  uint32_t member(const Vec3& p = {}, int32_t side = 0) {
    Spawn sp;
    sp.position = p;
    sp.side = side;
    return unit(spawn(sp));
  }
  // Puts the units into the slots given (0 = empty) with the count given.
  void fill(uint32_t q, const std::vector<uint32_t>& slots, int32_t count) {
    for (size_t i = 0; i < slots.size(); ++i) s(q).slots[i] = slots[i];
    s(q).count = count;
  }
  std::vector<uint32_t> slots(uint32_t q, size_t n) { return {s(q).slots, s(q).slots + n}; }
};

TEST_F(UnitSquads, SlotSelections) {
  const uint32_t q = squad(3), a = member(), b = member();
  squad_init(q);
  EXPECT_EQ(s(q).current, -1);
  EXPECT_EQ(select_next_slot20(q), 0u);  // empty: nothing, current unchanged
  EXPECT_EQ(select_first_slot20(q), 0u);
  EXPECT_EQ(s(q).current, -1);
  fill(q, {0, a, 0, b}, 2);
  EXPECT_EQ(select_next_slot20(q), a);  // from -1 the search starts at slot 0
  EXPECT_EQ(s(q).current, 1);
  EXPECT_EQ(select_next_slot20(q), b);
  EXPECT_EQ(select_next_slot20(q), 0u);
  EXPECT_EQ(s(q).current, 3);
  EXPECT_EQ(select_slot20(q, 20), 0u);
  EXPECT_EQ(select_slot20(q, 0xFFFFFFFFu), 0u);
  EXPECT_EQ(s(q).current, 3);
  EXPECT_EQ(select_slot20(q, 2), 0u);  // an empty slot still becomes current
  EXPECT_EQ(s(q).current, 2);
  EXPECT_EQ(select_first_slot20(q), a);
  EXPECT_EQ(s(q).current, 1);
  EXPECT_EQ(select_first_slot20(0), 0u);
  EXPECT_EQ(select_next_slot20(0), 0u);
  // The insert takes the lowest empty slot and refuses a full squad.
  EXPECT_EQ(insert_slot20(q, 0x1234), 1u);
  EXPECT_EQ(s(q).slots[0], 0x1234u);
  EXPECT_EQ(s(q).count, 3);
  s(q).count = 20;
  EXPECT_EQ(insert_slot20(q, 0x5678), 0u);
  EXPECT_EQ(s(q).slots[2], 0u);
  // Every slot taken under a count that says otherwise: nothing is replaced, the count kept.
  for (uint32_t i = 0; i < SQUAD_SLOTS; ++i) s(q).slots[i] = 0x100 + i;
  s(q).count = 7;
  EXPECT_EQ(insert_slot20(q, 0x5678), 0u);
  EXPECT_EQ(s(q).count, 7);
  EXPECT_EQ(s(q).slots[SQUAD_SLOTS - 1], 0x100u + SQUAD_SLOTS - 1);
  // A current slot below -1 (damaged) starts the search at slot 0 as well.
  s(q).current = -6;
  EXPECT_EQ(select_next_slot20(q), 0x100u);
  EXPECT_EQ(s(q).current, 0);
}

TEST_F(UnitSquads, JoiningReseatsTheFollowersBelowTheCount) {
  const uint32_t q = squad(0), l = member(), a = member(), b = member(), c = member(), n = member();
  squad_init(q);
  // A gap at slot 1: A moves down into it; B and C lie beyond count - 1 and stay.
  fill(q, {l, 0, a, 0, b, c}, 4);
  EXPECT_EQ(squad_join(q, n), 1u);
  EXPECT_EQ(slots(q, 6), (std::vector<uint32_t>{l, a, n, 0, b, c}));
  EXPECT_EQ(s(q).count, 5);
  // No gap: the nested re-seats swap A and B.
  squad_init(q);
  fill(q, {l, a, b, c}, 4);
  r(a).status = UNIT_FOLLOWS_SQUAD;
  EXPECT_EQ(squad_join(q, n), 1u);
  EXPECT_EQ(slots(q, 5), (std::vector<uint32_t>{l, b, a, c, n}));
  EXPECT_EQ(r(a).status & (UNIT_FOLLOWS_SQUAD | UNIT_SQUAD_MEMBER), UNIT_SQUAD_MEMBER);
  EXPECT_EQ(r(n).status & UNIT_SQUAD_MEMBER, UNIT_SQUAD_MEMBER);
  // The re-seat answers the count it leaves; a squad of its leader alone has nothing to re-seat: 0.
  squad_init(q);
  fill(q, {l, a}, 2);
  EXPECT_EQ(squad_reseat_followers(l, q), 2u);
  EXPECT_EQ(slots(q, 2), (std::vector<uint32_t>{l, a}));
  fill(q, {l}, 1);
  EXPECT_EQ(squad_reseat_followers(l, q), 0u);
  // A full squad refuses the unit but marks it all the same; so does the null squad.
  const uint32_t m = member();
  s(q).count = 20;
  EXPECT_EQ(squad_join(q, m), 0u);
  EXPECT_EQ(r(m).status & UNIT_SQUAD_MEMBER, UNIT_SQUAD_MEMBER);
  r(m).status = 0;
  EXPECT_EQ(squad_join(0, m), 0u);
  EXPECT_EQ(r(m).status, UNIT_SQUAD_MEMBER);
}

TEST_F(UnitSquads, ALeaderJoiningMakesItsSquadSubordinateUntilRemoved) {
  const uint32_t l = member(), f = member();
  ASSERT_EQ(squad_alloc(l), 1u);
  ASSERT_EQ(squad_alloc(f), 1u);
  const uint32_t big = r(l).group, own = r(f).group;
  EXPECT_EQ(big, squad(0));
  EXPECT_EQ(own, squad(1));
  EXPECT_EQ(s(own).in_use, 1u);
  s(big).routine_set = s(own).routine_set = 1;
  squad_join(big, l);
  squad_join(big, f);
  EXPECT_EQ(s(own).independent, 0u);
  EXPECT_EQ(s(own).parent, big);
  // Driven by its parent unless the parent's followers failed to face their targets.
  EXPECT_EQ(unit_is_idle(own), 1u);
  s(big).state = SQUAD_STATE_FACING_FAILED;
  EXPECT_EQ(unit_is_idle(own), 0u);
  s(big).independent = 1;
  EXPECT_EQ(unit_count_above_one(big), 1u);
  EXPECT_EQ(unit_count_above_one(own), 0u);
  EXPECT_EQ(unit_count_above_one(0), 0u);  // no squad: no members
  EXPECT_EQ(squad_remove_member(big, f), 1u);
  EXPECT_EQ(squad_remove_member(big, f), 0u);
  EXPECT_EQ(s(own).independent, 1u);
  EXPECT_EQ(s(own).parent, 0u);
  EXPECT_EQ(r(f).status & UNIT_SQUAD_MEMBER, 0u);
  EXPECT_EQ(s(big).count, 1);
  // Release frees the squad; a unit without a squad changes nothing.
  squad_release(f);
  EXPECT_EQ(r(f).group, 0u);
  EXPECT_EQ(s(own).in_use, 0u);
  squad_release(f);
  // No unit takes no squad, though one is free.
  EXPECT_EQ(squad_alloc(0), 0u);
  EXPECT_EQ(s(own).in_use, 0u);
  EXPECT_EQ(squad_alloc(member()), 1u);
  EXPECT_EQ(r(actor_info_at_index(2)).group, own);  // the freed squad is the first free again
}

TEST_F(UnitSquads, ClearingAndForgettingDeadMembers) {
  const uint32_t l = member(), a = member(), b = member();
  ASSERT_EQ(squad_alloc(l), 1u);
  const uint32_t q = r(l).group;
  s(q).routine_set = 1;
  squad_join(q, l);
  squad_join(q, a);
  squad_join(q, b);
  s(q).independent = 1;
  EXPECT_EQ(squad_forget_member(q, r(l).owner), 0u);  // the leader is never taken out
  // A dead unit is forgotten in every squad: its slot goes, its flags stay.
  squads_forget_unit(r(a).owner);
  EXPECT_EQ(slots(q, 3), (std::vector<uint32_t>{l, 0, b}));
  EXPECT_EQ(s(q).count, 2);
  EXPECT_EQ(r(a).status & UNIT_SQUAD_MEMBER, UNIT_SQUAD_MEMBER);
  s(q).placement_kind = 2;
  destroy_object(r(b).owner);
  squad_clear_members(q);
  EXPECT_EQ(slots(q, 3), (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(r(l).status & UNIT_SQUAD_MEMBER, 0u);        // alive: removed
  EXPECT_EQ(r(b).status & UNIT_SQUAD_MEMBER, UNIT_SQUAD_MEMBER);  // dead: its slot only emptied
  EXPECT_EQ(s(q).count, 0);
  EXPECT_EQ(s(q).current, -1);
  EXPECT_EQ(s(q).placement_kind, 0u);
}

TEST_F(UnitSquads, MembersAreOrderedByDistanceAndFindTheirNearestPartner) {
  // The leader off the origin, so that the distances are measured from it.
  const uint32_t q = squad(0), l = member({100, 0, 0}), a = member({-50, 0, -10}), b = member({100, 0, -10});
  squad_init(q);
  fill(q, {l, 0, a, b}, 3);
  unit_position_check_a(q);
  EXPECT_EQ(slots(q, 4), (std::vector<uint32_t>{l, b, a, 0}));
  EXPECT_EQ(s(q).count, 3);
  // The partner: the nearest other member (the leader for B, B for A), none for a lone member.
  EXPECT_EQ(unit_position_check_b(q, 1), 0);
  EXPECT_EQ(unit_position_check_b(q, 2), 1);
  EXPECT_EQ(unit_position_check_b(q, 3), -1);  // empty
  s(q).current = 2;                            // the word after the slots is no slot
  EXPECT_EQ(unit_position_check_b(q, SQUAD_SLOTS), -1);
  squad_init(q);
  fill(q, {l}, 1);
  EXPECT_EQ(unit_position_check_b(q, 0), -1);

  GuestStackFrame f;
  const uint32_t e = f.alloc(2 * sizeof(SquadSortEntry));
  for (const auto& [ka, kb, want] : std::vector<std::tuple<float, float, int32_t>>{
           {1.0f, 2.0f, -1}, {2.0f, 1.0f, 1}, {SQUAD_EMPTY_SLOT_KEY, SQUAD_EMPTY_SLOT_KEY, 0}, {NAN, 1.0f, 0}}) {
    guest_write<float>(e, ka);
    guest_write<float>(e + 8, kb);
    EXPECT_EQ(compare_distance_key(e, e + 8), want) << ka << " " << kb;
  }
  EXPECT_EQ(compare_distance_key(0, e), 0);
}

// Initialisation writes every word of the record: one left dirty by earlier use (its slots
// already empty) reads afterwards as a fresh free squad that leads itself.
TEST_F(UnitSquads, InitialisationWritesEveryWordOfTheRecord) {
  const uint32_t q = squad(5);
  std::memset(g2h(q), 0xA5, sizeof(UnitSquad));
  for (uint32_t& slot : s(q).slots) slot = 0;
  squad_init(q);
  UnitSquad want{};
  want.independent = 1;
  want.current = -1;
  want.recruit_radius = 5000.0f;
  want.leash = 50000.0f;
  want.state = SQUAD_STATE_NORMAL;
  const auto words = [](const UnitSquad& r) {
    const uint32_t* w = reinterpret_cast<const uint32_t*>(&r);
    return std::vector<uint32_t>(w, w + sizeof(UnitSquad) / 4);
  };
  EXPECT_EQ(words(s(q)), words(want));
}

TEST_F(UnitSquads, SetUpInstallsTheRoutineSetAndMakesTheUnitLeader) {
  const uint32_t u = member();
  r(u).routine_set = 1;
  r(u).group_value = std::bit_cast<float>(800);  // the set-up reads the word as a whole number
  r(u).formation_kind = 2;
  r(u).status = UNIT_SQUAD_MEMBER;
  install_unit_mode_routines(u);
  const uint32_t q = r(u).group;
  ASSERT_NE(q, 0u);
  EXPECT_EQ(s(q).routine_set, 1u);
  EXPECT_EQ(s(q).count, 1);
  EXPECT_EQ(s(q).slots[0], u);
  EXPECT_EQ(r(u).group_role, 1);
  EXPECT_EQ(r(u).status & UNIT_SQUAD_MEMBER, 0u);
  EXPECT_EQ(s(q).independent, 1u);
  EXPECT_EQ(s(q).parent, q);
  EXPECT_EQ(s(q).recruit_radius, 800.0f);
  EXPECT_EQ(s(q).leash, 50000.0f);
  EXPECT_EQ(s(q).assign_roles, squad_assign_roles_1_routine_word());
  EXPECT_EQ(s(q).role_routines[1], squad_leader_step_routine_word());
  EXPECT_EQ(s(q).role_routines[3], squad_follower_step_routine_word());
  EXPECT_EQ(s(q).role_routines[6], squad_follower_step_routine_word());
  EXPECT_EQ(s(q).role_routines[7], 0u);
  // Installing a set replaces all eight role routines, the first too (set 2 names only roles 1 and 7).
  for (uint32_t& routine : s(q).role_routines) routine = 0x1234;
  install_squad_routines_2(q, u);
  EXPECT_EQ(
      std::vector<uint32_t>(s(q).role_routines, s(q).role_routines + 8),
      (std::vector<uint32_t>{0, squad_leader_step_routine_word(), 0, 0, 0, 0, 0, squad_follower_step_routine_word()}));
  install_squad_routines_1(q, u);
  EXPECT_EQ(s(q).placement_kind, 2u);
  EXPECT_EQ(s(q).placement_routine, place_in_formation_mode2_routine_word());
  // The image's table decides the case of each selector.
  {
    ScopedChosenValue cases(PLACEMENT_KIND_CASES, PlacementKindCases{{4, 0, 5, 1, 2, 3}});
    squad_set_placement(q, u);
    EXPECT_EQ(s(q).placement_kind, 1u);
    EXPECT_EQ(s(q).placement_routine, 0u);
    r(u).formation_kind = 1;
    squad_set_placement(q, u);
    EXPECT_EQ(s(q).placement_kind, 6u);
    EXPECT_EQ(s(q).placement_routine, place_in_formation_mode6_routine_word());
    r(u).formation_kind = 6;  // the last selector the table holds
    squad_set_placement(q, u);
    EXPECT_EQ(s(q).placement_kind, 4u);
    EXPECT_EQ(s(q).placement_routine, place_in_formation_mode4_routine_word());
    // Without a squad or a unit nothing changes.
    squad_set_placement(q, 0);
    squad_set_placement(0, u);
    EXPECT_EQ(s(q).placement_kind, 4u);
    for (const int32_t outside : {7, 0, -1}) {
      r(u).formation_kind = outside;
      s(q).placement_routine = 0x1234;
      squad_set_placement(q, u);
      EXPECT_EQ(s(q).placement_kind, 0u) << outside;
      EXPECT_EQ(s(q).placement_routine, 0u) << outside;
    }
  }
  // Routine set 3: a squad with its start values and no member.
  const uint32_t v = member();
  r(v).routine_set = 3;
  install_unit_mode_routines(v);
  ASSERT_NE(r(v).group, 0u);
  EXPECT_EQ(s(r(v).group).routine_set, 0u);
  EXPECT_EQ(s(r(v).group).count, 0);
  EXPECT_EQ(s(r(v).group).recruit_radius, 5000.0f);
  // A squad made fresh runs no routines: no role assignment, no role steps, no placement.
  EXPECT_EQ(s(r(v).group).assign_roles, 0u);
  for (const uint32_t routine : s(r(v).group).role_routines) EXPECT_EQ(routine, 0u);
  EXPECT_EQ(s(r(v).group).placement_routine, 0u);
  // Routine set 2: its own role assignment, the leader's step in role 1 and the followers' in
  // role 7 only.
  const uint32_t w = member();
  r(w).routine_set = 2;
  r(w).group_value = std::bit_cast<float>(250);
  r(w).formation_kind = 3;
  install_unit_mode_routines(w);
  const uint32_t qw = r(w).group;
  ASSERT_NE(qw, 0u);
  EXPECT_EQ(s(qw).routine_set, 2u);
  EXPECT_EQ(s(qw).slots[0], w);
  EXPECT_EQ(r(w).group_role, 1);
  EXPECT_EQ(s(qw).recruit_radius, 250.0f);
  EXPECT_EQ(s(qw).assign_roles, squad_assign_roles_2_routine_word());
  const uint32_t set2[8] = {0, squad_leader_step_routine_word(), 0, 0, 0, 0, 0, squad_follower_step_routine_word()};
  for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(s(qw).role_routines[k], set2[k]) << k;
  EXPECT_EQ(s(qw).placement_kind, 3u);
  EXPECT_EQ(s(qw).placement_routine, place_in_formation_mode3_routine_word());
}

// The leader's step takes its entity's velocity, normalised, as the squad's direction; without a
// unit (so without an entity) the direction keeps its heading, normalised.
// No unit: nothing is installed anywhere, whatever the guest's first bytes hold (here a routine
// set of 1 where a unit record at address 0 would keep it).
TEST_F(UnitSquads, SetUpWithoutAUnitInstallsNothing) {
  std::vector<uint8_t> low(sizeof(ActorInfoRecord) + sizeof(UnitSquad) + 8), after(low.size());
  std::memcpy(low.data(), g2h(0), low.size());
  const int32_t one = 1;
  std::memcpy(g2h(offsetof(ActorInfoRecord, routine_set)), &one, 4);
  std::vector<uint8_t> planted(low.size());
  std::memcpy(planted.data(), g2h(0), planted.size());
  install_unit_mode_routines(0);
  std::memcpy(after.data(), g2h(0), after.size());
  std::memcpy(g2h(0), low.data(), low.size());
  EXPECT_EQ(after, planted);
}

TEST_F(UnitSquads, TheLeaderStepTakesItsEntitysHeading) {
  const uint32_t q = squad(2), l = member({5, 0, 5});
  squad_init(q);
  fill(q, {l}, 1);
  body(r(l).owner).velocity = {0, 6, 8};
  s(q).direction = {3, 0, 4};
  squad_leader_step(q, 0);
  EXPECT_EQ(xyz(s(q).direction), xyz(Vec3{0.6f, 0, 0.8f}));
  squad_leader_step(q, l);
  EXPECT_EQ(xyz(s(q).direction), xyz(Vec3{0, 0.6f, 0.8f}));
}

TEST_F(UnitSquads, RoleAssignments) {
  const uint32_t q = squad(0);
  std::vector<uint32_t> m;
  for (int i = 0; i < 8; ++i) m.push_back(member());
  squad_init(q);
  fill(q, m, 8);
  r(m[2]).group_role = 1;  // a follower holding role 1 loses it and takes a follower's role
  r(m[0]).group_role = 5;  // the leader's role is 1 whatever it held
  squad_assign_roles_1(q);
  std::vector<int32_t> roles;
  for (uint32_t u : m) roles.push_back(r(u).group_role);
  EXPECT_EQ(roles, (std::vector<int32_t>{1, 3, 3, 3, 3, 3, 6, 6}));
  // Set 2: followers without a role take 7; roles 2..7 held are kept and counted in set 1; a
  // role past 7 is lost like one of 1.
  for (uint32_t u : m) r(u).group_role = 0;
  r(m[1]).group_role = 3;
  r(m[3]).group_role = 2;
  r(m[4]).group_role = 4;
  r(m[6]).group_role = 8;
  squad_assign_roles_2(q);
  roles.clear();
  for (uint32_t u : m) roles.push_back(r(u).group_role);
  EXPECT_EQ(roles, (std::vector<int32_t>{1, 3, 7, 2, 4, 7, 7, 7}));
  for (uint32_t u : m) r(u).group_role = 0;
  r(m[5]).group_role = 3;
  r(m[7]).group_role = 7;  // the highest role kept
  squad_assign_roles_1(q);
  roles.clear();
  for (uint32_t u : m) roles.push_back(r(u).group_role);
  EXPECT_EQ(roles, (std::vector<int32_t>{1, 3, 3, 3, 3, 3, 6, 7}));
}

// A squad whose count is 0 assigns no roles, even with units left in its slots.
TEST_F(UnitSquads, ASquadCountedEmptyAssignsNoRoles) {
  const uint32_t q = squad(1);
  const uint32_t a = member(), b = member();
  squad_init(q);
  fill(q, {a, b}, 0);
  r(b).group_role = 9;
  squad_assign_roles_1(q);
  squad_assign_roles_2(q);
  EXPECT_EQ(r(a).group_role, 0);
  EXPECT_EQ(r(b).group_role, 9);
}

// A member takes the leader's copied flag and behaviour switch; a null member or squad changes
// nothing, not even the guest's first page.
TEST_F(UnitSquads, SyncingAMemberCopiesTheLeadersSwitches) {
  const uint32_t q = squad(2);
  const uint32_t l = member(), a = member();
  squad_init(q);
  fill(q, {l, a}, 2);
  r(l).flags |= UNIT_LEADER_COPIED_FLAG;
  r(l).behaviour_enabled = 1;
  r(a).behaviour_enabled = 0;
  std::vector<uint8_t> page(sizeof(ActorInfoRecord), 0);
  std::memcpy(g2h(0), page.data(), page.size());
  squad_sync_member(q, 0);
  squad_sync_member(0, a);
  EXPECT_EQ(std::memcmp(g2h(0), page.data(), page.size()), 0);
  EXPECT_EQ(r(a).flags & UNIT_LEADER_COPIED_FLAG, 0u);
  squad_sync_member(q, a);
  EXPECT_EQ(r(a).flags & UNIT_LEADER_COPIED_FLAG, UNIT_LEADER_COPIED_FLAG);
  EXPECT_EQ(r(a).behaviour_enabled, 1u);
  r(l).flags &= ~UNIT_LEADER_COPIED_FLAG;
  squad_sync_member(q, a);
  EXPECT_EQ(r(a).flags & UNIT_LEADER_COPIED_FLAG, 0u);
}

TEST_F(UnitSquads, TheDefaultTablesAreAWedgeAColumnALineAndTwoFiles) {
  gameplay_services_state_reset();
  struct Case {
    uint32_t table, ordinal;
    Vec3 offset;
  };
  const Case cases[] = {
      {0, 0, {-1, 0, -1}},  {8, 3, {2, 0, -2}},   // the wedge: alternating sides, a row back every pair
      {9, 0, {0, 0, -1}},   {9, 4, {0, 0, -5}},   // the column
      {10, 0, {-1, 0, 0}},  {10, 5, {3, 0, 0}},   // the line abreast
      {11, 2, {-1, 0, -2}}, {19, 7, {1, 0, -4}},  // the two files
  };
  for (const Case& c : cases)
    EXPECT_EQ(xyz(gameplay_services_state().formation_tables[c.table].offsets[c.ordinal]), xyz(c.offset))
        << c.table << " " << c.ordinal;
  // The copy takes all thirty words, and only when both tables are given.
  GuestStackFrame f;
  const uint32_t from = f.alloc(sizeof(FormationTable)), to = f.alloc(sizeof(FormationTable));
  FormationTable t{};
  for (int i = 0; i < 10; ++i)
    t.offsets[i] = {static_cast<float>(i), static_cast<float>(10 + i), static_cast<float>(-i)};
  guest_write(from, t);
  FormationTable kept{};
  kept.offsets[9] = {7, 7, 7};
  guest_write(to, kept);
  copy_formation_table(to, 0);
  copy_formation_table(0, from);
  EXPECT_EQ(xyz(guest_read<FormationTable>(to).offsets[9]), xyz(kept.offsets[9]));
  copy_formation_table(to, from);
  for (int i : {0, 9}) EXPECT_EQ(xyz(guest_read<FormationTable>(to).offsets[i]), xyz(t.offsets[i])) << i;
}

TEST_F(UnitSquads, FormationPlacesTheTableOffsetScaledByTheFollowersRadius) {
  add_test_class(6, ClassRole{make_class_block({.collision_radius = 3.0f})});
  const uint32_t q = squad(0), l = member({50, 50, 50});
  Spawn far;
  far.position = {-40, 0, 9};
  const uint32_t a = member({20, 0, 0}), b = unit(spawn(far, 6));
  FormationTable& t = gameplay_services_state().formation_tables[1];  // family A, three members
  t.offsets[0] = {1, 0, -2};
  t.offsets[1] = {-0.5f, 0.25f, 4};
  gameplay_services_state().formation_tables[12].offsets[0] = {7, 7, 7};  // family B, three members
  gameplay_services_state().formation_tables[9].offsets[0] = {0, 0, -6};  // single table 1
  squad_init(q);
  fill(q, {l, a, b}, 3);
  r(a).status = r(b).status = UNIT_NO_PLACED_GOAL;
  // The point is the offset times twice the follower's own radius, wherever leader and follower stand.
  place_in_formation_mode2(q, 1, 0);
  place_in_formation_mode2(q, 2, 1);
  EXPECT_EQ(xyz(r(a).placement_point), xyz(Vec3{4, 0, -8}));
  EXPECT_EQ(xyz(r(b).placement_point), xyz(Vec3{-3, 1.5f, 24}));
  EXPECT_EQ(r(a).status & UNIT_NO_PLACED_GOAL, 0u);
  place_in_formation_mode6(q, 1, 0);
  EXPECT_EQ(xyz(r(a).placement_point), xyz(Vec3{28, 28, 28}));
  // A follower whose entity has no class block has no spacing: it is placed on the offsets' origin.
  {
    uint32_t& block = guest_ref<EntityBase>(resolve_handle(r(a).owner)).class_block;
    const uint32_t kept = block;
    block = 0;
    place_in_formation_mode6(q, 1, 0);
    EXPECT_EQ(xyz(r(a).placement_point), xyz(Vec3{0, 0, 0}));
    block = kept;
  }
  // An ordinal above 9 places nothing and keeps the flag, in every mode.
  for (void (*place)(uint32_t, uint32_t, uint32_t) :
       {place_in_formation_mode2, place_in_formation_mode3, place_in_formation_mode4, place_in_formation_mode6}) {
    r(b).status = UNIT_NO_PLACED_GOAL;
    place(q, 2, 10);
    EXPECT_EQ(xyz(r(b).placement_point), xyz(Vec3{-3, 1.5f, 24}));
    EXPECT_EQ(r(b).status, UNIT_NO_PLACED_GOAL);
  }
  // The single tables serve any member count; a count family only counts of 2..10.
  s(q).count = 11;
  place_in_formation_mode3(q, 2, 0);
  EXPECT_EQ(xyz(r(b).placement_point), xyz(Vec3{0, 0, -36}));
  GuestStackFrame f;
  const uint32_t out = f.alloc(sizeof(FormationTable));
  guest_write<Vec3>(out, Vec3{9, 9, 9});
  select_formation_table(q, out, 2);
  EXPECT_EQ(xyz(guest_read<Vec3>(out)), xyz(Vec3{9, 9, 9}));
  select_formation_table(q, out, 5);  // mode 5 selects no table
  EXPECT_EQ(xyz(guest_read<Vec3>(out)), xyz(Vec3{9, 9, 9}));
}

// The table a placement mode selects: modes 2 and 6 by the member count (2 to 10, tables 0 to 8
// and 11 to 19), modes 3 and 4 the single tables 9 and 10 at any count, modes 1 and 5 and those
// outside 1 to 6 none. Each mode's placement takes ordinals up to 9.
TEST_F(UnitSquads, EachPlacementModeSelectsItsTableByTheMemberCount) {
  for (uint32_t t = 0; t < FORMATION_TABLES; ++t) {
    gameplay_services_state().formation_tables[t].offsets[0] = {static_cast<float>(t), 1, 0};
    gameplay_services_state().formation_tables[t].offsets[9] = {static_cast<float>(t), 9, 0};
  }
  const uint32_t q = squad(0);
  squad_init(q);
  struct Case {
    int32_t mode, count, table;  // table -1: none selected
  };
  const Case cases[] = {
      {0, 3, -1}, {1, 3, -1},  {2, 1, -1}, {2, 2, 0},  {2, 10, 8}, {2, 11, -1}, {3, 1, 9},   {3, 11, 9},
      {4, 0, 10}, {4, 11, 10}, {5, 3, -1}, {6, 1, -1}, {6, 2, 11}, {6, 10, 19}, {6, 11, -1}, {7, 3, -1},
  };
  GuestStackFrame f;
  const uint32_t out = f.alloc(sizeof(FormationTable));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " count " << c.count);
    s(q).count = c.count;
    guest_write<Vec3>(out, Vec3{-1, -1, -1});
    select_formation_table(q, out, c.mode);
    const float want = static_cast<float>(c.table);
    EXPECT_EQ(xyz(guest_read<Vec3>(out)), xyz(c.table < 0 ? Vec3{-1, -1, -1} : Vec3{want, 1, 0}));
  }
  // With every mode's case set to table 9, modes 1 to 6 select it and mode 7 still none: no
  // seventh case is read past the six.
  {
    FormationModeTables all_single{};
    for (FormationFamily& f : all_single.mode_case) f = FormationFamily::single_1;
    const ScopedChosenValue cases_set(FORMATION_MODE_TABLES, all_single);
    for (int32_t mode = 1; mode <= 7; ++mode) {
      SCOPED_TRACE(mode);
      guest_write<Vec3>(out, Vec3{-1, -1, -1});
      select_formation_table(q, out, mode);
      EXPECT_EQ(xyz(guest_read<Vec3>(out)), xyz(mode <= 6 ? Vec3{9, 1, 0} : Vec3{-1, -1, -1}));
    }
  }
  const uint32_t l = member(), a = member();
  fill(q, {l, a}, 2);
  const struct {
    void (*place)(uint32_t, uint32_t, uint32_t);
    float table;
  } places[] = {{place_in_formation_mode2, 0},
                {place_in_formation_mode3, 9},
                {place_in_formation_mode4, 10},
                {place_in_formation_mode6, 11}};
  for (const auto& p : places) {
    SCOPED_TRACE(p.table);
    r(a).placement_point = {};
    p.place(q, 1, 9);
    // The entity's class block gives the spacing: twice its radius.
    const float k = 2 * guest_read<float>(guest_ref<EntityClassBlock>(body(r(a).owner).class_block).collision_radius);
    ASSERT_NE(k, 0.0f);
    EXPECT_EQ(xyz(r(a).placement_point), xyz(Vec3{k * p.table, k * 9, 0}));
  }
}

// The flocking places the followers below the count only: a member in the slot past it (behind a
// hole a dead member left) keeps its point and its no-goal flag.
TEST_F(UnitSquads, FlockingPlacesOnlyTheFollowersBelowTheCount) {
  const uint32_t q = squad(0), l = member({0, 0, 0}), a = member({10, 0, 0}), past = member({-10, 0, 0});
  squad_init(q);
  fill(q, {l, a, past}, 2);
  r(a).status = r(past).status = UNIT_NO_PLACED_GOAL;
  r(past).placement_point = {5, 6, 7};
  unit_slot20_update(q);
  EXPECT_EQ(r(a).status, 0u);
  EXPECT_EQ(r(past).status, UNIT_NO_PLACED_GOAL);
  EXPECT_EQ(xyz(r(past).placement_point), xyz(Vec3{5, 6, 7}));
}

TEST_F(UnitSquads, FlockingPlacesEachFollowerAtReachFromTheLeaderAtItsHeight) {
  // Leader at the origin facing +z; followers at x = 10 and x = -10 (the centre is the origin).
  const uint32_t q = squad(0), l = member({0, 0, 0}), a = member({10, 0, 0}), b = member({-10, 0, 0});
  squad_init(q);
  fill(q, {l, b, a}, 3);
  StackFrameGuard guard;  // the update keeps its sum, position and partner in one stack frame
  unit_slot20_update(q);
  EXPECT_TRUE(guard.damage().empty()) << guard.describe();
  EXPECT_EQ(slots(q, 3), (std::vector<uint32_t>{l, b, a}));  // both 10 from the leader
  // A: spacing towards its partner (the leader, 10 away: farther than 1.0) (-1, 0, 0), the
  // leader's facing (0, 0, 1), the pull to the centre (-1, 0, 0): along (-2, 0, 1).
  const float k = 100.0f / std::sqrt(5.0f);
  EXPECT_NEAR(r(a).placement_point.x, -2 * k, 1e-3);
  EXPECT_NEAR(r(a).placement_point.z, k, 1e-3);
  EXPECT_NEAR(r(b).placement_point.x, 2 * k, 1e-3);
  EXPECT_NEAR(r(b).placement_point.z, k, 1e-3);
  EXPECT_EQ(r(a).flock_vector.y, 0.0f);
  // A partner nearer than 1.0 pushes away; the leader standing higher keeps the point at its height.
  body(r(l).owner).position = {0, 30, 0};
  body(r(b).owner).position = {10.5f, 0, 0};
  r(a).status = UNIT_NO_PLACED_GOAL;
  unit_slot20_update(q);
  EXPECT_EQ(r(a).placement_point.y, 30.0f);
  EXPECT_EQ(r(a).status, 0u);
  const Vec3 off = {r(a).placement_point.x, 0, r(a).placement_point.z};
  EXPECT_LT(std::sqrt(off.x * off.x + off.z * off.z), 100.0f);
  EXPECT_EQ(r(a).flock_vector.x, off.x);
  // An ordinal past the slots adds nothing, whatever the word after the slots holds.
  s(q).current = static_cast<int32_t>(a);
  r(a).flock_vector = Vec3{};
  flock_spacing_term(q, SQUAD_SLOTS, 5.0f, h2g(&body(r(l).owner).position));
  EXPECT_EQ(r(a).flock_vector.x, 0.0f);
  EXPECT_EQ(r(a).flock_vector.y, 0.0f);
}

// The squad's height takes no part in the spread: members standing together on raised or sunken
// ground are placed as on flat ground, at the leader's height. The facing term follows the
// leader's turn and the raise of its nose.
TEST_F(UnitSquads, FlockingIgnoresTheCommonHeightAndFollowsTheLeadersFacing) {
  const float k = 100.0f / std::sqrt(5.0f);
  for (const float h : {25.0f, -40.0f}) {
    SCOPED_TRACE(h);
    const uint32_t q = squad(0), l = member({0, h, 0}), a = member({10, h, 0}), b = member({-10, h, 0});
    squad_init(q);
    fill(q, {l, b, a}, 3);
    unit_slot20_update(q);
    EXPECT_NEAR(r(a).placement_point.x, -2 * k, 1e-3);
    EXPECT_NEAR(r(a).placement_point.z, k, 1e-3);
    EXPECT_EQ(r(a).placement_point.y, h);
    EXPECT_NEAR(r(b).placement_point.x, 2 * k, 1e-3);
  }
  // The leader turned a quarter round to face along x: the facing term turns with it, and both
  // followers are placed along x, one each side.
  const uint32_t q = squad(0), l = member({0, 0, 0}), a = member({10, 0, 0}), b = member({-10, 0, 0});
  Mat3& m = body(r(l).owner).orientation;
  m.m[0][0] = m.m[2][2] = 0;
  m.m[0][2] = 1, m.m[2][0] = -1;
  squad_init(q);
  fill(q, {l, b, a}, 3);
  unit_slot20_update(q);
  EXPECT_NEAR(r(a).placement_point.x, -100.0f, 1e-3);
  EXPECT_NEAR(r(a).placement_point.z, 0.0f, 1e-3);
  EXPECT_NEAR(r(b).placement_point.x, 100.0f, 1e-3);
  EXPECT_NEAR(r(b).placement_point.z, 0.0f, 1e-3);
  // The leader's nose raised 60 degrees: its facing keeps only half its pull along z.
  m = Mat3{};
  m.m[0][0] = 1, m.m[1][1] = m.m[2][2] = 0.5f;
  m.m[1][2] = std::sqrt(3.0f) / 2, m.m[2][1] = -std::sqrt(3.0f) / 2;
  fill(q, {l, b, a}, 3);
  unit_slot20_update(q);
  EXPECT_NEAR(r(a).placement_point.x, -2 * k, 1e-3);
  EXPECT_NEAR(r(a).placement_point.z, k / 2, 1e-3);
  // Two followers closer than 1 push apart at any common height: their separation is measured in
  // all three axes, so a squad at height 30 is placed as the same squad on the ground.
  std::vector<float> on_ground;
  for (const float h : {0.0f, 30.0f}) {
    SCOPED_TRACE(h);
    const uint32_t q2 = squad(1), l2 = member({50, h, 50}), a2 = member({50.4f, h, 56}), b2 = member({49.6f, h, 56});
    squad_init(q2);
    fill(q2, {l2, b2, a2}, 3);
    unit_slot20_update(q2);
    const std::vector<float> placed{r(a2).placement_point.x, r(a2).placement_point.z, r(b2).placement_point.x,
                                    r(b2).placement_point.z};
    if (on_ground.empty()) {
      on_ground = placed;
      continue;
    }
    for (size_t i = 0; i < placed.size(); ++i) EXPECT_NEAR(placed[i], on_ground[i], 1e-3) << i;
  }
  // Exactly 1 apart the pair neither pushes nor pulls: a follower 6 ahead of the leader and 0.5 to
  // its side takes only the facing (+z) and the pull to the squad's centre (50, 0, 54).
  const uint32_t q3 = squad(2), l3 = member({50, 0, 50}), a3 = member({50.5f, 0, 56}), b3 = member({49.5f, 0, 56});
  squad_init(q3);
  fill(q3, {l3, b3, a3}, 3);
  unit_slot20_update(q3);
  const float cx = -0.5f / std::sqrt(4.25f), cz = 1 - 2 / std::sqrt(4.25f), len = std::sqrt(cx * cx + cz * cz);
  EXPECT_NEAR(r(a3).placement_point.x, 50 + 100 * cx / len, 1e-3);
  EXPECT_NEAR(r(a3).placement_point.z, 50 + 100 * cz / len, 1e-3);
  EXPECT_NEAR(r(b3).placement_point.x, 50 - 100 * cx / len, 1e-3);
  // A partner straight above, 3 up, is more than 1 away (the separation counts the height): the
  // spacing pulls the lower follower up (0, 1, 0). With the facing (0, 0, 1) and the pull to the
  // centre (50.33, 1, 54), the height then dropped, it lands only ~9 from the leader.
  const uint32_t q4 = squad(3), l4 = member({50, 0, 50}), a4 = member({50.5f, 0, 56}), b4 = member({50.5f, 3, 56});
  squad_init(q4);
  fill(q4, {l4, b4, a4}, 3);
  unit_slot20_update(q4);
  const float ux = -1 / 6.0f, uz = -2, ul = std::sqrt(ux * ux + 1 + uz * uz);
  const float vx = ux / ul, vy = 1 + 1 / ul, vz = 1 + uz / ul, vl = std::sqrt(vx * vx + vy * vy + vz * vz);
  EXPECT_NEAR(r(a4).placement_point.x, 50 + 100 * vx / vl, 1e-2);
  EXPECT_NEAR(r(a4).placement_point.z, 50 + 100 * vz / vl, 1e-2);
}

// A move order an entity carries in its primary behaviour slot: the steering engine's point, or
// the follower's offset and the object it follows.
struct Move {
  uint32_t kind = 0;  // the behaviour class: 10 steering engine, 13 follower; 0 = no order
  Vec3 goal{};
  uint32_t leader = 0;
};

class SquadStep : public UnitSquads {
 protected:
  void SetUp() override {
    UnitSquads::SetUp();
    register_clssys_classes();  // the behaviour objects the orders install
  }
  Move move_of(uint32_t unit) {
    const uint32_t h = body(r(unit).owner).behaviour_handles[0], b = resolve_handle(h);
    if (!b) return {};
    if (handle_class(h) == 13)
      return {13, guest_ref<Behaviour13Body>(b).offset, guest_ref<Behaviour13Body>(b).target};
    return {handle_class(h), guest_ref<Behaviour10Body>(b).target, 0};
  }
  // The point the entity's secondary slot turns it towards (0 when it holds no turn).
  uint32_t turn_of(uint32_t unit) { return body(r(unit).owner).behaviour_handles[1]; }
  Vec3 turn_point(uint32_t unit) { return guest_ref<Behaviour11Body>(resolve_handle(turn_of(unit))).point; }
  // Removes every order of the units' entities, so that the next step's orders show.
  void clear_orders(const std::vector<uint32_t>& units) {
    for (uint32_t u : units)
      for (uint32_t& slot : body(r(u).owner).behaviour_handles) {
        destroy_object(slot);
        slot = 0;
      }
  }
  size_t moved(const std::vector<uint32_t>& units) {
    size_t n = 0;
    for (uint32_t u : units) n += move_of(u).kind ? 1 : 0;
    return n;
  }
  // A unit set up with a squad of its own (routine set 1).
  uint32_t squad_unit(const Vec3& p, int32_t rank, int32_t side = 0, int32_t selector = 1, int32_t radius = 100) {
    const uint32_t u = member(p, side);
    r(u).rank = rank;
    r(u).routine_set = 1;
    r(u).formation_kind = selector;
    r(u).group_value = std::bit_cast<float>(radius);
    install_unit_mode_routines(u);
    return u;
  }
  void clock(uint32_t ms) { guest_write<uint32_t>(GLOBAL_CLOCK_ADDR, ms); }
};

TEST_F(SquadStep, ALeaderRecruitsLowerRanksNearbyUpToItsRank) {
  const uint32_t l = squad_unit({0, 0, 0}, 3);
  squad_unit({10, 0, 0}, 5);                 // higher rank
  squad_unit({10, 0, 0}, 1, 1);              // another side
  squad_unit({150, 0, 0}, 1);                // beyond the recruit radius
  const uint32_t a = squad_unit({0, 0, 50}, 1);
  const uint32_t e = squad_unit({-60, 0, 0}, 2);
  const uint32_t f = squad_unit({5, 0, 5}, 1);  // the squad is full (rank 3) before f is met
  const uint32_t q = r(l).group;
  // The scan stops at the leader's size: f is not met even with its own squad counted empty (which
  // would fit beside a full squad).
  s(r(f).group).count = 0;
  unit_dispatch_by_mode(q);
  EXPECT_EQ(slots(q, 4), (std::vector<uint32_t>{l, a, e, 0}));
  EXPECT_EQ(s(q).count, 3);
  s(r(f).group).count = 1;
  EXPECT_EQ(r(a).group_role, 3);
  EXPECT_EQ(s(r(a).group).independent, 0u);
  EXPECT_EQ(s(r(a).group).parent, q);
  // Followers of another squad are no candidates: m takes f, not a or e.
  const uint32_t m = squad_unit({0, 0, 0}, 3);
  unit_dispatch_by_mode(r(m).group);
  EXPECT_EQ(slots(r(m).group, 3), (std::vector<uint32_t>{m, f, 0}));
  // A follower at the leash distance leaves; a unit without a squad of its own is no candidate.
  body(r(a).owner).position = {0, 0, 50000};
  r(f).group = 0;  // f has no squad of its own: no candidate either
  unit_dispatch_by_mode(q);
  EXPECT_EQ(slots(q, 3), (std::vector<uint32_t>{l, 0, e}));
  EXPECT_EQ(s(r(a).group).independent, 1u);
  // A leader of rank 1 recruits nobody.
  const uint32_t low = squad_unit({300, 0, 0}, 1);
  squad_unit({300, 0, 1}, 0);
  unit_dispatch_by_mode(r(low).group);
  EXPECT_EQ(s(r(low).group).count, 1);
  // A squad whose count reads 0 does no work, even with its leader still in slot 0.
  const uint32_t emptied = squad_unit({600, 0, 0}, 3);
  squad_unit({605, 0, 0}, 1);
  s(r(emptied).group).count = 0;
  unit_dispatch_by_mode(r(emptied).group);
  EXPECT_EQ(slots(r(emptied).group, 2), (std::vector<uint32_t>{emptied, 0}));
  EXPECT_EQ(s(r(emptied).group).count, 0);
}

// A candidate's own squad joins only when its count fits beside the squad's within the leader's
// rank: 1 + 3 is past a rank of 3; 1 + 2 fits exactly. Recruiting nearby and by squad id alike.
TEST_F(SquadStep, ACandidatesOwnSquadMustFitBesideTheLeadersSquad) {
  for (const uint32_t mode : {0u, 1u}) {
    const float x = 40.0f + 1000.0f * static_cast<float>(mode);
    const uint32_t l = squad_unit({x, 0, -30}, 3);
    const uint32_t c = squad_unit({x + 6, 0, -22}, 1);
    r(l).recruit_mode = mode;
    r(l).squad_id = r(c).squad_id = 4 + mode;
    const uint32_t q = r(l).group;
    s(r(c).group).count = 3;
    unit_dispatch_by_mode(q);
    EXPECT_EQ(slots(q, 2), (std::vector<uint32_t>{l, 0})) << mode;
    EXPECT_EQ(s(q).count, 1) << mode;
    s(r(c).group).count = 2;
    unit_dispatch_by_mode(q);
    EXPECT_EQ(slots(q, 2), (std::vector<uint32_t>{l, c})) << mode;
  }
}

// The follower check before recruiting: a follower whose entity has died only loses its slot and
// one from the count (its own squad still names the leader's); one whose entity changed class is
// removed and its squad independent again. A recruit mode past 1 does nothing.
TEST_F(SquadStep, DeadAndChangedFollowersLeaveBeforeRecruiting) {
  const uint32_t l = squad_unit({0, 0, 0}, 4);
  const uint32_t a = squad_unit({0, 0, 10}, 1), b = squad_unit({0, 0, 20}, 2), c = squad_unit({0, 0, 30}, 1);
  const uint32_t q = r(l).group;
  unit_dispatch_by_mode(q);
  ASSERT_EQ(slots(q, 5), (std::vector<uint32_t>{l, a, b, c, 0}));
  const int32_t role_b = r(b).group_role;
  body(r(b).owner).flags |= ENTITY_FLAG_DEAD;
  body(r(c).owner).class_block = make_class_block({.class_value = 9});
  const uint32_t late = squad_unit({0, 0, 40}, 1);
  r(l).recruit_mode = 2;
  unit_dispatch_by_mode(q);
  EXPECT_EQ(s(q).count, 4);
  EXPECT_EQ(slots(q, 5), (std::vector<uint32_t>{l, a, b, c, 0}));
  r(l).recruit_mode = 0;
  unit_dispatch_by_mode(q);
  EXPECT_EQ(slots(q, 5), (std::vector<uint32_t>{l, a, late, 0, 0}));  // late joins in the first free slot
  EXPECT_EQ(s(q).count, 3);
  EXPECT_EQ(s(r(b).group).independent, 0u);
  EXPECT_EQ(s(r(b).group).parent, q);
  EXPECT_EQ(r(b).group_role, role_b);
  EXPECT_EQ(s(r(c).group).independent, 1u);
  // By squad id the same: a dead follower of the leader's id only loses its slot.
  r(l).recruit_mode = 1;
  r(l).squad_id = r(a).squad_id = r(late).squad_id = 5;
  body(r(late).owner).flags |= ENTITY_FLAG_DEAD;
  unit_dispatch_by_mode(q);
  EXPECT_EQ(s(q).count, 2);
  EXPECT_EQ(slots(q, 5), (std::vector<uint32_t>{l, a, 0, 0, 0}));
  EXPECT_EQ(s(r(late).group).parent, q);
}

// The far recruit is made first: the scan starts at the first unit record.
TEST_F(SquadStep, RecruitingBySquadIdIgnoresDistanceAndClass) {
  const uint32_t far = squad_unit({90000, 0, 0}, 1);
  const uint32_t l = squad_unit({0, 0, 0}, 4);
  r(l).recruit_mode = 1;
  r(l).squad_id = 7;
  const uint32_t other = squad_unit({1, 0, 0}, 1);
  ASSERT_EQ(r(far).own_index, 0);
  r(far).squad_id = 7;
  r(other).squad_id = 8;
  const uint32_t q = r(l).group;
  unit_dispatch_by_mode(q);
  EXPECT_EQ(slots(q, 3), (std::vector<uint32_t>{l, far, 0}));
  r(far).squad_id = 9;
  unit_dispatch_by_mode(q);
  EXPECT_EQ(s(q).count, 1);
  // A joiner that brings the squad to exactly the leader's rank still joins.
  const uint32_t l3 = squad_unit({500, 0, 0}, 3);
  r(l3).recruit_mode = 1;
  r(l3).squad_id = 3;
  std::vector<uint32_t> same;
  for (int i = 0; i < 3; ++i) same.push_back(squad_unit({510.0f + static_cast<float>(i), 0, 0}, 1));
  for (uint32_t u : same) r(u).squad_id = 3;
  unit_dispatch_by_mode(r(l3).group);
  EXPECT_EQ(slots(r(l3).group, 4), (std::vector<uint32_t>{l3, same[0], same[1], 0}));
}

// The recruit scan reads the first twenty unit records only, even with more records live: a
// recruit of the leader's squad id at record 20 is never met, one at record 19 joins.
TEST_F(SquadStep, TheRecruitScanReadsTheFirstTwentyUnitRecordsOnly) {
  const uint32_t l = squad_unit({0, 0, 0}, 4);
  r(l).recruit_mode = 1;
  r(l).squad_id = 6;
  std::vector<uint32_t> others;
  for (int i = 1; i < 20; ++i) others.push_back(squad_unit({static_cast<float>(3 * i), 0, 7}, 1));
  for (uint32_t u : others) r(u).squad_id = 2;
  const uint32_t late = squad_unit({-4, 0, 9}, 1);
  ASSERT_EQ(r(late).own_index, 20);
  r(late).squad_id = 6;
  const uint32_t q = r(l).group;
  unit_dispatch_by_mode(q);
  EXPECT_EQ(s(q).count, 1);
  EXPECT_EQ(slots(q, 2), (std::vector<uint32_t>{l, 0}));
  r(others.back()).squad_id = 6;
  unit_dispatch_by_mode(q);
  EXPECT_EQ(slots(q, 3), (std::vector<uint32_t>{l, others.back(), 0}));
}

TEST_F(SquadStep, TheStepSharesTargetsAndPlacesFollowersEvery660Ms) {
  const uint32_t l = squad_unit({0, 0, 0}, 6);
  std::vector<uint32_t> f;
  for (int i = 0; i < 4; ++i) f.push_back(squad_unit({10.0f * static_cast<float>(i + 1), 0, 0}, 1));
  const uint32_t q = r(l).group;
  unit_dispatch_by_mode(q);
  ASSERT_EQ(s(q).count, 5);
  // The leader entity's link list of three: followers take link words 1, 2, 0, 1.
  const uint32_t t0 = spawn(), t1 = spawn(), t2 = spawn();
  EntityLinkRecord& link = body(r(l).owner).link;
  link.count = 3;
  link.entries[0] = t0, link.entries[1] = t1, link.entries[2] = t2;
  // The leader takes the first targeting follower's target.
  r(f[1]).target = t2;
  // The leader moves: the followers move after it through the flocking placement.
  body(r(l).owner).behaviour_handles[0] = 1;
  clock(1000);
  const std::vector<uint32_t> order = slots(q, 5);  // the flocking sorts the slots afterwards
  // A squad without a routine set takes no step: nothing shared, nobody placed.
  const uint32_t set = s(q).routine_set;
  s(q).routine_set = 0;
  unit_step_targets(q);
  EXPECT_EQ(r(l).target, 0u);
  EXPECT_EQ(moved(f), 0u);
  EXPECT_EQ(r(l).formation_time, 0u);
  s(q).routine_set = set;
  unit_step_targets(q);
  EXPECT_EQ(r(l).target, t2);
  std::vector<uint32_t> targets;
  for (uint32_t i = 1; i <= 4; ++i) targets.push_back(r(order[i]).target);  // in slot order
  EXPECT_EQ(targets, (std::vector<uint32_t>{t1, t2, t0, t1}));
  // Each follower is steered to its placed goal.
  EXPECT_EQ(moved(f), 4u);
  for (uint32_t u : f) {
    EXPECT_EQ(move_of(u).kind, 10u);
    EXPECT_EQ(xyz(move_of(u).goal), xyz(r(u).placement_point));
  }
  EXPECT_EQ(r(f[0]).status & UNIT_FOLLOWS_SQUAD, UNIT_FOLLOWS_SQUAD);
  EXPECT_EQ(r(l).formation_time, 1000u);
  // Exactly 660 ms later nothing is placed; a millisecond more places again.
  clear_orders(f);
  clock(1660);
  unit_step_targets(q);
  EXPECT_EQ(moved(f), 0u);
  clock(1661);
  unit_step_targets(q);
  EXPECT_EQ(moved(f), 4u);
  // A placement kind outside 1..6 places nobody.
  const uint32_t placement = s(q).placement_kind;
  uint32_t at = 1661;
  for (const uint32_t kind : {placement, 0u, 7u}) {
    clear_orders(f);
    s(q).placement_kind = kind;
    clock(at += 1000);
    unit_step_targets(q);
    EXPECT_EQ(moved(f), kind == placement ? 4u : 0u) << kind;
  }
  s(q).placement_kind = placement;
  // A follower that failed to face its target stops the following.
  clear_orders(f);
  r(f[2]).status |= UNIT_FACING_FAILED;
  clock(5000);
  unit_step_targets(q);
  EXPECT_EQ(s(q).state, SQUAD_STATE_FACING_FAILED);
  EXPECT_EQ(moved(f), 0u);
  EXPECT_EQ(r(f[0]).status & UNIT_FOLLOWS_SQUAD, 0u);
  // That loop runs by the count: a member in the slot past it (behind a hole a dead member left)
  // keeps its bit.
  const uint32_t last = s(q).slots[4];
  s(q).slots[4] = 0, s(q).slots[5] = last;
  r(last).status |= UNIT_FOLLOWS_SQUAD;
  clock(6000);
  unit_step_targets(q);
  EXPECT_EQ(r(last).status & UNIT_FOLLOWS_SQUAD, UNIT_FOLLOWS_SQUAD);
}

// The step runs the routine of roles 1 to 7 only: with the leader step in the role table's word 0
// and in the word after the table, a leader of role 0 or 8 keeps the squad's direction, one of
// role 1 takes its entity's heading.
TEST_F(SquadStep, OnlyRolesOneToSevenRunTheirRoutine) {
  const uint32_t l = squad_unit({0, 0, 0}, 1);
  const uint32_t q = r(l).group;
  unit_dispatch_by_mode(q);
  ASSERT_EQ(s(q).slots[0], l);
  ASSERT_EQ(s(q).role_routines[1], squad_leader_step_routine_word());
  body(r(l).owner).velocity = {0, 6, 8};
  const uint32_t in_use = s(q).in_use;
  s(q).role_routines[0] = s(q).in_use = squad_leader_step_routine_word();
  for (const int32_t role : {0, 8, 1}) {
    s(q).direction = {3, 0, 4};
    r(l).group_role = role;
    unit_step_targets(q);
    EXPECT_EQ(xyz(s(q).direction), role == 1 ? xyz(Vec3{0, 0.6f, 0.8f}) : xyz(Vec3{3, 0, 4})) << role;
  }
  s(q).in_use = in_use;
}

// The target sharing stops at the first follower that is engaging (kind class 2) or has a target:
// an engaging follower without a target ends it with nothing shared; one of another class without
// a target is passed over, and the next follower's target goes to the leader.
TEST_F(SquadStep, AnEngagingFollowerWithoutATargetEndsTheSharing) {
  // Kind 1 is of class 2 (engaging), kind 2 of class 3, kind 0 of class 0.
  const ScopedChosenValue checks(KIND_CHECK_CASES, KindCheckCases{{0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}});
  const uint32_t l = squad_unit({0, 0, 0}, 4);
  const uint32_t a = squad_unit({10, 0, 0}, 1), b = squad_unit({20, 0, 0}, 1);
  const uint32_t q = r(l).group;
  unit_dispatch_by_mode(q);
  ASSERT_EQ(slots(q, 3), (std::vector<uint32_t>{l, a, b}));
  for (uint32_t u : {l, a, b}) {
    ASSERT_EQ(actor_def_alloc(u), 1u);
    actor_definition(static_cast<uint32_t>(r(u).definition)).kind = 0;
  }
  const uint32_t t = spawn();
  for (const auto& [kind, shared] : {std::pair{1u, 0u}, std::pair{2u, t}}) {
    SCOPED_TRACE(kind);
    actor_definition(static_cast<uint32_t>(r(a).definition)).kind = kind;
    r(a).target = 0;
    r(b).target = t;  // the step's link sharing then hands the followers new targets
    r(l).target = 0;
    unit_step_targets(q);
    EXPECT_EQ(r(l).target, shared);
  }
  // A dead target is not shared: the leader keeps none, and the sharing still ends there.
  const uint32_t dead = spawn();
  destroy_object(dead);
  actor_definition(static_cast<uint32_t>(r(a).definition)).kind = 2;
  r(a).target = dead, r(b).target = t, r(l).target = 0;
  unit_step_targets(q);
  EXPECT_EQ(r(l).target, 0u);
}

// A damaged member count past the twenty slots: the role loops stop at the last slot, so the
// last selection is slot 19 and nothing past the slots is taken for a unit (the word after them
// is the selection itself), in the normal state and after a follower failed to face its target.
TEST_F(SquadStep, ACountPastTheSlotsRunsTheRolesOfTheTwentySlotsOnly) {
  const uint32_t l = squad_unit({0, 0, 0}, 4);
  const uint32_t a = squad_unit({10, 0, 0}, 1);
  const uint32_t q = r(l).group;
  unit_dispatch_by_mode(q);
  ASSERT_EQ(slots(q, 2), (std::vector<uint32_t>{l, a}));
  for (const bool failed : {false, true}) {
    SCOPED_TRACE(failed);
    if (failed) r(a).status |= UNIT_FACING_FAILED;
    s(q).count = 24;
    unit_step_targets(q);
    EXPECT_EQ(s(q).current, 19);
    EXPECT_TRUE(low_guest_page_kept());
  }
  // With the true count of two the loops end at the last member, slot 1 (whose role step may
  // select again): slot 2, past the members, is never selected.
  s(q).count = 2;
  unit_step_targets(q);
  EXPECT_LT(s(q).current, 2);
}

// The link words the followers take: with a list of one every follower takes that word; with an
// empty list each takes the leader's linked object instead.
TEST_F(SquadStep, AListOfOneLinkWordGoesToEveryFollower) {
  const uint32_t l = squad_unit({0, 0, 0}, 4);
  const uint32_t a = squad_unit({10, 0, 0}, 1), b = squad_unit({20, 0, 0}, 1);
  const uint32_t q = r(l).group;
  unit_dispatch_by_mode(q);
  ASSERT_EQ(s(q).count, 3);
  const uint32_t only = spawn(), stale = spawn(), linked = spawn();
  EntityLinkRecord& link = body(r(l).owner).link;
  link.active = 1;
  link.current = linked;
  link.entries[0] = only, link.entries[1] = stale;
  for (const auto& [count, want] : {std::pair{int16_t{1}, only}, std::pair{int16_t{0}, linked}}) {
    SCOPED_TRACE(count);
    link.count = count;
    squad_share_link_targets(q);
    EXPECT_EQ(r(a).target, want);
    EXPECT_EQ(r(b).target, want);
  }
}

// A damaged link count past the eight entries hands out those eight only: the follower whose turn
// falls past them takes the leader's linked object, never the word after the entries.
TEST_F(SquadStep, ALinkCountPastTheEntriesHandsOutTheEightEntriesOnly) {
  const uint32_t l = squad_unit({0, 0, 0}, 10);
  for (int k = 1; k <= 9; ++k) squad_unit({3.0f * static_cast<float>(k), 0, 0}, 1);
  const uint32_t q = r(l).group;
  unit_dispatch_by_mode(q);
  ASSERT_EQ(s(q).count, 10);
  // The objects first: a spawn may move the leader's body.
  const uint32_t linked = spawn(), word_after = spawn();
  std::vector<uint32_t> entries;
  for (uint32_t i = 0; i < 8; ++i) entries.push_back(spawn());
  EntityLinkRecord& link = body(r(l).owner).link;
  const uint32_t owner = link.owner;
  link.active = 1;
  link.current = linked;
  for (uint32_t i = 0; i < 8; ++i) link.entries[i] = entries[i];
  link.count = 12;
  link.owner = word_after;  // the word after the entries: a live object all the same
  squad_share_link_targets(q);
  std::vector<uint32_t> got;  // in the squad's slot order, the leader first
  for (const uint32_t f : slots(q, 10)) {
    if (f != l) got.push_back(r(f).target);
  }
  // Turns 1 to 7 take entries 1 to 7; turns 8 and 9 fall past the entries.
  std::vector<uint32_t> want(entries.begin() + 1, entries.end());
  want.insert(want.end(), {linked, linked});
  EXPECT_EQ(got, want);
  link.owner = owner;
}

// A leader standing still calls back each follower still under a move order (its link ended, it
// stays where it is); a follower that only turns is left alone, and nobody is placed.
TEST_F(SquadStep, ALeaderStandingStillCallsBackTheFollowersStillMoving) {
  const uint32_t l = squad_unit({0, 0, 0}, 3), moving = squad_unit({10, 0, 0}, 1), turning = squad_unit({20, 0, 0}, 1);
  const uint32_t q = r(l).group;
  unit_dispatch_by_mode(q);
  ASSERT_EQ(s(q).count, 3);
  body(r(moving).owner).behaviour_handles[0] = spawn();
  body(r(turning).owner).behaviour_handles[1] = spawn();
  r(moving).status = r(turning).status = 0;
  clock(1000);
  unit_step_targets(q);
  EXPECT_EQ(r(moving).status & 0x100, 0x100u);
  EXPECT_EQ(xyz(r(moving).placement_point), xyz(Vec3{10, 0, 0}));
  EXPECT_EQ(r(turning).status & 0x100, 0u);
  EXPECT_EQ(move_of(turning).kind, 0u);
}

TEST_F(SquadStep, AFormationSendsEachFollowerToItsPlaceFollowingTheLeader) {
  const uint32_t l = squad_unit({0, 0, 0}, 3, 0, 2);
  const uint32_t a = squad_unit({10, 0, 0}, 1), b = squad_unit({20, 0, 0}, 1);
  const uint32_t q = r(l).group;
  unit_dispatch_by_mode(q);
  ASSERT_EQ(s(q).count, 3);
  gameplay_services_state().formation_tables[1].offsets[1] = {0, 0, -1};
  clock(1000);
  unit_step_targets(q);
  // Both follow the leader at their places, turned towards them.
  EXPECT_EQ(move_of(a).kind, 13u);
  EXPECT_EQ(move_of(b).kind, 13u);
  EXPECT_EQ(move_of(b).leader, r(l).owner);
  EXPECT_EQ(xyz(move_of(b).goal), xyz(Vec3{0, 0, -4}));  // ordinal 1, twice the radius 2
  ASSERT_NE(turn_of(a), 0u);
  ASSERT_NE(turn_of(b), 0u);
  EXPECT_EQ(xyz(turn_point(b)), xyz(Vec3{0, 0, -4}));
  EXPECT_EQ(r(a).movement_flags & PLACED_GOAL_MOVEMENT_FLAGS, PLACED_GOAL_MOVEMENT_FLAGS);
  EXPECT_EQ(r(a).installer_flags & PLACED_GOAL_INSTALLER_FLAG, PLACED_GOAL_INSTALLER_FLAG);
  // The image's case table decides each kind's placement: kinds 2, 3, 4 and 6 place the
  // formation, kind 5 places nobody.
  uint32_t at = 1000;
  for (const auto& [kind, order] : {std::pair{6u, 13u}, {3u, 13u}, {4u, 13u}, {5u, 0u}}) {
    clear_orders({a, b});
    s(q).placement_kind = kind;
    clock(at += 1000);
    unit_step_targets(q);
    EXPECT_EQ(move_of(b).kind, order) << kind;
  }
}

}  // namespace
