// Unit definitions and the level's unit data: the live table's allocation and the neutral
// results of a unit without a definition, the order-code rules, kind requests and their taking
// over, the copy from a template, and the three level data blocks read from one stream (actions
// with conditions, groups, templates), with the damaged and over-full data they must survive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/level_data_reader.h"
#include "game/gameplay_services/unit_definitions.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/world_objects.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "tests/game/entity_base/entity_fixture.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/level_stream_writer.h"
#include "tests/support/stack_frame_guard.h"
#include "tests/support/unit_data_writer.h"

namespace {

using namespace entity_test;

// An add into a bounded list: the count before, the answer and the count after.
struct AddCase {
  int32_t before;
  uint32_t answer;
  int32_t after;
};

class UnitDefinitions : public EntityTest {
 protected:
  void SetUp() override {
    EntityTest::SetUp();
    // The image's routine tables: action kind k names 0x40000 + k, condition kind k 0x50000 + k.
    for (uint32_t k = 0; k < UNIT_ACTION_KINDS; ++k) guest_write<uint32_t>(UNIT_ACTION_ROUTINES_ADDR + 4 * k, 0x40000 + k);
    for (uint32_t k = 0; k < UNIT_CONDITION_KINDS; ++k)
      guest_write<uint32_t>(UNIT_CONDITION_ROUTINES_ADDR + 4 * k, 0x50000 + k);
    actor_def_table_init(ACTOR_DEFINITION_TEMPLATES_ADDR, ACTOR_DEF_TEMPLATES);
    actor_def_table_init(ACTOR_DEFINITION_TABLE_ADDR, ACTOR_DEFINITIONS);
  }
  uint32_t record(uint32_t n) { return ACTOR_INFO_TABLE_ADDR + n * sizeof(ActorInfoRecord); }
  ActorInfoRecord& rec(uint32_t n) { return guest_ref<ActorInfoRecord>(record(n)); }
  // A record with a fresh definition whose order code is `code`.
  uint32_t defined(uint32_t n, uint32_t code = 0) {
    rec(n).definition = -1;
    EXPECT_EQ(actor_def_alloc(record(n)), 1u);
    actor_definition(static_cast<uint32_t>(rec(n).definition)).order_code = code;
    return record(n);
  }
  // Reads the three unit data blocks from the writer's bytes.
  void load(const UnitDataWriter& w) {
    const uint32_t stream = make_memory_stream(w.data());
    load_tagged_records(stream);
    load_group_records(stream);
    read_group_records(stream);
    free_memory_stream(stream);
  }
  // Reads the unit action block alone from the writer's bytes.
  static void load_actions(const UnitDataWriter& w) {
    const uint32_t stream = make_memory_stream(w.data());
    load_tagged_records(stream);
    free_memory_stream(stream);
  }
  // Ends the action block, reads it and answers how many log lines held `line`.
  static size_t load_actions_logging(UnitDataWriter& w, const char* line) {
    w.end_actions();
    LogCapture log;
    load_actions(w);
    return log.count(line);
  }
  // An action's words after a begin tag of the caller's choice: its kind, name and zeros.
  static void action_under(UnitDataWriter& w, uint32_t tag, uint32_t kind, const char* name) {
    w.words({tag, kind, 0, 0, 0});
    w.text(name, 50);
    w.u32(0);
  }
  uint32_t text(const char* s) {
    const uint32_t at = 0x00FF0000;
    std::memcpy(g2h(at), s, std::strlen(s) + 1);
    return at;
  }
  static int32_t count(uint32_t addr) { return guest_read<int32_t>(addr); }
  // An action block of one action, then the group block opened with one group holding it.
  static void one_action_in_a_group(UnitDataWriter& w, uint32_t kind, const std::string& action, int32_t id,
                                    const std::string& group) {
    w.action(kind, action);
    w.commit_action();
    w.end_actions();
    w.begin_groups();
    w.group(id, group);
    w.member(action);
    w.commit_group();
  }
};

TEST_F(UnitDefinitions, AUnitWithoutADefinitionGetsTheNeutralResults) {
  rec(0).definition = -1;
  rec(1).definition = 38;  // outside the table
  // The words just past the table look like an entry in use: index 38 still names none.
  ActorDefinition& past = guest_ref<ActorDefinition>(ACTOR_DEFINITION_TABLE_ADDR + 38 * sizeof(ActorDefinition));
  past.in_use = 1, past.kind = 5, past.order_code = 7;
  const uint32_t freed = defined(2, 4);
  ASSERT_EQ(actor_def_release(freed), 1u);
  EXPECT_EQ(actor_def_release(freed), 0u);  // already without one
  for (uint32_t r : {record(0), record(1), freed, 0u}) {
    EXPECT_EQ(actor_def_entry(r), 0u);
    EXPECT_EQ(actor_def_value_0(r), 0u);
    EXPECT_EQ(actor_def_value_8(r), 0u);
    EXPECT_EQ(actor_def_value_12(r), 0u);
    EXPECT_EQ(actor_def_kind_check(r), 0u);
    EXPECT_EQ(actor_def_kind_value(r), 3u);
  }
  // Without a definition any order code is allowed and changes nothing; a null record is refused.
  EXPECT_EQ(actor_def_invoke(record(0), 9), 1u);
  EXPECT_EQ(actor_def_invoke(0, 9), 0u);
  EXPECT_EQ(rec(0).definition, -1);
}

TEST_F(UnitDefinitions, AllocationTakesTheLowestFreeEntryAndTheThirtyNinthFails) {
  guest_write<int32_t>(ACTOR_DEF_USED_COUNT_ADDR, 0);
  for (uint32_t n = 0; n < ACTOR_DEFINITIONS; ++n) {
    defined(n);
    EXPECT_EQ(rec(n).definition, static_cast<int32_t>(n));
  }
  // A 39th record (the table's records are all taken): refused, its index stays -1.
  const uint32_t extra = 0x00FE0000;
  guest_ref<ActorInfoRecord>(extra).definition = -1;
  EXPECT_EQ(actor_def_alloc(extra), 0u);
  EXPECT_EQ(guest_ref<ActorInfoRecord>(extra).definition, -1);
  EXPECT_EQ(count(ACTOR_DEF_USED_COUNT_ADDR), 38);
  // A released entry is the one handed out next, cleared.
  actor_definition(5).kind = 9;
  actor_def_release(record(5));
  actor_def_release(record(20));
  EXPECT_EQ(actor_def_alloc(extra), 1u);
  EXPECT_EQ(guest_ref<ActorInfoRecord>(extra).definition, 5);
  EXPECT_EQ(actor_definition(5).kind, 0u);
  EXPECT_EQ(count(ACTOR_DEF_USED_COUNT_ADDR), 37);
  // The table's initialisation frees entries (their names emptied) but leaves the count alone.
  // Every word of an entry is cleared, its kind's group and current group too.
  std::memcpy(actor_definition(0).name, "scout", 6);
  ActorDefinition& last = actor_definition(ACTOR_DEFINITIONS - 1);
  last.kind = 3, last.requested_kind = 4, last.previous_kind = 5, last.order_code = 6;
  last.groups[2] = 0x1000, last.current_group = 0x1000;
  actor_def_table_init(ACTOR_DEFINITION_TABLE_ADDR, ACTOR_DEFINITIONS);
  EXPECT_EQ(actor_definition(0).in_use, 0u);
  EXPECT_EQ(actor_definition(0).template_index, -1);
  EXPECT_EQ(actor_definition(0).name[0], 0);
  EXPECT_EQ(last.kind + last.requested_kind + last.previous_kind + last.order_code, 0u);
  EXPECT_EQ(last.groups[2], 0u);
  EXPECT_EQ(last.current_group, 0u);
  EXPECT_EQ(last.in_use, 0u);
  EXPECT_EQ(count(ACTOR_DEF_USED_COUNT_ADDR), 37);
}

TEST_F(UnitDefinitions, OrderCodesChangeByTheRuleTheImagesTableGivesEachCode) {
  using R = OrderRule;
  const OrderRule rules[ORDER_CODES] = {R::K, R::A, R::B, R::C, R::D, R::E, R::F, R::G, R::H,
                                        R::I, R::J, R::K, R::K, R::K, R::K, R::K, R::A};
  const ScopedChosenValue table(ORDER_RULE_CASES, order_rule_cases(rules));
  struct Case {
    uint32_t current, code, allowed;
  } cases[] = {
      {0, 40, 1},                                                               // from 0 anything, past 16 too
      {3, 17, 0},                                                               // past 16 otherwise refused
      {5, 1, 0},   {2, 1, 0},  {3, 1, 1},                                       // A
      {12, 2, 0},  {5, 2, 0},  {2, 2, 1},                                       // B
      {7, 3, 0},   {6, 3, 0},  {5, 3, 1},                                       // C
      {4, 4, 0},   {14, 4, 0}, {2, 4, 0},   {6, 4, 0},  {12, 4, 0}, {3, 4, 1},  // D: the same code too
      {11, 5, 0},  {8, 5, 0},  {14, 5, 0},  {9, 5, 1},                          // E
      {6, 6, 0},   {5, 6, 0},  {7, 6, 1},                                       // F
      {6, 7, 1},   {5, 7, 0},                                                   // G
      {1, 8, 0},                                                                // H
      {13, 9, 1},  {12, 9, 0},                                                  // I
      {15, 10, 1}, {1, 10, 1}, {13, 10, 1}, {2, 10, 0},                         // J
      {5, 16, 0},  {7, 16, 1},  // the last code's rule (A) is read from its nibble
  };
  for (const Case& c : cases) {
    const uint32_t r = defined(0, c.current);
    EXPECT_EQ(actor_def_invoke(r, c.code), c.allowed) << c.current << " -> " << c.code;
    EXPECT_EQ(actor_def_value_12(r), c.allowed ? c.code : c.current) << c.current << " -> " << c.code;
    actor_def_release(r);
  }
  // A nibble past the eleven rules (code 3's, the high nibble of byte 1) names no known rule: that
  // change is refused; code 2 beside it keeps its rule (B).
  OrderRuleCases damaged = order_rule_cases(rules);
  damaged.nibbles[1] = static_cast<uint8_t>((damaged.nibbles[1] & 0x0F) | 0xC0);
  const ScopedChosenValue bad(ORDER_RULE_CASES, damaged);
  const uint32_t r = defined(0, 7);
  EXPECT_EQ(actor_def_invoke(r, 3), 0u);
  EXPECT_EQ(actor_def_value_12(r), 7u);
  EXPECT_EQ(actor_def_invoke(r, 2), 1u);
  EXPECT_EQ(actor_def_value_12(r), 2u);
}

TEST_F(UnitDefinitions, AOneWayPathHoldsOrderCodeSixExceptForSixAndThirteen) {
  // A path object whose points record (in its body at +0xD0) carries the one-way flag, or a unit
  // in the path mode.
  const uint32_t path = spawn();
  const uint32_t points = resolve_handle(path) + WORLD_OBJECT_LINK_OFFSET;
  for (bool one_way : {true, false}) {
    guest_write<uint8_t>(points + 0x2C, one_way ? 0x02 : 0x00);
    for (uint32_t code : {6u, 13u, 3u, 11u}) {
      const uint32_t r = defined(0, 6);
      rec(0).route = path;
      rec(0).status = one_way ? 0 : 0x20000;  // the unit's path mode bit takes the flag's place
      EXPECT_EQ(actor_def_invoke(r, code), code == 6 || code == 13 ? 1u : 0u) << code;
      // Without either bit the default rules (always allowed) hold.
      rec(0).status = 0;
      guest_write<uint8_t>(points + 0x2C, 0);
      actor_def_set_value_12(r, 6);
      EXPECT_EQ(actor_def_value_12_allowed(r, code), 1u);
      guest_write<uint8_t>(points + 0x2C, one_way ? 0x02 : 0x00);
      actor_def_release(r);
    }
  }
}

TEST_F(UnitDefinitions, AKindRequestWaitsForItsTakingOverAndASquadMemberMakesNone) {
  const uint32_t r = defined(0);
  ActorDefinition& d = actor_definition(static_cast<uint32_t>(rec(0).definition));
  d.kind = 2;
  d.groups[2] = 0x1200;
  d.groups[5] = 0x1500;
  d.current_group = 0x1200;
  rec(0).status = 0x80;
  actor_def_flags(r, 5);
  EXPECT_EQ(d.requested_kind, 0u);
  EXPECT_EQ(rec(0).status, 0x80u);
  rec(0).status = 0x1;
  actor_def_flags(r, 5);
  EXPECT_EQ(rec(0).status, 0x200001u);
  actor_def_apply_kind(actor_def_entry(r));
  EXPECT_EQ(d.kind, 5u);
  EXPECT_EQ(d.previous_kind, 2u);
  EXPECT_EQ(d.requested_kind, 0u);
  EXPECT_EQ(d.current_group, 0x1500u);
  EXPECT_EQ(actor_def_value_8(r), 2u);
  // A kind without a group keeps the current group; a kind past 13 changes nothing at all.
  d.requested_kind = 7;
  actor_def_apply_kind(actor_def_entry(r));
  EXPECT_EQ(d.kind, 7u);
  EXPECT_EQ(d.previous_kind, 5u);
  EXPECT_EQ(d.current_group, 0x1500u);
  d.requested_kind = 14;
  actor_def_apply_kind(actor_def_entry(r));
  EXPECT_EQ(d.kind, 7u);
  EXPECT_EQ(d.requested_kind, 14u);
}

TEST_F(UnitDefinitions, TheKindTablesGiveTheThinkIntervalAndTheKindClass) {
  const ScopedChosenValue values(KIND_VALUE_CASES, KindValueCases{{0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0xFF}});
  const ScopedChosenValue checks(KIND_CHECK_CASES, KindCheckCases{{1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2}});
  const uint32_t r = defined(0);
  ActorDefinition& d = actor_definition(static_cast<uint32_t>(rec(0).definition));
  const uint32_t value_of[] = {3, 10, 5, 8, 3, 10, 5, 8, 3, 10, 5, 8, 3, 3, 3};  // kinds 0..14
  const uint32_t check_of[] = {2, 3, 1, 0, 2, 3, 1, 0, 2, 3, 1, 0, 2, 3, 1};
  LogCapture log;
  for (uint32_t k = 0; k <= 14; ++k) {
    d.kind = k;
    EXPECT_EQ(actor_def_kind_value(r), value_of[k]) << k;
    EXPECT_EQ(actor_def_kind_check(r), check_of[k]) << k;
  }
  // Kind 13's case byte names no result: the neutral interval, said once.
  EXPECT_EQ(log.count("names no known result"), 1u);
}

TEST_F(UnitDefinitions, ACopyTakesTheTemplateButNotItsInUseWordNorBytesPastTheName) {
  ActorDefinition& from = actor_def_template(3);
  ActorDefinition& to = actor_definition(0);
  from = ActorDefinition{4, 6, 2, 9, 3, "ab", {}, 0x2000, 0};
  from.groups[13] = 0x3000;
  std::memset(to.name, 'x', sizeof to.name);
  to.in_use = 1;
  actor_def_copy(h2g(&to), h2g(&from));
  EXPECT_EQ(to.kind, 4u);
  EXPECT_EQ(to.requested_kind, 6u);
  EXPECT_EQ(to.previous_kind, 2u);
  EXPECT_EQ(to.order_code, 9u);
  EXPECT_EQ(to.template_index, 3);
  EXPECT_STREQ(to.name, "ab");
  EXPECT_EQ(to.name[3], 'x');
  EXPECT_EQ(to.groups[13], 0x3000u);
  EXPECT_EQ(to.current_group, 0x2000u);
  EXPECT_EQ(to.in_use, 1u);
  actor_def_copy(0, h2g(&from));  // nothing to copy into
}

// ---------------------------------------------------------------- the level data blocks
TEST_F(UnitDefinitions, TheLevelDataFillsActionsGroupsAndTemplatesLinkedByName) {
  UnitDataWriter w;
  w.action(3, "Patrol", 11, 90, 7, 8);
  w.condition(5, 7, 21);
  w.attach_condition();
  w.condition(36, -5, 22);
  w.attach_condition();
  w.condition(37, 1, 23);  // a kind past 36: dropped
  w.attach_condition();
  w.commit_action();
  w.action(48, "Broken");  // a kind past 47: never committed, its slot taken by the next begin
  w.commit_action();
  w.action(47, "Hold");
  w.commit_action();
  w.commit_action();  // a second commit takes the next slot with what it holds
  w.end_actions();
  w.u32(7);  // skipped before the group block's start
  w.begin_groups();
  w.group(12, "Guards");
  w.member("HOLD");
  w.member("patrol");
  w.member("nothing");
  w.commit_group();
  w.end_groups();
  w.begin_definitions();
  w.definition(2, 4, "Sentry");
  w.kind_group(3, "guards");
  w.kind_group(4, "unknown");
  w.commit_definition();
  w.end_definitions();
  load(w);

  ASSERT_EQ(count(UNIT_ACTION_COUNT_ADDR), 3);
  const UnitAction& patrol = unit_action(0);
  EXPECT_EQ(patrol.kind, 3u);
  EXPECT_EQ(patrol.routine, 0x40003u);
  EXPECT_EQ(patrol.value_04, 7u);
  EXPECT_EQ(patrol.value_0c, 8u);
  EXPECT_EQ(patrol.argument, 11u);
  EXPECT_EQ(patrol.duration, 90u);
  EXPECT_EQ(patrol.own_index, 0);
  ASSERT_EQ(patrol.condition_count, 2);
  const UnitCondition& c0 = guest_ref<UnitCondition>(unit_action_condition_at(h2g(&unit_action(0)), 0));
  const UnitCondition& c1 = guest_ref<UnitCondition>(unit_action_condition_at(h2g(&unit_action(0)), 1));
  EXPECT_EQ(c0.routine, 0x50005u);
  EXPECT_EQ(c0.expected, 1u);
  EXPECT_EQ(c0.argument, 21u);
  EXPECT_EQ(c1.routine, 0x50024u);
  EXPECT_EQ(c1.expected, 0u);  // -5 is not above 0
  EXPECT_EQ(unit_action(0).current_condition, 1);
  // The first index past the count is refused (the current condition stays), whatever its slot
  // holds.
  unit_action(0).conditions[2] = 0x7777;
  EXPECT_EQ(unit_action_condition_at(h2g(&unit_action(0)), 2), 0u);
  EXPECT_EQ(unit_action_condition_at(h2g(&unit_action(0)), -1), 0u);
  EXPECT_EQ(unit_action(0).current_condition, 1);
  unit_action(0).conditions[2] = 0;
  EXPECT_STREQ(unit_action(1).name, "Hold");
  EXPECT_EQ(unit_action(1).routine, 0x40000u + 47);
  EXPECT_EQ(unit_action(2).own_index, 2);
  EXPECT_EQ(unit_action(2).name[0], 0);
  EXPECT_EQ(find_unit_action(text("hOLD")), 1);
  EXPECT_EQ(find_unit_action(text("Broken")), -1);
  // A name left in the slot past the count is not a loaded action.
  std::strcpy(unit_action(3).name, "Stale");
  EXPECT_EQ(find_unit_action(text("Stale")), -1);

  ASSERT_EQ(count(UNIT_ACTION_GROUP_COUNT_ADDR), 1);
  const UnitActionGroup& guards = unit_action_group(0);
  EXPECT_EQ(guards.id, 12);
  ASSERT_EQ(guards.member_count, 2);
  EXPECT_EQ(guards.members[0], h2g(&unit_action(1)));
  EXPECT_EQ(guards.members[1], h2g(&unit_action(0)));

  ASSERT_EQ(count(ACTOR_DEF_TEMPLATE_COUNT_ADDR), 1);
  const ActorDefinition& sentry = actor_def_template(0);
  EXPECT_EQ(sentry.kind, 2u);
  EXPECT_EQ(sentry.order_code, 4u);
  EXPECT_STREQ(sentry.name, "Sentry");
  EXPECT_EQ(sentry.template_index, 0);
  EXPECT_EQ(sentry.groups[3], h2g(&unit_action_group(0)));
  EXPECT_EQ(sentry.groups[4], 0u);

  // The tear-down empties actions and groups; the condition pool keeps what it was given.
  const int32_t pooled = count(UNIT_CONDITION_COUNT_ADDR);
  load_unit_tables();
  EXPECT_EQ(count(UNIT_ACTION_COUNT_ADDR), 0);
  EXPECT_EQ(unit_action_group(0).id, -1);
  EXPECT_EQ(unit_action_group(0).member_count, 0);
  EXPECT_EQ(count(UNIT_CONDITION_COUNT_ADDR), pooled);
}

// Adding a condition answers 1 and stores it only while the action has room; no action, a full
// one or a damaged count below 0 answers 0 and leaves the slots alone.
TEST_F(UnitDefinitions, AddingAConditionAnswersWhetherItWasStored) {
  UnitAction& a = unit_action(3);
  const uint32_t action = h2g(&a), condition = h2g(&unit_condition_slot(4));
  for (const AddCase c : {AddCase{0, 1, 1}, {8, 1, 9}, {9, 0, 9}, {12, 0, 12}, {-1, 0, -1}, {-7, 0, -7}}) {
    std::memset(a.conditions, 0, sizeof a.conditions);
    a.condition_count = c.before;
    EXPECT_EQ(unit_action_add_condition(action, condition), c.answer) << c.before;
    EXPECT_EQ(a.condition_count, c.after) << c.before;
    if (c.answer) {
      EXPECT_EQ(a.conditions[c.before], condition) << c.before;
    }
  }
  EXPECT_EQ(unit_action_add_condition(0, condition), 0u);
}

// Adding a member to a group answers 1 and stores it while the group has fewer than 30; a full
// group or a damaged count below 0 answers 0 and leaves its members alone.
TEST_F(UnitDefinitions, AddingAGroupMemberAnswersWhetherItWasStored) {
  UnitActionGroup& g = unit_action_group(2);
  const uint32_t group = h2g(&g), action = h2g(&unit_action(5));
  for (const AddCase c : {AddCase{0, 1, 1}, {17, 1, 18}, {29, 1, 30}, {30, 0, 30}, {-1, 0, -1}}) {
    unit_action_group_clear(group);
    g.member_count = c.before;
    EXPECT_EQ(unit_action_group_add(group, action), c.answer) << c.before;
    EXPECT_EQ(g.member_count, c.after) << c.before;
    if (c.answer) {
      EXPECT_EQ(g.members[c.before], action) << c.before;
    }
  }
}

// A condition copy takes all five words, and only when both addresses are given: a missing source
// leaves the destination as it was, a missing destination writes nothing at guest address 0.
TEST_F(UnitDefinitions, AConditionCopyNeedsBothAddresses) {
  UnitCondition& from = unit_condition_slot(6);
  UnitCondition& to = unit_condition_slot(7);
  from = UnitCondition{11, 1, 13, 0x50004, 4};
  to = UnitCondition{21, 0, 23, 0x50009, 9};
  EXPECT_EQ(unit_condition_clear(0), 0u);
  unit_condition_copy(h2g(&to), 0);
  EXPECT_EQ(to.value, 21u);
  EXPECT_EQ(to.kind, 9);
  UnitCondition low;
  std::memcpy(&low, g2h(0), sizeof low);
  unit_condition_copy(0, h2g(&from));
  EXPECT_EQ(std::memcmp(&low, g2h(0), sizeof low), 0);
  unit_condition_copy(h2g(&to), h2g(&from));
  EXPECT_EQ(to.value, 11u);
  EXPECT_EQ(to.expected, 1u);
  EXPECT_EQ(to.argument, 13u);
  EXPECT_EQ(to.routine, 0x50004u);
  EXPECT_EQ(to.kind, 4);
  // A cleared condition holds nothing and kind -1 (a free pool slot); the routine gives it back.
  EXPECT_EQ(unit_condition_clear(h2g(&to)), h2g(&to));
  EXPECT_EQ(std::vector<uint32_t>({to.value, to.expected, to.argument, to.routine}), std::vector<uint32_t>(4, 0));
  EXPECT_EQ(to.kind, -1);
}

TEST_F(UnitDefinitions, AnActionKeepsNineConditionsAndTheBlockEndsAtTheTwoHundredthCommit) {
  UnitDataWriter w;
  w.action(1, "a");
  w.condition(0, 1);
  for (int i = 0; i < 10; ++i) w.attach_condition();
  for (int i = 0; i < 205; ++i) w.commit_action();
  w.end_actions();
  const int32_t pooled = count(UNIT_CONDITION_COUNT_ADDR);
  const uint32_t stream = make_memory_stream(w.data());
  load_tagged_records(stream);
  free_memory_stream(stream);
  EXPECT_EQ(unit_action(0).condition_count, 9);
  EXPECT_EQ(unit_action(0).conditions[9], 0u);
  EXPECT_EQ(count(UNIT_CONDITION_COUNT_ADDR), pooled + 10);  // the tenth copy still takes a slot
  EXPECT_EQ(count(UNIT_ACTION_COUNT_ADDR), 200);
  EXPECT_EQ(unit_action(199).own_index, 199);
}

// Data that ends without the block's end tag ends the block where it stops: what came before
// is kept, nothing is taken again.
TEST_F(UnitDefinitions, DataThatStopsWithoutAnEndTagEndsTheBlockThere) {
  UnitDataWriter w;
  w.action(1, "a");
  w.commit_action();
  const uint32_t stream = make_memory_stream(w.data());
  load_tagged_records(stream);
  free_memory_stream(stream);
  EXPECT_EQ(count(UNIT_ACTION_COUNT_ADDR), 1);
  EXPECT_EQ(unit_action(0).kind, 1u);
}

TEST_F(UnitDefinitions, TheConditionPoolStopsTakingConditionsAtItsThousandth) {
  // The pool is never emptied: a run that has added 999 conditions has room for one more.
  guest_write<int32_t>(UNIT_CONDITION_COUNT_ADDR, 999);
  UnitDataWriter w;
  w.action(1, "a");
  w.condition(3, 1);
  w.attach_condition();
  w.attach_condition();
  w.commit_action();
  w.end_actions();
  const uint32_t stream = make_memory_stream(w.data());
  load_tagged_records(stream);
  free_memory_stream(stream);
  EXPECT_EQ(unit_action(0).condition_count, 1);
  EXPECT_EQ(count(UNIT_CONDITION_COUNT_ADDR), 1000);
  load_unit_tables();
  EXPECT_EQ(count(UNIT_CONDITION_COUNT_ADDR), 1000);
}

// Adding to the pool takes the lowest free slot (routine word 0) and answers its index; with every
// slot taken it answers -1 and counts nothing, even while the count is below the pool's size.
TEST_F(UnitDefinitions, ThePoolAnswersTheSlotItTookOrMinusOneWhenNoneIsFree) {
  GuestStackFrame frame;
  const uint32_t source = frame.alloc<UnitCondition>();
  guest_write(source, UnitCondition{31, 1, 33, 0x50007, 7});
  for (uint32_t i = 0; i < UNIT_CONDITIONS; ++i) unit_condition_slot(i).routine = 0x50001;
  unit_condition_slot(613).routine = 0;
  guest_write<int32_t>(UNIT_CONDITION_COUNT_ADDR, 40);
  EXPECT_EQ(unit_condition_pool_add(source), 613);
  EXPECT_EQ(unit_condition_slot(613).argument, 33u);
  EXPECT_EQ(count(UNIT_CONDITION_COUNT_ADDR), 41);
  EXPECT_EQ(unit_condition_find_free(), -1);
  EXPECT_EQ(unit_condition_pool_add(source), -1);
  EXPECT_EQ(count(UNIT_CONDITION_COUNT_ADDR), 41);
  EXPECT_EQ(unit_condition_pool_add(0), -1);
  // Of two free slots the lower one, slot 0 among them.
  unit_condition_slot(0).routine = unit_condition_slot(5).routine = 0;
  EXPECT_EQ(unit_condition_find_free(), 0);
  EXPECT_EQ(unit_condition_pool_add(source), 0);
  EXPECT_EQ(unit_condition_find_free(), 5);
}

// A count damaged past the table's 200 actions is searched no further than the table: a name in
// the bytes just after it is not an action.
TEST_F(UnitDefinitions, TheNameSearchEndsAtTheTablesLastAction) {
  const uint32_t past = UNIT_ACTION_TABLE_ADDR + UNIT_ACTIONS * sizeof(UnitAction) + offsetof(UnitAction, name);
  char kept[8];
  std::memcpy(kept, g2h(past), sizeof kept);
  std::memcpy(g2h(past), "Past", 5);
  std::strcpy(unit_action(199).name, "Last");
  guest_write<int32_t>(UNIT_ACTION_COUNT_ADDR, 201);
  EXPECT_EQ(find_unit_action(text("Last")), 199);
  EXPECT_EQ(find_unit_action(text("Past")), -1);
  std::memcpy(g2h(past), kept, sizeof kept);
}

// An end tag met while looking for a block's start ends that block: the group block's very first
// value, or any value after the first in the definition block. The read begins by clearing every
// template, its name too.
TEST_F(UnitDefinitions, AnEndTagBeforeTheStartEndsTheBlock) {
  // A template left over from an earlier level, every word the read clears set.
  ActorDefinition& stale = actor_def_template(2);
  stale.name[0] = 'x';
  stale.template_index = 2;
  stale.kind = 5, stale.requested_kind = 6, stale.order_code = 7, stale.previous_kind = 8, stale.in_use = 1;
  // The first template is cleared as well as the later ones.
  ActorDefinition& first = actor_def_template(0);
  std::strcpy(first.name, "Old");
  first.kind = 9, first.template_index = 0, first.in_use = 1;
  UnitDataWriter w;
  w.action(1, "a");
  w.commit_action();
  w.end_actions();
  w.end_groups();  // the group block's first value
  w.begin_groups();
  w.group(1, "g");
  w.member("a");
  w.commit_group();
  w.end_groups();
  w.words({7});
  w.end_definitions();  // the definition block's second value
  w.begin_definitions();
  w.words({408});
  w.text("g", 50);
  w.commit_definition();
  w.end_definitions();
  load(w);
  EXPECT_EQ(count(UNIT_ACTION_GROUP_COUNT_ADDR), 0);
  EXPECT_EQ(count(ACTOR_DEF_TEMPLATE_COUNT_ADDR), 0);
  EXPECT_EQ(actor_def_template(0).groups[0], 0u);
  EXPECT_EQ(stale.name[0], 0);
  EXPECT_EQ(stale.template_index, -1);
  EXPECT_EQ(stale.kind, 0u);
  EXPECT_EQ(stale.requested_kind, 0u);
  EXPECT_EQ(stale.order_code, 0u);
  EXPECT_EQ(stale.previous_kind, 0u);
  EXPECT_EQ(stale.in_use, 0u);
  EXPECT_EQ(first.name[0], 0);
  EXPECT_EQ(first.kind, 0u);
  EXPECT_EQ(first.template_index, -1);
  EXPECT_EQ(first.in_use, 0u);
}

TEST_F(UnitDefinitions, GroupAndTemplateBlocksFollowTheirStartAndSlotRules) {
  UnitDataWriter w;
  w.action(1, "a");
  w.commit_action();
  w.end_actions();
  w.begin_groups();
  w.group(1, "g");
  for (int i = 0; i < 31; ++i) w.member("a");
  w.commit_group();
  w.end_groups();
  w.end_definitions();  // the definition block's very first value is tested for its start only
  w.begin_definitions();
  // Before any begin or slot tag the slot index is 0.
  w.words({408});
  w.text("g", 50);
  w.commit_definition();
  // After a begin the slot index is -1 until a slot tag: this 408 is ignored, nothing commits.
  w.words({403, 408});
  w.text("g", 50);
  w.commit_definition();
  w.end_definitions();
  load(w);
  EXPECT_EQ(unit_action_group(0).member_count, 30);
  EXPECT_EQ(unit_action_group_member_at(h2g(&unit_action_group(0)), 30), 0u);
  EXPECT_EQ(unit_action_group_member_at(h2g(&unit_action_group(0)), -1), 0u);
  EXPECT_EQ(unit_action_group(0).current_member, 0);
  EXPECT_EQ(unit_action_group_member_at(h2g(&unit_action_group(0)), 29), h2g(&unit_action(0)));
  EXPECT_EQ(unit_action_group(0).current_member, 29);
  ASSERT_EQ(count(ACTOR_DEF_TEMPLATE_COUNT_ADDR), 1);
  EXPECT_EQ(actor_def_template(0).groups[0], h2g(&unit_action_group(0)));
  EXPECT_EQ(actor_def_template(1).groups[0], 0u);

  // A 301 among the values before the group block's start ends it with no groups.
  UnitDataWriter early;
  early.end_actions();
  early.words({7, 301, 300});
  early.group(1, "g");
  early.commit_group();
  early.end_groups();
  load(early);
  EXPECT_EQ(count(UNIT_ACTION_GROUP_COUNT_ADDR), 0);
}

TEST_F(UnitDefinitions, OverFullTablesAndFarSlotsEndOrSkipWithoutWritingPastTheTables) {
  // 31 groups and 101 templates: the 31st group would be built over the live definitions and
  // the 101st template over the unit records; a slot past the fourteen kinds over the entry's words.
  UnitDataWriter w;
  w.action(1, "a");
  w.commit_action();
  w.end_actions();
  w.begin_groups();
  for (int i = 0; i < 30; ++i) {
    w.group(i, "g" + std::to_string(i));
    w.commit_group();
  }
  // A 31st group's members would land on the first live definition.
  w.words({302, 306, 30});
  for (int i = 0; i < 6; ++i) w.member("a");
  w.commit_group();
  w.end_groups();
  w.begin_definitions();
  w.definition(1, 0, "far");
  w.kind_group(14, "g0");
  w.kind_group(16, "g0");
  w.commit_definition();  // nothing valid: not committed
  for (int i = 0; i < 101; ++i) {
    w.definition(1, 0, "d");
    w.kind_group(0, "g1");
    w.commit_definition();
  }
  w.end_definitions();
  ActorDefinition& live = actor_definition(0);
  live.in_use = 1;
  live.kind = 6;
  rec(0).definition = 0;
  rec(0).flags = 0x00C0FFEE;
  rec(0).definition_template = 0x3A5;
  const std::vector<uint8_t> record_before(g2h(record(0)), g2h(record(0)) + sizeof(ActorInfoRecord));
  LogCapture log;
  load(w);
  EXPECT_EQ(count(UNIT_ACTION_GROUP_COUNT_ADDR), 30);
  EXPECT_EQ(count(ACTOR_DEF_TEMPLATE_COUNT_ADDR), 100);
  EXPECT_EQ(actor_def_template(0).current_group, 0u);
  EXPECT_EQ(actor_def_template(0).in_use, 0u);
  EXPECT_EQ(live.kind, 6u);
  EXPECT_EQ(live.in_use, 1u);
  // The unit records past the full tables are untouched.
  EXPECT_TRUE(std::equal(record_before.begin(), record_before.end(), g2h(record(0))));
  EXPECT_EQ(log.count("the action group table is full"), 1u);
  EXPECT_EQ(log.count("the template table is full"), 1u);
  EXPECT_EQ(log.count("beyond the fourteen kinds"), 2u);  // slots 14 and 16
}

// The reset of the action table reaches its first and last actions and writes nothing past it.
TEST_F(UnitDefinitions, TheActionResetCoversTheWholeTableAndNoMore) {
  for (const uint32_t i : {0u, UNIT_ACTIONS - 1}) {
    UnitAction& a = unit_action(i);
    a.own_index = 5 + static_cast<int32_t>(i);
    a.routine = 0x1234 + i;
    a.name[0] = 'x';
    a.condition_count = 2;
  }
  const uint32_t past = UNIT_ACTION_TABLE_ADDR + UNIT_ACTIONS * sizeof(UnitAction);
  for (uint32_t a = 0; a < sizeof(UnitAction); a += 4) guest_write<uint32_t>(past + a, 0xA5A50000u + a);
  load_unit_tables();
  for (const uint32_t i : {0u, UNIT_ACTIONS - 1}) {
    const UnitAction& a = unit_action(i);
    EXPECT_EQ(a.own_index, -1) << i;
    EXPECT_EQ(a.routine, 0u) << i;
    EXPECT_EQ(a.name[0], 0) << i;
    EXPECT_EQ(a.condition_count, 0) << i;
  }
  for (uint32_t a = 0; a < sizeof(UnitAction); a += 4) EXPECT_EQ(guest_read<uint32_t>(past + a), 0xA5A50000u + a) << a;
}

// The templates' clearing before their block reaches the last template and writes nothing past
// the table (the unit records lie a few words beyond it). A template's current group is emptied
// of its members and counts; its id and name stay.
TEST_F(UnitDefinitions, TheTemplateClearingCoversTheWholeTableAndNoMore) {
  ActorDefinition& last = actor_def_template(ACTOR_DEF_TEMPLATES - 1);
  last.kind = 4, last.order_code = 7, last.template_index = 99, last.in_use = 1;
  last.groups[13] = 0x1000;
  UnitActionGroup& g = unit_action_group(4);
  g.id = 9;
  std::memcpy(g.name, "pack", 5);
  g.members[0] = 0x111, g.members[UNIT_ACTION_GROUP_MEMBERS - 1] = 0x222;
  g.current_member = 3, g.member_count = 2;
  last.current_group = h2g(&g);
  const uint32_t past = ACTOR_DEFINITION_TEMPLATES_ADDR + ACTOR_DEF_TEMPLATES * sizeof(ActorDefinition);
  for (uint32_t a = 0; a < sizeof(ActorDefinition); a += 4) guest_write<uint32_t>(past + a, 0x00A50000u + 8 * a);
  read_group_records(0);
  EXPECT_EQ(last.kind + last.order_code + last.in_use + last.groups[13] + last.current_group, 0u);
  EXPECT_EQ(last.template_index, -1);
  for (const uint32_t m : g.members) EXPECT_EQ(m, 0u);
  EXPECT_EQ(g.current_member + g.member_count, 0);
  EXPECT_EQ(g.id, 9);
  EXPECT_STREQ(g.name, "pack");
  for (uint32_t a = 0; a < sizeof(ActorDefinition); a += 4)
    EXPECT_EQ(guest_read<uint32_t>(past + a), 0x00A50000u + 8 * a) << a;
}

// A template's name that fills its whole field is cut by its last byte, so that it ends inside
// the field.
TEST_F(UnitDefinitions, ANameFillingItsFieldEndsInsideIt) {
  UnitDataWriter w;
  one_action_in_a_group(w, 1, "a", 0, "g0");
  w.end_groups();
  w.begin_definitions();
  w.definition(1, 0, std::string(ACTOR_DEF_NAME_BYTES, 'L'));
  w.kind_group(0, "g0");
  w.commit_definition();
  w.end_definitions();
  load(w);
  ASSERT_EQ(count(ACTOR_DEF_TEMPLATE_COUNT_ADDR), 1);
  EXPECT_EQ(std::string(actor_def_template(0).name), std::string(ACTOR_DEF_NAME_BYTES - 1, 'L'));
}

// A member's 100-byte field and a kind group's 50-byte field are read whole into stack buffers with
// room for a NUL: nothing is written past the buffers, and names that fill the action's and the
// group's 50 bytes still find them.
TEST_F(UnitDefinitions, NamesAreReadIntoBuffersWithRoomForTheirFields) {
  const std::string action(LEVEL_DATA_NAME_BYTES, 'P'), group(LEVEL_DATA_NAME_BYTES, 'G');
  UnitDataWriter w;
  one_action_in_a_group(w, 1, action, 4, group);
  w.end_groups();
  w.begin_definitions();
  w.definition(1, 0, "full");
  w.kind_group(2, group);
  w.commit_definition();
  w.end_definitions();
  StackFrameGuard guard;
  load(w);
  EXPECT_TRUE(guard.check().empty()) << guard.describe();
  ASSERT_EQ(count(UNIT_ACTION_GROUP_COUNT_ADDR), 1);
  EXPECT_EQ(unit_action_group_member_at(h2g(&unit_action_group(0)), 0), h2g(&unit_action(0)));
  ASSERT_EQ(count(ACTOR_DEF_TEMPLATE_COUNT_ADDR), 1);
  EXPECT_EQ(actor_def_template(0).groups[2], h2g(&unit_action_group(0)));
}

// A stack frame that cannot be had at any read of the group block ends the block there: in
// particular a member name that gets no buffer is not looked up and its bytes are not read as
// tags (this name's first word reads as the commit tag, which would build a second group).
TEST_F(UnitDefinitions, AnyReadWithoutAStackFrameEndsTheGroupBlock) {
  UnitDataWriter w;
  w.begin_groups();
  w.group(3, "g3");
  w.member(std::string("\x2f\x01\0\0", 4));  // 303
  w.commit_group();
  w.end_groups();
  const std::vector<uint8_t> data = w.data();
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    const uint32_t stream = make_memory_stream(data);
    load_group_records(stream);
    free_memory_stream(stream);
    if (nth == 0) EXPECT_EQ(count(UNIT_ACTION_GROUP_COUNT_ADDR), 1);
    else EXPECT_LE(count(UNIT_ACTION_GROUP_COUNT_ADDR), 1) << nth;
  });
}

