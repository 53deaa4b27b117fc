// Script conditions (group 8): the built classes' rows registered from the family's registry,
// conditions read from level-builder records with their nested children, the compound classes'
// walks and the random-chance class's draws, and the teardown of a condition tree.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "generated/behaviours/script_condition_records.h"
#include "generated/behaviours/script_condition_rows.h"
#include "generated/gameplay_services/gameplay_services.h"
#include "generated/gameplay_services/unit_event.h"
#include "generated/level_script/level_script.h"
#include "generated/level_script/script_records.h"
#include "generated/math/math_constants.h"
#include "generated/math/random.h"
#include "generated/object_framework/message_ids.h"
#include "generated/object_framework/object_records.h"
#include "generated/resources/byte_stream.h"
#include "runtime/guest_cpu.h"
#include "tests/generated/math/math_fixture.h"
#include "tests/generated/object_framework/object_world_fixture.h"
#include "tests/support/level_stream_writer.h"

namespace {

// A condition record: the common part (options, aux 2, aux 1, state, name, children), then the
// class's own words.
struct ConditionRecord {
  uint32_t cls = 0, options = 0, state = 0, class_version = 0;
  std::vector<ConditionRecord> children{};
  std::vector<uint32_t> fields{};
};
void write_condition(LevelStreamWriter& w, const ConditionRecord& c) {
  const size_t t = w.begin_object(CONDITION_GROUP, c.cls, 0, static_cast<int32_t>(c.class_version));
  w.u32(c.options);
  w.u32(0x22);  // aux 2
  w.u32(0x11);  // aux 1
  w.u32(c.state);
  char name[32] = "cond";
  w.bytes(name, sizeof name);
  w.u32(static_cast<uint32_t>(c.children.size()));
  for (const ConditionRecord& k : c.children) write_condition(w, k);
  for (const uint32_t f : c.fields) w.u32(f);
  w.end_object(t);
}

class ScriptConditions : public ObjectWorldTest {
 protected:
  void SetUp() override {
    ObjectWorldTest::SetUp();
    math_test::MathTest::plant_constants();  // the random stream's constants
    const uint32_t reg = add_registry(CONDITION_GROUP, CONDITION_CLASS_SLOTS, 0);
    register_family_8000_body(reg);
    install_class_registry(CONDITION_GROUP, reg);
    levelscript_register(add_registry(LEVELSCRIPT_GROUP, 1, 3));
    install_class_registry(LEVELSCRIPT_GROUP, group_table_entry(LEVELSCRIPT_GROUP));
  }
  uint32_t load(const ConditionRecord& c) {
    LevelStreamWriter w;
    write_condition(w, c);
    const uint32_t stream = make_memory_stream(w.bytes());
    guest_ref<ByteStream>(stream).handle = 1;
    const uint32_t h = load_object_record(stream);
    free_memory_stream(stream);
    return h;
  }
  ScriptConditionHead& head(uint32_t h) { return guest_ref<ScriptConditionHead>(resolve_handle(h)); }
  std::vector<uint32_t> children(uint32_t h) {
    std::vector<uint32_t> out;
    for (uint32_t c = head(h).first_child; c && out.size() < 20; c = head(c).next_sibling) out.push_back(c);
    return out;
  }
  // The answer word and the pass verdict of one evaluation.
  uint32_t answer(uint32_t h) {
    GuestStackFrame frame;
    const uint32_t a = frame.alloc(4);
    guest_write<uint32_t>(a, 0);
    EXPECT_EQ(send_message(MSG_EVALUATE, 0, h, a, 4), 1u);
    return guest_read<uint32_t>(a);
  }
};

TEST_F(ScriptConditions, EachBuiltClassRegistersItsRowAndIsCreatedWithItsDefaultName) {
  const struct {
    uint32_t slot, body, name_addr, name_bytes;
  } rows[] = {{0, 64, CONDITION0_DEFAULT_NAME_ADDR, 12},
              {4, 80, CONDITION4_DEFAULT_NAME_ADDR, 8},
              {7, 64, CONDITION7_DEFAULT_NAME_ADDR, 11},
              {14, 68, CONDITION14_DEFAULT_NAME_ADDR, 16}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.slot);
    std::memset(g2h(r.name_addr), 'a' + static_cast<int>(r.slot), r.name_bytes - 1);
    guest_write<uint8_t>(r.name_addr + r.name_bytes - 1, 0);
    const ClassDescriptor& d = desc(CONDITION_GROUP, r.slot);
    EXPECT_EQ(d.body_size, r.body);
    EXPECT_EQ(d.data_version, r.slot == 4 ? 1 : 0);
    EXPECT_EQ(d.class_flags, 0u);
    const uint32_t parent = create_object(CONDITION_GROUP, 0, 0, 0);
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(sizeof(ConditionCreationRecord));
    guest_write(record, ConditionCreationRecord{6, 7, 8, parent});
    const uint32_t h = create_object(CONDITION_GROUP, r.slot, record, sizeof(ConditionCreationRecord));
    ASSERT_NE(h, 0u);
    const ScriptConditionHead& c = head(h);
    EXPECT_EQ(std::string(c.name), std::string(r.name_bytes - 1, static_cast<char>('a' + r.slot)));
    EXPECT_EQ(c.options, 6u);
    EXPECT_EQ(c.aux_word_1, 7u);
    EXPECT_EQ(c.aux_word_2, 8u);
    EXPECT_EQ(c.state, 1u);
    EXPECT_EQ(c.parent, parent);
    EXPECT_EQ(children(parent), (std::vector<uint32_t>{h}));
    EXPECT_EQ(guest_ref<InstanceHeader>(resolve_handle(h) - INSTANCE_HEADER_SIZE).timer_ms, -1);
  }
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(ConditionCreationRecord));
  guest_write(record, ConditionCreationRecord{});
  const uint32_t c4 = create_object(CONDITION_GROUP, 4, record, sizeof(ConditionCreationRecord));
  EXPECT_EQ(guest_ref<Condition4Body>(resolve_handle(c4)).mode, 1u);
  // A slot without a built class has no descriptor.
  EXPECT_EQ(condition_class_row(12), nullptr);
}

