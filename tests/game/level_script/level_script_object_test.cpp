// The level script (group 7): loaded from level-builder records with stand-in condition and
// action classes; its events evaluated through the per-tick update; enabling, handle
// replacement, destruction and the release routines its conditions and actions call.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/entity_base/unit_event.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/level_script/conditions/script_condition_records.h"
#include "game/level_script/level_script.h"
#include "game/level_script/level_script_state.h"
#include "game/level_script/script_records.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/object_records.h"
#include "game/object_framework/script_actions.h"
#include "game/object_framework/world_class.h"
#include "game/object_framework/world_objects.h"
#include "game/resources/byte_stream.h"
#include "runtime/guest_cpu.h"
#include "runtime/routine_table.h"
#include "tests/game/object_framework/object_world_fixture.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"

namespace {

// Stand-in condition: its record holds its options and state words; it answers MSG_EVALUATE with
// its state word. Stand-in action: a record without body.
uint32_t stand_in_condition_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t) {
  GuestStackFrame frame;
  const uint32_t words = frame.alloc(8);
  std::memset(g2h(words), 0, 8);
  stream_read_u32(stream, words);
  stream_read_u32(stream, words + 4);
  const uint32_t h = create_loaded_object(stream, CONDITION_GROUP, cls, words, 8);
  if (const uint32_t b = resolve_handle(h)) {
    guest_ref<ScriptConditionHead>(b).options = guest_read<uint32_t>(words);
    guest_ref<ScriptConditionHead>(b).state = guest_read<uint32_t>(words + 4);
  }
  return h;
}
GUEST_ROUTINE_SYNTHETIC(stand_in_condition_load, cdecl);
uint32_t stand_in_action_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t) {
  return create_loaded_object(stream, ACTION_GROUP, cls, 0, 0);
}
GUEST_ROUTINE_SYNTHETIC(stand_in_action_load, cdecl);
uint32_t stand_in_world_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t) {
  return create_loaded_object(stream, WORLD_GROUP, cls, 0, 0);
}
GUEST_ROUTINE_SYNTHETIC(stand_in_world_load, cdecl);

level::Entry condition(uint32_t options, uint32_t state) {
  return [=](LevelStreamWriter& w) {
    const size_t r = w.begin_object(CONDITION_GROUP, 0, 0, 0);
    w.u32(options);
    w.u32(state);
    w.end_object(r);
  };
}
level::Entry action() {
  return [](LevelStreamWriter& w) { w.end_object(w.begin_object(ACTION_GROUP, 0, 0, 0)); };
}

// Visit routine of the stand-in classes in the link test: records each call and answers the bit
// the test gave the object.
std::vector<std::pair<uint32_t, uint32_t>> g_visits;
std::vector<std::pair<uint32_t, uint32_t>> g_visit_bits;
uint32_t stand_in_visit(uint32_t handle, uint32_t argument) {
  g_visits.emplace_back(handle, argument);
  for (const auto& [h, bit] : g_visit_bits)
    if (h == handle) return bit;
  return 0;
}
GUEST_ROUTINE_SYNTHETIC(stand_in_visit, cdecl);

class LevelScriptTest : public ObjectWorldTest {
 protected:
  void SetUp() override {
    ObjectWorldTest::SetUp();
    levelscript_register(add_registry(LEVELSCRIPT_GROUP, 1, 3));
    install_class_registry(LEVELSCRIPT_GROUP, group_table_entry(LEVELSCRIPT_GROUP));
    add_class(CONDITION_GROUP, 0, sizeof(ScriptConditionHead), {.stream_load = stand_in_condition_load_routine_word()});
    add_class(ACTION_GROUP, 0, 84, {.stream_load = stand_in_action_load_routine_word()});
    add_class(WORLD_GROUP, 0, WORLD_OBJECT_HEAD_BYTES, {.stream_load = stand_in_world_load_routine_word()});
    g_handler_behaviour = [this](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      const uint32_t h = guest_read<uint32_t>(record);
      const uint32_t body = record + INSTANCE_HEADER_SIZE;
      if (handle_group(h) == CONDITION_GROUP && m.id == MSG_EVALUATE) {
        if (silent_.count(h)) return 0;
        guest_write<uint32_t>(data, guest_ref<ScriptConditionHead>(body).state);
      }
      if (handle_group(h) == ACTION_GROUP && m.id == MSG_ACTION_EXECUTE && completes_)
        guest_ref<ScriptActionHead>(body).action_word = 1;
      return 1;
    };
  }
  void TearDown() override {
    guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 0);
    ObjectWorldTest::TearDown();
  }
  uint32_t load(const level::LevelScript& s) {
    LevelStreamWriter w;
    level::level_script(s)(w);
    const uint32_t stream = make_memory_stream(w.bytes());
    guest_ref<ByteStream>(stream).handle = 1;  // a file's stream: read past its window
    const uint32_t h = load_object_record(stream);
    free_memory_stream(stream);
    return h;
  }
  LevelScript& script(uint32_t h) { return guest_ref<LevelScript>(resolve_handle(h)); }
  InstanceHeader& header(uint32_t h) { return guest_ref<InstanceHeader>(resolve_handle(h) - INSTANCE_HEADER_SIZE); }
  ScriptConditionHead& cond(uint32_t h) { return guest_ref<ScriptConditionHead>(resolve_handle(h)); }
  ScriptActionHead& act(uint32_t h) { return guest_ref<ScriptActionHead>(resolve_handle(h)); }
  EventSlot& slot(uint32_t n) { return guest_ref<EventSlot>(event_slot_address(n)); }
  size_t count(uint32_t id, uint32_t target) const {
    return static_cast<size_t>(std::count_if(g_deliveries.begin(), g_deliveries.end(),
                                             [&](const Delivery& d) { return d.id == id && d.handle == target; }));
  }
  // Evaluations: the first after the stagger, then every 250 ms.
  void evaluate_once(uint32_t h) {
    tick(header(h).timer_ms);
    ASSERT_EQ(header(h).timer_ms, 250);
  }
  std::set<uint32_t> silent_;  // conditions whose handler does not answer
  bool completes_ = false;     // actions set their done word when executed
};

