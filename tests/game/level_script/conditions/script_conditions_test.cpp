// Script conditions (group 8): the built classes' rows registered from the family's registry,
// conditions read from level-builder records with their nested children, the compound classes'
// walks and the random-chance class's draws, and the teardown of a condition tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "game/level_script/conditions/script_condition_records.h"
#include "game/level_script/level_script_routines.h"
#include "game/level_script/conditions/script_condition_rows.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/entity_base/unit_event.h"
#include "game/level_script/level_script.h"
#include "game/level_script/script_records.h"
#include "game/math/float_pool.h"
#include "game/math/random_constants.h"
#include "game/math/random.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/object_records.h"
#include "game/resources/byte_stream.h"
#include "runtime/guest_cpu.h"
#include "tests/game/math/math_fixture.h"
#include "tests/game/object_framework/object_world_fixture.h"
#include "tests/game/level_script/scripted_frames.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/slot_table.h"
#include "game/level_script/group5_records.h"
#include "game/level_script/prop_records.h"
#include "game/object_framework/actor_info.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/entities.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/players.h"
#include "game/player_camera/player_camera.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "game/behaviours/behaviours_routines.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "game/entity_base/entity_services.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/script_actions.h"
#include "game/level_script/actions/script_action_records.h"
#include "game/object_framework/object_update.h"
#include <functional>

namespace {

// A condition record: the common part (options, aux 2, aux 1, state, name, children), then the
// class's own words.
// A class field: a word, or an object record (absent, or a reference to the stream's first
// object, the condition itself).
struct Field {
  enum Kind { WORD, ABSENT, SELF } kind = WORD;
  uint32_t value = 0;
  Field(uint32_t v) : value(v) {}  // NOLINT: a plain word
  explicit Field(Kind k) : kind(k) {}
};
const Field ABSENT_OBJECT{Field::ABSENT}, SELF_OBJECT{Field::SELF};
struct ConditionRecord {
  uint32_t cls = 0, options = 0, state = 0, class_version = 0;
  std::vector<ConditionRecord> children{};
  std::vector<Field> fields{};
};
level::Entry entry_of(const ConditionRecord& c) {
  std::vector<level::Entry> children;
  for (const ConditionRecord& k : c.children) children.push_back(entry_of(k));
  return level::condition({.cls = c.cls,
                           .class_version = static_cast<int32_t>(c.class_version),
                           .options = c.options,
                           .aux_1 = 0x11,
                           .aux_2 = 0x22,
                           .state = c.state,
                           .name = "cond",
                           .children = children,
                           .fields = [fields = c.fields](LevelStreamWriter& w) {
                             for (const Field& f : fields) {
                               if (f.kind == Field::WORD) w.u32(f.value);
                               else if (f.kind == Field::ABSENT) w.absent();
                               else w.reference(0);
                             }
                           }});
}
void write_condition(LevelStreamWriter& w, const ConditionRecord& c) { entry_of(c)(w); }

// An entity class that reports its position to MSG_GET_PLACEMENT.
uint32_t placement_handler(uint32_t, uint32_t body, uint32_t, uint32_t message, uint32_t data, uint32_t) {
  if (guest_read<MessageRecord>(message).id != MSG_GET_PLACEMENT) return 1;
  guest_write(data + 36, guest_ref<EntityBase>(body).position);
  return 1;
}
}  // namespace
GUEST_ROUTINE_SYNTHETIC(placement_handler, cdecl);
namespace {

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
  // Per class: body, record version, default name, whether the visit also reaches the object at
  // +0x40, and the class's own words after MSG_INIT (offset, value; the rest of the body zero).
  struct Row {
    uint32_t slot, body;
    int32_t version;
    uint32_t name_addr, name_bytes;
    bool visits_object;
    std::vector<std::pair<uint32_t, uint32_t>> init;
  };
  const Row rows[] = {
      {0, 64, 0, CONDITION0_DEFAULT_NAME_ADDR, 12, false, {}},
      // radius 125, angle limit -1, flat, cone mode, an empty box (minimum above maximum)
      {1, 136, 4, CONDITION1_DEFAULT_NAME_ADDR, 17, false,
       {{0x4C, 0x42FA0000}, {0x50, 0xBF800000}, {0x54, 1}, {0x5C, 0x7F7FFFFF}, {0x60, 0x7F7FFFFF},
        {0x64, 0x7F7FFFFF}, {0x68, 0xFF7FFFFF}, {0x6C, 0xFF7FFFFF}, {0x70, 0xFF7FFFFF}}},
      {2, 76, 1, CONDITION2_DEFAULT_NAME_ADDR, 16, false, {{0x44, 1}}},
      {3, 132, 3, CONDITION3_DEFAULT_NAME_ADDR, 17, true,
       {{0x50, 0x42FA0000}, {0x54, 0x7F7FFFFF}, {0x58, 0x7F7FFFFF}, {0x5C, 0x7F7FFFFF}, {0x60, 0xFF7FFFFF},
        {0x64, 0xFF7FFFFF}, {0x68, 0xFF7FFFFF}}},
      {4, 80, 1, CONDITION4_DEFAULT_NAME_ADDR, 8, false, {{0x48, 1}}},
      {5, 76, 1, CONDITION5_DEFAULT_NAME_ADDR, 12, true, {{0x48, 1}}},
      {6, 76, 1, CONDITION6_DEFAULT_NAME_ADDR, 14, false, {{0x44, 50}, {0x48, 1}}},
      {7, 64, 0, CONDITION7_DEFAULT_NAME_ADDR, 11, false, {}},
      {8, 68, 1, CONDITION8_DEFAULT_NAME_ADDR, 10, false, {}},
      {9, 72, 1, CONDITION9_DEFAULT_NAME_ADDR, 18, true, {}},
      {10, 80, 1, CONDITION10_DEFAULT_NAME_ADDR, 15, false, {{0x4C, 1}}},
      {11, 80, 1, CONDITION11_DEFAULT_NAME_ADDR, 13, false, {{0x4C, 0xFFFFFFFF}}},
      {12, 84, 0, CONDITION12_DEFAULT_NAME_ADDR, 14, false, {{0x48, 1}}},
      {13, 84, 0, CONDITION13_DEFAULT_NAME_ADDR, 27, false, {{0x48, 0x43FA0000}}},  // 500.0
      {14, 68, 0, CONDITION14_DEFAULT_NAME_ADDR, 16, false, {}},
      {15, 76, 1, CONDITION15_DEFAULT_NAME_ADDR, 8, false, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.slot);
    std::memset(g2h(r.name_addr), 'a' + static_cast<int>(r.slot), r.name_bytes - 1);
    guest_write<uint8_t>(r.name_addr + r.name_bytes - 1, 0);
    // A byte that is not the name's stands after its terminator: the copy stops before it.
    const uint8_t after = guest_read<uint8_t>(r.name_addr + r.name_bytes);
    guest_write<uint8_t>(r.name_addr + r.name_bytes, 'Z');
    const ClassDescriptor& d = desc(CONDITION_GROUP, r.slot);
    EXPECT_EQ(d.body_size, r.body);
    EXPECT_EQ(d.data_version, r.version);
    EXPECT_EQ(d.class_flags, 0u);
    EXPECT_EQ(d.visit, r.visits_object ? guest_addr::condition_link_b : guest_addr::condition_link);
    // The view-cone and region classes register their own descriptors in their places, with
    // their own handler and stream-load entries; the others the frame's.
    const struct {
      uint32_t descriptor, handler, stream_load;
    } own[] = {{CONDITION1_DESCRIPTOR_ADDR, guest_addr::condition1_handle_message, guest_addr::condition1_stream_load},
               {CONDITION3_DESCRIPTOR_ADDR, guest_addr::condition3_handle_message, guest_addr::condition3_stream_load}};
    if (r.slot == 1 || r.slot == 3) {
      const auto& o = own[r.slot / 2];
      EXPECT_EQ(&d, &guest_ref<ClassDescriptor>(o.descriptor));
      EXPECT_EQ(d.handler, o.handler);
      EXPECT_EQ(d.stream_load, o.stream_load);
    } else {
      EXPECT_EQ(d.handler, condition_handle_message_routine_word());
      EXPECT_EQ(d.stream_load, condition_stream_load_routine_word());
    }
    const uint32_t parent = create_object(CONDITION_GROUP, 0, 0, 0);
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(sizeof(ConditionCreationRecord));
    guest_write(record, ConditionCreationRecord{6, 7, 8, parent});
    const uint32_t h = create_object(CONDITION_GROUP, r.slot, record, sizeof(ConditionCreationRecord));
    guest_write<uint8_t>(r.name_addr + r.name_bytes, after);
    ASSERT_NE(h, 0u);
    const ScriptConditionHead& c = head(h);
    EXPECT_EQ(std::string(c.name), std::string(r.name_bytes - 1, static_cast<char>('a' + r.slot)));
    EXPECT_EQ(c.name[r.name_bytes], 0);
    EXPECT_EQ(c.options, r.slot == 12 ? 7u : 6u);  // the damage counter sets bit 0 of its own
    EXPECT_EQ(c.aux_word_1, 7u);
    EXPECT_EQ(c.aux_word_2, 8u);
    EXPECT_EQ(c.state, 1u);
    EXPECT_EQ(c.parent, parent);
    EXPECT_EQ(children(parent), (std::vector<uint32_t>{h}));
    EXPECT_EQ(guest_ref<InstanceHeader>(resolve_handle(h) - INSTANCE_HEADER_SIZE).timer_ms, -1);
    // Every class answers MSG_DESTRUCT as handled and does nothing with it.
    EXPECT_EQ(send_message(MSG_DESTRUCT, 0, h, 0, 0), 1u);
    for (uint32_t at = 64; at < r.body; at += 4) {
      uint32_t expected = 0;
      for (const auto& [offset, value] : r.init)
        if (offset == at) expected = value;
      EXPECT_EQ(guest_read<uint32_t>(resolve_handle(h) + at), expected) << "at +" << at;
    }
  }
}

