// Unit awareness: the four states from the target, the nearest player, the alert range and the
// unit range limit; the state-change routine once on leaving state 0; switching units and their
// groups on and off.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <vector>

#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/players.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/game/gameplay_services/unit_rules_fixture.h"

namespace {

using namespace entity_test;

// State changes, counted by the one state rule the unit has.
uint32_t g_changes = 0;
uint32_t count_change(uint32_t, uint32_t, uint32_t) { return ++g_changes; }
}  // namespace
GUEST_ROUTINE_SYNTHETIC(count_change, cdecl);
namespace {

class UnitAwareness : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    g_changes = 0;
    e_ = spawn();
    u_ = unit(e_);
    r().flags |= 1;  // active, in a group that is on
    r().activity_groups = 1;
    guest_write<uint32_t>(UNIT_RULE_PHASES_ADDR, 1);  // action kind 0 runs in phase 1
    unit_rules_test::make_action(0, 0, false, 10, count_change_routine_word());
    unit_rules_test::give_rules(u_, 0, {0});
    r().radius = 200;     // sight range
    r().word_2f8 = 1000;  // alert range
    guest_write<float>(UNIT_RANGE_LIMIT_ADDR, 4000.0f);
  }
  ActorInfoRecord& r() { return guest_ref<ActorInfoRecord>(u_); }
  // A player in slot 0 whose controlled entity stands at `p` (the player object's word +68 names it).
  void player_at(const Vec3& p) {
    Spawn s;
    s.position = p;
    const uint32_t entity = spawn(s), object = spawn();
    guest_write<uint32_t>(resolve_handle(object) + 68, entity);
    player_object_handle(0) = object;
  }
  void target_at(const Vec3& p) {
    Spawn s;
    s.position = p;
    const uint32_t t = spawn(s);
    body(e_).link.active = 1;
    body(e_).link.current = t;
  }
  uint32_t state() {
    unit_update_awareness(u_, resolve_handle(e_));
    return r().behaviour_enabled;
  }
  uint32_t e_ = 0, u_ = 0;
};

TEST_F(UnitAwareness, TheStatesFromTargetAndPlayers) {
  target_at({150, 0, 0});
  player_at({900, 0, 0});
  EXPECT_EQ(state(), 3u);
  EXPECT_EQ(r().link_distance, 150.0f);
  EXPECT_EQ(std::bit_cast<float>(r().word_b4), 900.0f);
  EXPECT_EQ(g_changes, 1u);  // left state 0
  // Both ranges reach as far as their ends: the target at the sight range and the player at the
  // alert range still give state 3.
  r().radius = 150;
  body(guest_read<uint32_t>(resolve_handle(player_object_handle(0)) + 68)).position = {1000, 0, 0};
  EXPECT_EQ(state(), 3u);
  r().radius = 200;
  body(guest_read<uint32_t>(resolve_handle(player_object_handle(0)) + 68)).position = {1001, 0, 0};
  EXPECT_EQ(state(), 2u);
  EXPECT_EQ(g_changes, 1u);  // once per installation
  r().radius = 100;          // the target beyond the sight range
  body(guest_read<uint32_t>(resolve_handle(player_object_handle(0)) + 68)).position = {10, 0, 0};
  EXPECT_EQ(state(), 2u);
}

// The sees-player switch (0x02): set while either player's entity is in sight (nothing blocks it
// here, whatever the distance), clear while there is no player.
TEST_F(UnitAwareness, TheSeesPlayerSwitchFollowsEitherPlayer) {
  state();
  EXPECT_EQ(r().flags & 0x02, 0u);
  player_at({450, 0, 30});
  state();
  EXPECT_EQ(r().flags & 0x02, 0x02u);
  // The second player alone.
  player_object_handle(1) = player_object_handle(0);
  player_object_handle(0) = 0;
  state();
  EXPECT_EQ(r().flags & 0x02, 0x02u);
  player_object_handle(1) = 0;
  state();
  EXPECT_EQ(r().flags & 0x02, 0u);
}