TEST_F(LevelScriptTest, LoadsItsEventsAndClaimsItsEventSlots) {
  level::LevelScript s{.group_version = 2, .name = "gate"};
  s.events.push_back({.flags = 1, .name = "first", .conditions = {condition(0, 2), {}, condition(2, 0)}, .actions = {action()}});
  s.events.push_back({.active = 0, .name = "empty"});
  s.events.push_back({.name = "third", .actions = {{}, action(), action()}});
  s.event_slots = {7, 0, -1};
  const uint32_t h = load(s);
  ASSERT_NE(h, 0u);
  LevelScript& l = script(h);
  EXPECT_STREQ(l.name, "gate");
  EXPECT_EQ(l.enabled, 1u);  // version 2: no enabled word
  const ScriptEvent& e0 = l.events[0];
  EXPECT_EQ(e0.flags, EVENT_REPEAT);
  EXPECT_STREQ(e0.name, "first");
  ASSERT_NE(e0.conditions[0], 0u);
  EXPECT_EQ(e0.conditions[1], 0u);
  ASSERT_NE(e0.conditions[2], 0u);
  EXPECT_EQ(cond(e0.conditions[2]).options, 2u);
  for (const uint32_t c : {e0.conditions[0], e0.conditions[2]}) EXPECT_EQ(cond(c).parent, h);
  EXPECT_EQ(act(e0.actions[0]).target_c, h);
  EXPECT_EQ(l.events[1].active, 0u);
  EXPECT_STREQ(l.events[1].name, "empty");
  // The inactive event took no entries: the third event's places are where its record put them.
  EXPECT_EQ(l.events[2].actions[0], 0u);
  EXPECT_NE(l.events[2].actions[2], 0u);
  EXPECT_EQ(std::vector<int32_t>(l.event_slots, l.event_slots + 4), (std::vector<int32_t>{16, 17, -1, -1}));
  EXPECT_EQ(slot(16).key, h);
  EXPECT_EQ(slot(17).key, h);
  EXPECT_EQ(slot(18).key, 0u);
  EXPECT_EQ(header(h).timer_ms, 65);
}

