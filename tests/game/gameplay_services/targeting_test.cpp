// The link records and target selection, the two target lists with the valid-target and cone
// tests, the segment sight tests, the unit record accessors with the side relation, and the
// damage event a hit entity's unit hears of.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "game/entity_base/entity_services.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/players.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"

namespace {

using namespace entity_test;

class Targeting : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    game_clock_ms() = 10000;
  }
  uint32_t own_ = 0;
  EntityLinkRecord& link(uint32_t h) { return body(h).link; }
};

TEST_F(Targeting, LinkEntriesTargetsAndLocks) {
  const uint32_t e = spawn(), b = resolve_handle(e);
  EntityLinkRecord& l = link(e);
  l.entries[0] = 0x10, l.entries[1] = 0x11;
  l.count = 1;
  EXPECT_EQ(link_entry(e, b, 0), 0u);
  EXPECT_EQ(link_entry(e, b, 0xFFFFFFFFu), 0x10u);  // -1: entry 0 whenever the count is at least 1
  l.count = 2;
  EXPECT_EQ(link_entry(e, b, 0), 0x11u);
  EXPECT_EQ(link_contains(e, b, 0x11), 1u);
  EXPECT_EQ(link_contains(e, b, 0x12), 0u);
  l.entries[2] = 0x12;  // past the count: not an entry
  EXPECT_EQ(link_contains(e, b, 0x12), 0u);
  l.entries[2] = 0;
  EXPECT_EQ(link_contains(e, 0, 0x11), 0u);  // no body: contains nothing
  EXPECT_EQ(link_entry(e, 0, 0), 0u);        // and has no entry
  // A damaged count past the eight entries searches those eight only: the word after them (the
  // owner's handle) is never taken for an entry.
  const uint32_t owner = l.owner;
  l.count = 12, l.owner = 0x33, l.entries[7] = 0x17;
  EXPECT_EQ(link_contains(e, b, 0x17), 1u);
  EXPECT_EQ(link_contains(e, b, 0x33), 0u);
  EXPECT_EQ(link_entry(e, b, 6), 0x17u);  // the last of the eight
  EXPECT_EQ(link_entry(e, b, 7), 0u);     // and none after it
  l.count = 2, l.owner = owner;
  // The target changes unless the lock holds; the same target keeps its expiry.
  l.hold_until_ms = 10000;
  EXPECT_EQ(link_set_target(e, 0, 0x20, 3), 0u);  // no body: nothing to set
  EXPECT_EQ(link_set_target(e, b, 0x20, 3), b);
  EXPECT_EQ(l.current, 0x20u);
  EXPECT_EQ(l.changed_ms, 10000u + 99);
  game_clock_ms() = 10050;
  link_set_target(e, b, 0x20, 7);
  EXPECT_EQ(l.changed_ms, 10099u);
  l.hold_until_ms = 10051;
  link_set_target(e, b, 0x21, 1);
  EXPECT_EQ(l.current, 0x20u);
  // The lock window: extended at exactly now + 4950, not at 4951; without an expiry from now.
  l.hold_until_ms = 10050 + 4950;
  link_extend_lock(e, b, 500);
  EXPECT_EQ(l.hold_until_ms, 10099u + 500);
  l.hold_until_ms = 10050 + 4951;
  link_extend_lock(e, b, 500);
  EXPECT_EQ(l.hold_until_ms, 10050u + 4951);
  l.hold_until_ms = 0, l.changed_ms = 0;
  link_extend_lock(e, b, 700);
  EXPECT_EQ(l.hold_until_ms, 10050u + 700);
  // Switching the record off empties the list; reset keeps the first entry only.
  // Reset clears entries 1 to 3 and no further; an empty list is left as it is.
  l.count = 3;
  for (uint32_t i = 0; i < 8; ++i) l.entries[i] = 0x100 + i;
  reset_link_record(e, b);
  EXPECT_EQ(l.count, 1);
  EXPECT_EQ(std::vector<uint32_t>(l.entries, l.entries + 8),
            (std::vector<uint32_t>{0x100, 0, 0, 0, 0x104, 0x105, 0x106, 0x107}));
  l.count = 0;
  l.entries[2] = 0x102;
  reset_link_record(e, b);
  EXPECT_EQ(l.count, 0);
  EXPECT_EQ(l.entries[2], 0x102u);
  set_link_active(e, b, 0);
  EXPECT_EQ(l.count, 0);
  set_link_active(e, b, 1);
  EXPECT_EQ(l.count, 0);
  EXPECT_EQ(link_active(e, b), 1u);
  EXPECT_EQ(link_active(e, 0), 0u);  // no body: not active
  EXPECT_EQ(link_active_body(0), 0u);
  // The record made again: active, owned by the entity, empty, with no current target and no
  // change time.
  l.current = 0x20, l.count = 2, l.changed_ms = 77, l.active = 0;
  EXPECT_EQ(link_record_init(e, b), b);
  EXPECT_EQ(l.active, 1u);
  EXPECT_EQ(l.owner, e);
  EXPECT_EQ(l.count, 0);
  EXPECT_EQ(l.current, 0u);
  EXPECT_EQ(l.changed_ms, 0u);
  EXPECT_EQ(link_record_init(e, 0), 0u);
}

