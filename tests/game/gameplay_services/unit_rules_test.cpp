// Unit rules: the phases and the task and state switches, the conditions of an action, a state
// action's repeat through its own code-6 event, the wake-up that replaces the last, and the task
// run of a think step with the delivery of the unit's due events.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/game_shell/frame_loop.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/gameplay_services/gameplay_services_pending.h"
#include "game/object_framework/actor_info.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/game/gameplay_services/unit_rules_fixture.h"

namespace {

using namespace entity_test;
using namespace unit_rules_test;

std::vector<std::string> g_runs;
// An action that notes its argument; a condition that notes its argument and answers it mod 2.
uint32_t noting_action(uint32_t, uint32_t, uint32_t argument) {
  g_runs.push_back("a" + std::to_string(argument));
  return 0;
}
uint32_t noting_test(uint32_t, uint32_t, uint32_t argument) {
  g_runs.push_back("t" + std::to_string(argument));
  return argument % 2;
}
uint32_t noting_task(uint32_t, uint32_t) {
  g_runs.push_back("task");
  return 0;
}
uint32_t noting_event(uint32_t, uint32_t, uint32_t entry) {
  const TimedEntry e = guest_read<TimedEntry>(entry);
  g_runs.push_back("event " + std::to_string(e.event ? guest_ref<UnitEvent>(e.event).kind : 0));
  return 0;
}
}  // namespace
GUEST_ROUTINE_SYNTHETIC(noting_action, cdecl);
GUEST_ROUTINE_SYNTHETIC(noting_test, cdecl);
GUEST_ROUTINE_SYNTHETIC(noting_task, cdecl);
GUEST_ROUTINE_SYNTHETIC(noting_event, cdecl);
namespace {

class UnitRules : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    g_runs.clear();
    e_ = spawn();
    u_ = unit(e_);
    r().flags |= 1;
    r().activity_groups = 1;
    r().behaviour_enabled = 2;
    // Action kind k runs in phase k (kinds 1..4).
    for (uint32_t k = 0; k < 5; ++k) guest_write<uint32_t>(UNIT_RULE_PHASES_ADDR + 4 * k, k);
  }
  ActorInfoRecord& r() { return guest_ref<ActorInfoRecord>(u_); }
  uint32_t b() { return resolve_handle(e_); }
  ActorDefinition& def() { return actor_definition(static_cast<uint32_t>(r().definition)); }
  uint32_t e_ = 0, u_ = 0;
};

TEST_F(UnitRules, PhaseFourFirstThenOneToThreeAndEachSwitchItsOwnRules) {
  // Task actions of phases 3, 1, 4, 2 (argument = phase) and a state action of phase 1 (argument 9).
  make_action(0, 3, true, 0, noting_action_routine_word(), 3);
  make_action(1, 1, true, 0, noting_action_routine_word(), 1);
  make_action(2, 4, true, 0, noting_action_routine_word(), 4);
  make_action(3, 2, true, 0, noting_action_routine_word(), 2);
  make_action(4, 1, false, 10, noting_action_routine_word(), 9);
  give_rules(u_, 0, {0, 1, 2, 3, 4});
  unit_set_task(u_, b());
  EXPECT_EQ(g_runs, (std::vector<std::string>{"a4", "a1", "a2", "a3"}));
  g_runs.clear();
  unit_run_task_phases(u_, b(), 0, 1);  // state rules only
  EXPECT_EQ(g_runs, (std::vector<std::string>{"a9"}));
  g_runs.clear();
  // No rules run without the unit or without its entity.
  unit_run_task_phases(u_, 0, 1, 1);
  unit_run_task_phases(0, b(), 1, 1);
  EXPECT_EQ(g_runs, std::vector<std::string>{});
  def().requested_kind = 5;  // a kind change waits: phase 4 alone
  unit_set_task(u_, b());
  EXPECT_EQ(g_runs, (std::vector<std::string>{"a4"}));
}

// A kind past the phase table (kinds the reader refuses, here written in directly) runs in no
// phase, whatever the word after the table holds.
TEST_F(UnitRules, AKindPastThePhaseTableRunsInNoPhase) {
  const uint32_t past = UNIT_RULE_PHASES_ADDR + 4 * UNIT_ACTION_KINDS, word = guest_read<uint32_t>(past);
  guest_write<uint32_t>(past, 1);
  guest_write<uint32_t>(UNIT_RULE_PHASES_ADDR + 4 * (UNIT_ACTION_KINDS - 1), 1);
  make_action(0, UNIT_ACTION_KINDS, true, 0, noting_action_routine_word(), 48);
  make_action(1, UNIT_ACTION_KINDS - 1, true, 0, noting_action_routine_word(), 47);
  give_rules(u_, 0, {0, 1});
  unit_run_rules(u_, b(), 1, 1, 1);
  guest_write<uint32_t>(past, word);
  EXPECT_EQ(g_runs, (std::vector<std::string>{"a47"}));  // the table's last kind runs
}