// The blocks' reader takes a run of bytes that ends exactly at the stream's end, and refuses one
// longer than what is left without taking anything.
TEST_F(UnitDefinitions, TheReaderTakesBytesUpToTheStreamsLastOne) {
  const uint32_t stream = make_memory_stream({1, 2, 3, 4, 5, 6, 7});
  LevelDataReader in(stream, "test");
  const uint32_t at = 0x00FF0000;
  uint32_t word = 0;
  EXPECT_TRUE(in.word(word));
  EXPECT_EQ(word, 0x04030201u);
  EXPECT_FALSE(in.bytes(at, 4));  // three left
  EXPECT_TRUE(in.bytes(at, 3));   // exactly the three left
  EXPECT_EQ(guest_read<uint8_t>(at), 5);
  EXPECT_EQ(guest_read<uint8_t>(at + 2), 7);
  EXPECT_FALSE(in.word(word));
  free_memory_stream(stream);
}

TEST_F(UnitDefinitions, ACutStreamEndsEveryBlockAtItsEnd) {
  // The group block ignores unknown values, and a read past the end gives 0: without the end of
  // the stream ending it, a cut group block would never end.
  UnitDataWriter w;
  one_action_in_a_group(w, 2, "a", 1, "g");
  w.u32(302);
  w.u32(305);
  w.bytes("half", 4);  // a name cut short
  LogCapture log;
  load(w);
  EXPECT_EQ(count(UNIT_ACTION_COUNT_ADDR), 1);
  EXPECT_EQ(count(UNIT_ACTION_GROUP_COUNT_ADDR), 1);
  EXPECT_EQ(count(ACTOR_DEF_TEMPLATE_COUNT_ADDR), 0);
  EXPECT_GE(log.count("the stream ends before the block's end tag"), 1u);
  // An action block cut inside a begin ends too, and what was committed stays.
  UnitDataWriter cut;
  cut.action(2, "a");
  cut.commit_action();
  cut.words({200, 5, 1});
  load(cut);
  EXPECT_EQ(count(UNIT_ACTION_COUNT_ADDR), 1);
}