TEST_F(LevelScriptTest, ObjectsOfOtherGroupsInConditionAndActionPlacesAreNotWritten) {
  // Level data may nest any record in a condition's or an action's place: a world object there
  // keeps its words (where a condition's parent and an action's owner would be), and the event
  // cannot fire on it.
  const level::Entry world = [](LevelStreamWriter& w) { w.end_object(w.begin_object(WORLD_GROUP, 0, 0, 0)); };
  level::LevelScript s{.name = "s"};
  s.events.push_back({.name = "e", .conditions = {world}, .actions = {world, action()}});
  std::vector<uint8_t> low(256);  // nor is an owner word written anywhere in its stead
  std::memcpy(low.data(), g2h(0), low.size());
  const uint32_t h = load(s);
  EXPECT_EQ(std::memcmp(low.data(), g2h(0), low.size()), 0);
  const ScriptEvent& e = script(h).events[0];
  ASSERT_EQ(handle_group(e.conditions[0]), WORLD_GROUP);
  ASSERT_EQ(handle_group(e.actions[0]), WORLD_GROUP);
  for (const uint32_t o : {e.conditions[0], e.actions[0]}) {
    EXPECT_EQ(cond(o).parent, 0u);
    EXPECT_EQ(guest_ref<ScriptActionHead>(resolve_handle(o)).target_c, 0u);
  }
  EXPECT_EQ(act(e.actions[1]).target_c, h);
  evaluate_once(h);
  EXPECT_EQ(script(h).events[0].fired, 0u);
  EXPECT_EQ(count(MSG_ACTION_EXECUTE, script(h).events[0].actions[1]), 0u);
  // An event that fires executes its actions and passes over the world object among them.
  level::LevelScript t{.name = "t"};
  t.events.push_back({.name = "e", .conditions = {condition(0, 2)}, .actions = {world, action()}});
  const uint32_t th = load(t);
  const uint32_t other = script(th).events[0].actions[0], real = script(th).events[0].actions[1];
  // Firing writes no action's words in its stead, not even where they would be zero.
  std::memcpy(low.data(), g2h(0), low.size());
  std::memset(g2h(0), 0, low.size());
  evaluate_once(th);
  EXPECT_EQ(std::vector<uint8_t>(g2h(0), g2h(0) + low.size()), std::vector<uint8_t>(low.size(), 0));
  std::memcpy(g2h(0), low.data(), low.size());
  EXPECT_EQ(script(th).events[0].fired, 1u);
  EXPECT_EQ(count(MSG_ACTION_EXECUTE, real), 1u);
  EXPECT_EQ(count(MSG_ACTION_EXECUTE, other), 0u);
}

TEST_F(LevelScriptTest, RecordVersionsAndTheStaggerOfTheFirstEvaluations) {
  // The first timers go up by 65 and wrap at 500; a class load starts them again.
  std::vector<int32_t> timers;
  for (int i = 0; i < 8; ++i) timers.push_back(header(load({.name = "n"})).timer_ms);
  EXPECT_EQ(timers, (std::vector<int32_t>{65, 130, 195, 260, 325, 390, 455, 20}));
  levelscript_clear_class_word();
  EXPECT_EQ(header(load({.name = "n"})).timer_ms, 65);
  // A version-0 record has no flag words: its events start as one-shot events, whatever the
  // pool slot it is made in held (here: the next unused slot, given a repeat flag).
  const ClassDescriptor& d = desc(LEVELSCRIPT_GROUP, 0);
  ASSERT_LT(d.used_slots, d.capacity);
  const uint32_t next = static_cast<uint32_t>(d.used_slots);
  guest_ref<LevelScript>(instance_record(d, next) + INSTANCE_HEADER_SIZE).events[0].flags = EVENT_REPEAT;
  level::LevelScript old{.group_version = 0, .name = "b"};
  old.events.push_back({.name = "e"});
  old.event_slots = {5};  // not in a version-0 record
  const uint32_t b = load(old);
  ASSERT_EQ(handle_index(b), next);
  EXPECT_EQ(script(b).events[0].flags, 0u);
  EXPECT_EQ(script(b).events[0].active, 1u);
  for (const int32_t e : script(b).event_slots) EXPECT_EQ(e, -1);
  EXPECT_EQ(slot(16).key, 0u);
  EXPECT_EQ(script(b).enabled, 1u);
  // Version 1 reads the flag words, and no slot requests yet.
  level::LevelScript first{.group_version = 1, .name = "v1"};
  first.events.push_back({.flags = EVENT_REPEAT, .name = "e"});
  first.events.push_back({.flags = 0, .name = "f"});
  first.event_slots = {5};  // not in a version-1 record
  const uint32_t v1 = load(first);
  EXPECT_EQ(script(v1).events[0].flags, EVENT_REPEAT);
  EXPECT_EQ(script(v1).events[1].flags, 0u);
  EXPECT_STREQ(script(v1).events[1].name, "f");
  for (const int32_t e : script(v1).event_slots) EXPECT_EQ(e, -1);
  // Version 3 reads the enabled word.
  const uint32_t c = load({.group_version = 3, .name = "c", .enabled = 0});
  EXPECT_EQ(script(c).enabled, 0u);
}

// The class reads records of class data version 1 at most: a newer record is stepped over whole
// and makes no script.
TEST_F(LevelScriptTest, RecordsNewerThanClassVersionOneAreSteppedOver) {
  const uint32_t v1 = load({.class_version = 1, .name = "one"});
  ASSERT_NE(v1, 0u);
  EXPECT_STREQ(script(v1).name, "one");
  const int32_t live = desc(LEVELSCRIPT_GROUP, 0).live_count;
  EXPECT_EQ(load({.class_version = 2, .name = "two"}), 0u);
  EXPECT_EQ(desc(LEVELSCRIPT_GROUP, 0).live_count, live);
}

