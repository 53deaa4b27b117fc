// Unit target picking and adoption: the assigned target picked from the entity class the unit's
// data names, by the side relation (hostile from the owner's link first, else at random among
// the class's valid targets; friendly at random), its adoption as the current target with the
// engaging kind requested, and an escort's adoption of its charge's target.
#include <gtest/gtest.h>

#include <vector>

#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/math/random_constants.h"
#include "game/math/random.h"
#include "game/object_framework/actor_info.h"
#include "tests/game/entity_base/entity_fixture.h"

namespace {

using namespace entity_test;

constexpr uint32_t PICKED = 9, OTHER = 10;  // entity class slots of the candidates

class UnitTargetPicking : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    add_test_class(PICKED, {});
    add_test_class(OTHER, {});
    e_ = spawn({.side = 1});
    u_ = unit(e_);
    r().target_class_slot = PICKED;
  }
  ActorInfoRecord& r() { return guest_ref<ActorInfoRecord>(u_); }
  uint32_t b() { return resolve_handle(e_); }
  // A targetable entity of `cls` (with a unit record, so that the target lists take it).
  uint32_t candidate(int32_t side, uint32_t cls = PICKED, Vec3 at = {}) {
    const uint32_t h = spawn({.position = at, .side = side}, cls);
    body(h).reference_point = at;
    unit(h);
    return h;
  }
  // The one of `among` that stream 1's next draw picks.
  static uint32_t drawn(const std::vector<uint32_t>& among) {
    const uint32_t noise = random_noise(guest_read<uint32_t>(RANDOM_SEED_1_ADDR), guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR));
    return among[noise % among.size()];
  }
  static uint32_t draws() { return guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR); }
  uint32_t e_ = 0, u_ = 0;
};

TEST_F(UnitTargetPicking, AHostilePickTakesTheLinkedEnemyOfTheClassFirst) {
  r().options |= 0x04;
  r().radius = 100;  // the sight range bounds the link's choice
  body(e_).reference_point = body(e_).position;
  // Ahead of the unit (facing +z): an enemy of the other class nearer than one of the class.
  const uint32_t other = candidate(-1, OTHER, {0, 0, 10}), wanted = candidate(-1, PICKED, {0, 0, 30});
  const uint32_t behind = candidate(-1, PICKED, {0, 0, -30});
  // An untargetable enemy of the class, left in the link's entry past its count: not read.
  const uint32_t stale = candidate(-1, PICKED, {0, 0, 60});
  guest_ref<ActorInfoRecord>(actor_info_record(stale, resolve_handle(stale))).flags |= 0x80;
  body(e_).link.entries[1] = stale;
  rebuild_target_lists();
  // The nearest target is of the other class: no linked entry serves, the draw picks a hostile
  // one of the class.
  const uint32_t before = draws();
  const uint32_t expected = drawn({wanted, behind});
  unit_pick_target(u_, b());
  EXPECT_EQ(body(e_).link.entries[0], other);
  EXPECT_EQ(body(e_).link.count, 1);
  EXPECT_EQ(r().fixed_target, expected);
  EXPECT_EQ(draws(), before + 1);
  // With the other class's entity gone, the link holds the class's enemy ahead: taken, no draw.
  destroy_object(other);
  rebuild_target_lists();
  r().fixed_target = 0;
  unit_pick_target(u_, b());
  EXPECT_EQ(body(e_).link.entries[0], wanted);
  EXPECT_EQ(r().fixed_target, wanted);
  EXPECT_EQ(draws(), before + 1);
  // Without the owner's body nothing is picked and nothing drawn.
  r().fixed_target = 0;
  unit_pick_target(u_, 0);
  EXPECT_EQ(r().fixed_target, 0u);
  EXPECT_EQ(draws(), before + 1);
}