// A tag just outside 200..213 ends the block without a word: the action after it is not read.
TEST_F(UnitDefinitions, ATagJustOutsideTheActionTagsEndsTheBlockSilently) {
  for (const uint32_t outside : {199u, 214u}) {
    SCOPED_TRACE(outside);
    reset_unit_actions();
    UnitDataWriter w;
    w.action(6, "a");
    w.commit_action();
    // The words of an action body after it: read as one should the tag begin an action.
    action_under(w, outside, 7, "b");
    w.commit_action();
    EXPECT_EQ(load_actions_logging(w, "names no operation"), 0u);
    EXPECT_EQ(count(UNIT_ACTION_COUNT_ADDR), 1);
    EXPECT_EQ(unit_action(0).kind, 6u);
  }
}

TEST_F(UnitDefinitions, TheImagesTagTableChoosesEachTagsOperation) {
  // An image whose table puts the operations on other tags: 213 begins, 205 commits, 200 ends;
  // tag 201's case names no operation.
  UnitActionTagTable table{{4, 0xFF, 4, 4, 4, 1, 4, 4, 4, 4, 4, 4, 4, 0}};
  const ScopedChosenValue ops(UNIT_ACTION_TAG_OPS, table);
  UnitDataWriter w;
  action_under(w, 213, 9, "x");
  w.u32(205);
  action_under(w, 213, 8, "y");
  w.u32(201);  // unresolved: ends the block before this commit
  w.u32(205);
  EXPECT_EQ(load_actions_logging(w, "names no operation"), 1u);
  EXPECT_EQ(count(UNIT_ACTION_COUNT_ADDR), 1);
  EXPECT_EQ(unit_action(0).kind, 9u);
}

}  // namespace