TEST_F(LevelScriptTest, AnEventFiresOnceWhenEveryConditionHolds) {
  level::LevelScript s{.name = "s"};
  // Event 0: a plain holding condition, a negated failing one (holds), a failing one.
  s.events.push_back({.name = "e0", .conditions = {condition(0, 2), condition(2, 0), condition(0, 0)}, .actions = {action()}});
  // Event 1: holds; its first action is already done, the second is not.
  s.events.push_back({.name = "e1", .conditions = {condition(0, 2), condition(2, 0)}, .actions = {action(), action()}});
  // Event 2: a repeat event without conditions: never fires, and stops counting as fired. Event 3: a negated holding condition: fails.
  s.events.push_back({.flags = EVENT_REPEAT, .name = "e2", .actions = {action()}});
  s.events.push_back({.name = "e3", .conditions = {condition(2, 2)}, .actions = {action()}});
  const uint32_t h = load(s);
  const ScriptEvent* e = script(h).events;
  act(e[1].actions[0]).action_word = 1;
  act(e[1].actions[1]).target_c = 0;  // filled in again when it runs
  script(h).events[2].fired = 1;
  g_deliveries.clear();
  evaluate_once(h);
  e = script(h).events;
  // Every present condition was asked, also after one failed.
  for (const uint32_t c : {e[0].conditions[0], e[0].conditions[1], e[0].conditions[2]}) EXPECT_EQ(count(MSG_EVALUATE, c), 1u);
  EXPECT_EQ(e[0].fired, 0u);
  EXPECT_EQ(count(MSG_ACTION_EXECUTE, e[0].actions[0]), 0u);
  EXPECT_EQ(e[1].fired, 1u);
  EXPECT_EQ(count(MSG_ACTION_EXECUTE, e[1].actions[0]), 0u);
  EXPECT_EQ(count(MSG_ACTION_EXECUTE, e[1].actions[1]), 1u);
  EXPECT_EQ(act(e[1].actions[1]).target_c, h);
  EXPECT_EQ(e[2].fired, 0u);
  EXPECT_EQ(count(MSG_ACTION_EXECUTE, e[2].actions[0]), 0u);
  EXPECT_EQ(e[3].fired, 0u);
  EXPECT_EQ(count(MSG_ACTION_EXECUTE, e[3].actions[0]), 0u);
  // A fired one-shot event is not asked again; a condition that does not answer fails its event.
  const uint32_t first = e[0].conditions[2];
  cond(first).state = 2;
  silent_.insert(e[0].conditions[0]);
  g_deliveries.clear();
  evaluate_once(h);
  e = script(h).events;
  EXPECT_EQ(count(MSG_EVALUATE, e[1].conditions[0]), 0u);
  EXPECT_EQ(count(MSG_ACTION_EXECUTE, e[1].actions[1]), 0u);
  EXPECT_EQ(e[0].fired, 0u);
  silent_.clear();
  evaluate_once(h);
  EXPECT_EQ(script(h).events[0].fired, 1u);
  EXPECT_EQ(count(MSG_ACTION_EXECUTE, script(h).events[0].actions[0]), 1u);
}

TEST_F(LevelScriptTest, ARepeatEventFiresAgainAfterItsConditionsStoppedHolding) {
  completes_ = true;
  level::LevelScript s{.name = "s"};
  s.events.push_back({.flags = EVENT_REPEAT, .name = "r", .conditions = {condition(0, 2)}, .actions = {action()}});
  const uint32_t h = load(s);
  const uint32_t c = script(h).events[0].conditions[0], a = script(h).events[0].actions[0];
  std::vector<size_t> executed;
  for (const uint32_t state : {2u, 2u, 0u, 2u}) {
    cond(c).state = state;
    evaluate_once(h);
    executed.push_back(count(MSG_ACTION_EXECUTE, a));
  }
  // Fired at the first and the fourth evaluation: done was cleared before the second firing.
  EXPECT_EQ(executed, (std::vector<size_t>{1, 1, 1, 2}));
}