// A unit without a definition has no group and runs no rules, whatever the guest's first bytes hold
// (here the words of a group at guest address 1 holding a task action of phase 1).
TEST_F(UnitRules, AUnitWithoutADefinitionRunsNoRules) {
  const uint32_t action = h2g(&make_action(0, 1, true, 0, noting_action_routine_word(), 1));
  r().definition = -1;
  uint8_t low[sizeof(UnitActionGroup) + 1];
  std::memcpy(low, g2h(0), sizeof low);
  const int32_t one = 1;
  std::memcpy(g2h(1 + offsetof(UnitActionGroup, members)), &action, 4);
  std::memcpy(g2h(1 + offsetof(UnitActionGroup, member_count)), &one, 4);
  unit_run_rules(u_, b(), 1, 1, 1);
  std::memcpy(g2h(0), low, sizeof low);
  EXPECT_TRUE(g_runs.empty());
  // The same action in the unit's own group runs.
  give_rules(u_, 0, {0});
  unit_run_rules(u_, b(), 1, 1, 1);
  EXPECT_EQ(g_runs, (std::vector<std::string>{"a1"}));
}

TEST_F(UnitRules, AConditionThatFailsEndsTheTestsAndTheActionIsNotRun) {
  UnitAction& a = make_action(0, 1, true, 0, noting_action_routine_word(), 7);
  // Conditions answering 1, 0, 1 where 1, 1, 1 is expected: the second fails, the third is not asked.
  for (uint32_t i = 0; i < 3; ++i) {
    UnitCondition& c = unit_condition_slot(i);
    c.expected = 1, c.argument = i == 1 ? 2 : 1 + 2 * i, c.routine = noting_test_routine_word();
    a.conditions[i] = h2g(&c);
  }
  a.condition_count = 3;
  give_rules(u_, 0, {0});
  unit_set_task(u_, b());
  EXPECT_EQ(g_runs, (std::vector<std::string>{"t1", "t2"}));
  g_runs.clear();
  unit_condition_slot(1).expected = 0;  // now all hold
  unit_set_task(u_, b());
  EXPECT_EQ(g_runs, (std::vector<std::string>{"t1", "t2", "t5", "a7"}));
}

// A damaged condition count past the ten slots: the tests stop at the last slot (the words after
// the slots are the count and the current index, no conditions), so the ten conditions that hold
// are asked once each and the action runs.
TEST_F(UnitRules, ACountPastTheTenSlotsAsksTheTenConditionsOnly) {
  UnitAction& a = make_action(0, 1, true, 0, noting_action_routine_word(), 4);
  std::vector<std::string> expected;
  for (uint32_t i = 0; i < UNIT_ACTION_CONDITION_SLOTS; ++i) {
    UnitCondition& c = unit_condition_slot(i);
    c.expected = 1, c.argument = 2 * i + 1, c.routine = noting_test_routine_word();
    a.conditions[i] = h2g(&c);
    expected.push_back("t" + std::to_string(2 * i + 1));
  }
  a.condition_count = 12;
  a.current_condition = 3;
  EXPECT_EQ(unit_action_condition_at(h2g(&a), 10), 0u);
  EXPECT_EQ(unit_action_condition_at(h2g(&a), 11), 0u);
  EXPECT_EQ(a.current_condition, 3);
  give_rules(u_, 0, {0});
  unit_set_task(u_, b());
  expected.push_back("a4");
  EXPECT_EQ(g_runs, expected);
}