// The view-cone and region classes' set-up and test entries take the guest's registers: the set-up
// its creation record in eax and the body in esi, the test the body in esi (the handle and the
// answer word on the stack). The region's test with nothing watched and no entity of side -1 in
// the scene answers the state without the result bit; the set-up writes the class's defaults.
TEST_F(ScriptConditions, TheViewConeAndRegionEntriesTakeTheBodyInEsi) {
  for (const uint32_t slot : {1u, 3u}) {
    SCOPED_TRACE(slot);
    const uint32_t h = create_object(CONDITION_GROUP, slot, 0, 0);
    ASSERT_NE(h, 0u);
    const uint32_t body = resolve_handle(h), header = body - INSTANCE_HEADER_SIZE;
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(sizeof(ConditionCreationRecord)), answer = frame.alloc(4);
    guest_write(record, ConditionCreationRecord{6, 7, 8, 0});
    const uint32_t radius = body + (slot == 1 ? offsetof(Condition1Body, radius) : offsetof(Condition3Body, radius));
    guest_write<float>(radius, 1.0f);  // which the set-up puts back to 125
    guest_call<void>(slot == 1 ? guest_addr::condition1_init : guest_addr::condition3_init, guest_conv_condition_init,
                     record, body, header, h, 0u);
    EXPECT_EQ(head(h).options, 6u);
    EXPECT_EQ(guest_read<float>(radius), 125.0f);
    head(h).state = 1;
    guest_write<uint32_t>(answer, 0xDEADu);
    guest_call<void>(slot == 1 ? guest_addr::condition1_test_view_cone : guest_addr::condition3_test_region,
                     guest_conv_esi, body, header, h, answer, 0u);
    EXPECT_EQ(guest_read<uint32_t>(answer), 1u);
    destroy_object(h);
  }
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
  // The words just before and just past the list name slot 40 too: places outside the list must
  // not reach them.
  const uint32_t list = resolve_handle(script) + offsetof(LevelScript, event_slots);
  guest_write<int32_t>(list - 4, 40);
  guest_write<int32_t>(list + 4 * LEVELSCRIPT_EVENT_SLOTS, 40);
  struct Case {
    int32_t slot, value;
    uint32_t mode, use_script_slots;
    uint32_t running;
    int32_t slot_value;
    bool holds;
  };
  const Case cases[] = {
      {5, 10, 1, 0, 1, 10, true},
      {5, 10, 1, 0, 1, 9, false},
      {5, 10, 0, 0, 1, 10, true},
      {5, 10, 0, 0, 1, 11, false},
      {5, -3, 0, 0, 1, -4, true},
      {5, 0, 1, 0, 0, 50, false},  // not running
      {2, 7, 1, 1, 1, 8, true},    // place 2 of the script's list: slot 40
      {90, 0, 1, 0, 1, 0, false},
      {-1, 0, 0, 0, 1, 0, false},
      {20, 0, 1, 1, 1, 0, false},  // out of range
      {static_cast<int32_t>(LEVELSCRIPT_EVENT_SLOTS), 0, 1, 1, 1, 0, false},
      {-1, 0, 1, 1, 1, 0, false},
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

// A record that ends before its children count (the stream ends with its name) has no children:
// the missing word reads as 0, and the condition loads with the words it has.
TEST_F(ScriptConditions, ARecordEndingBeforeItsChildrenCountLoadsWithoutChildren) {
  LevelStreamWriter w;
  const size_t r = w.begin_object(CONDITION_GROUP, 7, 0, 0);
  w.u32(0x3);   // options
  w.u32(0x22);  // aux 2
  w.u32(0x11);  // aux 1
  w.u32(0);     // state
  char name[sizeof(ScriptConditionHead::name)] = "short";
  w.bytes(name, sizeof name);
  w.end_object(r);
  const uint32_t stream = make_memory_stream(w.bytes());
  guest_ref<ByteStream>(stream).handle = 1;
  const uint32_t h = load_object_record(stream);
  free_memory_stream(stream);
  ASSERT_NE(h, 0u);
  EXPECT_STREQ(head(h).name, "short");
  EXPECT_EQ(head(h).options, 0x3u);
  EXPECT_EQ(head(h).aux_word_1, 0x11u);
  EXPECT_TRUE(children(h).empty());
}

// A child record that does not load (here an absent object) ends the load with nothing, so that
// no half-read condition takes the place of the record; the children after it are not read.
TEST_F(ScriptConditions, AChildRecordThatDoesNotLoadEndsTheLoadWithNothing) {
  const level::Entry leaf = entry_of({.cls = 14, .state = 2, .fields = {100}});
  for (const bool broken : {false, true}) {
    SCOPED_TRACE(broken);
    LevelStreamWriter w;
    level::condition(
        {.cls = 7, .class_version = 0, .name = "top", .children = {leaf, broken ? level::absent() : leaf, leaf}})(w);
    const uint32_t stream = make_memory_stream(w.bytes());
    guest_ref<ByteStream>(stream).handle = 1;
    const uint32_t top = load_object_record(stream);
    free_memory_stream(stream);
    if (broken) EXPECT_EQ(top, 0u);
    else EXPECT_EQ(children(top).size(), 3u);
  }
}

// Taking a child out of a compound's list: the first, a middle one, the last; the rest stay
// linked both ways in their order.
TEST_F(ScriptConditions, ARemovedChildLeavesItsSiblingsLinkedInOrder) {
  const uint32_t top = create_object(CONDITION_GROUP, 7, 0, 0);
  std::vector<uint32_t> kids;
  for (int i = 0; i < 5; ++i) {
    kids.push_back(create_object(CONDITION_GROUP, 7, 0, 0));
    condition_add_child(top, kids.back());
  }
  ASSERT_EQ(children(top), kids);
  for (const size_t at : {size_t{0}, size_t{1}, size_t{2}}) {  // the first, then a middle one, then the last of 3
    SCOPED_TRACE(at);
    const uint32_t gone = kids[at];
    condition_remove_child(top, gone);
    kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(at));
    EXPECT_EQ(children(top), kids);
    EXPECT_EQ(head(gone).parent, 0u);
    EXPECT_EQ(head(gone).next_sibling, 0u);
    EXPECT_EQ(head(kids[0]).prev_sibling, 0u);
    for (size_t i = 1; i < kids.size(); ++i) EXPECT_EQ(head(kids[i]).prev_sibling, kids[i - 1]) << i;
  }
}

// A list whose first child no longer resolves (damaged links) ends there: a new child is linked
// with no previous sibling, nothing is read through the stale one, and the list's head stays.
TEST_F(ScriptConditions, AFirstChildThatNoLongerResolvesEndsTheListThere) {
  const uint32_t top = create_object(CONDITION_GROUP, 7, 0, 0);
  const uint32_t gone = create_object(CONDITION_GROUP, 7, 0, 0);
  destroy_object(gone);
  ASSERT_EQ(resolve_handle(gone), 0u);
  head(top).first_child = gone;
  const uint32_t kid = create_object(CONDITION_GROUP, 7, 0, 0);
  EXPECT_EQ(condition_add_child(top, kid), 1u);
  EXPECT_EQ(head(kid).parent, top);
  EXPECT_EQ(head(kid).prev_sibling, 0u);
  EXPECT_EQ(head(kid).next_sibling, 0u);
  EXPECT_EQ(head(top).first_child, gone);
}

// Damaged level data: a child record that refers back to the condition itself or to one above it
// would close a loop in the tree (its destruction and evaluation would never end). The link that
// would close it is not made, with a log line: here the top names itself, and the inner compound
// names the top (linked under the inner one while the top is still loading), so that the top's
// own link to the inner one would close the loop. Every condition's parents then end, the tree
// answers, and destroying it ends.
TEST_F(ScriptConditions, AChildLinkThatWouldCloseALoopIsNotMade) {
  const level::Entry leaf = entry_of({.cls = 14, .state = 2, .fields = {100}});  // holds
  const level::Entry inner =
      level::condition({.cls = 0, .class_version = 0, .name = "inner", .children = {level::reference(0), leaf}});
  LevelStreamWriter w;
  level::condition({.cls = 7, .class_version = 0, .name = "top", .children = {leaf, level::reference(0), inner}})(w);
  LogCapture log;
  const uint32_t stream = make_memory_stream(w.bytes());
  guest_ref<ByteStream>(stream).handle = 1;
  const uint32_t top = load_object_record(stream);
  free_memory_stream(stream);
  ASSERT_NE(top, 0u);
  EXPECT_EQ(log.count("names the condition itself or one above it"), 2u);
  const uint32_t outer = head(top).parent;  // the inner compound took the top as its child
  ASSERT_NE(outer, 0u);
  EXPECT_EQ(handle_class(outer), 0u);
  const std::vector<uint32_t> top_kids = children(top), outer_kids = children(outer);
  ASSERT_EQ(top_kids.size(), 1u);  // the leaf; neither itself nor the compound above it
  EXPECT_EQ(outer_kids, (std::vector<uint32_t>{top, outer_kids.back()}));
  for (const uint32_t h : {top, outer, top_kids[0], outer_kids.back()}) {
    uint32_t a = head(h).parent;
    for (int depth = 0; a && depth < 8; ++depth) {
      EXPECT_NE(a, h) << "a condition above itself";
      a = head(a).parent;
    }
    EXPECT_EQ(a, 0u);
  }
  EXPECT_EQ(answer(outer) & CONDITION_RESULT, CONDITION_RESULT);  // all of: chances of 100
  destroy_object(outer);
  for (const uint32_t h : {top, outer, top_kids[0], outer_kids.back()}) EXPECT_EQ(resolve_handle(h), 0u);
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


// ---------------------------------------------------------------- the classes that name objects
constexpr uint32_t ENTITY = 2, PLAYER = 1, GROUP5 = 5, PROP = 6, WORLD = 11, OTHER = 3;

class ConditionWorld : public ScriptConditions {
 protected:
  void SetUp() override {
    ScriptConditions::SetUp();
    add_class(PLAYER, 0, sizeof(CameraController));
    add_class(ENTITY, 0, sizeof(EntityBase));
    add_class(ENTITY, 5, sizeof(EntityBase));  // a second entity class, for the class-slot tests
    add_class(GROUP5, 0, sizeof(Group5Head));
    add_class(PROP, 0, sizeof(PropBody));
    add_class(OTHER, 0, 16);
    // Unit spawners as the game registers them, before the bare managing objects join the registry.
    world15_register(add_registry(WORLD, 26, 0));
    add_class(WORLD, 1, 0xD4);  // managing objects: the managed handle at +0xD0
    // One class block for every entity: its full hit points.
    full_ = crt_calloc(1, 4);
    guest_write<float>(full_, 200.0f);
    block_ = crt_calloc(1, sizeof(EntityClassBlock));
    guest_ref<EntityClassBlock>(block_).hit_points_max = full_;
    guest_write<float>(CONDITION_PERCENT_FACTOR_ADDR, 1.0f / 64);  // exact: thresholds meet values exactly
    guest_write<float>(FLOAT_EPSILON_ADDR, 0.0001f);
  }
  EntityBase& ent(uint32_t h) { return guest_ref<EntityBase>(resolve_handle(h)); }
  // One hit on an entity, of the damage kind whose flags word is `flags`.
  void hit(uint32_t entity, uint32_t flags, float amount = 1.0f) {
    GuestStackFrame frame;
    const uint32_t payload = frame.alloc(sizeof(DamagePayload));
    DamagePayload p{};
    p.flags = flags;
    p.amount = amount;
    guest_write(payload, p);
    entity_apply_damage(entity, resolve_handle(entity), payload);
  }
  uint32_t entity(float hit_points = 100, Vec3 position = {}, uint32_t cls = 0) {
    return init_entity(create(ENTITY, cls), hit_points, position);
  }
  uint32_t init_entity(uint32_t h, float hit_points = 100, Vec3 position = {}) {
    EntityBase& e = ent(h);
    std::memset(&e, 0, sizeof e);
    e.class_block = block_;
    e.hit_points = hit_points;
    e.position = position;
    e.actor_info_index = -1;
    e.los_cache_index = -1;
    return h;
  }
  uint32_t player_of(uint32_t entity_handle) {
    const uint32_t p = create(PLAYER, 0);
    guest_ref<CameraController>(resolve_handle(p)).entity = entity_handle;
    return p;
  }
  uint32_t manager_of(uint32_t managed) {
    const uint32_t m = create(WORLD, 1);
    guest_write<uint32_t>(resolve_handle(m) + 0xD0, managed);
    return m;
  }
  // A spawner read from its level record, its list then filled as its spawn steps keep it: these
  // units in order (0: an entry whose unit has left), `made` units made so far (all of them when
  // not given) against its limit.
  uint32_t spawner(const std::vector<uint32_t>& units, int32_t limit = 100, int32_t made = -1) {
    LevelStreamWriter w;
    level::write_entry(w, level::unit_spawner({}, {.limit = limit,
                                                   .units_made = made < 0 ? static_cast<int32_t>(units.size()) : made}));
    const uint32_t stream = make_memory_stream(w.bytes());
    const uint32_t h = load_object_record(stream);
    free_memory_stream(stream);
    if (handle_class(h) != UNIT_SPAWNER_CLASS) {
      ADD_FAILURE() << "no unit spawner from its record";
      return 0;
    }
    fill(h, units);
    return h;
  }
  void fill(uint32_t h, const std::vector<uint32_t>& units) {
    UnitSpawner& s = units_of(h);
    std::fill(std::begin(s.units), std::end(s.units), 0u);
    std::fill(std::begin(s.unit_listed), std::end(s.unit_listed), 0u);
    s.live_count = 0;
    for (size_t i = 0; i < units.size(); ++i) {
      s.units[i] = units[i];
      s.unit_listed[i] = units[i] != 0;
      s.live_count += units[i] != 0;
    }
  }
  UnitSpawner& units_of(uint32_t h) { return guest_ref<UnitSpawner>(resolve_handle(h)); }
  // A condition of a class made from a record of no fields, its own fields then set.
  uint32_t blank(uint32_t cls) {
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(sizeof(ConditionCreationRecord));
    guest_write(record, ConditionCreationRecord{});
    return create_object(CONDITION_GROUP, cls, record, sizeof(ConditionCreationRecord));
  }
  template <class Body>
  uint32_t make(uint32_t cls, uint32_t state, Body fields) {
    const uint32_t h = blank(cls);
    fields.head = head(h);
    fields.head.state = state;
    guest_write(resolve_handle(h), fields);
    return h;
  }
  template <class Body>
  Body& body(uint32_t h) { return guest_ref<Body>(resolve_handle(h)); }
  uint32_t result(uint32_t h) { return head(h).state & CONDITION_RESULT; }
  uint32_t replace(uint32_t h, HandleReplacementRecord r) {
    GuestStackFrame frame;
    const uint32_t data = frame.alloc(sizeof r);
    guest_write(data, r);
    return send_message(MSG_REPLACE_HANDLES, 0, h, data, 16);
  }
  // The watched object (at +0x40) goes: the next evaluation keeps the set result and forgets the
  // object, the one after clears the result.
  void expect_forgets(uint32_t h, uint32_t watched) {
    ASSERT_EQ(guest_read<uint32_t>(resolve_handle(h) + 0x40), watched);
    destroy_object(watched);
    answer(h);
    EXPECT_EQ(result(h), 2u);
    EXPECT_EQ(guest_read<uint32_t>(resolve_handle(h) + 0x40), 0u);
    answer(h);
    EXPECT_EQ(result(h), 0u);
  }
  uint32_t full_ = 0, block_ = 0;
};

TEST_F(ConditionWorld, EachClassReadsItsOwnFieldsAfterTheCommonPart) {
  constexpr uint32_t SELF = 0x5E1F5E1F;  // stands for the condition's own handle (the stream's first object)
  struct Case {
    ConditionRecord record;
    std::vector<uint32_t> words;  // the body words from +0x40
  };
  const Case cases[] = {
      {{.cls = 2, .class_version = 1, .fields = {5, 0, 2}}, {5, 0, 2}},
      {{.cls = 2, .class_version = 0, .fields = {5, 0}}, {5, 0, 1}},  // an old record: mode from its flag
      {{.cls = 2, .class_version = 0, .fields = {31, 1}}, {31, 1, 0}},
      {{.cls = 5, .class_version = 1, .fields = {3, SELF_OBJECT, 4}}, {SELF, 4, 3}},
      {{.cls = 5, .class_version = 0, .fields = {2, ABSENT_OBJECT}}, {0, 0, 2}},
      {{.cls = 6, .class_version = 1, .fields = {30, 0, ABSENT_OBJECT}}, {0, 30, 0}},
      {{.cls = 6, .class_version = 0, .fields = {30, 0, SELF_OBJECT}}, {SELF, 0, 0}},  // no entity: percent 0
      {{.cls = 8, .class_version = 1, .fields = {SELF_OBJECT}}, {SELF}},
      {{.cls = 8, .class_version = 0, .fields = {}}, {0}},
      {{.cls = 9, .class_version = 1, .fields = {SELF_OBJECT, 7}}, {SELF, 7}},
      {{.cls = 10, .class_version = 1, .fields = {1, 2, 3, 4}}, {1, 2, 3, 4}},
      {{.cls = 11, .class_version = 1, .fields = {3, SELF_OBJECT, SELF_OBJECT}}, {SELF, 0, 0, 3}},  // class: no ref
      {{.cls = 11, .class_version = 1, .fields = {0xFFFFFFFF, ABSENT_OBJECT, SELF_OBJECT}}, {0, SELF, 0, 0xFFFFFFFF}},
      {{.cls = 12, .class_version = 0, .fields = {SELF_OBJECT, 0xFFFFFFFD, 2}}, {SELF, 0, 2, 0, 0}},  // kind -3: 0
      {{.cls = 12, .class_version = 0, .fields = {ABSENT_OBJECT, 3, 0xFFFFFFFF}}, {0, 3, 0xFFFFFFFF, 0, 0}},
      {{.cls = 13, .class_version = 0, .fields = {SELF_OBJECT, ABSENT_OBJECT, 0x41200000}}, {SELF, 0, 0x41200000, 0, 0}},
      {{.cls = 15, .class_version = 1, .fields = {ABSENT_OBJECT, SELF_OBJECT}}, {0, SELF, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << c.record.cls << " version " << c.record.class_version);
    const uint32_t h = load(c.record);
    ASSERT_NE(h, 0u);
    for (size_t i = 0; i < c.words.size(); ++i)
      EXPECT_EQ(guest_read<uint32_t>(resolve_handle(h) + 0x40 + 4 * static_cast<uint32_t>(i)),
                c.words[i] == SELF ? h : c.words[i])
          << "word " << i;
  }
}

TEST_F(ConditionWorld, TheTableComparisonReadsBothBanksAndAnswersNothingWithoutItsLeftEntry) {
  slot_table_init(128, 0);
  auto set = [](int32_t n, int32_t v) { slot_table_set(n, 0, v); };
  set(3, 7);
  set(99, -5);  // entry 3 of the upper bank
  set(10, 9);
  set(106, 6);
  struct Case {
    int32_t left, right;
    uint32_t op, bank_flags, start_state, answer;
  };
  const Case cases[] = {
      {3, 7, 1, 0, 0, 2},  {3, 8, 1, 0, 2, 0},  {3, 8, 2, 0, 0, 2},  {3, 8, 3, 0, 2, 0},   {3, 8, 4, 0, 0, 2},
      {3, 7, 5, 0, 0, 2},  {3, 6, 5, 0, 2, 0},  {3, 7, 6, 0, 0, 2},  {3, 8, 6, 0, 2, 0},
      {3, 7, 2, 0, 2, 0},  {3, 7, 3, 0, 2, 0},  {3, 7, 4, 0, 2, 0},  // equal values: neither below, above nor other
      {3, -5, 1, 1, 0, 2},                        // the left entry from the upper bank
      {3, 10, 2, 4, 0, 2}, {3, 10, 3, 2, 0, 2},   // the right entry from the lower bank (9), the upper (6)
      {3, 10, 2, 5, 0, 2},                        // the upper bank's left (-5) below the lower's right (9)
      {3, 7, 0, 0, 2, 2},  {3, 8, 7, 0, 2, 2},    // no such operator: the result stays
      {3, 500, 1, 4, 2, 2},                       // a right entry outside the table: the result stays
      {200, 0, 1, 0, 2, 0}, {-1, 0, 1, 0, 2, 0},  // a left entry outside the table: no answer at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.left << " op " << c.op << " " << c.right << " banks " << c.bank_flags);
    const uint32_t h = load({.cls = 10, .state = c.start_state,
                             .fields = {static_cast<uint32_t>(c.left), static_cast<uint32_t>(c.right), c.op, c.bank_flags}});
    EXPECT_EQ(answer(h), c.answer);
  }
  // An entry nobody wrote is taken into use and compares as 0.
  const uint32_t h = load({.cls = 10, .fields = {40, 0, 1, 0}});
  EXPECT_EQ(answer(h), 2u);
  EXPECT_EQ(guest_ref<SlotEntry>(slot_table_entry(40)).state, SLOT_IN_USE);
  slot_table_free();
}

TEST_F(ConditionWorld, TheCompletionConditionTestsAnEntryDoneWithItsOutcome) {
  auto entry = [](int32_t i) -> ObjectiveEntry& { return guest_ref<ObjectiveEntry>(group3_table_entry(i)); };
  entry(4).result_set = 1;
  entry(4).result = 3;
  entry(6).result_set = 1;
  entry(6).result = 0;
  struct Case {
    int32_t entry;
    uint32_t mode, start_state;
    bool holds;
  };
  const Case cases[] = {
      {4, 0, 0, true},  {6, 0, 2, false}, {5, 0, 2, false},  // done with a non-zero outcome
      {6, 1, 0, true},  {4, 1, 2, false}, {5, 1, 2, false},  // done with a zero outcome
      {5, 2, 0, true},  {4, 2, 2, false},                    // not done
      {4, 3, 2, false},                                      // no such mode
      {32, 2, 0, true}, {-1, 0, 2, false},                   // outside the table: never done
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.entry << " mode " << c.mode);
    LogCapture log;
    const uint32_t h = load({.cls = 2, .state = c.start_state, .class_version = 1,
                             .fields = {static_cast<uint32_t>(c.entry), 1, c.mode}});
    // An entry outside the table (level data) is said at load, once.
    EXPECT_EQ(log.count("is outside the table; it is never completed"), c.entry == 32 || c.entry == -1 ? 1u : 0u);
    EXPECT_EQ(answer(h), c.holds ? 2u : 0u);  // written again after the test
  }
}

TEST_F(ConditionWorld, TheSpawnerConditionAsksItsSpawnerByMode) {
  const uint32_t u1 = entity(), u2 = entity();
  struct Case {
    uint32_t mode;
    int32_t count;
    std::vector<uint32_t> units;
    int32_t limit;
    uint32_t spawner_state;
    uint32_t start_state;
    bool holds;
  };
  const Case cases[] = {
      {0, 0, {}, 5, 0, 2, false},     {0, 0, {}, 5, 1, 0, true},  // started: state word 1
      {0, 0, {0}, 5, 0, 0, true},                                 // or one entry used, its unit gone
      {1, 0, {u1, u2}, 2, 0, 0, true}, {1, 0, {u1}, 2, 0, 2, false},
      {2, 0, {u1, 0}, 2, 0, 2, false}, {2, 0, {0, 0}, 2, 0, 0, true}, {2, 0, {0}, 2, 0, 2, false},
      {3, 1, {u1, 0}, 2, 0, 0, true},  {3, 0, {u1, 0}, 2, 0, 2, false}, {3, 1, {u1, u2}, 2, 0, 2, false},
      {3, 5, {u1}, 3, 0, 2, false},    // under its limit
      {4, 0, {u1}, 1, 0, 2, false},    {0xFFFFFFFF, 0, {u1}, 1, 0, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " count " << c.count << " units " << c.units.size());
    const uint32_t sp = spawner(c.units, c.limit);
    units_of(sp).base.head.switch_state = c.spawner_state;
    const uint32_t h = make(5, c.start_state, Condition5Body{.spawner = sp, .count = c.count, .mode = c.mode});
    EXPECT_EQ(answer(h), c.holds ? 2u : 0u);
  }
  // No spawner, a handle of another class or a spawner that is gone: the result stays, set or
  // clear (asked, the queries would clear it; another object's body read as a spawner's, set it).
  const uint32_t gone = spawner({u1}, 5);
  destroy_object(gone);
  for (const uint32_t named : {0u, entity(), manager_of(0), gone})
    for (const uint32_t start : {0u, 2u}) {
      const uint32_t h = make(5, start, Condition5Body{.spawner = named, .mode = 1});
      EXPECT_EQ(answer(h), start) << std::hex << named;
    }
}

TEST_F(ConditionWorld, TheSpawnedTotalLatchesOnceEverySpawnersUnitsAreBelowItsThreshold) {
  const uint32_t u1 = entity(), u2 = entity(), u3 = entity();
  const uint32_t h = make(9, 0, Condition9Body{.threshold = 3});
  const uint32_t never = make(9, 0, Condition9Body{.threshold = 0});
  EXPECT_EQ(answer(never), 0u);  // no spawner: a total of 0 is not below 0
  const uint32_t a = spawner({u1, 0, u2});
  spawner({u3});
  answer(h);
  EXPECT_EQ(result(h), 0u);  // 3 units listed by the two spawners
  units_of(a).unit_listed[2] = 0;
  answer(h);
  EXPECT_EQ(result(h), 2u);
  units_of(a).unit_listed[2] = 1;
  units_of(a).unit_listed[1] = 1;
  EXPECT_EQ(answer(h), 2u);  // the latch holds with more units again
}

TEST_F(ConditionWorld, TheHealthConditionComparesItsSubjectWithAPercentageOfItsFullValue) {
  // Entities of full value 200 and a factor of 1/64: a percentage of 32 is the threshold 100.
  const uint32_t low = entity(60), high = entity(140), exact = entity(100), dead = entity(150);
  ent(dead).flags |= ENTITY_FLAG_DEAD;
  const uint32_t g5 = create(GROUP5, 0), g5_low = create(GROUP5, 0);
  guest_ref<Group5Head>(resolve_handle(g5)).hit_points = 0.0001f;  // at the floor: destroyed
  guest_ref<Group5Head>(resolve_handle(g5_low)).hit_points = 150.0f;
  guest_write<float>(resolve_handle(g5_low) + 0x38, 200.0f);  // its full value: one part of 200
  guest_write<int32_t>(resolve_handle(g5_low) + 0x3C, 1);
  const uint32_t prop = create(PROP, 0);
  guest_ref<PropBody>(resolve_handle(prop)).flags = PROP_DEAD;
  // A spawner's units: the means of their hit points (100) and of their full values (300).
  const uint32_t weak = entity(40), strong = entity(160);
  ent(strong).class_block = crt_calloc(1, sizeof(EntityClassBlock));
  const uint32_t strong_full = crt_calloc(1, 4);
  guest_write<float>(strong_full, 400.0f);
  guest_ref<EntityClassBlock>(ent(strong).class_block).hit_points_max = strong_full;
  const uint32_t sp_units = spawner({weak, strong});
  const uint32_t lone = entity(160), sp_one = spawner({lone});  // one unit left: 160 of 200
  // Spawners with no unit left: still spawning (one made), never started, and switched off.
  const uint32_t sp_active = spawner({0}), sp_never = spawner({}), sp_spent = spawner({0});
  units_of(sp_spent).enabled = 0;
  struct Case {
    uint32_t subject;
    int32_t percent;
    uint32_t mode, start_state;
    bool holds;
  };
  const Case cases[] = {
      {low, 32, 1, 0, true},    {high, 32, 1, 2, false},  {exact, 32, 1, 2, false}, {dead, 32, 1, 0, true},
      {low, 32, 0, 2, false},   {high, 32, 0, 0, true},   {exact, 32, 0, 2, false}, {dead, 32, 0, 2, false},
      {low, 16, 1, 2, false},   {low, 24, 1, 0, true},    // thresholds 50 and 75
      {dead, 0, 1, 0, true},    {low, 0, 1, 2, false},
      {player_of(low), 32, 1, 0, true},  {player_of(dead), 32, 1, 0, true}, {player_of(high), 32, 0, 0, true},
      {g5, 32, 1, 0, true},     {g5, 32, 0, 2, false},    {g5_low, 32, 0, 0, true}, {g5_low, 32, 1, 2, false},
      {prop, 32, 1, 0, true},
      {sp_units, 32, 1, 0, true}, {sp_units, 20, 1, 2, false},  // the means: 100 against 150 and 93.75
      {sp_one, 32, 0, 0, true},   {sp_one, 32, 1, 2, false},    // a spawner with one unit left compares it
      {sp_active, 32, 1, 0, true}, {sp_never, 32, 1, 2, false}, {sp_active, 32, 0, 2, false},
      {sp_spent, 0, 1, 0, true},   {sp_spent, 1, 1, 2, false},   // no longer spawning: only percent 0
      {manager_of(low), 32, 1, 2, false}, {manager_of(low), 32, 0, 2, false},  // other world objects: 0 and 0
      {0, 32, 1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.subject << std::dec << " at " << c.percent << " mode " << c.mode);
    const uint32_t h = make(6, c.start_state, Condition6Body{.subject = c.subject, .percent = c.percent, .mode = c.mode});
    EXPECT_EQ(answer(h), c.holds ? 2u : 0u);
  }
  // An object of a group without values: the result stays in either mode.
  for (const uint32_t mode : {0u, 1u}) {
    const uint32_t h = make(6, 2, Condition6Body{.subject = create(OTHER, 0), .percent = 50, .mode = mode});
    EXPECT_EQ(answer(h), 2u);
  }
}

TEST_F(ConditionWorld, AnOldHealthRecordTurnsItsValueIntoAPercentageOfTheEntitysFullValue) {
  guest_write<float>(TIMER_DAMAGE_FACTOR_ADDR, 100.0f);  // the record's scale
  struct Case {
    uint32_t value;
    float full;
    int32_t percent;
  };
  const Case cases[] = {{50, 200.0f, 25}, {150, 200.0f, 75},      {199, 200.0f, 99}, {200, 200.0f, 50},
                        {10, 0.0f, 50},   {0xFFFFFFF6u, 0.0f, 50}};  // no full value: 50 even below 0
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    guest_write<float>(full_, c.full);
    LevelStreamWriter w;
    const size_t t = w.begin_object(CONDITION_GROUP, 6, 0, 0);
    for (const uint32_t word : {0u, 0u, 0u, 0u}) w.u32(word);
    char name[32] = "old";
    w.bytes(name, sizeof name);
    w.u32(0);        // no children
    w.u32(c.value);  // the absolute value
    w.u32(1);        // mode
    w.reference(0);  // the entity: the stream's first object
    w.end_object(t);
    const uint32_t stream = make_memory_stream(w.bytes());
    guest_ref<ByteStream>(stream).handle = 1;
    guest_write<uint32_t>(scratch_, 0);
    const uint32_t e = init_entity(create_loaded_object(stream, ENTITY, 0, scratch_, 4));
    const uint32_t h = load_object_record(stream);
    free_memory_stream(stream);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(body<Condition6Body>(h).subject, e);
    EXPECT_EQ(body<Condition6Body>(h).percent, c.percent);
  }
}

TEST_F(ConditionWorld, ThePropConditionFollowsTheFirstPlayersHeldPropWhileItsEntityCanBeReached) {
  const uint32_t a = create(PROP, 0), b = create(PROP, 0);
  const uint32_t e = entity(), other = entity();
  player_object_handle(0) = player_of(e);
  player_object_handle(1) = player_of(other);
  const uint32_t any = make(8, 0, Condition8Body{.prop = 0});
  const uint32_t only_a = make(8, 0, Condition8Body{.prop = a});
  struct Step {
    uint32_t held, held_by_second;
    bool dead;
    uint32_t any, only_a;
  };
  const Step steps[] = {
      {0, a, false, 0, 0},  // the second player's prop is never looked at
      {b, 0, false, 2, 0}, {a, 0, false, 2, 2}, {0, 0, false, 0, 0},
      {a, 0, false, 2, 2}, {0, 0, true, 2, 2},  // the entity dies: the last results stay
  };
  for (const Step& st : steps) {
    SCOPED_TRACE(testing::Message() << st.held << " dead " << st.dead);
    ent(e).notify_target = st.held;
    ent(other).notify_target = st.held_by_second;
    if (st.dead) ent(e).flags |= ENTITY_FLAG_DEAD;
    EXPECT_EQ(answer(any), st.any);
    EXPECT_EQ(answer(only_a), st.only_a);
  }
  player_object_handle(0) = 0;  // no player: the results stay
  EXPECT_EQ(answer(any), 2u);
}

TEST_F(ConditionWorld, TheTargetingConditionFindsTheWatchedTargetByObjectOrClassAndAnswersOneLate) {
  const uint32_t target = entity(), other = entity(), of_class5 = entity(100, {}, 5);
  auto aim = [&](uint32_t h, uint32_t t) {
    ent(h).link.active = 1;
    ent(h).link.entries[0] = t;
    return h;
  };
  const uint32_t at_target = aim(entity(), target), at_other = aim(entity(), other), idle = entity();
  const uint32_t at_class5 = aim(entity(), of_class5);
  // An actor record's target comes before the link's.
  const uint32_t actor = aim(entity(), other);
  ent(actor).actor_info_index = 3;
  guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR).records[3].target = target;
  const uint32_t unlinked_actor = entity();
  ent(unlinked_actor).actor_info_index = 4;
  guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR).records[4].target = target;
  ent(unlinked_actor).link.entries[0] = other;
  // A spawner whose entry 7 is the only unit aiming at the target; its unlinked actor is skipped.
  std::vector<uint32_t> units(10);
  for (uint32_t& u : units) u = aim(entity(), other);
  units[7] = at_target;
  units[2] = unlinked_actor;
  const uint32_t squad = spawner(units);
  const uint32_t listed = spawner({0, target});
  units_of(listed).units[0] = other;  // entry 0 unused: its unit is not listed
  const uint32_t beyond = spawner({other, target}, 100, 1);  // the target listed past the units made
  const uint32_t first = spawner({target, other});           // the target in entry 0
  const uint32_t gone_ref = spawner({target});               // a spawner that is gone lists no units
  destroy_object(gone_ref);
  struct Case {
    uint32_t watched, target_ref;
    int32_t target_class;
    bool holds;
  };
  const Case cases[] = {
      {at_target, target, -1, true},
      {at_other, target, -1, false},
      {idle, target, -1, false},
      {idle, 0, 0, false},  // no target at all is no object of class 0
      {actor, target, -1, true},
      {unlinked_actor, target, -1, true},
      {at_class5, 0, 5, true},
      {at_target, 0, 5, false},
      {at_class5, 0, -1, false},
      {at_target, listed, -1, true},
      {at_other, listed, -1, false},
      {at_target, beyond, -1, false},
      {squad, target, -1, true},
      {squad, 0, 5, false},
      {spawner({unlinked_actor}), target, -1, false},
      {manager_of(at_target), target, -1, true},
      {at_target, manager_of(target), -1, true},
      {manager_of(player_of(at_target)), target, -1, true},
      {manager_of(0), target, -1, false},
      {at_target, first, -1, true},
      {at_target, gone_ref, -1, false},
      // A manager of a group-5 object stands for nothing: the spawner's units match by class.
      {spawner({at_class5}), manager_of(make_handle(1, GROUP5, 0, 0)), 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.watched << " " << c.target_ref << std::dec << " " << c.target_class);
    const uint32_t h = make(11, 0, Condition11Body{.watched = c.watched, .target_ref = c.target_ref, .target_class = c.target_class});
    EXPECT_EQ(answer(h), 0u);  // the previous result
    EXPECT_EQ(answer(h), c.holds ? 2u : 0u);
  }
  expect_forgets(make(11, 2, Condition11Body{.watched = at_other, .target_ref = target, .target_class = -1}), at_other);
  const uint32_t gone_squad = spawner({at_target});
  expect_forgets(make(11, 2, Condition11Body{.watched = gone_squad, .target_ref = target, .target_class = -1}), gone_squad);
}