TEST_F(LevelScriptTest, EnablingRearmsTheTimerAndReachesTheRootsChildren) {
  const uint32_t root = create(WORLD_GROUP, 0), k1 = create(WORLD_GROUP, 0), k2 = create(WORLD_GROUP, 0);
  guest_ref<WorldObjectHead>(resolve_handle(root)).first_child = k1;
  guest_ref<WorldObjectHead>(resolve_handle(k1)).next_sibling = k2;
  level::LevelScript s{.name = "s"};
  s.root = [](LevelStreamWriter& w) { w.end_object(w.begin_object(WORLD_GROUP, 0, 0, 0)); };
  const uint32_t h = load(s);
  script(h).root = root;
  struct Case {
    uint32_t value, enabled_before, enabled_after;
  };
  constexpr uint32_t NO_WORD = ~0u;  // the message carries no data word: it toggles, as a 0 does
  const Case cases[] = {{0, 1, 0}, {0, 0, 1}, {1, 0, 1},       {1, 1, 1},
                        {2, 1, 0}, {7, 0, 0}, {NO_WORD, 1, 0}, {NO_WORD, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value * 10 + c.enabled_before);
    script(h).enabled = c.enabled_before;
    header(h).timer_ms = -1;
    g_deliveries.clear();
    GuestStackFrame frame;
    const uint32_t word = c.value == NO_WORD ? 0 : frame.alloc(4);
    if (word) guest_write<uint32_t>(word, c.value);
    send_message(MSG_WORLD_SWITCH, 0, h, word, word ? 4 : 0);
    EXPECT_EQ(script(h).enabled, c.enabled_after);
    EXPECT_EQ(header(h).timer_ms, c.enabled_after ? 250 : -1);
    EXPECT_EQ(count(MSG_WORLD_SWITCH, k1), 1u);
    EXPECT_EQ(count(MSG_WORLD_SWITCH, k2), 1u);
    EXPECT_EQ(count(MSG_WORLD_SWITCH, root), 0u);
  }
}

// A root of another group has no world child links: the switch reaches no object, even one
// whose handle sits where a world head at a small address would keep its first child.
TEST_F(LevelScriptTest, EnablingWithARootOfAnotherGroupSwitchesNoChild) {
  const uint32_t k1 = create(WORLD_GROUP, 0);
  level::LevelScript s{.name = "s"};
  const uint32_t h = load(s);
  script(h).root = create(ACTION_GROUP, 0);
  ASSERT_NE(resolve_handle(script(h).root), 0u);
  const uint32_t near_zero = 1 + static_cast<uint32_t>(offsetof(WorldObjectHead, first_child));
  const uint32_t kept = guest_read<uint32_t>(near_zero);
  guest_write<uint32_t>(near_zero, k1);
  g_deliveries.clear();
  GuestStackFrame frame;
  const uint32_t word = frame.alloc(4);
  guest_write<uint32_t>(word, 1);
  send_message(MSG_WORLD_SWITCH, 0, h, word, 4);
  guest_write<uint32_t>(near_zero, kept);
  EXPECT_EQ(script(h).enabled, 1u);
  EXPECT_EQ(count(MSG_WORLD_SWITCH, k1), 0u);
}

TEST_F(LevelScriptTest, ADisabledOrSuspendedScriptStopsUntilEnabledAgain) {
  level::LevelScript s{.name = "s"};
  s.events.push_back({.name = "e", .conditions = {condition(0, 0)}});
  const uint32_t h = load(s);
  const uint32_t c = script(h).events[0].conditions[0];
  for (const bool suspend : {true, false}) {
    SCOPED_TRACE(suspend);
    if (suspend) guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 1);
    else script(h).enabled = 0;
    g_deliveries.clear();
    tick(header(h).timer_ms);
    tick(1000);
    EXPECT_EQ(count(MSG_EVALUATE, c), 0u);
    EXPECT_EQ(header(h).timer_ms, -1);
    guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, 0);
    GuestStackFrame frame;
    const uint32_t word = frame.alloc(4);
    guest_write<uint32_t>(word, 1);
    send_message(MSG_WORLD_SWITCH, 0, h, word, 4);
    tick(250);
    EXPECT_EQ(count(MSG_EVALUATE, c), 1u);
  }
}