TEST_F(UnitAwareness, WithoutTargetTheNearestPlayerDecides) {
  // No player alive: the nearest distance keeps its value, and no player is seen.
  r().word_b4 = std::bit_cast<uint32_t>(5000.0f);
  r().flags |= 0x20;
  EXPECT_EQ(state(), 4u);
  r().flags &= ~0x20u;
  EXPECT_EQ(state(), 1u);
  r().flags |= 0x20;
  r().word_b4 = std::bit_cast<uint32_t>(3000.0f);  // within the unit range limit
  EXPECT_EQ(state(), 1u);
  r().word_b4 = std::bit_cast<uint32_t>(1000.0f);  // within the alert range
  EXPECT_EQ(state(), 2u);
  // Both ranges hold their bound: a player exactly at the unit range limit is not beyond it, one
  // exactly at the alert range is within it; a distance that compares unordered is beyond both.
  const float alert = static_cast<float>(static_cast<int32_t>(r().word_2f8));
  ASSERT_LT(alert, 3000.0f);
  struct Case {
    float nearest;
    uint32_t state;
  };
  for (const Case c :
       {Case{4000.0f, 1}, {4000.5f, 4}, {std::numeric_limits<float>::quiet_NaN(), 4}, {alert, 2}, {alert + 0.5f, 1}}) {
    r().word_b4 = std::bit_cast<uint32_t>(c.nearest);
    EXPECT_EQ(state(), c.state) << c.nearest;
  }
  // With no linked object the link distance and the target are dropped and the target-position
  // bit (1 << 19) cleared.
  r().status |= 1u << 19;
  r().target = 0x80880003u;
  r().link_distance = 7.0f;
  state();
  EXPECT_EQ(r().status & (1u << 19), 0u);
  EXPECT_EQ(r().target, 0u);
  EXPECT_EQ(r().link_distance, 0.0f);
}

// An assigned target is measured while it lives and forgotten once it dies; a unit without a
// target class then stops following its kind, one with a class keeps doing so.
TEST_F(UnitAwareness, ADeadAssignedTargetIsForgotten) {
  Spawn s;
  s.position = {30, 0, 40};
  const uint32_t t = spawn(s);
  struct Case {
    int32_t class_slot;
    uint32_t options_after;
  };
  for (const Case c : {Case{-1, 0x10}, Case{0, 0x18}}) {
    SCOPED_TRACE(c.class_slot);
    r().fixed_target = t, r().target_class_slot = c.class_slot, r().options = 0x18;
    state();
    EXPECT_EQ(r().fixed_target, t);
    EXPECT_EQ(r().task_distance, 50.0f);
    EXPECT_EQ(r().options, 0x18u);
  }
  destroy_object(t);
  for (const Case c : {Case{-1, 0x10}, Case{0, 0x18}}) {
    SCOPED_TRACE(c.class_slot);
    r().fixed_target = t, r().target_class_slot = c.class_slot, r().options = 0x18;
    state();
    EXPECT_EQ(r().fixed_target, 0u);
    EXPECT_EQ(r().options, c.options_after);
  }
}

// The update step runs only for a unit that is switched on and in a group that is on; otherwise
// the unit is sent back to its owner and no step is counted.
TEST_F(UnitAwareness, TheUpdateStepNeedsTheUnitAndItsGroupOn) {
  struct Case {
    const char* name;
    uint32_t flags, groups;
    bool steps;
  };
  for (const Case& c : {Case{"on", 1, 1, true}, Case{"group off", 1, 2, false}, Case{"unit off", 0, 1, false},
                        Case{"both off", 0, 2, false}}) {
    SCOPED_TRACE(c.name);
    units().active_groups = 1;  // group 1 on, group 2 off
    r().flags = (r().flags & ~1u) | c.flags;
    r().activity_groups = c.groups;
    r().steps_a = 10, r().steps_b = 20, r().stamp_ms = 5;
    global_clock() = 777;
    unit_update_step(u_, resolve_handle(e_));
    EXPECT_EQ(r().steps_a, c.steps ? 11u : 10u);
    EXPECT_EQ(r().steps_b, c.steps ? 21u : 20u);
    EXPECT_EQ(r().stamp_ms, c.steps ? 777u : 5u);  // a step taken to its end stamps the clock
  }
}