TEST_F(ScriptConditions, CompoundsAskTheirChildrenInOrderUntilOneDecides) {
  // Children's (state, options): passes = result bit differs from negate bit. A class-14 child
  // with a chance of 100 answers its stored state first, then always passes.
  const ConditionRecord T{.cls = 14, .state = 2, .fields = {100}}, F{.cls = 14, .state = 0, .fields = {100}};
  const ConditionRecord NF{.cls = 14, .options = CONDITION_NEGATE, .state = 0, .fields = {100}};
  struct Case {
    uint32_t cls;
    std::vector<ConditionRecord> kids;
    uint32_t start_state, result;
    size_t asked;  // leaves asked (each class-14 condition draws once when asked)
  };
  const Case cases[] = {
      {7, {F, T, F}, 0, 2, 2},  {7, {F, F}, 2, 0, 2}, {7, {NF}, 0, 2, 1}, {7, {}, 2, 2, 0}, {7, {}, 0, 0, 0},
      {0, {T, F, T}, 2, 0, 2},  {0, {T, T}, 0, 2, 2}, {0, {NF, T}, 0, 2, 2}, {0, {}, 0, 0, 0},
      // A nested all-compound that fails (negated by its own options: passes) under an any.
      {7, {F, {.cls = 0, .options = CONDITION_NEGATE, .children = {T, F}}}, 0, 2, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cls << " with " << c.kids.size() << " from " << c.start_state);
    const uint32_t h = load({.cls = c.cls, .state = c.start_state, .children = c.kids});
    ASSERT_NE(h, 0u);
    const std::vector<uint32_t> kids = children(h);
    ASSERT_EQ(kids.size(), c.kids.size());
    for (const uint32_t k : kids) EXPECT_EQ(head(k).parent, h);
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, 0);
    EXPECT_EQ(answer(h) & CONDITION_RESULT, c.result);
    EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR), c.asked);
  }
}

TEST_F(ScriptConditions, RandomChanceAnswersItsLastDrawAndTakesTheRemainderUnsigned) {
  // Draws are found by their counter; each case is one draw whose unsigned remainder is given.
  guest_write<uint32_t>(RANDOM_SEED_1_ADDR, 0x2468ACE1);
  auto counter_for = [&](bool negative, uint32_t remainder) {
    for (uint32_t c = 0; c < 100000; ++c) {
      guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, c);
      const uint32_t r = random_int();
      if ((static_cast<int32_t>(r) < 0) == negative && r % 100u == remainder) return c;
    }
    ADD_FAILURE() << "no such draw";
    return 0u;
  };
  struct Case {
    bool negative;
    uint32_t remainder;
    int32_t chance;
    bool passes;
  };
  const Case cases[] = {
      {true, 46, 0, false},  // a negative draw does not pass a chance of 0
      {true, 46, 47, true},   {false, 50, 51, true}, {false, 50, 50, false},
      {false, 99, 100, true}, {true, 0, -99, false}, {false, 0, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.remainder << " at " << c.chance);
    const uint32_t h = load({.cls = 14, .state = 2, .fields = {static_cast<uint32_t>(c.chance)}});
    ASSERT_EQ(guest_ref<Condition14Body>(resolve_handle(h)).chance_percent, c.chance);
    guest_write<uint32_t>(RANDOM_COUNTER_1_ADDR, counter_for(c.negative, c.remainder));
    EXPECT_EQ(answer(h), 2u);  // the stored state, before the draw
    EXPECT_EQ(guest_read<uint32_t>(RANDOM_COUNTER_1_ADDR), counter_for(c.negative, c.remainder) + 1);
    EXPECT_EQ((head(h).state & CONDITION_RESULT) != 0, c.passes);
    EXPECT_EQ(head(h).state & ~CONDITION_RESULT, 0u);
  }
}