TEST_F(LevelScriptTest, HandleReplacementSkipsFiredOneShotEvents) {
  level::LevelScript s{.name = "s"};
  s.events.push_back({.name = "waiting", .conditions = {condition(0, 0)}, .actions = {action()}});
  s.events.push_back({.name = "once", .conditions = {condition(0, 0)}, .actions = {action()}});
  s.events.push_back({.flags = EVENT_REPEAT, .name = "again", .conditions = {condition(0, 0)}, .actions = {action()}});
  const uint32_t h = load(s);
  script(h).events[1].fired = script(h).events[2].fired = 1;
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(16);
  std::memset(g2h(record), 0, 16);
  for (const bool suspended : {true, false}) {
    guest_write<uint32_t>(WORLD_PAUSE_WORD_ADDR, suspended ? 1 : 0);
    g_deliveries.clear();
    send_message(MSG_REPLACE_HANDLES, 0, h, record, 16);
    const ScriptEvent* e = script(h).events;
    for (uint32_t i = 0; i < 3; ++i) {
      SCOPED_TRACE(i + (suspended ? 10 : 0));
      const size_t want = !suspended && i != 1;
      EXPECT_EQ(count(MSG_REPLACE_HANDLES, e[i].conditions[0]), want);
      EXPECT_EQ(count(MSG_REPLACE_HANDLES, e[i].actions[0]), want);
    }
  }
  // Each is handed the record the script was given, its 16 bytes, with the script as sender.
  for (const Delivery& d : g_deliveries) {
    if (d.id != MSG_REPLACE_HANDLES || d.handle == h) continue;
    EXPECT_EQ(d.length, 16u);
    EXPECT_EQ(d.data, record);
    EXPECT_EQ(d.sender, h);
  }
}

TEST_F(LevelScriptTest, DestructionTakesItsObjectsAndSlots) {
  level::LevelScript s{.name = "s"};
  s.events.push_back({.name = "a", .conditions = {condition(0, 0), condition(0, 0), condition(0, 0)}, .actions = {action()}});
  s.events.push_back({.name = "b", .conditions = {condition(0, 0)}, .actions = {level::reference(4)}});
  s.event_slots = {1, 1};
  const uint32_t h = load(s);
  std::vector<uint32_t> named;
  for (const ScriptEvent& e : script(h).events)
    for (const uint32_t* list : {e.conditions, e.actions})
      for (uint32_t k = 0; k < 10; ++k)
        if (list[k]) named.push_back(list[k]);
  ASSERT_EQ(named.size(), 6u);
  EXPECT_EQ(named[3], named[5]);  // one action named by two events
  // Each condition, as its own destruction will, takes itself out of the script's lists.
  g_handler_behaviour = [h](uint32_t record, int32_t, const MessageRecord& m, uint32_t) -> uint32_t {
    const uint32_t c = guest_read<uint32_t>(record);
    if (handle_group(c) == CONDITION_GROUP && m.id == MSG_DESTROY) levelscript_release_link(h, c, 0);
    return 1;
  };
  g_deliveries.clear();
  destroy_object(h);
  for (size_t i = 0; i < named.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(resolve_handle(named[i]), 0u);
    EXPECT_EQ(count(MSG_DESTROY, named[i]), 1u);
  }
  EXPECT_EQ(slot(16).key, 0u);
  EXPECT_EQ(slot(17).key, 0u);
}

TEST_F(LevelScriptTest, ReleasingAConditionClosesUpTheLists) {
  level::LevelScript s{.name = "s"};
  s.events.push_back({.name = "a", .conditions = {condition(0, 0), condition(0, 0), condition(0, 0)}});
  s.events.push_back({.name = "b", .conditions = {{}, {}, condition(0, 0)}, .actions = {{}, action()}});
  s.events.push_back({.name = "c", .conditions = {level::reference(2)}});
  const uint32_t h = load(s);
  ScriptEvent* e = script(h).events;
  const uint32_t a = e[0].conditions[0], b = e[0].conditions[1], c = e[0].conditions[2], d = e[1].conditions[2];
  const uint32_t act1 = e[1].actions[1];
  ASSERT_EQ(e[2].conditions[0], b);
  // The first event naming the condition gives up its place; one pass closes each gap by one.
  EXPECT_EQ(levelscript_release_link(h, b, 0), 1);
  e = script(h).events;
  EXPECT_EQ(std::vector<uint32_t>(e[0].conditions, e[0].conditions + 3), (std::vector<uint32_t>{a, c, 0}));
  EXPECT_EQ(std::vector<uint32_t>(e[1].conditions, e[1].conditions + 3), (std::vector<uint32_t>{0, d, 0}));
  EXPECT_EQ(e[1].actions[0], act1);
  EXPECT_EQ(e[2].conditions[0], b);
  ASSERT_NE(resolve_handle(b), 0u);
  // Released without a new parent, the condition still names the script as its parent.
  EXPECT_EQ(guest_ref<ScriptConditionHead>(resolve_handle(b)).parent, h);
  // With the destroy flag the condition goes; a condition the script does not name, or a
  // script that is gone, gives -1.
  EXPECT_EQ(levelscript_release_link(h, a, 1), 0);
  EXPECT_EQ(resolve_handle(a), 0u);
  EXPECT_EQ(script(h).events[0].conditions[0], c);
  EXPECT_EQ(levelscript_release_link(h, a, 0), -1);
  EXPECT_EQ(levelscript_release_link(0x12345678, c, 0), -1);
  // A full list closed up at its middle: the rest moves down and its last place is emptied.
  level::LevelScript full{.name = "full"};
  full.events.push_back({.name = "f", .conditions = std::vector<level::Entry>(SCRIPT_EVENT_CONDITIONS, condition(0, 0))});
  const uint32_t f = load(full);
  const std::vector<uint32_t> before(script(f).events[0].conditions, script(f).events[0].conditions + SCRIPT_EVENT_CONDITIONS);
  EXPECT_EQ(levelscript_release_link(f, before[4], 0), 4);
  std::vector<uint32_t> want = before;
  want.erase(want.begin() + 4);
  want.push_back(0);
  EXPECT_EQ(std::vector<uint32_t>(script(f).events[0].conditions, script(f).events[0].conditions + SCRIPT_EVENT_CONDITIONS), want);
}