// A replaced manager is followed in the place that names it: the watched one first, else the
// target; another manager's replacement, or one naming a plain entity, changes neither.
TEST_F(ConditionWorld, TheTargetingConditionFollowsOnlyItsOwnReplacedManager) {
  const uint32_t watched = manager_of(0), target = manager_of(0), other = manager_of(0), next = manager_of(0);
  const uint32_t e = entity();
  const uint32_t h = make(11, 0, Condition11Body{.watched = watched, .target_ref = target, .target_class = -1});
  ASSERT_EQ(replace(h, {.old_manager = other, .new_manager = next}), 1u);
  EXPECT_EQ(body<Condition11Body>(h).watched, watched);
  EXPECT_EQ(body<Condition11Body>(h).target_ref, target);
  ASSERT_EQ(replace(h, {.old_manager = target, .new_manager = next}), 1u);
  EXPECT_EQ(body<Condition11Body>(h).watched, watched);
  EXPECT_EQ(body<Condition11Body>(h).target_ref, next);
  ASSERT_EQ(replace(h, {.old_manager = watched, .new_manager = other}), 1u);
  EXPECT_EQ(body<Condition11Body>(h).watched, other);
  const uint32_t plain = make(11, 0, Condition11Body{.watched = e, .target_ref = e, .target_class = -1});
  ASSERT_EQ(replace(plain, {.old_manager = e, .new_manager = next}), 1u);
  EXPECT_EQ(body<Condition11Body>(plain).watched, e);
  EXPECT_EQ(body<Condition11Body>(plain).target_ref, e);
}