TEST_F(UnitTargetPicking, ThePickFollowsTheSideRelation) {
  // Sides 0 and 1 are allies of side 1; -1 and 2 are not.
  const uint32_t ally0 = candidate(0), ally1 = candidate(1), enemy = candidate(-1), other = candidate(2);
  candidate(1, OTHER);
  struct Case {
    uint32_t options;
    std::vector<uint32_t> among;
  };
  for (const Case& c : {Case{0x00, {ally0, ally1}}, Case{0x04, {enemy, other}}}) {
    r().options = c.options;
    r().fixed_target = 0;
    const uint32_t expected = drawn(c.among);
    unit_pick_target(u_, b());
    EXPECT_EQ(r().fixed_target, expected) << c.options;
  }
  // A dead or untargetable entity is no candidate; none at all leaves the target as it was.
  destroy_object(enemy);
  guest_ref<ActorInfoRecord>(actor_info_record(other, resolve_handle(other))).flags |= 0x80;
  r().options = 0x04;
  r().fixed_target = ally0;
  const uint32_t before = draws();
  unit_pick_target(u_, b());
  EXPECT_EQ(r().fixed_target, ally0);
  EXPECT_EQ(draws(), before);
  // No class (negative slot) or a class slot the registry does not have: nothing.
  for (int32_t slot : {-1, 120}) {
    r().target_class_slot = slot;
    r().options = 0;
    unit_pick_target(u_, b());
    EXPECT_EQ(r().fixed_target, ally0) << slot;
  }
}

TEST_F(UnitTargetPicking, AtMostTwentyCandidatesAreDrawnFrom) {
  std::vector<uint32_t> enemies;
  for (int i = 0; i < 22; ++i) enemies.push_back(candidate(-1));
  r().options = 0x04;
  // A counter whose draw falls on a different place among 20 than among 22.
  const uint32_t seed = guest_read<uint32_t>(RANDOM_SEED_1_ADDR);
  uint32_t c = 0;
  while (random_noise(seed, c) % 20 == random_noise(seed, c) % 22) ++c;
  guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, c);
  unit_pick_target(u_, b());
  EXPECT_EQ(r().fixed_target, enemies[random_noise(seed, c) % 20]);
}

TEST_F(UnitTargetPicking, AdoptingTheAssignedTarget) {
  actor_def_alloc(u_);
  ActorDefinition& d = guest_ref<ActorDefinition>(actor_def_entry(u_));
  const uint32_t enemy = candidate(-1);
  // No assigned target and no class: nothing.
  r().target_class_slot = -1;
  unit_adopt_assigned_target(u_, b(), 0);
  EXPECT_EQ(r().target, 0u);
  // A pick made: adopted, and with option 0x08 the engaging kind is requested.
  r().target_class_slot = PICKED;
  r().options = 0x04 | 0x08;
  unit_adopt_assigned_target(u_, b(), 0);
  EXPECT_EQ(r().fixed_target, enemy);
  EXPECT_EQ(r().target, enemy);
  EXPECT_EQ(d.requested_kind, 3u);
  // Already the current target: no new request.
  d.requested_kind = 0;
  unit_adopt_assigned_target(u_, b(), 0);
  EXPECT_EQ(d.requested_kind, 0u);
  // A unit whose kind already checks engaged (2) is not asked again; one that checks 3 is.
  {
    const ScopedChosenValue checks(KIND_CHECK_CASES, KindCheckCases{{0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0}});
    for (const auto& [kind, requested] : {std::pair{5u, 0u}, std::pair{6u, 3u}}) {
      d.kind = kind, d.requested_kind = 0;
      r().target = 0;
      unit_adopt_assigned_target(u_, b(), 0);
      EXPECT_EQ(r().target, enemy) << kind;
      EXPECT_EQ(d.requested_kind, requested) << kind;
    }
    d.kind = 0, d.requested_kind = 0;
  }
  // The assigned target died: a new one of the class is picked and adopted.
  const uint32_t second = candidate(-1);
  destroy_object(enemy);
  r().target = 0x1234;
  unit_adopt_assigned_target(u_, b(), 0);
  EXPECT_EQ(r().fixed_target, second);
  EXPECT_EQ(r().target, second);
  EXPECT_EQ(d.requested_kind, 3u);
  // Without option 0x08 nothing is requested.
  d.requested_kind = 0;
  r().options = 0x04;
  r().target = 0;
  unit_adopt_assigned_target(u_, b(), 0);
  EXPECT_EQ(r().target, second);
  EXPECT_EQ(d.requested_kind, 0u);
  // Dead with no class to pick from: forgotten, the engaging option dropped, the target kept.
  destroy_object(second);
  r().target_class_slot = -1;
  r().options = 0x04 | 0x08 | 0x01;
  r().target = 0x1234;
  unit_adopt_assigned_target(u_, b(), 0);
  EXPECT_EQ(r().fixed_target, 0u);
  EXPECT_EQ(r().options, 0x04u | 0x01u);
  EXPECT_EQ(r().target, 0x1234u);
}