TEST_F(ScriptConditions, TheEventSlotConditionComparesARunningSlotAndAnswersItsLastResult) {
  auto slot = [](uint32_t n) -> EventSlot& { return guest_ref<EventSlot>(event_slot_address(n)); };
  const uint32_t script = create_object(LEVELSCRIPT_GROUP, 0, 0, 0);
  guest_ref<LevelScript>(resolve_handle(script)).event_slots[2] = 40;
  struct Case {
    int32_t slot, value;
    uint32_t mode, use_script_slots;
    uint32_t running;
    int32_t slot_value;
    bool holds;
  };
  const Case cases[] = {
      {5, 10, 1, 0, 1, 10, true},    {5, 10, 1, 0, 1, 9, false},  {5, 10, 0, 0, 1, 10, true},
      {5, 10, 0, 0, 1, 11, false},   {5, -3, 0, 0, 1, -4, true},  {5, 0, 1, 0, 0, 50, false},  // not running
      {2, 7, 1, 1, 1, 8, true},     // place 2 of the script's list: slot 40
      {90, 0, 1, 0, 1, 0, false},   {-1, 0, 0, 0, 1, 0, false},  {20, 0, 1, 1, 1, 0, false},  // out of range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.slot << " " << c.value << " " << c.mode << " " << c.use_script_slots);
    const int32_t n = c.use_script_slots ? 40 : c.slot;
    if (n >= 0 && n < 80) slot(static_cast<uint32_t>(n)) = EventSlot{1, c.running, 0, c.slot_value, 0, 0};
    // Under an any-compound under the script: the script is found up the links.
    const uint32_t h = load({.cls = 4, .class_version = 1, .fields = {static_cast<uint32_t>(c.slot),
                                                                  static_cast<uint32_t>(c.value), c.mode,
                                                                  c.use_script_slots}});
    const uint32_t top = create_object(CONDITION_GROUP, 7, 0, 0);
    condition_link_script(top, script);
    condition_add_child(top, h);
    EXPECT_EQ(guest_ref<Condition4Body>(resolve_handle(h)).use_script_slots, c.use_script_slots);
    EXPECT_EQ(answer(h), 0u);  // the record's state, before the test
    EXPECT_EQ(answer(h) & CONDITION_RESULT, c.holds ? CONDITION_RESULT : 0u);
    if (n >= 0 && n < 80) slot(static_cast<uint32_t>(n)) = EventSlot{};
  }
}

TEST_F(ScriptConditions, DestroyingATreeTakesItsDescendantsAndLeavesTheScriptsEvents) {
  const ConditionRecord leaf{.cls = 14, .fields = {1}};
  const uint32_t top = load({.cls = 7, .children = {leaf, {.cls = 0, .children = {leaf, leaf}}, leaf}});
  const std::vector<uint32_t> kids = children(top);
  ASSERT_EQ(kids.size(), 3u);
  const std::vector<uint32_t> grandkids = children(kids[1]);
  ASSERT_EQ(grandkids.size(), 2u);
  // The middle child goes: its own children with it, its siblings linked past it.
  destroy_object(kids[1]);
  for (const uint32_t g : grandkids) EXPECT_EQ(resolve_handle(g), 0u);
  EXPECT_EQ(children(top), (std::vector<uint32_t>{kids[0], kids[2]}));
  EXPECT_EQ(head(kids[2]).prev_sibling, kids[0]);
  EXPECT_EQ(condition_find_script(kids[0]), 0u);  // no script above
  // Under a level script: the condition leaves the events that name it.
  const uint32_t script = create_object(LEVELSCRIPT_GROUP, 0, 0, 0);
  ASSERT_NE(script, 0u);
  LevelScript& s = guest_ref<LevelScript>(resolve_handle(script));
  s.events[3].active = 1;
  s.events[3].conditions[0] = top;
  s.events[3].conditions[2] = top;  // named twice: the first place goes, the rest closes up
  condition_link_script(top, script);
  EXPECT_EQ(condition_find_script(kids[0]), script);
  destroy_object(top);
  for (const uint32_t k : {top, kids[0], kids[2]}) EXPECT_EQ(resolve_handle(k), 0u);
  const LevelScript& after = guest_ref<LevelScript>(resolve_handle(script));
  EXPECT_EQ(after.events[3].conditions[0], 0u);
  EXPECT_EQ(after.events[3].conditions[1], top);
}

}  // namespace