TEST_F(ConditionWorld, TheDamageCounterCountsItsKindOfHitAndAnswersTrueOnce) {
  const uint32_t e = entity();
  struct Case {
    int32_t kind, threshold;
    std::vector<uint32_t> hits;
    bool holds;
    int32_t count;  // after the hits, before the answer
  };
  const Case cases[] = {
      {1, 1, {4}, true, 1},      {1, 1, {1, 8, 16, 5}, false, 0},  {2, 1, {1}, true, 1}, {3, 2, {8, 8}, true, 2},
      {4, 2, {16}, false, 1},    {2, 2, {1, 1, 1}, true, 3},       // counting goes on past the threshold
      {1, 0, {4}, true, 1},      {1, -4, {4}, true, 1},
      {0, 1, {0, 4, 1}, false, 0}, {5, 1, {4, 1, 8, 16}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " threshold " << c.threshold);
    const uint32_t h = make(12, 0, Condition12Body{.watched = e, .damage_kind = c.kind, .hit_threshold = c.threshold});
    for (const uint32_t hit : c.hits) condition12_signal(h, hit);
    EXPECT_EQ(body<Condition12Body>(h).hit_count, c.count);
    EXPECT_EQ(answer(h), c.holds ? 2u : 0u);
    if (c.holds) {
      EXPECT_EQ(body<Condition12Body>(h).hit_count, 0);
      EXPECT_EQ(answer(h), 0u);  // answered once; counting starts again
    }
  }
  // A counter that is gone, or a handle of another class, counts nothing.
  condition12_signal(0, 4);
  condition12_signal(create(CONDITION_GROUP, 14, 0), 4);
}