TEST_F(LevelScriptTest, StaleSlotClaimsAreReleased) {
  const uint32_t h = load({.name = "s", .event_slots = {1, 1, 1}});
  ASSERT_EQ(script(h).event_slots[1], 17);
  slot(5).key = h;   // below 16: never touched
  slot(40).key = h;  // claimed but not listed
  script(h).event_slots[1] = -1;
  LogCapture log;
  levelscript_release_stale_slots(h);
  EXPECT_EQ(log.count("no event slot"), 0u);  // the walk ends at the last slot
  EXPECT_EQ(slot(16).key, h);
  EXPECT_EQ(slot(17).key, 0u);
  EXPECT_EQ(slot(18).key, h);
  EXPECT_EQ(slot(40).key, 0u);
  EXPECT_EQ(slot(5).key, h);
  // An owner that is gone loses every claim from 16 on.
  const uint32_t gone = h;
  script(h).event_slots[0] = -1;  // so destruction leaves slot 16 claimed
  slot(16).key = 0;
  destroy_object(h);
  slot(16).key = slot(30).key = gone;
  levelscript_release_stale_slots(gone);
  EXPECT_EQ(slot(16).key, 0u);
  EXPECT_EQ(slot(30).key, 0u);
  EXPECT_EQ(slot(5).key, gone);
}

TEST_F(LevelScriptTest, ALinkPassVisitsTheActiveEventsConditionsThenActions) {
  desc(CONDITION_GROUP, 0).visit = desc(ACTION_GROUP, 0).visit = stand_in_visit_routine_word();
  level::LevelScript s{.name = "s"};
  s.events.push_back({.name = "a", .conditions = {condition(0, 0), {}, condition(0, 0)}, .actions = {{}, action()}});
  s.events.push_back({.active = 0, .name = "off"});
  s.events.push_back({.name = "c", .conditions = {condition(0, 0)}, .actions = {action(), action()}});
  const uint32_t h = load(s);
  ScriptEvent* e = script(h).events;
  // The last place of each list is visited too; an inactive event's places are not, whatever
  // they hold.
  const uint32_t last_condition = create(CONDITION_GROUP, 0), last_action = create(ACTION_GROUP, 0);
  const uint32_t hidden = create(CONDITION_GROUP, 0);
  e[2].conditions[SCRIPT_EVENT_CONDITIONS - 1] = last_condition;
  e[2].actions[SCRIPT_EVENT_ACTIONS - 1] = last_action;
  e[1].conditions[0] = hidden;
  const std::vector<uint32_t> order{e[0].conditions[0], e[0].conditions[2], e[0].actions[1], e[2].conditions[0],
                                    last_condition,     e[2].actions[0],    e[2].actions[1], last_action};
  g_visit_bits.clear();
  for (size_t i = 0; i < order.size(); ++i) g_visit_bits.emplace_back(order[i], 1u << (3 * i));
  g_visit_bits.emplace_back(hidden, 0x80000000u);
  g_visits.clear();
  EXPECT_EQ(visit_object(h, 0x5A), 0x00249249u);
  std::vector<std::pair<uint32_t, uint32_t>> want;
  for (const uint32_t o : order) want.emplace_back(o, 0x5A);
  EXPECT_EQ(g_visits, want);
  // A script that is gone visits nothing.
  g_visits.clear();
  EXPECT_EQ(levelscript_link(0x12345678, 1), 0u);
  EXPECT_TRUE(g_visits.empty());
}