TEST_F(Targeting, TheLookupAnswersTheLiveTargetElseTheUnitsTargetElseTheFirstEntry) {
  const uint32_t e = spawn(), t = spawn(), u = spawn(), f = spawn();
  const uint32_t b = resolve_handle(e);
  link(e).current = t;
  EXPECT_EQ(linked_object_lookup(e, b), t);
  set_link_active(e, b, 0);
  EXPECT_EQ(linked_object_lookup(e, b), 0u);  // inactive: nothing, though the target lives
  set_link_active(e, b, 1);
  body(t).hit_points = 0;
  link(e).count = 1, link(e).entries[0] = f;
  EXPECT_EQ(linked_object_lookup(e, b), f);  // no unit: the first entry
  guest_ref<ActorInfoRecord>(unit(e)).target = u;
  EXPECT_EQ(linked_object_lookup(e, b), u);  // the unit's target, a valid one
  EXPECT_EQ(link(e).current, t);             // the lookup writes nothing
  body(u).flags |= ENTITY_FLAG_DEAD;
  body(f).hit_points = 0;
  EXPECT_EQ(linked_object_lookup(e, b), 0u);
}

TEST_F(Targeting, TheThinkStepDropsExpiredAndOutOfRangeTargets) {
  // 50 apart (18, 24 and 40 on the axes), both off the origin, so that each axis's difference counts.
  const uint32_t e = spawn({.position = {6, 8, -5}}), t = spawn({.position = {24, 32, 35}});
  // Two range references: +0xB4 then +0xAC, each a record whose word +8 points to a range.
  const uint32_t records = crt_calloc(2, 12), ranges = crt_calloc(2, 4);
  guest_write<float>(ranges, 40.0f);
  guest_write<float>(ranges + 4, 50.0f);
  guest_write<uint32_t>(records + 8, ranges);
  guest_write<uint32_t>(records + 12 + 8, ranges + 4);
  const uint32_t lr = resolve_handle(e) + offsetof(EntityBase, link);
  global_clock() = 20000;
  struct Case {
    uint32_t b4, ac, expiry;
    bool kept;
  } cases[] = {
      {records, records + 12, 30000, true},   // the larger range (50) replaces the first: exactly at it
      {records, 0, 30000, false},             // 40 only: beyond it
      {0, 0, 30000, false},                   // no reference: kept only at distance 0
      {records, records + 12, 20000, true},   // expiring at the clock: not yet below it
      {records, records + 12, 19999, false},  // expired
      {records, records + 12, 0, false},      // an expiry of 0 drops any target
  };
  for (const Case& c : cases) {
    body(e).secondary_supply_word = c.b4;
    body(e).primary_supply_word = c.ac;
    link(e).current = t;
    link(e).changed_ms = c.expiry;
    link_check_target_range(lr);
    EXPECT_EQ(link(e).current, c.kept ? t : 0u) << c.b4 << " " << c.ac << " " << c.expiry;
    EXPECT_EQ(link(e).changed_ms, c.kept ? c.expiry : 0u);
  }
  // A target that no longer resolves is cleared and the check ends there: the expiry stays.
  const uint32_t gone = spawn({.position = {3, 0, 4}});
  destroy_object(gone);
  update_all_objects();
  link(e).current = gone;
  link(e).changed_ms = 30000;
  link_check_target_range(lr);
  EXPECT_EQ(link(e).current, 0u);
  EXPECT_EQ(link(e).changed_ms, 30000u);
}