// Class slot 0 is a class like any other: a unit naming it picks and adopts a target of it, and
// picks again when that target dies.
TEST_F(UnitTargetPicking, ClassSlotZeroIsPickedFrom) {
  add_test_class(0, {});
  e_ = spawn({.side = 1});  // the registry installed again: a unit made after it
  u_ = unit(e_);
  const uint32_t enemy = candidate(-1, 0);
  candidate(-1, OTHER);
  r().target_class_slot = 0;
  r().options = 0x04;
  unit_adopt_assigned_target(u_, b(), 0);
  EXPECT_EQ(r().fixed_target, enemy);
  EXPECT_EQ(r().target, enemy);
  // Once it died, the next of the class is picked and adopted in its place.
  const uint32_t next = candidate(-1, 0);
  destroy_object(enemy);
  r().target = 0;
  unit_adopt_assigned_target(u_, b(), 0);
  EXPECT_EQ(r().fixed_target, next);
  EXPECT_EQ(r().target, next);
}

TEST_F(UnitTargetPicking, AnEscortTakesItsChargesTarget) {
  const uint32_t charge = candidate(1), enemy = candidate(-1), commanded = candidate(-1);
  r().fixed_target = charge;
  // The charge's link names its target: the escort takes it.
  const uint32_t cb = resolve_handle(charge);
  link_set_target(charge, cb, enemy, 0);
  unit_adopt_escort_target(u_, 0, 0);  // without the escort's own entity: nothing
  unit_adopt_escort_target(0, b(), 0);
  EXPECT_NE(r().target, enemy);
  unit_adopt_escort_target(u_, b(), 0);
  EXPECT_EQ(r().target, enemy);
  // Without a linked target, the target last commanded to the charge's unit (while it lives).
  body(charge).link.active = 0;
  guest_ref<ActorInfoRecord>(actor_info_record(charge, cb)).last_commanded_target = commanded;
  unit_adopt_escort_target(u_, b(), 0);
  EXPECT_EQ(r().target, commanded);
  destroy_object(commanded);
  r().target = 0;
  unit_adopt_escort_target(u_, b(), 0);
  EXPECT_EQ(r().target, 0u);
  // A charge that is no entity (a player object's handle) gives nothing.
  r().fixed_target = 0x80840001u;
  unit_adopt_escort_target(u_, b(), 0);
  EXPECT_EQ(r().target, 0u);
  // Nor does a live object of another group, whatever its body holds where an entity keeps its link.
  add_class(GROUP5, 0, sizeof(EntityBase));
  const uint32_t big = create(GROUP5, 0);
  ASSERT_NE(resolve_handle(big), 0u);
  EntityLinkRecord& look_alike = guest_ref<EntityBase>(resolve_handle(big)).link;
  look_alike.active = 1;
  look_alike.current = enemy;
  r().fixed_target = big;
  unit_adopt_escort_target(u_, b(), 0);
  EXPECT_EQ(r().target, 0u);
}

}  // namespace