TEST_F(UnitRules, AStateRuleRepeatsAtItsIntervalPlusTheStateExtra) {
  const ScopedChosenValue extra(RULE_REPEAT_EXTRA_MS, StateExtraDelays{{0, 0, 7, 0, 0}});
  make_action(0, 1, false, 2, noting_action_routine_word(), 1);   // below 5 ticks: 5
  make_action(1, 1, false, 10, noting_action_routine_word(), 2);  // 10 ticks
  give_rules(u_, 0, {0, 1});
  def().kind = 3;
  global_clock() = 1000;
  unit_run_task_phases(u_, b(), 0, 1);
  EXPECT_EQ(g_runs, (std::vector<std::string>{"a1", "a2"}));
  EXPECT_EQ(waiting(r().own_index), (std::vector<Waiting>{{6, 1000 + 165 + 7, 3, 0}, {6, 1000 + 330 + 7, 3, 1}}));
  // A unit switched off or not active runs no state rule and schedules nothing more; any
  // non-zero switch counts as on.
  struct Case {
    const char* name;
    uint32_t enabled, flags;
    bool runs;
  };
  for (const Case& c :
       {Case{"switched off", 0, 1, false}, Case{"not active", 2, 0, false}, Case{"switch 1", 1, 1, true}}) {
    SCOPED_TRACE(c.name);
    g_runs.clear();
    r().behaviour_enabled = c.enabled;
    r().flags = (r().flags & ~1u) | c.flags;
    unit_run_state_rule(u_, b(), 0);
    EXPECT_EQ(g_runs, c.runs ? std::vector<std::string>{"a1"} : std::vector<std::string>{});
    if (!c.runs) {
      EXPECT_EQ(waiting(r().own_index).size(), 2u);
    }
  }
  // A state past the table's five adds no extra, though every state in it has one (no sixth
  // entry is read past them).
  {
    const ScopedChosenValue all_extra(RULE_REPEAT_EXTRA_MS, StateExtraDelays{{11, 12, 13, 14, 15}});
    r().behaviour_enabled = 5;
    global_clock() = 2000;
    unit_schedule_event_6(u_, b(), 3, 4, 50);
    EXPECT_EQ(waiting(r().own_index).back(), (Waiting{6, 2050, 3, 4}));
  }
  // Every repeat posted carries value a 4 and the entity's position; without the record or the
  // body nothing is posted.
  body(e_).position = {3, -2, 9};
  const size_t before = waiting(r().own_index).size();
  unit_schedule_event_6(u_, 0, 3, 5, 60);
  unit_schedule_event_6(0, b(), 3, 5, 60);
  EXPECT_EQ(waiting(r().own_index).size(), before);
  unit_schedule_event_6(u_, b(), 3, 5, 60);
  size_t posted = 0;
  for (uint32_t i = 0; i < TIMED_LIST_CAPACITY; ++i) {
    const TimedEntry& t = guest_ref<TimedEntry>(timed_entry_address(static_cast<uint32_t>(r().own_index), i));
    if (!t.in_use || !t.event) continue;
    const UnitEvent& ev = guest_ref<UnitEvent>(t.event);
    EXPECT_EQ(ev.value_a, 4u);
    if (ev.value_c == 5) {
      EXPECT_EQ(ev.position.z, 9.0f);
      ++posted;
    }
  }
  EXPECT_EQ(posted, 1u);
}

TEST_F(UnitRules, TheTaskRunDeliversTheDueEventsBetweenTwoTaskRoutineCalls) {
  const ScopedChosenValue extra(WAKE_UP_EXTRA_MS, StateExtraDelays{});
  give_rules(u_, 0, {});
  r().think_callback = noting_task_routine_word();
  r().status |= UNIT_STATUS_KIND_PENDING;
  r().message_callback = noting_event_routine_word();
  game_clock_ms() = 500;
  global_clock() = 500;
  unit_schedule_event_8(u_, b(), 40);
  unit_schedule_event_8(u_, b(), 0);  // replaces the first
  EXPECT_EQ(waiting(r().own_index), (std::vector<Waiting>{{8, 500, def().kind, 0}}));
  unit_assign_task(u_, 0);  // no body: nothing runs, nothing is delivered
  EXPECT_TRUE(g_runs.empty());
  EXPECT_EQ(waiting(r().own_index).size(), 1u);
  unit_assign_task(u_, b());
  EXPECT_EQ(g_runs, (std::vector<std::string>{"task", "event 8", "task"}));
  EXPECT_TRUE(waiting(r().own_index).empty());
  // Without the pending-kind bit the task routine is not called, though the unit has one.
  g_runs.clear();
  r().status &= ~UNIT_STATUS_KIND_PENDING;
  unit_assign_task(u_, b());
  EXPECT_TRUE(g_runs.empty());
}

TEST_F(UnitRules, AKindChangeEndsTheOldRepeatsAndRunsOnlyTheNewKindsStateRules) {
  make_action(0, 1, false, 10, noting_action_routine_word(), 1);
  make_action(1, 1, false, 10, noting_action_routine_word(), 2);
  make_action(2, 1, true, 10, noting_action_routine_word(), 3);  // a task rule: not run by the change
  give_rules(u_, 0, {0});
  unit_action_group(1).member_count = 2;
  unit_action_group(1).members[0] = h2g(&unit_action(1));
  unit_action_group(1).members[1] = h2g(&unit_action(2));
  def().groups[4] = h2g(&unit_action_group(1));
  unit_run_task_phases(u_, b(), 0, 1);  // kind 0's rule schedules its repeat
  g_runs.clear();
  def().requested_kind = 4;
  unit_apply_behaviour_change(u_, b());
  EXPECT_EQ(def().kind, 4u);
  EXPECT_EQ(g_runs, (std::vector<std::string>{"a2"}));
  // Only the new kind's repeat and the wake-up wait.
  std::vector<uint32_t> codes_and_kinds;
  for (const Waiting& w : waiting(r().own_index)) codes_and_kinds.push_back(w.code * 100 + w.b);
  EXPECT_EQ(codes_and_kinds, (std::vector<uint32_t>{604, 804}));
}

}  // namespace