TEST_F(Targeting, SelectionTakesTheNearestEnemyInRangeInTheConeAndInSight) {
  const uint32_t e = spawn({.position = {0, 0, 0}, .side = -1});
  const uint32_t near = spawn({.position = {0, 0, 20}, .side = 1});
  const uint32_t hidden = spawn({.position = {0, 0, 10}, .side = 1});
  const uint32_t behind = spawn({.position = {0, 0, -5}, .side = 1});
  const uint32_t far = spawn({.position = {0, 0, 50}, .side = 1});
  const uint32_t tie = spawn({.position = {0, 0, 20}, .side = 1});
  // The separations come from the line-of-sight cache, which measures between the entities'
  // reference points (a model's node in a run; here the positions).
  for (uint32_t h : {e, near, hidden, behind, far, tie}) body(h).reference_point = body(h).position;
  for (uint32_t h : {near, hidden, behind, far, tie}) unit(h);
  cache_blocked(e, hidden, 10);
  rebuild_target_lists();
  ASSERT_EQ(target_count_plus(), 5);
  const uint32_t b = resolve_handle(e);
  // A cone of 45 degrees each side of +z: the one behind is out; of the two at distance 20 the
  // later in the list wins.
  EXPECT_EQ(select_nearest_target(e, b, 0), tie);
  // A unit's sight range limits the choice: range 15 + 1 leaves nothing.
  guest_ref<ActorInfoRecord>(unit(e)).radius = 15;
  EXPECT_EQ(select_nearest_target(e, b, 0), 0u);
  // The limit is the range plus one, inclusive: 18 + 1 stops short of 20, 19 + 1 reaches it.
  guest_ref<ActorInfoRecord>(unit(e)).radius = 18;
  EXPECT_EQ(select_nearest_target(e, b, 0), 0u);
  guest_ref<ActorInfoRecord>(unit(e)).radius = 19;
  EXPECT_EQ(select_nearest_target(e, b, 0), tie);
  guest_ref<ActorInfoRecord>(actor_info_record(e, b)).radius = 30;
  link_retarget(e, b);
  EXPECT_EQ(link(e).count, 1);
  EXPECT_EQ(link(e).entries[0], tie);
  EXPECT_EQ(body(tie).targeted_time, 10000u);
  // The separations are read without asking for their expiry: nothing is written at a null address.
  EXPECT_TRUE(low_guest_page_kept());
  // Only the entries below the list's count are candidates: a nearer enemy written just past it
  // is not one.
  const uint32_t past = spawn({.position = {0, 0, 8}, .side = 1});
  body(past).reference_point = body(past).position;
  unit(past);
  guest_write<uint32_t>(target_list_plus() + 4 * static_cast<uint32_t>(target_count_plus()), past);
  EXPECT_EQ(select_nearest_target(e, b, 0), tie);
  // A count damaged past the list's thirty words reads no further than them: the same enemy in
  // the word after the list is no candidate either.
  guest_write<uint32_t>(target_list_plus() + 4 * static_cast<uint32_t>(target_count_plus()), 0);
  const uint32_t after = target_list_plus() + 4 * 30, kept = guest_read<uint32_t>(after);
  const int32_t count = target_count_plus();
  guest_write<uint32_t>(after, past);
  guest_write<int32_t>(TARGET_PLUS_COUNT_ADDR, 31);
  EXPECT_EQ(select_nearest_target(e, b, 0), tie);
  guest_write<int32_t>(TARGET_PLUS_COUNT_ADDR, count);
  guest_write<uint32_t>(after, kept);
  // A running sequence suppresses targeting and empties the list.
  active_sequence() = 0x1234;
  EXPECT_EQ(select_nearest_target(e, b, 0), 0u);
  EXPECT_EQ(link(e).count, 0);
  EXPECT_EQ(link(e).entries[0], 0u);
  active_sequence() = 0;
  (void)near, (void)far;
}