TEST_F(UnitAwareness, SwitchingUnitsAndGroups) {
  r().flags = 0;
  r().activity_groups = 0x4;
  set_unit_active_bit(e_, resolve_handle(e_), 1);
  EXPECT_EQ(r().flags & 1, 1u);
  EXPECT_EQ(g_changes, 2u);  // leaving state 0, then the refresh's own state change
  set_unit_active_bit(e_, resolve_handle(e_), 1);  // the same value: nothing
  EXPECT_EQ(g_changes, 2u);
  set_group_mask(0x4, 0);
  EXPECT_EQ(units().active_groups & 0x4, 0u);
  EXPECT_EQ(g_changes, 2u);
  set_group_mask(0x4, 1);
  EXPECT_EQ(units().active_groups & 0x4, 0x4u);
  EXPECT_EQ(g_changes, 3u);  // refreshed at once
  set_group_mask(0x8, 1);    // no unit of that group
  EXPECT_EQ(g_changes, 3u);
}

// The awareness distances are taken from where the entity stands, here off the origin on every
// axis: to the target (150 along x), the player (600 back along x), the placement point and the
// goal (50 and 25 in x and y).
TEST_F(UnitAwareness, TheDistancesAreTakenFromAnEntityOffTheOrigin) {
  body(e_).position = {100, 20, -40};
  target_at({250, 20, -40});
  player_at({-500, 20, -40});
  r().placement_point = {130, 60, -40};
  r().goal = {85, 0, -40};
  unit_update_awareness(u_, resolve_handle(e_));
  EXPECT_FLOAT_EQ(r().link_distance, 150.0f);
  EXPECT_FLOAT_EQ(std::bit_cast<float>(r().word_b4), 600.0f);
  EXPECT_FLOAT_EQ(r().kind_value, 50.0f);
  EXPECT_FLOAT_EQ(r().margin_base, 25.0f);
}

// Switching a group on refreshes live records only: a freed record keeps its owner and groups,
// with its entity still alive, but is left exactly as it was.
TEST_F(UnitAwareness, SwitchingAGroupOnLeavesAFreedRecordAlone) {
  r().activity_groups = 0x4;
  set_group_mask(0x4, 0);
  actor_info_free(ACTOR_INFO_TABLE_ADDR, static_cast<uint32_t>(r().own_index));
  ASSERT_EQ(r().own_index, -1);
  ASSERT_NE(resolve_handle(r().owner), 0u);
  const ActorInfoRecord before = r();
  const uint32_t changes = g_changes;
  set_group_mask(0x4, 1);
  EXPECT_EQ(std::memcmp(&before, &r(), sizeof before), 0);
  EXPECT_EQ(g_changes, changes);
}

}  // namespace

namespace {

using namespace entity_test;

// Leaving state 0 schedules the unit's wake-up (code 8) at once: due at the clock's time, with no
// delay of its own (the state's extra delay is 0 here).
TEST_F(UnitAwareness, LeavingStateZeroSchedulesTheWakeUpNow) {
  const ScopedChosenValue extra(WAKE_UP_EXTRA_MS, StateExtraDelays{});
  game_clock_ms() = 700;
  global_clock() = 700;
  unit_update_awareness(u_, resolve_handle(e_));
  ASSERT_EQ(g_changes, 1u);
  std::vector<uint32_t> wake_ups;
  for (const unit_rules_test::Waiting& w : unit_rules_test::waiting(r().own_index))
    if (w.code == 8) wake_ups.push_back(w.due);
  EXPECT_EQ(wake_ups, std::vector<uint32_t>{700});
}

}  // namespace