TEST_F(LevelScriptTest, ScriptsNestedDeeperThanTheDestructionStackKeepTheirObjects) {
  // Ten scripts, each with a condition and the next script in its action place: destroying the
  // first takes the conditions of the eight scripts that fit the destruction stack; the ninth goes
  // but keeps its own objects (its condition and the tenth script).
  level::LevelScript inner{.name = "s9"};
  inner.events.push_back({.name = "e", .conditions = {condition(0, 0)}});
  level::Entry next = level::level_script(inner);
  for (int i = 8; i >= 0; --i) {
    level::LevelScript outer{.name = "s" + std::to_string(i)};
    outer.events.push_back({.name = "e", .conditions = {condition(0, 0)}, .actions = {next}});
    next = level::level_script(outer);
  }
  LevelStreamWriter w;
  next(w);
  const uint32_t stream = make_memory_stream(w.bytes());
  guest_ref<ByteStream>(stream).handle = 1;
  const uint32_t first = load_object_record(stream);
  free_memory_stream(stream);
  std::vector<uint32_t> scripts{first}, conditions;
  for (int i = 0; i < 10; ++i) {
    ASSERT_NE(resolve_handle(scripts.back()), 0u) << i;
    conditions.push_back(script(scripts.back()).events[0].conditions[0]);
    ASSERT_NE(conditions.back(), 0u) << i;
    if (i < 9) scripts.push_back(script(scripts.back()).events[0].actions[0]);
    ASSERT_EQ(handle_group(scripts.back()), LEVELSCRIPT_GROUP) << i;
  }
  destroy_object(first);
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(resolve_handle(scripts[i]) != 0, i == 9);
    EXPECT_EQ(resolve_handle(conditions[i]) != 0, i >= 8);
  }
  EXPECT_EQ(level_script_state().destroying_count, 0u);
  // A script named in its own lists (the stream's first object) is not destroyed again from
  // within its destruction: its objects each take one destruction message.
  level::LevelScript self{.name = "self"};
  self.events.push_back(
      {.name = "e", .conditions = {condition(0, 0), condition(0, 0)}, .actions = {level::reference(0)}});
  const uint32_t h = load(self);
  ASSERT_EQ(script(h).events[0].actions[0], h);
  const uint32_t c0 = script(h).events[0].conditions[0], c1 = script(h).events[0].conditions[1];
  g_deliveries.clear();
  destroy_object(h);
  EXPECT_EQ(resolve_handle(h), 0u);
  EXPECT_EQ(count(MSG_DESTROY, c0), 1u);
  EXPECT_EQ(count(MSG_DESTROY, c1), 1u);
  EXPECT_EQ(level_script_state().destroying_count, 0u);
}

// Releasing a condition looks through the script's sixteen events only: the words past the last
// one (the next pool slot's header and body) are not a list, also where they hold the condition's
// handle, and a condition the script does not name gives -1 with nothing written.
TEST_F(LevelScriptTest, ReleasingAConditionSearchesTheSixteenEventsOnly) {
  level::LevelScript s{.name = "first"};
  s.events.push_back({.name = "a", .conditions = {condition(0, 0)}});
  const uint32_t first = load(s);
  level::LevelScript t{.name = "second"};
  t.events.push_back({.name = "b", .conditions = {condition(0, 0)}});
  const uint32_t second = load(t);
  ASSERT_EQ(resolve_handle(second), resolve_handle(first) + sizeof(LevelScript) + INSTANCE_HEADER_SIZE);
  const uint32_t other = script(second).events[0].conditions[0];
  const uint32_t own = script(first).events[0].conditions[0];
  // The next script's root and name words, just past the first script's body, name the condition.
  const uint32_t past = resolve_handle(second);
  for (uint32_t w = 0; w < 4; ++w) guest_write<uint32_t>(past + 4 * w, other);
  EXPECT_EQ(levelscript_release_link(first, other, 1), -1);
  for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(guest_read<uint32_t>(past + 4 * w), other) << w;
  EXPECT_NE(resolve_handle(other), 0u);
  EXPECT_EQ(script(first).events[0].conditions[0], own);
}

// A script record whose stream ends inside its name loads without a name (the short read takes
// no byte) and without a root: the creation record starts zeroed, so nothing but the stream's
// bytes can reach the script.
TEST_F(LevelScriptTest, ARecordEndingInsideItsNameLoadsWithoutANameOrRoot) {
  LevelStreamWriter w;
  level::level_script({.class_version = 1, .name = "gatehouse"})(w);
  std::vector<uint8_t> bytes = w.bytes();
  const std::string name = "gatehouse";
  const auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
  ASSERT_NE(at, bytes.end());
  bytes.resize(static_cast<size_t>(at - bytes.begin()) + 4);
  const uint32_t stream = make_memory_stream(bytes);
  const uint32_t h = load_object_record(stream);
  free_memory_stream(stream);
  ASSERT_NE(h, 0u);
  EXPECT_STREQ(script(h).name, "");
  EXPECT_EQ(script(h).root, 0u);
}

}  // namespace