// A rebuild starts both lists afresh: after targets are gone, the words past the new counts hold 0,
// not the handles listed before.
TEST_F(Targeting, ARebuildClearsTheWordsPastTheNewCounts) {
  std::vector<uint32_t> plus, minus;
  for (int i = 0; i < 3; ++i) unit(plus.emplace_back(spawn({.side = 1})));
  for (int i = 0; i < 2; ++i) unit(minus.emplace_back(spawn({.side = -1})));
  rebuild_target_lists();
  ASSERT_EQ(target_count_plus(), 3);
  ASSERT_EQ(target_count_minus(), 2);
  for (const uint32_t gone : {plus[0], plus[2], minus[1]}) destroy_object(gone);
  update_all_objects();
  rebuild_target_lists();
  EXPECT_EQ(target_count_plus(), 1);
  EXPECT_EQ(target_count_minus(), 1);
  EXPECT_EQ(guest_read<uint32_t>(target_list_plus()), plus[1]);
  EXPECT_EQ(guest_read<uint32_t>(target_list_minus()), minus[0]);
  for (uint32_t i = 1; i < 30; ++i) {
    EXPECT_EQ(guest_read<uint32_t>(target_list_plus() + 4 * i), 0u) << i;
    EXPECT_EQ(guest_read<uint32_t>(target_list_minus() + 4 * i), 0u) << i;
  }
}

TEST_F(Targeting, TheListsHoldThirtyTargetablesOfEachSideInPoolOrder) {
  std::vector<uint32_t> plus;
  for (int i = 0; i < 31; ++i) {
    plus.push_back(spawn({.side = 1}));
    unit(plus.back());
  }
  const uint32_t neutral = spawn({.side = 0});
  unit(neutral);
  const uint32_t untargetable = spawn({.side = -1});
  guest_ref<ActorInfoRecord>(unit(untargetable)).flags |= 0x80;
  rebuild_target_lists();
  EXPECT_EQ(target_count_plus(), 30);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(guest_read<uint32_t>(target_list_plus() + 4 * i), plus[i]);
  EXPECT_EQ(target_count_minus(), 0);  // the untargetable unit and the neutral one are listed nowhere
  // Without a unit record an entity is listed only as a player's entity or of family G.
  add_test_class(33, {});
  add_test_class(34, {});
  const uint32_t player1_entity = spawn({.side = -1}), player2_entity = spawn({.side = -1});
  const uint32_t family = spawn({.side = -1}, 33), loose = spawn({.side = -1}, 34);
  player_object_handle(0) = 0x80840002u;
  body(player1_entity).player_object = 0x80840002u;
  player_object_handle(1) = 0x80840001u;
  body(player2_entity).player_object = 0x80840001u;
  rebuild_target_lists();
  EXPECT_EQ(target_count_minus(), 3);
  EXPECT_EQ(guest_read<uint32_t>(target_list_minus()), player1_entity);
  EXPECT_EQ(guest_read<uint32_t>(target_list_minus() + 4), player2_entity);
  EXPECT_EQ(guest_read<uint32_t>(target_list_minus() + 8), family);
  (void)loose;
  // Only the class slots below the registry's count are walked: with the count at 33, class 33's
  // entity is no longer listed.
  ClassRegistry& registry = guest_ref<ClassRegistry>(group_table_entry(ENTITY_GROUP));
  const int32_t count = registry.slot_count;
  ASSERT_GT(count, 33);
  registry.slot_count = 33;
  rebuild_target_lists();
  registry.slot_count = count;
  EXPECT_EQ(target_count_minus(), 2);
  EXPECT_EQ(guest_read<uint32_t>(target_list_minus()), player1_entity);
  EXPECT_EQ(guest_read<uint32_t>(target_list_minus() + 4), player2_entity);
}

// The walk starts at class slot 0: a unit of that class is listed before one of a later slot.
TEST_F(Targeting, TheListsWalkTheClassesFromSlotZero) {
  add_test_class(0, {});
  const uint32_t later = spawn({.side = -1});
  unit(later);
  const uint32_t first_class = spawn({.side = -1}, 0);
  unit(first_class);
  rebuild_target_lists();
  EXPECT_EQ(target_count_minus(), 2);
  EXPECT_EQ(guest_read<uint32_t>(target_list_minus()), first_class);
  EXPECT_EQ(guest_read<uint32_t>(target_list_minus() + 4), later);
}