TEST_F(ConditionWorld, TheDamageCounterEntersTheEntitiesItWatches) {
  const uint32_t e = entity(), u1 = entity(), u2 = entity();
  const auto list = [&](uint32_t h) {
    const EntityBase& b = ent(h);
    return std::vector<uint32_t>(std::begin(b.watch_conditions), std::end(b.watch_conditions));
  };
  const std::vector<uint32_t> none(8, 0);
  // Named directly: nothing entered (the damage code's own lists do that), registered at once.
  const uint32_t direct = make(12, 0, Condition12Body{.watched = e, .damage_kind = 1});
  answer(direct);
  EXPECT_EQ(list(e), none);
  EXPECT_EQ(body<Condition12Body>(direct).watch_registered, 1u);
  // Through a managing object (and the player object it names): entered once, then registered.
  const uint32_t managed = make(12, 0, Condition12Body{.watched = manager_of(player_of(e)), .damage_kind = 1});
  answer(managed);
  EXPECT_EQ(body<Condition12Body>(managed).watch_registered, 1u);
  answer(managed);
  EXPECT_EQ(body<Condition12Body>(managed).watched, e);
  EXPECT_EQ(list(e), (std::vector<uint32_t>{managed, 0, 0, 0, 0, 0, 0, 0}));
  // A spawner: its listed units at every evaluation, so that a unit listed later is entered too;
  // a unit that lists the counter already is not entered again, and its hit counts once.
  const uint32_t sp = spawner({u1, 0});
  const uint32_t squad = make(12, 0, Condition12Body{.watched = sp, .damage_kind = 1, .hit_threshold = 5});
  answer(squad);
  units_of(sp).units[1] = u2;
  units_of(sp).unit_listed[1] = 1;
  answer(squad);
  EXPECT_EQ(list(u1), (std::vector<uint32_t>{squad, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(list(u2), (std::vector<uint32_t>{squad, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(body<Condition12Body>(squad).watch_registered, 0u);
  hit(u1, 4);
  EXPECT_EQ(body<Condition12Body>(squad).hit_count, 1);
  // A listed handle that is no entity is skipped: nothing is written past its body.
  const uint32_t marker = create(GROUP5, 0);
  const std::vector<uint8_t> before(g2h(resolve_handle(marker)), g2h(resolve_handle(marker)) + 0x240);
  answer(make(12, 0, Condition12Body{.watched = spawner({marker}), .damage_kind = 1}));
  EXPECT_EQ(std::vector<uint8_t>(g2h(resolve_handle(marker)), g2h(resolve_handle(marker)) + 0x240), before);
  // A spawner that is gone is forgotten.
  const uint32_t gone = spawner({u1});
  const uint32_t orphan = make(12, 0, Condition12Body{.watched = gone, .damage_kind = 1});
  destroy_object(gone);
  answer(orphan);
  EXPECT_EQ(body<Condition12Body>(orphan).watched, 0u);
  // Further evaluations keep the one entry; a full list takes no more.
  for (int i = 0; i < 8; ++i) answer(squad);
  EXPECT_EQ(list(u1), (std::vector<uint32_t>{squad, 0, 0, 0, 0, 0, 0, 0}));
  const uint32_t crowded = entity();
  std::fill(std::begin(ent(crowded).watch_conditions), std::end(ent(crowded).watch_conditions), direct);
  answer(make(12, 0, Condition12Body{.watched = spawner({crowded}), .damage_kind = 1}));
  EXPECT_EQ(list(crowded), std::vector<uint32_t>(8, direct));
  // A manager of nothing usable: watched becomes 0, and the next evaluation ends the registration.
  const uint32_t empty = make(12, 0, Condition12Body{.watched = manager_of(create(OTHER, 0)), .damage_kind = 1});
  answer(empty);
  EXPECT_EQ(body<Condition12Body>(empty).watched, 0u);
  EXPECT_EQ(body<Condition12Body>(empty).watch_registered, 0u);
  answer(empty);
  EXPECT_EQ(body<Condition12Body>(empty).watch_registered, 1u);
  // The replacement: out of the old entity's list and into the new one's; a counter that watched
  // neither handle still enters the new entity's list.
  const uint32_t successor = entity(), unrelated = entity();
  ASSERT_EQ(replace(managed, {.old_entity = e, .new_entity = successor}), 1u);
  EXPECT_EQ(list(e), none);
  EXPECT_EQ(body<Condition12Body>(managed).watched, successor);
  EXPECT_EQ(list(successor), (std::vector<uint32_t>{managed, 0, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(replace(direct, {.old_entity = unrelated, .new_entity = successor}), 1u);
  EXPECT_EQ(body<Condition12Body>(direct).watched, e);
  EXPECT_EQ(list(successor), (std::vector<uint32_t>{managed, direct, 0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(replace(direct, {.old_entity = unrelated, .new_entity = successor}), 1u);  // listed already
  EXPECT_EQ(list(successor), (std::vector<uint32_t>{managed, direct, 0, 0, 0, 0, 0, 0}));
  // A replaced manager: the entity it managed lets the counter go.
  const uint32_t m = manager_of(unrelated);
  const uint32_t by_manager = make(12, 0, Condition12Body{.watched = m, .damage_kind = 1, .watch_registered = 1});
  ent(unrelated).watch_conditions[3] = by_manager;
  const uint32_t m2 = manager_of(0), other_manager = manager_of(0);
  // Another manager's replacement leaves it watching its own, and listed.
  ASSERT_EQ(replace(by_manager, {.old_manager = other_manager, .new_manager = m2}), 1u);
  EXPECT_EQ(body<Condition12Body>(by_manager).watched, m);
  EXPECT_EQ(list(unrelated)[3], by_manager);
  ASSERT_EQ(replace(by_manager, {.old_manager = m, .new_manager = m2}), 1u);
  EXPECT_EQ(body<Condition12Body>(by_manager).watched, m2);
  EXPECT_EQ(list(unrelated), none);
}

TEST_F(ConditionWorld, TheProximityConditionSettlesItsPairOnceAndComparesSquaredDistances) {
  const uint32_t e = entity(100, {10, 0, 20}), near_e = entity(100, {13, 0, 24}), far_e = entity(100, {100, 0, 0});
  const uint32_t g5 = create(GROUP5, 0), g5b = create(GROUP5, 0);
  guest_ref<Group5Head>(resolve_handle(g5)).position = {13, 0, 24};
  const uint32_t sp_near = spawner({far_e, near_e}), sp_far = spawner({far_e});
  const uint32_t sp_self = spawner({e});
  const uint32_t sp_empty = spawner({});
  // Only entry 0 is used so far, yet the near unit in entry 5 is looked at (all entries are).
  const uint32_t sp_late = spawner({0, 0, 0, 0, 0, near_e}, 100, 1);
  units_of(sp_late).unit_listed[0] = 1;
  const uint32_t gone = entity(100, {10, 0, 20});
  destroy_object(gone);
  struct Case {
    uint32_t a, b;
    float distance;
    uint32_t kind, first, second;  // after the first evaluation
    bool holds;
  };
  const Case cases[] = {
      {e, near_e, 5.5f, 1, e, near_e, true},
      {e, near_e, 5.0f, 1, e, near_e, false},  // 5 apart: not below 5
      {e, near_e, -5.5f, 1, e, near_e, true},
      {e, near_e, 0.0f, 1, e, near_e, false},
      {g5, e, 5.5f, 2, e, g5, true},
      {e, g5, 4.0f, 2, e, g5, false},
      {sp_near, e, 5.5f, 3, e, sp_near, true},
      {e, sp_far, 5.5f, 3, e, sp_far, false},
      {e, sp_late, 5.5f, 3, e, sp_late, true},
      {sp_near, g5, 1.0f, 4, g5, sp_near, true},
      {g5, sp_far, 1.0f, 4, g5, sp_far, false},
      {sp_near, sp_self, 5.5f, 5, sp_near, sp_self, true},
      {sp_far, sp_self, 5.5f, 5, sp_far, sp_self, false},
      {manager_of(e), near_e, 5.5f, 1, e, near_e, true},
      {g5, g5b, 1e9f, 0, g5, g5b, false},
      {e, manager_of(0), 1e9f, 0, e, 0, false},
      {e, create(OTHER, 0), 1e9f, 0, e, 0, false},
      {sp_near, create(OTHER, 0), 1e9f, 0, sp_near, 0, false},  // a spawner pairs with no other object
      {gone, e, 1e9f, 0, e, 0, false},                          // a side that no longer resolves is none
      {e, gone, 1e9f, 0, e, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.a << " " << c.b << std::dec << " within " << c.distance);
    const uint32_t h = make(13, 0, Condition13Body{.object_a = c.a, .object_b = c.b, .distance = c.distance});
    EXPECT_EQ(body<Condition13Body>(h).classified, 0u);
    EXPECT_EQ(answer(h), 0u);
    EXPECT_EQ(body<Condition13Body>(h).classified, 1u);
    EXPECT_EQ(body<Condition13Body>(h).pair_kind, c.kind);
    if (c.kind || c.a == gone || c.b == gone) {
      EXPECT_EQ(body<Condition13Body>(h).object_a, c.first);
      EXPECT_EQ(body<Condition13Body>(h).object_b, c.second);
    }
    EXPECT_EQ(answer(h), c.holds ? 2u : 0u);
  }
  // An empty spawner, or a side that goes, leaves the result; the kind is settled for good.
  const uint32_t to_empty = make(13, 2, Condition13Body{.object_a = e, .object_b = sp_empty, .distance = 1e9f});
  answer(to_empty);
  EXPECT_EQ(answer(to_empty), 2u);
  // A side that goes has no position: a holding pair keeps holding, and a pair near the origin
  // does not come to hold.
  struct Gone {
    Vec3 stays, goes;
    float distance;
    uint32_t result;
  };
  for (const Gone g : {Gone{{10, 0, 20}, {13, 0, 24}, 100, 2}, Gone{{0.5f, 0, 0}, {50, 0, 0}, 2, 0}}) {
    SCOPED_TRACE(g.result);
    const uint32_t goes = entity(100, g.goes);
    const uint32_t pair = make(13, 0, Condition13Body{.object_a = entity(100, g.stays), .object_b = goes, .distance = g.distance});
    answer(pair);
    EXPECT_EQ(result(pair), g.result);
    destroy_object(goes);
    answer(pair);
    EXPECT_EQ(result(pair), g.result);
    EXPECT_EQ(body<Condition13Body>(pair).pair_kind, 1u);
  }
}

TEST_F(ConditionWorld, TheLineOfSightConditionAsksTheCacheForEachViewerAndTarget) {
  game_clock_ms() = 1000;
  int32_t next_index = 0;
  const auto seeing = [&](uint32_t h) {
    ent(h).los_cache_index = next_index++;
    return h;
  };
  // Stored answers for a pair, valid for the next 300 ms: clear or blocked.
  const auto line = [&](uint32_t a, uint32_t b, bool clear) {
    const int32_t ia = ent(a).los_cache_index, ib = ent(b).los_cache_index;
    const int32_t l = std::max(ia, ib), sm = std::min(ia, ib);
    guest_write<uint32_t>(los_word_address(sm, l), 1300);
    guest_write<uint32_t>(los_word_address(l, sm), clear ? 0x80000000u : 0u);
  };
  const uint32_t viewer = seeing(entity()), target = seeing(entity()), hidden = seeing(entity());
  const uint32_t u_idle = seeing(entity()), u_linked = seeing(entity());
  line(viewer, target, true);
  line(viewer, hidden, false);
  line(u_idle, target, true);  // seen only by a unit that links to nothing
  line(u_linked, hidden, true);
  line(u_linked, target, false);
  ent(u_idle).link.active = 1;  // active but with no linked object
  ent(u_linked).link.active = 1;
  ent(u_linked).link.count = 1;
  const uint32_t squad = spawner({u_idle, u_linked});
  const uint32_t shown = spawner({0, hidden, target});
  const uint32_t unlisted = spawner({hidden, target});
  units_of(unlisted).unit_listed[1] = 0;  // the seen unit has left the list, its handle kept
  struct Case {
    uint32_t viewer, target;
    bool holds;
  };
  const Case cases[] = {
      {viewer, target, true},   {viewer, hidden, false}, {viewer, shown, true}, {viewer, spawner({hidden}), false},
      {viewer, unlisted, false},
      {squad, target, false},   {squad, hidden, true},   {manager_of(viewer), target, true},
      {viewer, manager_of(player_of(target)), true},    {viewer, create(GROUP5, 0), false},
      {0, target, false},       {viewer, 0, false},      {create(OTHER, 0), target, false},
  };
  // The condition asks for no time left on a stored answer: nothing is written at low guest
  // addresses (a stray out-parameter would land there).
  ASSERT_TRUE(low_guest_page_kept(8));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.viewer << " sees " << c.target);
    const uint32_t h = make(15, 2, Condition15Body{.viewer = c.viewer, .target = c.target});
    EXPECT_EQ(answer(h), 2u);  // the previous result
    EXPECT_EQ(answer(h), c.holds ? 2u : 0u);
    EXPECT_TRUE(low_guest_page_kept(8));
  }
  // A viewer's manager naming a player object that is gone: the viewer becomes 0 and the target's
  // manager is left as it is, for good.
  const uint32_t gone_player = player_of(viewer);
  destroy_object(gone_player);
  const uint32_t target_manager = manager_of(target);
  const uint32_t lost = make(15, 2, Condition15Body{.viewer = manager_of(gone_player), .target = target_manager});
  answer(lost);
  EXPECT_EQ(body<Condition15Body>(lost).viewer, 0u);
  EXPECT_EQ(body<Condition15Body>(lost).target, target_manager);
  EXPECT_EQ(body<Condition15Body>(lost).refs_resolved, 1u);
  expect_forgets(make(15, 2, Condition15Body{.viewer = viewer, .target = target}), viewer);
  const uint32_t gone_squad = spawner({u_linked});
  expect_forgets(make(15, 2, Condition15Body{.viewer = gone_squad, .target = hidden}), gone_squad);
  // Without a target the result is cleared at once, before the viewer is looked at: a viewer that
  // is gone is kept.
  const uint32_t gone_viewer = entity();
  const uint32_t no_target = make(15, 2, Condition15Body{.viewer = gone_viewer, .target = 0});
  destroy_object(gone_viewer);
  answer(no_target);
  EXPECT_EQ(result(no_target), 0u);
  EXPECT_EQ(body<Condition15Body>(no_target).viewer, gone_viewer);
}

// A facing vector: the third column of an entity's orientation.
void face(EntityBase& e, Vec3 f) {
  e.orientation.m[0][2] = f.x;
  e.orientation.m[1][2] = f.y;
  e.orientation.m[2][2] = f.z;
}
constexpr Vec3 NO_BOX_MIN{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
constexpr Vec3 NO_BOX_MAX{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};

TEST_F(ConditionWorld, TheViewConeWatchesTheFirstPlayersEntityByDistanceAngleOrBox) {
  const uint32_t e = entity(), other = entity();
  player_object_handle(0) = player_of(e);
  player_object_handle(1) = player_of(other);  // never looked at
  const Vec3 s2{0.70710677f, 0, 0.70710677f};
  struct Case {
    const char* what;
    Condition1Body fields;
    Vec3 at, facing;
    uint32_t result;
  };
  const Vec3 thin_min{-10, -1, -1}, thin_max{10, 1, 1};
  const Vec3 far_min{90, -1, 49}, far_max{110, 1, 51}, far_centre{100, 0, 50};
  const Case cases[] = {
      {"inside the radius", {.target_point = {3, 0, 4}, .radius = 5.01f, .angle_limit = -1}, {}, {}, 2},
      {"at the radius", {.target_point = {3, 0, 4}, .radius = 5, .angle_limit = -1}, {}, {}, 0},
      {"the target moves", {.target_point = {-3, 0, -4}, .radius = 5.01f, .angle_limit = -1}, {-6, 0, -8}, {}, 2},
      {"facing the target", {.target_point = {10, 0, 0}, .radius = 20, .angle_limit = 30}, {}, {1, 0, 0}, 2},
      {"facing away", {.target_point = {10, 0, 0}, .radius = 20, .angle_limit = 30}, {}, {-1, 0, 0}, 0},
      {"45 degrees off, limit 30", {.target_point = {10, 0, 0}, .radius = 20, .angle_limit = 30}, {}, s2, 0},
      {"45 degrees off, limit 50", {.target_point = {10, 0, 0}, .radius = 20, .angle_limit = 50}, {}, s2, 2},
      {"facing but too far", {.target_point = {10, 0, 0}, .radius = 9, .angle_limit = 30}, {}, {1, 0, 0}, 0},
      {"a limit of 0 holds no angle", {.target_point = {10, 0, 0}, .radius = 20, .angle_limit = 0}, {}, {1, 0, 0}, 0},
      {"facing the target off the origin", {.target_point = {10, 0, 30}, .radius = 20, .angle_limit = 30}, {10, 0, 20},
       {0, 0, 1}, 2},
      // Target above the facing: with height the angle is small, without it the shortened vectors
      // meet at 65 degrees.
      {"tilted, with height", {.target_point = {10, 10, 0}, .radius = 20, .angle_limit = 30}, {}, {0.6f, 0.8f, 0}, 2},
      {"tilted, flat", {.target_point = {10, 10, 0}, .radius = 20, .angle_limit = 30, .flat_flag = 1}, {},
       {0.6f, 0.8f, 0}, 0},
      {"on a face of the box", {.box_mode = 1, .box_min = {0, 0, 0}, .box_max = {10, 10, 10}}, {10, 5, 0}, {}, 2},
      {"past a face of the box", {.box_mode = 1, .box_min = {0, 0, 0}, .box_max = {10, 10, 10}}, {10.01f, 5, 5}, {}, 0},
      {"the empty box", {.box_mode = 1, .box_min = NO_BOX_MIN, .box_max = NO_BOX_MAX}, {}, {}, 0},
      // A thin box along x turned a quarter about the vertical holds what lies along z.
      {"turned box, along z", {.box_mode = 1, .box_min = thin_min, .box_max = thin_max, .angle_a = 90}, {0, 0, 8}, {}, 2},
      {"turned box, along x", {.box_mode = 1, .box_min = thin_min, .box_max = thin_max, .angle_a = 90}, {8, 0, 0}, {}, 0},
      {"angle in the band", {.box_mode = 1, .box_min = thin_min, .box_max = thin_max, .angle_a = 1}, {0, 0, 8}, {}, 0},
      // The second angle turns about the lateral axis: height into depth.
      {"angle b turns too", {.box_mode = 1, .box_min = {-1, -1, -10}, .box_max = {1, 1, 10}, .angle_b = 90}, {0, 8, 0},
       {}, 2},
      // Off the origin a box turns about its own centre (100, 0, 50), not the world's.
      {"turned off-origin box, along z", {.box_mode = 1, .box_min = far_min, .box_max = far_max, .angle_a = 90,
       .box_centre = far_centre}, {100, 0, 58}, {}, 2},
      {"turned off-origin box, along x", {.box_mode = 1, .box_min = far_min, .box_max = far_max, .angle_a = 90,
       .box_centre = far_centre}, {108, 0, 50}, {}, 0},
      {"off-origin box, unturned", {.box_mode = 1, .box_min = far_min, .box_max = far_max, .box_centre = far_centre},
       {108, 0, 50}, {}, 2},
      {"turned below the band", {.box_mode = 1, .box_min = far_min, .box_max = far_max, .angle_a = -90,
       .box_centre = far_centre}, {100, 0, 42}, {}, 2},
  };
  for (const Case& c : cases) {
    for (const uint32_t before : {0u, 2u}) {
      SCOPED_TRACE(testing::Message() << c.what << ", result before " << before);
      const uint32_t h = make(1, 1 | before, c.fields);
      ent(e).position = c.at;
      face(ent(e), c.facing);
      EXPECT_EQ(answer(h), 1 | c.result);
      EXPECT_EQ(result(h), c.result);
      // Through the evaluators: the negate bit turns the verdict.
      EXPECT_EQ(condition_ask(0, h), c.result ? 1 : 0);
      head(h).options |= CONDITION_NEGATE;
      EXPECT_EQ(condition_ask(0, h), c.result ? 0 : 1);
    }
  }
  // Nothing to watch: the result stays as it is.
  const uint32_t h = make(1, 3, Condition1Body{.radius = 0, .angle_limit = -1});
  ent(e).flags |= ENTITY_FLAG_DEAD;
  EXPECT_EQ(answer(h), 3u);
  player_object_handle(0) = 0;
  EXPECT_EQ(answer(h), 3u);
}

TEST_F(ConditionWorld, TheRegionHoldsAnyEntityOfSideMinusOneOrTheWatchedObjectInside) {
  struct Case {
    const char* what;
    Condition3Body fields;
    Vec3 at;
    float hit_points;
    int32_t side;
    uint32_t cls, result;
  };
  const Vec3 thin_min{-10, -1, -1}, thin_max{10, 1, 1};
  const Vec3 far_min{90, -1, 49}, far_max{110, 1, 51}, far_centre{100, 0, 50};
  const Case cases[] = {
      {"inside the sphere", {.target_point = {3, 1, 4}, .radius = 5.01f}, {0, 1, 0}, 100, -1, 0, 2},
      {"on the sphere", {.target_point = {3, 1, 4}, .radius = 5}, {0, 1, 0}, 100, -1, 0, 0},
      {"of another class", {.target_point = {-3, 0, -4}, .radius = 5.01f}, {-6, 0, -8}, 100, -1, 5, 2},
      {"of another side", {.target_point = {3, 1, 4}, .radius = 50}, {}, 100, 0, 0, 0},
      {"no hit points left", {.target_point = {3, 1, 4}, .radius = 50}, {}, 0, -1, 0, 0},
      {"on a face of the box", {.box_min = {0, 0, 0}, .box_max = {10, 10, 10}, .box_mode = 1}, {0, 5, 10}, 1, -1, 0, 2},
      {"past a face", {.box_min = {0, 0, 0}, .box_max = {10, 10, 10}, .box_mode = 1}, {5, -0.01f, 5}, 1, -1, 0, 0},
      {"the empty box", {.box_min = NO_BOX_MIN, .box_max = NO_BOX_MAX, .box_mode = 1}, {}, 1, -1, 0, 0},
      {"turned box, along z", {.box_min = thin_min, .box_max = thin_max, .angle_a = 90, .box_mode = 1}, {0, 0, 8}, 1, -1, 0, 2},
      {"turned box, along x", {.box_min = thin_min, .box_max = thin_max, .angle_a = 90, .box_mode = 1}, {8, 0, 0}, 1, -1, 0, 0},
      {"in the band", {.box_min = thin_min, .box_max = thin_max, .angle_a = -1, .box_mode = 1}, {0, 0, 8}, 1, -1, 0, 0},
      // Angles on the band's edges leave the box unturned: a point near its far corners stays inside.
      {"a = -1, corner above", {.box_min = thin_min, .box_max = thin_max, .angle_a = -1, .box_mode = 1}, {9.5f, 0, 0.9f}, 1, -1, 0, 2},
      {"a = -1, corner below", {.box_min = thin_min, .box_max = thin_max, .angle_a = -1, .box_mode = 1}, {9.5f, 0, -0.9f}, 1, -1, 0, 2},
      {"a = 1, corner above", {.box_min = thin_min, .box_max = thin_max, .angle_a = 1, .box_mode = 1}, {9.5f, 0, 0.9f}, 1, -1, 0, 2},
      {"a = 1, corner below", {.box_min = thin_min, .box_max = thin_max, .angle_a = 1, .box_mode = 1}, {9.5f, 0, -0.9f}, 1, -1, 0, 2},
      {"b = -1, corner above", {.box_min = {-1, -1, -10}, .box_max = {1, 1, 10}, .angle_b = -1, .box_mode = 1}, {0, 0.9f, 9.5f}, 1, -1, 0, 2},
      {"b = -1, corner below", {.box_min = {-1, -1, -10}, .box_max = {1, 1, 10}, .angle_b = -1, .box_mode = 1}, {0, -0.9f, 9.5f}, 1, -1, 0, 2},
      {"b = 1, corner above", {.box_min = {-1, -1, -10}, .box_max = {1, 1, 10}, .angle_b = 1, .box_mode = 1}, {0, 0.9f, 9.5f}, 1, -1, 0, 2},
      {"b = 1, corner below", {.box_min = {-1, -1, -10}, .box_max = {1, 1, 10}, .angle_b = 1, .box_mode = 1}, {0, -0.9f, 9.5f}, 1, -1, 0, 2},
      // Off the origin a box turns about its own centre (100, 0, 50); the second angle turns too.
      {"turned off-origin box, along z", {.box_min = far_min, .box_max = far_max, .angle_a = 90, .box_mode = 1,
       .box_centre = far_centre}, {100, 0, 58}, 1, -1, 0, 2},
      {"turned off-origin box, along x", {.box_min = far_min, .box_max = far_max, .angle_a = 90, .box_mode = 1,
       .box_centre = far_centre}, {108, 0, 50}, 1, -1, 0, 0},
      {"off-origin box, unturned", {.box_min = far_min, .box_max = far_max, .box_mode = 1, .box_centre = far_centre},
       {108, 0, 50}, 1, -1, 0, 2},
      {"turned off-origin box, angle b", {.box_min = {99, -1, 40}, .box_max = {101, 1, 60}, .angle_b = 90,
       .box_mode = 1, .box_centre = far_centre}, {100, 8, 50}, 1, -1, 0, 2},
      {"turned below the band, angle b", {.box_min = {99, -1, 40}, .box_max = {101, 1, 60}, .angle_b = -90,
       .box_mode = 1, .box_centre = far_centre}, {100, -8, 50}, 1, -1, 0, 2},
  };
  for (const Case& c : cases) {
    for (const uint32_t before : {0u, 2u}) {
      SCOPED_TRACE(testing::Message() << c.what << ", result before " << before);
      const uint32_t bystander = entity(100, {-500, 0, 0});  // of side -1, far away
      ent(bystander).side = -1;
      const uint32_t e = entity(c.hit_points, c.at, c.cls);
      ent(e).side = c.side;
      const uint32_t h = make(3, 1 | before, c.fields);
      EXPECT_EQ(answer(h), 1 | c.result);
      EXPECT_EQ(result(h), c.result);
      EXPECT_EQ(condition_ask(0, h), c.result ? 1 : 0);
      head(h).options |= CONDITION_NEGATE;
      EXPECT_EQ(condition_ask(0, h), c.result ? 0 : 1);
      destroy_object(e);
      destroy_object(bystander);
      destroy_object(h);
    }
  }
}

TEST_F(ConditionWorld, TheRegionAsksItsWatchedObjectWhereItIsWhateverItsSide) {
  // A world object that answers its own position (its query asks the object itself).
  add_class(WORLD, 2, sizeof(EntityBase), {.handler = placement_handler_routine_word()});
  const uint32_t m = create(WORLD, 2);
  EntityBase& w = guest_ref<EntityBase>(resolve_handle(m));  // side 0, no hit points
  const uint32_t sphere = make(3, 1, Condition3Body{.watched = m, .target_point = {3, 0, 4}, .radius = 5.01f});
  const uint32_t box = make(3, 1, Condition3Body{.watched = m, .box_min = {-10, -1, -1}, .box_max = {10, 1, 1},
                                                  .angle_a = 90, .box_mode = 1});
  struct Step {
    Vec3 at;
    uint32_t sphere, box;
  };
  for (const Step& st : {Step{{0, 0, 0}, 2, 2}, Step{{0, 0, -4}, 0, 2}, Step{{6, 0, 8}, 2, 0}, Step{{8, 0, 0}, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << st.at.x << " " << st.at.z);
    w.position = st.at;
    EXPECT_EQ(answer(sphere), 1 | st.sphere);
    EXPECT_EQ(answer(box), 1 | st.box);
  }
  // A watched object exactly the radius away is outside: it must be strictly nearer.
  const uint32_t edge = make(3, 1, Condition3Body{.watched = m, .target_point = {3, 0, 4}, .radius = 5});
  w.position = {6, 0, 8};
  EXPECT_EQ(answer(edge), 1u);
  w.position = {5, 0, 6};
  EXPECT_EQ(answer(edge), 3u);
  w.position = {0, 0, 0};
  EXPECT_EQ(answer(sphere), 3u);
  destroy_object(m);  // a watched object that is gone counts as outside
  EXPECT_EQ(answer(sphere), 1u);
}

TEST_F(ConditionWorld, TheRegionRecordReadsItsBoxByVersionAndConvertsAnOldWatchedHandle) {
  // The object record names the stream's first object, the condition itself: a handle of group 8,
  // which records below version 3 replace by the world object managing it (none here: 0).
  constexpr uint32_t F10 = 0x41200000, F2 = 0x40000000, F4 = 0x40800000, F90 = 0x42B40000;
  struct Case {
    uint32_t version;
    std::vector<Field> fields;
    Vec3 centre;
    float angle_a;
    bool keeps_self;
  };
  const std::vector<Field> box{F10, 0, 0, F2, 1, F2, F2, F2, F4, F4, F10};  // point, radius, mode, min, max
  auto with = [&](std::vector<Field> tail) {
    std::vector<Field> f = box;
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
  };
  const Case cases[] = {
      {0, {F10, 0, 0, F2, SELF_OBJECT}, {}, 0, false},
      {1, with({SELF_OBJECT}), {}, 0, false},  // a box but no centre yet
      {2, with({F90, 0, ABSENT_OBJECT}), {3, 3, 6}, 90, false},
      {2, with({F90, 0, SELF_OBJECT}), {3, 3, 6}, 90, false},
      {3, with({F90, 0, SELF_OBJECT}), {3, 3, 6}, 90, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version);
    const uint32_t h = load({.cls = 3, .class_version = c.version, .fields = c.fields});
    ASSERT_NE(h, 0u);
    const Condition3Body b = body<Condition3Body>(h);
    EXPECT_EQ(b.target_point.x, 10.0f);
    EXPECT_EQ(b.radius, 2.0f);
    EXPECT_EQ(b.box_mode, c.version >= 1 ? 1u : 0u);
    EXPECT_EQ(b.box_max.z, c.version >= 1 ? 10.0f : -3.4028235e38f);
    EXPECT_EQ(b.box_centre.x, c.centre.x);
    EXPECT_EQ(b.box_centre.y, c.centre.y);
    EXPECT_EQ(b.box_centre.z, c.centre.z);
    EXPECT_EQ(b.angle_a, c.angle_a);
    EXPECT_EQ(b.watched, c.keeps_self ? h : 0u);
  }
  // The view cone's record: each version adds its fields, the box's centre comes with the box.
  const std::vector<Field> v4{F10, 0, 0, F2, F90, 0, 1, F2, F2, F2, F4, F4, F10, F90, F2};
  // Each older version reads the first of those fields and keeps the defaults of the rest.
  const size_t read_by_version[] = {4, 5, 6, 13};
  for (uint32_t v = 0; v < 4; ++v) {
    SCOPED_TRACE(v);
    const std::vector<Field> f(v4.begin(), v4.begin() + static_cast<std::ptrdiff_t>(read_by_version[v]));
    const Condition1Body o = body<Condition1Body>(load({.cls = 1, .class_version = v, .fields = f}));
    EXPECT_EQ(o.radius, 2.0f);
    EXPECT_EQ(o.angle_limit, v >= 1 ? 90.0f : -1.0f);
    EXPECT_EQ(o.flat_flag, v >= 2 ? 0u : 1u);
    EXPECT_EQ(o.box_mode, v >= 3 ? 1u : 0u);
    EXPECT_EQ(o.box_centre.z, v >= 3 ? 6.0f : 0.0f);
    EXPECT_EQ(o.angle_a, 0.0f);
  }
  const uint32_t h = load({.cls = 1, .class_version = 4, .fields = v4});
  const Condition1Body b = body<Condition1Body>(h);
  EXPECT_EQ(b.target_point.x, 10.0f);
  EXPECT_EQ(b.radius, 2.0f);
  EXPECT_EQ(b.angle_limit, 90.0f);
  EXPECT_EQ(b.flat_flag, 0u);
  EXPECT_EQ(b.box_mode, 1u);
  EXPECT_EQ(b.box_centre.z, 6.0f);
  EXPECT_EQ(b.angle_a, 90.0f);
  EXPECT_EQ(b.angle_b, 2.0f);
}

TEST_F(ConditionWorld, HandleReplacementsReachTheClassesThatKeepHandles) {
  const uint32_t e = entity(), e2 = entity(), m = manager_of(e), m2 = manager_of(e2), other = entity();
  const uint32_t other_manager = manager_of(other);
  const HandleReplacementRecord r{.old_entity = e, .new_entity = e2, .old_manager = m, .new_manager = m2};
  // The class, its two handle fields (offsets +0x40 and +0x44) before and after.
  struct Case {
    uint32_t cls, first, second, handled, first_after, second_after;
  };
  const Case cases[] = {
      {6, e, 0, 1, e2, 0},
      {6, m, 0, 1, m2, 0},
      {6, other, 0, 1, other, 0},
      {11, m, m, 1, m2, m},
      {11, e, m, 1, e, m2},
      {11, e, e, 1, e, e},                          // entities stay
      {11, e, other_manager, 1, e, other_manager},  // another manager as the target stays
      {15, e, e, 1, e2, e},
      {15, m, e, 1, m2, e2},
      {15, other, e, 1, other, e2},
      {15, other, m, 1, other, m2},
      {15, other_manager, m, 1, other_manager, m2},  // another manager stays
      {15, m, other, 1, m2, other},                  // another entity as the target stays
      {13, e, m, 0, e, m},
      {5, m, 0, 0, m, 0},
      {8, e, 0, 0, e, 0},
      {3, m, 0, 1, m2, 0},
      {3, e, 0, 1, e, 0},
      {1, m, 0, 0, m, 0},  // only the manager's pair
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "class " << c.cls << std::hex << " " << c.first << " " << c.second);
    const uint32_t h = blank(c.cls);
    guest_write<uint32_t>(resolve_handle(h) + 0x40, c.first);
    guest_write<uint32_t>(resolve_handle(h) + 0x44, c.second);
    EXPECT_EQ(replace(h, r), c.handled);
    EXPECT_EQ(guest_read<uint32_t>(resolve_handle(h) + 0x40), c.first_after);
    EXPECT_EQ(guest_read<uint32_t>(resolve_handle(h) + 0x44), c.second_after);
  }
}

TEST_F(ConditionWorld, TheSpawnerClassesVisitTheObjectTheyName) {
  add_class(OTHER, 1, 16, {.visit = count_routine_word(3)});
  for (const uint32_t cls : {5u, 9u, 3u, 6u}) {
    SCOPED_TRACE(cls);
    g_routine_calls.clear();
    const uint32_t h = blank(cls);
    guest_write<uint32_t>(resolve_handle(h) + 0x40, create(OTHER, 1));
    const uint32_t answer = visit_object(h, 0);
    // The class that reaches no object answers 0: it has no children to answer for it.
    if (cls == 6) { EXPECT_EQ(answer, 0u); }
    EXPECT_EQ(g_routine_calls, cls == 6 ? std::vector<int>{} : std::vector<int>{3});
  }
}

// ---------------------------------------------------------------- a level script through the frame loop
class ConditionLevel : public ConditionWorld {
 protected:
  void SetUp() override {
    ConditionWorld::SetUp();
    const uint32_t actions = add_registry(ACTION_GROUP, 37, 0);
    register_group9_body(actions);
    install_class_registry(ACTION_GROUP, actions);
    scripted_frames_start();
  }
  void TearDown() override {
    scripted_frames_stop();
    ConditionWorld::TearDown();
  }
};

// The level script's one event holds when the player's entity is inside a region (near a marker
// of group 5), a unit has taken three hits of one kind and the unit spawner of its squad has made
// its units with at most one of them left; the player and the unit are named through the world
// objects that hold them, the player's through its player object. Its action sets an event slot.
// The spawner ticks with the frames (its limit reached, it makes no more). Three hits while the
// player is outside, and three more inside while the squad is whole, are answered and spent
// without the event; the squad's other unit is killed, which takes it off the spawner's list; two
// hits (and one of another kind) are not enough; the third fires the event at the next evaluation.
TEST_F(ConditionLevel, AnEventFiresWhenThePlayerIsInsideTheRegionAndTheUnitHasTakenThreeHits) {
  constexpr uint32_t SLOT = 12;
  guest_ref<EventSlot>(event_slot_address(SLOT)) = EventSlot{};
  const uint32_t player_entity = entity(100, {0, 0, 0}), unit = entity(100, {40, 0, 0});
  const uint32_t escort = entity(100, {44, 0, 0});
  LevelStreamWriter w;
  const level::Entry region_test = level::condition({.cls = 13, .class_version = 0, .name = "inside", .fields = [](LevelStreamWriter& x) {
    x.reference(0);  // the players' start
    x.reference(2);  // the region's marker
    x.f32(5.0f);
  }});
  const level::Entry hits = level::condition({.cls = 12, .class_version = 0, .name = "hit three times", .fields = [](LevelStreamWriter& x) {
    x.reference(1);  // the unit's holder
    x.u32(1);        // the kind whose hits carry flags word 4
    x.u32(3);
  }});
  const level::Entry squad_down = level::condition({.cls = 5, .class_version = 1, .name = "squad down", .fields = [](LevelStreamWriter& x) {
    x.u32(3);        // the limit reached with at most `count` units left
    x.reference(3);  // the squad's spawner
    x.u32(1);
  }});
  const level::Entry set_slot = level::action({.cls = 8, .name = "mark", .fields = [](LevelStreamWriter& x) {
    for (const uint32_t word : {SLOT, 77u, 0u, 0u, 1u, 0u}) x.u32(word);  // slot, value, rate, show, set, own number
  }});
  level::write_entry(w, level::unit_spawner({.name = "squad"}, {.limit = 2, .units_made = 2}));
  level::level_script({.name = "ambush", .events = {{.name = "sprung", .conditions = {region_test, hits, squad_down}, .actions = {set_slot}}}})(w);
  const uint32_t stream = make_memory_stream(w.bytes());
  guest_ref<ByteStream>(stream).handle = 1;
  // The objects the script names, first in the stream's list: the players' start, the unit's
  // holder, the region's marker and the squad's spawner (read from its record).
  guest_write<uint32_t>(scratch_, 0);
  const uint32_t start = create_loaded_object(stream, WORLD, 1, scratch_, 4);
  guest_write<uint32_t>(resolve_handle(start) + 0xD0, player_of(player_entity));
  const uint32_t holder = create_loaded_object(stream, WORLD, 1, scratch_, 4);
  guest_write<uint32_t>(resolve_handle(holder) + 0xD0, unit);
  const uint32_t marker = create_loaded_object(stream, GROUP5, 0, scratch_, 4);
  guest_ref<Group5Head>(resolve_handle(marker)).position = {20, 0, 0};
  const uint32_t squad = load_object_record(stream);
  ASSERT_EQ(handle_class(squad), UNIT_SPAWNER_CLASS);
  fill(squad, {unit, escort});
  const uint32_t script = load_object_record(stream);
  free_memory_stream(stream);
  ASSERT_EQ(handle_group(script), LEVELSCRIPT_GROUP);

  auto slot_set = [] { return guest_ref<EventSlot>(event_slot_address(SLOT)).running != 0; };
  struct Seen {
    bool after_hits_outside = true, after_hits_with_squad = true, after_escort_killed = true, after_two_hits = true,
         after_third_hit = false;
    int32_t value = 0, units_left = 0;
  } seen;
  int frames = 0;
  run_scripted_frames([&](int frame) {
    frames = frame;
    switch (frame) {
      case 10:
        for (int i = 0; i < 3; ++i) hit(unit, 4);
        break;
      case 30:
        seen.after_hits_outside = slot_set();
        ent(player_entity).position = {17, 0, 2};
        break;
      case 40:
        for (int i = 0; i < 3; ++i) hit(unit, 4);
        break;
      case 50:
        seen.after_hits_with_squad = slot_set();
        hit(escort, 4, 150.0f);
        break;
      case 60:
        seen.after_escort_killed = slot_set();
        seen.units_left = world15_count_used(squad);
        hit(unit, 4);
        hit(unit, 1);  // another kind
        hit(unit, 4);
        break;
      case 80:
        seen.after_two_hits = slot_set();
        hit(unit, 4);
        break;
      case 100:
        seen.after_third_hit = slot_set();
        seen.value = guest_ref<EventSlot>(event_slot_address(SLOT)).value;
        break;
      default: break;
    }
    return frame == 100;
  });
  ASSERT_EQ(frames, 100);
  EXPECT_FALSE(seen.after_hits_outside);
  EXPECT_FALSE(seen.after_hits_with_squad);
  EXPECT_FALSE(seen.after_escort_killed);
  EXPECT_EQ(seen.units_left, 1);
  EXPECT_FALSE(seen.after_two_hits);
  EXPECT_TRUE(seen.after_third_hit);
  EXPECT_EQ(seen.value, 77);
  // The counter entered itself in the unit's list through the holder, once.
  EXPECT_EQ(std::count(std::begin(ent(unit).watch_conditions), std::end(ent(unit).watch_conditions), 0u), 7);
  EXPECT_EQ(ent(unit).hit_points, 90.0f);
  EXPECT_EQ(units_of(squad).units_made, 2);  // the frames' spawn steps made no more
  destroy_object(script);
}
// A region condition with no watched object holds once the player's entity (of side -1) walks
// into its sphere, and its event then sets a slot.
TEST_F(ConditionLevel, ARegionHoldsOnceThePlayersEntityEntersIt) {
  constexpr uint32_t SLOT = 13;
  guest_ref<EventSlot>(event_slot_address(SLOT)) = EventSlot{};
  const uint32_t player_entity = entity(100, {40, 0, 0});
  ent(player_entity).side = -1;
  player_object_handle(0) = player_of(player_entity);
  const level::Entry region = level::condition({.cls = 3, .class_version = 3, .name = "the gate", .fields = [](LevelStreamWriter& x) {
    for (const float f : {20.0f, 0.0f, 0.0f, 5.0f}) x.f32(f);  // the centre and the radius
    x.u32(0);                                                  // a sphere
    for (int i = 0; i < 8; ++i) x.f32(0.0f);                   // no box, no turning
    x.absent();                                                // no watched object: the entities
  }});
  const level::Entry set_slot = level::action({.cls = 8, .name = "mark", .fields = [](LevelStreamWriter& x) {
    for (const uint32_t word : {SLOT, 5u, 0u, 0u, 1u, 0u}) x.u32(word);
  }});
  LevelStreamWriter w;
  level::level_script({.name = "gate", .events = {{.name = "entered", .conditions = {region}, .actions = {set_slot}}}})(w);
  const uint32_t stream = make_memory_stream(w.bytes());
  guest_ref<ByteStream>(stream).handle = 1;
  const uint32_t script = load_object_record(stream);
  free_memory_stream(stream);
  ASSERT_EQ(handle_group(script), LEVELSCRIPT_GROUP);
  auto slot_set = [] { return guest_ref<EventSlot>(event_slot_address(SLOT)).running != 0; };
  bool outside = true, at_edge = true, inside = false;
  int frames = 0;
  run_scripted_frames([&](int frame) {
    frames = frame;
    if (frame == 30) {
      outside = slot_set();
      ent(player_entity).position = {25, 0, 0};  // on the sphere: still outside
    } else if (frame == 60) {
      at_edge = slot_set();
      ent(player_entity).position = {22, 0, 1};
    } else if (frame == 90) {
      inside = slot_set();
    }
    return frame == 90;
  });
  ASSERT_EQ(frames, 90);
  EXPECT_FALSE(outside);
  EXPECT_FALSE(at_edge);
  EXPECT_TRUE(inside);
  destroy_object(script);
}
}  // namespace