TEST_F(Targeting, AValidTargetIsAliveAnEntityInTheTreesAndATargetableUnit) {
  add_test_class(1, {});
  const uint32_t e = spawn(), slot1 = spawn({}, 1);
  EXPECT_EQ(is_valid_target(e), 1u);
  // A model out of the draw tree (flag 0x4) hides the entity, but not one of class slot 1.
  for (uint32_t h : {e, slot1}) {
    const uint32_t m = box_model({{-1, -1, -1}, {1, 1, 1}});
    body(h).model = m;
    instance_modify_flags(m, 0x4, 0);
  }
  EXPECT_EQ(is_valid_target(e), 0u);
  EXPECT_EQ(is_valid_target(slot1), 1u);
  const uint32_t r = unit(slot1);
  guest_ref<ActorInfoRecord>(r).flags = 0;  // not active
  EXPECT_EQ(is_valid_target(slot1), 0u);
  guest_ref<ActorInfoRecord>(r).flags = 0x81;
  EXPECT_EQ(is_valid_target(slot1), 0u);
  guest_ref<ActorInfoRecord>(r).flags = 0x1;
  EXPECT_EQ(is_valid_target(slot1), 1u);
  EXPECT_EQ(is_valid_target(0x80840000u), 0u);  // a player object is no entity
}

TEST_F(Targeting, TheConesCompareStrictlyWithTheirCosine) {
  const uint32_t e = spawn(), t = spawn({.position = {1, 0, 1}});
  const uint32_t b = resolve_handle(e);
  GuestStackFrame f;
  const uint32_t ahead = f.alloc(12), diagonal = f.alloc(12);
  guest_write(ahead, Vec3{0, 0, 5});
  guest_write(diagonal, Vec3{1, 0, 1});
  // Class angle 0: the cosine is 1, and a point straight ahead lies on the boundary: outside.
  guest_write<float>(guest_ref<EntityClassBlock>(block_).orient_value, 0.0f);
  EXPECT_EQ(point_in_aim_cone(e, b, ahead), 0u);
  // 180 x half x degrees: a cone of 90 degrees: 45 degrees off is inside.
  guest_write<float>(guest_ref<EntityClassBlock>(block_).orient_value, 180.0f);
  EXPECT_EQ(point_in_aim_cone(e, b, diagonal), 1u);
  // No body or no point: nothing lies in the cone.
  EXPECT_EQ(point_in_aim_cone(e, 0, diagonal), 0u);
  EXPECT_EQ(point_in_aim_cone(e, b, 0), 0u);
  // Without the stack frame for its aim (its first) the point counts as outside.
  {
    const FailingGuestAllocation no_aim(1, FailingGuestAllocation::Kind::StackFrame);
    EXPECT_EQ(point_in_aim_cone(e, b, diagonal), 0u);
    EXPECT_EQ(no_aim.failed(), 1u);
  }
  EXPECT_EQ(target_in_forward_cone(0, b, t), 1u);
  EXPECT_EQ(target_in_forward_cone(0, 0, t), 0u);  // no body: no cone for a target to be in
  // Turned about: the aim (rebuilt from the orientation's heading) points away from the point.
  body(e).orientation = Mat3{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
  EXPECT_EQ(point_in_aim_cone(e, b, diagonal), 0u);
  body(e).orientation = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  // Without a class block the cone has angle 0: nothing is inside it.
  const uint32_t kept_block = body(e).class_block;
  body(e).class_block = 0;
  EXPECT_EQ(point_in_aim_cone(e, b, diagonal), 0u);
  EXPECT_EQ(point_in_aim_cone(e, b, ahead), 0u);
  body(e).class_block = kept_block;
  const uint32_t gone = spawn();
  destroy_object(gone);
  update_all_objects();
  EXPECT_EQ(target_in_forward_cone(0, b, gone), 0u);  // a stale target
  guest_write<double>(FIXED_CONE_ANGLE_ADDR, 0.7);  // radians, about 40 degrees
  EXPECT_EQ(target_in_fixed_cone(b, resolve_handle(t)), 0u);
  guest_write<double>(FIXED_CONE_ANGLE_ADDR, 0.8);
  EXPECT_EQ(target_in_fixed_cone(b, resolve_handle(t)), 1u);
  // Pitched down, the cone's axis is the orientation's third column, each row in its place: a
  // target along it is inside, the one straight ahead on the level is not.
  body(e).orientation = Mat3{{{1, 0, 0}, {0, 0.8f, -0.6f}, {0, 0.6f, 0.8f}}};
  const uint32_t below = spawn({.position = {0, -30, 40}}), level = spawn({.position = {0, 0, 50}});
  guest_write<double>(FIXED_CONE_ANGLE_ADDR, 0.5);  // a cosine of about 0.88
  EXPECT_EQ(target_in_fixed_cone(resolve_handle(e), resolve_handle(below)), 1u);
  EXPECT_EQ(target_in_fixed_cone(resolve_handle(e), resolve_handle(level)), 0u);  // 0.8 off the axis
  body(e).orientation = Mat3{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
}

TEST_F(Targeting, SightTestsLookForTheFirstHitAlongTheSegment) {
  const uint32_t a = spawn({.position = {0, 0, 0}}), t = spawn({.position = {0, 0, 50}});
  const uint32_t wall = box_model({{-5, -5, -1}, {5, 5, 1}}, {0, 0, 20});
  instance_modify_flags(wall, 0, 0x14);
  head(wall).category_mask = 1;
  GuestStackFrame f;
  const uint32_t pa = f.alloc(12), pb = f.alloc(12);
  guest_write(pa, Vec3{0, 0, 0});
  guest_write(pb, Vec3{0, 0, 50});
  EXPECT_EQ(object_sight_test(pa, pb, a, t, 0.0f, 0), 0u);   // no range: the whole distance
  EXPECT_EQ(object_sight_test(pa, pb, a, t, 10.0f, 0), 1u);  // ten units: the wall at 20 is not met
  EXPECT_EQ(point_sight_test(pa, pb), 0u);
  scene_instance_set_user_word(wall, t);  // a hit on the target itself counts as clear
  EXPECT_EQ(object_sight_test(pa, pb, a, t, 0.0f, 0), 1u);
  instance_modify_flags(wall, 0x10, 0);  // out of the query tree
  EXPECT_EQ(point_sight_test(pa, pb), 1u);
  EXPECT_EQ(point_sight_test(pa, pa), 1u);  // a zero-length segment
}

// A segment off the origin along all three axes (6, 8, 24: 26 long) with a small block just
// before its far end, about 25 along: the ray's length is the segment's full length in every
// axis, and an object range cuts it short only where the range is below that length.
TEST_F(Targeting, SightTestsMeasureTheSegmentInAllThreeAxes) {
  const uint32_t a = spawn({.position = {3, 2, -4}}), t = spawn({.position = {9, 10, 20}});
  const uint32_t block = box_model({{-0.4f, -0.4f, -0.4f}, {0.4f, 0.4f, 0.4f}}, {8.88f, 9.84f, 19.52f});
  instance_modify_flags(block, 0, 0x14);
  head(block).category_mask = 1;
  GuestStackFrame f;
  const uint32_t pa = f.alloc(12), pb = f.alloc(12);
  guest_write(pa, Vec3{3, 2, -4});
  guest_write(pb, Vec3{9, 10, 20});
  EXPECT_EQ(point_sight_test(pa, pb), 0u);
  EXPECT_EQ(object_sight_test(pa, pb, a, t, 0.0f, 0), 0u);
  EXPECT_EQ(object_sight_test(pa, pb, a, t, 25.5f, 0), 0u);  // below the length, past the block
  EXPECT_EQ(object_sight_test(pa, pb, a, t, 24.5f, 0), 1u);  // short of the block
  EXPECT_EQ(object_sight_test(pa, pb, a, t, 30.0f, 0), 0u);  // beyond the length: the segment serves
}

TEST_F(Targeting, UnitAccessorsAndTheSideRelation) {
  struct Pair {
    int32_t a, b;
    uint32_t hostile;
  } pairs[] = {{0, 1, 0}, {1, 0, 0}, {2, 3, 1}, {-1, -1, 0}, {1, -1, 1}, {0, -1, 1}, {-1, 0, 1}, {2, 2, 0}};
  for (const Pair& p : pairs) EXPECT_EQ(relation_of(p.a, p.b), p.hostile) << p.a << " " << p.b;
  const uint32_t e = spawn({.position = {1, 2, 3}}), b = resolve_handle(e);
  body(e).velocity = {4, 5, 6};
  GuestStackFrame f;
  const uint32_t out = f.alloc(36);
  copy_position_8(0, b, out);
  EXPECT_EQ(guest_read<Vec3>(out).z, 3.0f);
  copy_position_20(0, b, out);
  EXPECT_EQ(guest_read<Vec3>(out).y, 5.0f);
  copy_orientation(0, b, out);
  EXPECT_EQ(guest_read<Mat3>(out).m[2][2], 1.0f);
  // No body or no output: nothing read or written (guest address 0 keeps what it holds).
  guest_write<Vec3>(out, Vec3{7, 7, 7});
  const std::vector<uint8_t> at_zero(g2h(0), g2h(0) + 64);
  for (const auto copy : {copy_position_8, copy_position_20, copy_orientation}) {
    copy(0, 0, out);
    copy(0, b, 0);
  }
  EXPECT_EQ(guest_read<Vec3>(out).x, 7.0f);
  EXPECT_TRUE(std::equal(at_zero.begin(), at_zero.end(), g2h(0)));
  // Without a unit record (-1, above 37 unsigned) nothing is written.
  const std::vector<uint8_t> before(g2h(ACTOR_INFO_TABLE_ADDR), g2h(ACTOR_INFO_TABLE_ADDR) + sizeof(ActorInfoTable));
  set_actor_info_field_40(ACTOR_INFO_TABLE_ADDR, e, b, 77);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), g2h(ACTOR_INFO_TABLE_ADDR)));
  const uint32_t r = unit(e);
  set_actor_info_field_40(ACTOR_INFO_TABLE_ADDR, e, b, 77);
  EXPECT_EQ(guest_ref<ActorInfoRecord>(r).command_set, 77);
  // The table's last record is written; an index past it is not.
  const int32_t slot = body(e).actor_info_index;
  body(e).actor_info_index = static_cast<int32_t>(ACTOR_INFO_RECORDS - 1);
  set_actor_info_field_40(ACTOR_INFO_TABLE_ADDR, e, b, 81);
  const uint32_t last = ACTOR_INFO_TABLE_ADDR + (ACTOR_INFO_RECORDS - 1) * sizeof(ActorInfoRecord);
  EXPECT_EQ(guest_ref<ActorInfoRecord>(last).command_set, 81);
  const std::vector<uint8_t> full(g2h(ACTOR_INFO_TABLE_ADDR), g2h(ACTOR_INFO_TABLE_ADDR) + sizeof(ActorInfoTable) + 64);
  body(e).actor_info_index = static_cast<int32_t>(ACTOR_INFO_RECORDS);
  set_actor_info_field_40(ACTOR_INFO_TABLE_ADDR, e, b, 82);
  EXPECT_TRUE(std::equal(full.begin(), full.end(), g2h(ACTOR_INFO_TABLE_ADDR)));
  body(e).actor_info_index = slot;
  // No body, or no table: nothing is written anywhere.
  const std::vector<uint8_t> after(g2h(ACTOR_INFO_TABLE_ADDR), g2h(ACTOR_INFO_TABLE_ADDR) + sizeof(ActorInfoTable));
  set_actor_info_field_40(ACTOR_INFO_TABLE_ADDR, e, 0, 78);
  EXPECT_TRUE(std::equal(after.begin(), after.end(), g2h(ACTOR_INFO_TABLE_ADDR)));
  const std::vector<uint8_t> low(g2h(0), g2h(0) + sizeof(ActorInfoTable));
  set_actor_info_field_40(0, e, b, 79);
  EXPECT_TRUE(std::equal(low.begin(), low.end(), g2h(0)));
  body(e).drive_forward = 1, body(e).angular_demand = {2, 3, 4}, body(e).full_drive = 5;
  body(e).drive_lateral = 6, body(e).drive_vertical = 7;
  clear_motion_words(e, b);
  // Every drive and turn word, each axis.
  EXPECT_EQ(
      (std::vector<float>{body(e).drive_forward, body(e).drive_lateral, body(e).drive_vertical, body(e).full_drive,
                          body(e).angular_demand.x, body(e).angular_demand.y, body(e).angular_demand.z}),
      std::vector<float>(7, 0.0f));
  // States by mode; mode 3 never matches.
  const uint32_t record = handle_record(e);
  for (const int16_t state : {0, 6, 8, 3}) {
    guest_ref<InstanceHeader>(record).state = state;
    const uint32_t want[] = {state == 0, state == 6, state == 8};
    for (uint32_t mode = 0; mode < 3; ++mode) EXPECT_EQ(object_state_in_triple(e, mode), want[mode]) << state;
    EXPECT_EQ(object_state_in_triple(e, 3), 0u);
  }
  guest_write<uint32_t>(b + 0x10, 3);
  EXPECT_EQ(object_flag_bits(e), 1u);
  guest_write<uint32_t>(b + 0x10, 2);
  EXPECT_EQ(object_flag_bits(e), 2u);
  EXPECT_EQ(object_flag_bits(0), 0u);
  // The kind scale: value x (1 - weight + weight x K1 x kind); the value itself without a unit.
  guest_write<float>(KIND_SCALE_ADDR, 0.5f);
  guest_ref<ActorInfoRecord>(r).kind = 4;
  EXPECT_EQ(scaled_actor_info_value(e, 10.0f, 0.25f).to_float(), 10.0f * (1.0f - 0.25f + 0.25f * 0.5f * 4));
  const uint32_t loose = spawn();
  EXPECT_EQ(scaled_actor_info_value(loose, 10.0f, 0.9f).to_float(), 10.0f);
  const uint32_t gone = spawn();
  destroy_object(gone);
  update_all_objects();
  EXPECT_EQ(scaled_actor_info_value(gone, 10.0f, 0.9f).to_float(), 10.0f);  // a handle that resolves to nothing
}

TEST_F(Targeting, AHitEntitysUnitHearsOfItAtOnce) {
  const uint32_t e = spawn(), attacker = spawn();
  const uint32_t r = unit(e);
  GuestStackFrame f;
  const uint32_t payload = f.alloc(sizeof(DamagePayload));
  guest_ref<DamagePayload>(payload).attacker = attacker;
  post_damage_event(e, payload);
  ASSERT_EQ(g_unit_events.size(), 1u);
  EXPECT_EQ(g_unit_events[0].kind, 4u);
  EXPECT_EQ(g_unit_events[0].entry_kind, 1u);
  EXPECT_EQ(g_unit_events[0].value_b, attacker);
  EXPECT_EQ(g_unit_events[0].source, attacker);
  // The attacker is the event's only value: the others and both vectors are zero.
  const UnitEvent& hit = g_unit_events[0].event;
  EXPECT_EQ(hit.value_a | hit.value_c | hit.value_d, 0u);
  for (const Vec3& v : {hit.position, hit.vector}) EXPECT_TRUE(v.x == 0.0f && v.y == 0.0f && v.z == 0.0f);
  const int32_t list = guest_ref<ActorInfoRecord>(r).own_index;
  EXPECT_EQ(guest_ref<UnitEvent>(timed_event_address(static_cast<uint32_t>(list), 0)).active, 0u);  // freed
  // Without a unit record the event goes to list 0 and no routine runs; it is freed at once.
  const int32_t pool_0 = guest_read<int32_t>(TIMED_EVENT_COUNTS_ADDR);
  const int32_t pool_1 = guest_read<int32_t>(TIMED_EVENT_COUNTS_ADDR + 4);
  const uint32_t loose = spawn();
  post_damage_event(loose, payload);
  EXPECT_EQ(g_unit_events.size(), 1u);
  EXPECT_EQ(guest_ref<UnitEvent>(timed_event_address(0, 0)).active, 0u);
  // Both pools' counts are as they were: the event came from pool 0 and went back to it.
  EXPECT_EQ(guest_read<int32_t>(TIMED_EVENT_COUNTS_ADDR), pool_0);
  EXPECT_EQ(guest_read<int32_t>(TIMED_EVENT_COUNTS_ADDR + 4), pool_1);
  body(loose).hit_points = 0;  // a dead entity hears nothing
  post_damage_event(loose, payload);
  EXPECT_EQ(g_unit_events.size(), 1u);
  // No payload: no event, even for a live entity with a unit.
  post_damage_event(e, 0);
  EXPECT_EQ(g_unit_events.size(), 1u);
}

}  // namespace
