// Script actions (group 9): the built classes read from level-builder records, what executing
// each does, the once-only rule and what an action gives back when it goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/level_script/conditions/script_condition_records.h"
#include "game/level_script/conditions/script_condition_rows.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/entity_base/entity_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/math/random_constants.h"
#include "game/object_framework/actor_info.h"
#include "game/scene_objects/scene_instances.h"
#include "game/scene_objects/scene_records.h"
#include "runtime/dispatch.h"
#include "runtime/guest_abi.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/system_services.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/object_framework/object_update.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "runtime/routine_table.h"
#include "game/game_shell/slot_table.h"
#include "game/game_shell/vibration.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/entity_base/unit_event.h"
#include "game/entity_base/unit_template.h"
#include "game/level_script/group5_records.h"
#include "game/level_script/level_script.h"
#include "game/level_script/prop_records.h"
#include "game/level_script/script_records.h"
#include "game/object_framework/damage_payload.h"
#include "game/object_framework/entities.h"
#include "game/math/mat3.h"
#include "game/math/random.h"
#include "game/terrain_object/terrain_object_constants.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/entity_class_block.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/players.h"
#include "game/object_framework/world_objects.h"
#include "game/object_framework/object_records.h"
#include "game/resources/byte_stream.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/resource_types.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/level_flow/status_notice.h"
#include "game/level_script/actions/script_action_records.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/object_framework/object_world_fixture.h"
#include "tests/game/math/math_fixture.h"
#include "tests/support/level_builder.h"
#include "tests/support/level_stream_writer.h"
#include "tests/support/resource_stand_ins.h"
#include "tests/support/test_scene_heads.h"
#include "tests/support/unit_data_writer.h"

namespace {

// These accessors return references into guest memory, so the same call writes a case's starting
// state and reads its outcome. They work the address out anew each time and do no range check of
// their own: the loops below stay within 80 event slots and STATUS_NOTICE_COUNT notices.
EventSlot& event_slot(uint32_t n) { return guest_ref<EventSlot>(event_slot_address(n)); }
StatusNotice& notice(uint32_t i) { return guest_ref<StatusNotice>(STATUS_NOTICES_ADDR + i * sizeof(StatusNotice)); }
// The block is a plain array of 32-bit flags. Index PLAYER_BLOCK_FLAGS is the word just after it,
// which one case below uses on purpose to see whether an action writes past the end.
uint32_t& player_flag(uint32_t i) { return guest_ref<uint32_t>(player_control_block() + 4 * i); }
SlotEntry& variable(int32_t n) { return guest_ref<SlotEntry>(slot_table_entry(n)); }
// Calls set_instance_flags with no bits to set, just to get the address of the instance header; an
// address of 0 reads as not suspended. The result is the masked INSTANCE_NO_TICK bit itself, so
// compare it with 0, not with 1.
uint32_t suspended(uint32_t h) { return set_instance_flags(h, 0) ? guest_ref<InstanceHeader>(set_instance_flags(h, 0)).flags & INSTANCE_NO_TICK : 0; }
const ObjectiveEntry& objective(int32_t i) { return guest_ref<ObjectiveEntry>(group3_table_entry(i)); }

// A message one of the stand-in objects (world objects, entities) received, with its data words.
struct Received {
  // The target is the handle of the object that got the message, and the sender is the handle
  // named in the message. The words are copies, so a check can still read them after the sender's
  // data is gone.
  uint32_t id, target, sender;
  std::vector<uint32_t> words;
  // Kept apart from the words because a message sent with null data records no words whatever its
  // length says. That lets a check prove both that the size sent fits the data (one_message) and
  // that a message carries none (the freeze case expects 0).
  uint32_t length = 0;  // the message's byte count as sent
};
// Filled in order of arrival by the handler that SetUp installs. run() empties it after a case's
// set-up and before the execution, so messages caused by building or destroying the targets do not
// count as the action's work.
std::vector<Received> g_received;

// A world object of the given slot (a stand-in with the recording handler) in switch state
// `state`, whose first class field (an owner's owned object) is `owned`, at `position`.
struct WorldStandIn {
  // The defaults describe a class-4 object, which the cases use as the plain world object: neither
  // an owner nor a spawner. A case names just the fields it needs, so `target({})` means an object
  // that most unit actions cannot use.
  uint32_t slot = 4, state = 0, owned = 0;
  Vec3 position{};
};

// Declared ahead because the two types need each other: run() takes a list of cases, and a case
// holds a set-up function that takes the fixture.
struct ActionCase;
// Passed to unit_entity in place of a flag word to ask for an entity with no unit record. A record
// whose flags have all 32 bits set can therefore not be asked for.
constexpr uint32_t NO_RECORD = 0xFFFFFFFF;
// A world object class whose body holds, at +0xD0, the placement a unit command action hands the
// unit's placement order.
constexpr uint32_t COMMAND_OBJECT_CLASS = 9;
// The body ends exactly where the placement record ends, so a command action that copies one
// PlacementRecord from +0xD0 stays inside the object.
constexpr uint32_t COMMAND_OBJECT_BODY = 0xD0 + sizeof(PlacementRecord);

// Runs the real action classes against recording objects. A record is written with
// LevelStreamWriter, loaded into an action handle, given targets through its head, and sent
// MSG_ACTION_EXECUTE. The outcome is then read from three places: the messages in g_received, the
// game tables in guest memory, and the action_word in the head, which tells done (1) from still
// waiting (0).
class ScriptActions : public ObjectWorldTest {
 protected:
  // The base fixture comes first, since the registries are built on the world it sets up. Group 9
  // and the level script group get their own class code, while the classes given through add_class
  // answer with the handler installed further down. The classes of a group are added only after
  // add_registry has made that group.
  void SetUp() override {
    ObjectWorldTest::SetUp();
    const uint32_t reg = add_registry(ACTION_GROUP, 37, 0);
    register_group9_body(reg);
    install_class_registry(ACTION_GROUP, reg);
    levelscript_register(add_registry(LEVELSCRIPT_GROUP, 1, 3));
    install_class_registry(LEVELSCRIPT_GROUP, group_table_entry(LEVELSCRIPT_GROUP));
    add_registry(WORLD_GROUP, 26, 0);
    for (const uint32_t slot : {ENTITY_OWNER_CLASS, 4u, POINT_LIST_CLASS}) add_class(WORLD_GROUP, slot, 212);
    // The spawner and the command object need bodies larger than the 212 bytes of the other world
    // classes, because spawner() and the command set-up lay whole structures over them.
    add_class(WORLD_GROUP, UNIT_SPAWNER_CLASS, sizeof(UnitSpawner));
    add_class(WORLD_GROUP, COMMAND_OBJECT_CLASS, COMMAND_OBJECT_BODY);
    add_registry(ENTITY_GROUP, 64, 0);
    for (const uint32_t slot : {3u, SWITCHED_ENTITY_CLASS}) add_class(ENTITY_GROUP, slot, sizeof(EntityBase));
    add_registry(PLAYER_GROUP, 4, 0);
    add_class(PLAYER_GROUP, 0, 1100);
    add_registry(PROP_GROUP, 1, 0);
    add_class(PROP_GROUP, 0, sizeof(PropBody));
    // Gives 128 variable entries. The cases show how they are split: variable 3 of the level part
    // is entry 99, so that part starts at 96 and its 32 entries run to 127. Level variable 40
    // would be entry 136, past the end.
    slot_table_init(128, 0);
    // Construction and initialisation are accepted without being recorded, so creating an object
    // leaves no entry. Any other message is recorded and answered with 1. The target handle is
    // read from the first word of the object's record.
    g_handler_behaviour = [](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      if (m.id == MSG_CONSTRUCT || m.id == MSG_INIT) return 1;
      Received r{m.id, guest_read<uint32_t>(record), m.sender, {}, m.length};
      // Copies whole four-byte words only, and none when the data address is 0. A length that is
      // not a multiple of four would lose its last bytes here, but still shows in the recorded
      // length.
      for (uint32_t i = 0; data && i < m.length / 4u; ++i) r.words.push_back(guest_read<uint32_t>(data + 4 * i));
      g_received.push_back(r);
      return 1;
    };
    clear_effects();
  }
  // Puts back the places where an action can leave a trace. Keep it in step with
  // expect_nothing_happened: run() calls this between the two executions, so a place checked there
  // but not cleared here would still show the first execution and fail the check. It also drops
  // the unit records and the player handles, so a case has to build its own.
  void clear_effects() {
    for (uint32_t n = 0; n < 80; ++n) event_slot(n) = EventSlot{};
    level_end_state() = LevelEndState{};
    for (uint32_t i = 0; i < STATUS_NOTICE_COUNT; ++i) notice(i) = StatusNotice{};
    group3_table_clear();
    for (uint32_t i = 0; i < PLAYER_BLOCK_FLAGS; ++i) player_flag(i) = 0;
    slot_table_clear();
    reset_vibration_ports();
    player_object_handle(0) = player_object_handle(1) = 0;
    g_received.clear();
    actor_info_table_reset();
    guest_write<uint32_t>(TARGET_REBUILD_REQUEST_ADDR, 0);
  }
  // What no execution of a done action may change.
  void expect_nothing_happened() {
    // Looks at the running word alone. A slot's value may stay behind after it is cleared, as one
    // of the cases below shows, so the other fields prove nothing about a new write.
    for (uint32_t n = 0; n < 80; ++n) EXPECT_EQ(event_slot(n).running, 0u) << n;
    EXPECT_EQ(level_end_state().started, 0u);
    EXPECT_EQ(notice(0).text, 0);
    EXPECT_EQ(guest_ref<ObjectiveTable>(objective_table()).count, 0u);
    for (uint32_t i = 0; i < PLAYER_BLOCK_FLAGS; ++i) EXPECT_EQ(player_flag(i), 0u) << i;
    EXPECT_TRUE(g_received.empty());
    // The marker is part of the objective table, so clear_effects relies on group3_table_clear to
    // bring it back to 0 along with the count checked above.
    EXPECT_EQ(guest_ref<ObjectiveTable>(objective_table()).focus.value, 0u);
    for (int32_t n = 0; n < 128; ++n) EXPECT_EQ(variable(n).state, SLOT_FREE) << n;
  }
  // An action record: the common part (name, three absent target records), then the class's
  // words and, for the level end, its note.
  uint32_t load(uint32_t cls, int32_t class_version, const std::vector<uint32_t>& fields,
                const std::string& note = "") {
    // The note is a 64-byte name field and is written only when there is one, so records of the
    // other classes hold nothing between their own words and the tail word.
    return load_with(cls, class_version, [&](LevelStreamWriter& w) {
      for (const uint32_t f : fields) w.u32(f);
      if (!note.empty()) w.name64(note);
    });
  }
  // `tail` puts a word after the class's words that no class may read; without it the stream ends
  // with the record.
  uint32_t load_with(uint32_t cls, int32_t class_version, const std::function<void(LevelStreamWriter&)>& fields,
                     bool tail = true) {
    // Returns the handle of the loaded action, or 0 when the class refuses the record, as it does
    // for a version newer than it reads. What begin_record gives back must go to end_object, and
    // whatever is written between the two calls belongs to this record.
    LevelStreamWriter w;
    const size_t t = w.begin_record(ACTION_GROUP, cls, 0, class_version);
    w.name64("act");
    w.absent();
    w.absent();
    w.absent();
    fields(w);
    // A class that reads one word too many picks up this value, which then shows in a field: the
    // old-text tests check that `required` has not become 0xDEADBEEF. Pass false for `tail` when
    // the record has to end early, since the class would otherwise read this word as the missing
    // field.
    if (tail) w.u32(0xDEADBEEF);
    w.end_object(t);
    return load_first_record(w.bytes());
  }

 public:
  // Loads each case's record, runs its set-up, executes it once and checks; a case that ends done
  // is executed again and must change nothing.
  void run(const std::vector<ActionCase>& cases);
  // Resolves the handle on each call. Creating an object may move the pool, so do not keep the
  // returned reference across a call that creates one; ask for the head again instead.
  ScriptActionHead& head(uint32_t h) { return guest_ref<ScriptActionHead>(resolve_handle(h)); }
  // An entity of class 3 with a unit record (flag word `flags`, unit groups `groups`), or
  // without one for NO_RECORD.
  uint32_t unit_entity(uint32_t flags, uint32_t groups = 1) {
    const uint32_t e = entity(3);
    if (flags == NO_RECORD) {
      // An index of -1 is how an entity says that it has no unit record. Actions that need the
      // record must then wait, while those that only touch the entity itself still work on it.
      guest_ref<EntityBase>(resolve_handle(e)).actor_info_index = -1;
      return e;
    }
    // Record and entity are tied in both directions: the record's owner names the entity's handle,
    // and the bind call attaches the record to the entity's body. The flags and groups are written
    // before the bind, and checks later find the record through actor_info_record.
    const uint32_t r = actor_info_at_index(static_cast<uint32_t>(actor_info_create(0, 0)));
    guest_ref<ActorInfoRecord>(r).owner = e;
    guest_ref<ActorInfoRecord>(r).flags = flags;
    guest_ref<ActorInfoRecord>(r).activity_groups = groups;
    entity_bind_actor_info(e, resolve_handle(e), r);
    guest_write<uint32_t>(TARGET_REBUILD_REQUEST_ADDR, 0);  // a new record asks for the target lists itself
    return e;
  }
  // A spawner (the recording stand-in's handler over a spawner's body) listing `units` in its
  // first entries; an entry given as 0 keeps the unit before it with its listed word clear, so a
  // walk that does not look at the listed word reaches that unit twice.
  uint32_t spawner(const std::vector<uint32_t>& units) {
    // With units {A, 0, B} the entries become A listed, A not listed, B listed. A walk that
    // ignores the listed word visits A twice, which shows at once for an action that flips a bit.
    // Units beyond SPAWNER_UNIT_SLOTS are not stored.
    const uint32_t h = world({.slot = UNIT_SPAWNER_CLASS});
    UnitSpawner& s = guest_ref<UnitSpawner>(resolve_handle(h));
    for (size_t i = 0; i < units.size() && i < SPAWNER_UNIT_SLOTS; ++i) {
      s.units[i] = units[i] ? units[i] : (i ? units[i - 1] : 0);
      s.unit_listed[i] = units[i] ? 1 : 0;
    }
    s.units_made = static_cast<int32_t>(units.size());
    return h;
  }
  // An object whose body is smaller than a world object's head.
  uint32_t small_object() { return object_of_size(1, 16); }
  // An object of a class (slot `cls` of the player group) whose body is `size` bytes.
  uint32_t object_of_size(uint32_t cls, uint32_t size) {
    // The class is added the first time its slot is used, so the first size asked for a slot holds
    // for the rest of the test. Use a new slot for a new size: slot 0 is the player object, slot 1
    // the small object, and two damage cases take slots 2 and 3, which fills the group's four.
    if (!class_descriptor_of(PLAYER_GROUP, cls)) add_class(PLAYER_GROUP, cls, size);
    return create(PLAYER_GROUP, cls);
  }
  // The reply is 1 for an action that waits as well as for one that acts, so it cannot tell the
  // two apart. Look at action_word for that.
  uint32_t execute(uint32_t h) { return send_message(MSG_ACTION_EXECUTE, 0, h, 0, 0); }
  // Fills one place of the script's list, so the slot number an action ends up using proves which
  // place it read.
  uint32_t script_with_slot(uint32_t place, int32_t slot) {
    const uint32_t s = create(LEVELSCRIPT_GROUP, 0);
    guest_ref<LevelScript>(resolve_handle(s)).event_slots[place] = slot;
    return s;
  }
  uint32_t world(const WorldStandIn& w) {
    const uint32_t h = create(WORLD_GROUP, w.slot);
    WorldObjectHead& head = guest_ref<WorldObjectHead>(resolve_handle(h));
    head.switch_state = w.state;
    std::memcpy(head.position, &w.position, sizeof(head.position));
    // The link word is written whatever the class, with 0 when nothing is owned. Callers that lay
    // their own data over the body, such as spawner() and the command set-up, must do so after
    // this returns or the link would overwrite part of it.
    guest_write<uint32_t>(resolve_handle(h) + WORLD_OBJECT_LINK_OFFSET, w.owned);
    return h;
  }
  uint32_t entity(uint32_t cls) { return create(ENTITY_GROUP, cls); }
  uint32_t prop() { return create(PROP_GROUP, 0); }
  // Player object `i`, controlling `entity`.
  uint32_t player(uint32_t i, uint32_t entity) {
    // The handle is also entered as player `i`, because actions with no target of their own look
    // up the players there. clear_effects sets both entries back to 0, so a player lasts for one
    // execution.
    const uint32_t p = create(PLAYER_GROUP, 0);
    guest_write<uint32_t>(resolve_handle(p) + player_field::TARGET, entity);
    player_object_handle(i) = p;
    return p;
  }
};

// Writes a zero-filled text field of `n` bytes.
void text_field(LevelStreamWriter& w, const std::string& text, size_t n) {
  // Longer texts are cut at `n`, and a text of exactly `n` bytes fills the field without a
  // terminating zero. The tests of old records rely on that: 128 letters in a 128-byte field leave
  // no zero for the reader to stop at.
  std::vector<char> field(n, 0);
  std::memcpy(field.data(), text.data(), std::min(text.size(), n));
  w.bytes(field.data(), n);
}

// One row of a case table. Rows are written by position, so a new member belongs at the end with a
// default value or the existing rows change meaning. Before and check are functions because the
// objects they talk about do not exist yet when the table is built.
struct ActionCase {
  const char* what;
  uint32_t cls;
  int32_t class_version;
  std::vector<uint32_t> fields;
  std::function<void(ScriptActions&, uint32_t action)> before;  // may be empty
  std::function<void(uint32_t action)> check;  // may be empty: the done word is the check
  const char* note = "";
  // 0 covers two situations: an action that is still waiting for a usable target, and a class that
  // does not mark itself done, such as the HUD message. In both, run() skips the second execution,
  // because acting again would be right.
  uint32_t done = 1;  // the done word after the first execution
  // When this is set, run() ignores both `fields` and `note` for the record. Rows use it for
  // records that hold text fields or nested records, which a list of words cannot express.
  std::function<void(LevelStreamWriter&)> write = {};  // the class fields, in place of `fields`
};

// The order matters: effects are cleared, the record loaded, the targets built, the message list
// emptied, and only then is the action executed and checked. The second execution starts from
// cleared effects, so anything found afterwards must come from it.
void ScriptActions::run(const std::vector<ActionCase>& cases) {
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.what);
    clear_effects();
    // clear_effects does not cover this flag, so a level won in one case would still count as won
    // in the next without this line.
    level_result_flag() = 0;
    const uint32_t a = c.write ? load_with(c.cls, c.class_version, c.write) : load(c.cls, c.class_version, c.fields, c.note);
    // A failed ASSERT leaves run() at once, so a record that does not load also stops the rows
    // after it. The trace names the row.
    ASSERT_NE(a, 0u);
    if (c.cls == 10) { EXPECT_STREQ(guest_ref<LevelEndActionBody>(resolve_handle(a)).note, c.note); }
    if (c.before) c.before(*this, a);
    // Set-ups create objects, and some destroy one to leave a stale handle behind. Emptying the
    // list here keeps any message from that work out of the check.
    g_received.clear();
    EXPECT_EQ(execute(a), 1u);
    if (c.check) c.check(a);
    EXPECT_EQ(head(a).action_word, c.done);
    // An action that is not done may act on its next execution, so the rule that nothing changes
    // holds for done actions only.
    if (!c.done) continue;
    // Done: a second execution changes nothing.
    clear_effects();
    // A done action still answers 1. It may not reach its targets again: the unit records and
    // players were just cleared and the message list must stay empty.
    EXPECT_EQ(execute(a), 1u);
    expect_nothing_happened();
  }
}

// The class fields of an objective result record of version 4 (or 3).
std::function<void(LevelStreamWriter&)> result_record(std::vector<uint32_t> words, int32_t text_id, uint32_t success,
                                                      const std::string& speech, bool extra = true) {
  // Captures by copy, because the row keeps this function and run() calls it long after the
  // arguments are gone. The four words are the objective's index, whether to show a notice,
  // whether it was achieved and whether to end the level. Then come the text id, the success word,
  // the 260-byte speech, an absent resource and, from version 4, one more word.
  return [=](LevelStreamWriter& w) {
    for (const uint32_t v : words) w.u32(v);
    w.i32(text_id);
    w.u32(success);
    text_field(w, speech, 260);
    w.absent();  // no resource
    if (extra) w.u32(0x77);
  };
}

TEST_F(ScriptActions, EachClassDoesItsWorkOnceFromItsRecord) {
  // This helper and the ones after it return functions, not objects. The rows are built before any
  // action is loaded, and run() calls the function later with the handle of the action it has just
  // loaded.
  const auto owner = [](uint32_t place, int32_t slot) {
    return [=](ScriptActions& t, uint32_t a) { t.head(a).target_c = t.script_with_slot(place, slot); };
  };
  // Sets the action's first target to a stand-in world object.
  const auto target = [](WorldStandIn w) {
    // The right side of an assignment is evaluated first in C++17 and later, so the world object
    // is created before the action's head is resolved. Taking the head's reference in an earlier
    // statement would leave it pointing at the old place if the creation moved the pool.
    return [=](ScriptActions& t, uint32_t a) { t.head(a).target_a = t.world(w); };
  };
  // Sets the first target to an owner whose owned object is an entity of `cls` (stale when asked).
  const auto owned_entity = [](uint32_t cls, bool stale = false) {
    return [=](ScriptActions& t, uint32_t a) {
      // The flag word 0x21 has the bit 0x20 that some messages clear and one other bit. After such
      // a message it must read 0x01, which shows that one bit was cleared and the rest kept.
      const uint32_t e = t.entity(cls);
      guest_ref<EntityBase>(resolve_handle(e)).flags = 0x21;
      // Destroying the entity before it is stored leaves the owner with a handle that no longer
      // resolves, which is different from holding no object at all.
      if (stale) destroy_object(e);
      t.head(a).target_a = t.world({.slot = ENTITY_OWNER_CLASS, .owned = e});
    };
  };
  // Expects exactly one message with this id and these words, and a byte count that matches them.
  // The ASSERT guards the reads of entry 0; when it fails it leaves only this check, and run()
  // goes on to compare the done word.
  const auto one_message = [](uint32_t id, std::vector<uint32_t> words) {
    return [=](uint32_t) {
      ASSERT_EQ(g_received.size(), 1u);
      EXPECT_EQ(g_received[0].id, id);
      EXPECT_EQ(g_received[0].words, words);
      EXPECT_EQ(g_received[0].length, 4 * words.size());
    };
  };
  const auto no_message = [](uint32_t) { EXPECT_TRUE(g_received.empty()); };
  // The first notice must carry the text, the duration and the speech, and the second must be
  // empty, which proves that the action queued one notice and not two. The speech is kept as a
  // pointer, so pass a string that outlives the table.
  const auto queued = [](int32_t text, int32_t duration, const char* speech) {
    return [=](uint32_t) {
      EXPECT_EQ(notice(0).text, text);
      EXPECT_EQ(notice(0).duration, duration);
      EXPECT_EQ(notice(0).prefer, 0u);
      EXPECT_STREQ(notice(0).sound, speech);
      EXPECT_EQ(notice(1).text, 0);
    };
  };
  const auto nothing_queued = [](uint32_t) { EXPECT_EQ(notice(0).text, 0); };
  const std::vector<ActionCase> cases = {
      {"set a slot", 8, 1, {5, 7, 0xFFFFFFFF, 3, 1, 0}, {}, [](uint32_t) {
         // The record's words are the slot, the value, the rate, the show word, set (1) or clear
         // (0), and whether the slot number is a place in the owning script's list. The third
         // word, 0xFFFFFFFF, is read as signed and becomes a rate of -1.
         EXPECT_EQ(event_slot(5).running, 1u);
         EXPECT_EQ(event_slot(5).value, 7);
         EXPECT_EQ(event_slot(5).rate, -1);
         EXPECT_EQ(event_slot(5).show, 3u);
       }},
      {"a version-0 record names the slot itself", 8, 0, {6, 3, 1, 0, 1}, {}, [](uint32_t) {
         // A version-0 record has five words and no list word. A class that tried to read a sixth
         // would take the tail word, which is not 0, and treat 6 as a place in a script's list.
         EXPECT_EQ(event_slot(6).running, 1u);
         EXPECT_EQ(event_slot(6).value, 3);
         EXPECT_EQ(event_slot(6).rate, 1);
         EXPECT_EQ(event_slot(6).show, 0u);  // the record's fourth word, not its set word
       }},
      {"clear a slot: its values stay", 8, 1, {9, 0, 0, 0, 0, 0},
       [](ScriptActions&, uint32_t) { event_slot(9) = EventSlot{0, 1, 0, 44, 1, 0}; }, [](uint32_t) {
         EXPECT_EQ(event_slot(9).running, 0u);
         EXPECT_EQ(event_slot(9).value, 44);
       }},
      {"a place of the owning script's list", 8, 1, {2, 12, 1, 0, 1, 1}, owner(2, 20), [](uint32_t) {
         // Place 2 of the list holds slot 20, so the value 12 goes to slot 20. Slot 2 staying idle
         // shows that the place number was not used as a slot number.
         EXPECT_EQ(event_slot(20).value, 12);
         EXPECT_EQ(event_slot(2).running, 0u);
       }},
      {"the first place of the owning script's list", 8, 1, {0, 13, 1, 0, 1, 1}, owner(0, 21), [](uint32_t) {
         // Place 0 is a valid place: it holds slot 21 here, and must not be mistaken for having no
         // place given.
         EXPECT_EQ(event_slot(21).value, 13);
         EXPECT_EQ(event_slot(0).running, 0u);
       }},
      {"a place outside the script's list", 8, 1, {16, 12, 1, 0, 1, 1}, owner(2, 20), [](uint32_t) {
         // Place 16 is the first one past the list. No slot is started, and the row still ends
         // done, so the action does not try again on its next execution.
         for (uint32_t n = 0; n < 80; ++n) EXPECT_EQ(event_slot(n).running, 0u) << n;
       }},
      {"a slot number outside the slots", 8, 1, {80, 12, 1, 0, 1, 0}, {}, [](uint32_t) {
         // The slots are numbered 0 to 79, so 80 is the first number out of range. As with a bad
         // place, nothing is written and the action counts as done.
         for (uint32_t n = 0; n < 80; ++n) EXPECT_EQ(event_slot(n).running, 0u) << n;
       }},
      {"end the level", 10, 0, {}, {}, [](uint32_t) {
         EXPECT_EQ(level_end_state().started, 1u);
         EXPECT_EQ(level_end_state().code, 0u);  // leave at the deadline: no failed-player check
         // One player: the end comes the one-player delay after now.
         EXPECT_EQ(level_end_state().deadline,
                   static_cast<uint32_t>(game_clock_ms()) + static_cast<uint32_t>(LEVEL_END_DELAY_ONE_PLAYER_MS));
       }, "the end"},
      // ------------------------------------------------ objective results (slot 7)
      {"an achieved result ends and wins the level, its notice shown at once", 7, 4, {}, {}, [](uint32_t a) {
         // The record says objective 3, show a notice, achieved, end the level, text 55, success
         // 2. Since the level ends at once, the notice does not go through the queue, which is why
         // the first notice stays empty although one was asked for.
         EXPECT_EQ(guest_ref<ObjectiveResultActionBody>(resolve_handle(a)).extra, 0x77u);  // kept from version 4
         EXPECT_EQ(objective(3).result_set, 1u);
         EXPECT_EQ(objective(3).result, 1u);
         EXPECT_EQ(notice(0).text, 0);  // not queued: shown at once
         EXPECT_EQ(level_end_state().started, 1u);
         EXPECT_EQ(level_end_state().code, 0u);  // no retry offered
         // The flag takes the value of the record's success word, 2 here. The level script test
         // further down gives 1 and finds 1.
         EXPECT_EQ(level_result_flag(), 2u);
         // The values 4321 and 6 are not in the record: the test sets the global clock and the
         // current catalogue index to them just before it calls run(). Winning the level stores
         // the play time and marks that catalogue entry done.
         EXPECT_EQ(play_time_ms(), 4321u);
         EXPECT_NE(catalogue_entry_done(6), 0u);
         EXPECT_EQ(progress_record().entry_done[6], 1u);
         EXPECT_EQ(progress_record().last_entry, 6);
       }, "", 1, result_record({3, 1, 1, 1}, 55, 2, "spoken")},
      {"a failure without the end: a queued notice of 12000 ms", 7, 3, {}, {}, [=](uint32_t a) {
         // The record says objective 4, show a notice, not achieved, and the level goes on.
         // Because the level does not end, the notice is queued, unlike in the case before.
         EXPECT_EQ(objective(4).result_set, 1u);
         EXPECT_EQ(objective(4).result, 0u);
         queued(77, 12000, "failed")(a);
         EXPECT_EQ(level_end_state().started, 0u);
         EXPECT_EQ(level_result_flag(), 0u);
       }, "", 1, result_record({4, 1, 0, 0}, 77, 0, "failed", false)},
      {"a failure that ends the level offers a retry; no notice asked", 7, 1, {2, 0, 0, 1, 9}, {}, [](uint32_t) {
         // Version 1 has the four words and a text id, here 9, but no success word. The failure
         // ends the level with code 1, where an achieved result gives code 0.
         EXPECT_EQ(objective(2).result_set, 1u);
         EXPECT_EQ(notice(0).text, 0);
         EXPECT_EQ(level_end_state().code, 1u);
         EXPECT_EQ(level_result_flag(), 0u);  // a version-1 record never wins
       }},
      {"an objective that already has a result: no notice, no end, still done", 7, 4, {},
       [](ScriptActions&, uint32_t) { group3_table_set_b(5, 0); }, [](uint32_t) {
         // The set-up has already given objective 5 the result 0. The action brings an achieved
         // result, yet 0 stays: the first result stands, and the notice, the level end and the win
         // that would follow from a new result are all left out.
         EXPECT_EQ(objective(5).result, 0u);
         EXPECT_EQ(notice(0).text, 0);
         EXPECT_EQ(level_end_state().started, 0u);
         EXPECT_EQ(level_result_flag(), 0u);
       }, "", 1, result_record({5, 1, 1, 1}, 55, 1, "spoken")},
      {"a version-2 record reads its success word: the level is won", 7, 2, {6, 0, 1, 1, 9, 2}, {}, [](uint32_t) {
         // The sixth word, 2, is the success word that version 2 adds after the text id. It ends
         // up in the level result flag.
         EXPECT_EQ(objective(6).result_set, 1u);
         EXPECT_EQ(level_end_state().started, 1u);
         EXPECT_EQ(level_result_flag(), 2u);
       }},
      {"an objective index outside the table records nothing", 7, 1, {32, 1, 1, 0, 9}, {}, [](uint32_t) {
         // The table holds objectives 0 to 31, so index 32 is the first one outside. No entry gets
         // a result and no notice is queued, though the record asks for one.
         for (int32_t i = 0; i < 32; ++i) EXPECT_EQ(objective(i).result_set, 0u) << i;
         EXPECT_EQ(notice(0).text, 0);
       }},
      // ------------------------------------------------ objective set-up (slot 6)
      {"an objective set up and announced for 6000 ms", 6, 5, {}, {}, [=](uint32_t a) {
         // The words are the index 2, announce, required, the notice's text 40 and the second text
         // 41. `listed` follows the required word, and the notice shows the first of the two
         // texts.
         EXPECT_EQ(objective(2).in_use, 1u);
         EXPECT_EQ(objective(2).message, 40u);
         EXPECT_EQ(objective(2).text, 41u);
         EXPECT_EQ(objective(2).listed, 1u);
         EXPECT_EQ(guest_ref<ObjectiveTable>(objective_table()).count, 1u);
         EXPECT_EQ(guest_ref<ObjectiveSetupActionBody>(resolve_handle(a)).extra, 5u);  // kept from version 5
         queued(40, 6000, "brief")(a);
       }, "", 1, [](LevelStreamWriter& w) {
         // From version 3 on, the required word stands before the two text ids; version 2 has it
         // after its texts. The speech, the absent resource and the last word come after the ids.
         w.words({2, 1, 1, 40, 41});
         text_field(w, "brief", 260);
         w.absent();
         w.u32(5);
       }},
      {"a version-3 record: required before the ids, no speech so no notice", 6, 3, {7, 1, 0, 12, 13}, {}, [=](uint32_t a) {
         // The announce word is 1, but version 3 carries no speech, and without one no notice is
         // queued. The required word is 0, so the objective is set up without being listed.
         EXPECT_EQ(objective(7).in_use, 1u);
         EXPECT_EQ(objective(7).message, 12u);
         EXPECT_EQ(objective(7).text, 13u);
         EXPECT_EQ(objective(7).listed, 0u);
         nothing_queued(a);
       }},
      {"an objective index outside the table sets nothing up", 6, 3, {0xFFFFFFFF, 1, 1, 12, 13}, {}, [](uint32_t) {
         // 0xFFFFFFFF is the index -1 when read as signed. The table's count stays 0 and the
         // action is done.
         EXPECT_EQ(guest_ref<ObjectiveTable>(objective_table()).count, 0u);
       }},
      // ------------------------------------------------ HUD messages (slot 3): never done
      {"a listed text is shown as its replacement with the common speech", 3, 3, {}, {},
       queued(2012, 2500, HUD_REMAP_SPEECH), "", 0, [](LevelStreamWriter& w) {
         // Text 1379 comes out as 2012, and the common speech takes the place of the record's own
         // line. The duration of 2500 is not part of the replacement and is kept.
         w.i32(1379);
         text_field(w, "own line", 260);
         w.absent();
         w.u32(2500);
       }},
      {"a version-2 record shows its text for 0 ms", 3, 2, {}, {}, queued(500, 0, "hello"), "", 0,
       [](LevelStreamWriter& w) {
         // A version-2 record ends after the absent resource. The duration must then be 0; reading
         // one more word would take the tail word and show the text for a very long time.
         w.i32(500);
         text_field(w, "hello", 260);
         w.absent();
       }},
      {"text -1 shows nothing", 3, 2, {}, {}, nothing_queued, "", 0, [](LevelStreamWriter& w) {
         w.i32(-1);
         text_field(w, "hello", 260);
         w.absent();
       }},
      // ------------------------------------------------ damage (slot 5)
      {"damage: the amount as a float in word 3, the target's position in words 5-7", 5, 0, {250},
       target({.position = {1.5f, -2.0f, 3.0f}}), [](uint32_t a) {
         ASSERT_EQ(g_received.size(), 1u);
         EXPECT_EQ(g_received[0].id, MSG_DAMAGE);
         EXPECT_EQ(g_received[0].sender, a);
         DamagePayload d{};
         // The length is asserted before the copy, since memcpy reads the whole payload structure
         // out of the vector. The amount is stored as a float, so the record's integer 250 has to
         // arrive as 250.0.
         ASSERT_EQ(g_received[0].words.size(), 10u);
         std::memcpy(&d, g_received[0].words.data(), sizeof d);
         EXPECT_EQ(d.flags, 0u);
         EXPECT_EQ(d.attacker, 0u);
         EXPECT_EQ(d.amount, 250.0f);
         EXPECT_EQ(d.hit_point.x, 1.5f);
         EXPECT_EQ(d.hit_point.y, -2.0f);
         EXPECT_EQ(d.hit_point.z, 3.0f);
         EXPECT_EQ(d.hit_vector.x, 0.0f);
       }},
      {"damage without a target waits", 5, 0, {250}, {}, no_message, "", 0},
      {"damage to an object smaller than a world object's head: the hit point is the origin", 5, 0, {250},
       [](ScriptActions& t, uint32_t a) {
         // The body is 16 bytes, too short to hold a position. The action still sends its damage,
         // but has to look at the body's size before it reads the position.
         t.head(a).target_a = t.small_object();
         // Whatever lies past the small body must not become the hit point.
         const uint32_t past = resolve_handle(t.head(a).target_a) + offsetof(WorldObjectHead, position);
         for (uint32_t i = 0; i < 3; ++i) guest_write<float>(past + 4 * i, 9.0f);
       }, [](uint32_t) {
         ASSERT_EQ(g_received.size(), 1u);
         DamagePayload d{};
         std::memcpy(&d, g_received[0].words.data(), sizeof d);
         EXPECT_EQ(d.amount, 250.0f);
         EXPECT_EQ(d.hit_point.x, 0.0f);
         EXPECT_EQ(d.hit_point.z, 0.0f);
       }},
      {"damage to a body that just holds the position words: the position is the hit point", 5, 0, {90},
       [](ScriptActions& t, uint32_t a) {
         // The body ends right after the three position words. Only the last one, z at +8, is
         // written, so a size check that is off by one at the end would lose exactly the value
         // tested.
         const uint32_t o = t.object_of_size(2, offsetof(WorldObjectHead, position) + sizeof(Vec3));
         guest_write<float>(resolve_handle(o) + offsetof(WorldObjectHead, position) + 8, -6.5f);
         t.head(a).target_a = o;
       }, [](uint32_t) {
         ASSERT_EQ(g_received.size(), 1u);
         DamagePayload d{};
         std::memcpy(&d, g_received[0].words.data(), sizeof d);
         EXPECT_EQ(d.amount, 90.0f);
         EXPECT_EQ(d.hit_point.z, -6.5f);
       }},
      {"damage to a body one word short of the position: the origin", 5, 0, {90},
       [](ScriptActions& t, uint32_t a) {
         // Here x lies inside the body and holds 4.0, but the last word of the position does not
         // fit. The position counts as a whole or not at all, so x must come out as 0 too.
         const uint32_t o = t.object_of_size(3, offsetof(WorldObjectHead, position) + sizeof(Vec3) - 4);
         guest_write<float>(resolve_handle(o) + offsetof(WorldObjectHead, position), 4.0f);
         t.head(a).target_a = o;
       }, [](uint32_t) {
         ASSERT_EQ(g_received.size(), 1u);
         DamagePayload d{};
         std::memcpy(&d, g_received[0].words.data(), sizeof d);
         EXPECT_EQ(d.hit_point.x, 0.0f);
       }},
      // ------------------------------------------------ switches (slot 0)
      {"switch over an object that is on", 0, 1, {0}, target({.state = WORLD_STATE_ON}),
       one_message(MSG_WORLD_SWITCH, {WORLD_STATE_OFF})},
      {"switch over an object that is off", 0, 1, {0}, target({.state = WORLD_STATE_OFF}),
       one_message(MSG_WORLD_SWITCH, {WORLD_STATE_ON})},
      {"switch over one never switched: no request", 0, 1, {0}, target({.state = 0}), no_message},
      {"a version-0 record switches over", 0, 0, {}, target({.state = WORLD_STATE_ON}),
       one_message(MSG_WORLD_SWITCH, {WORLD_STATE_OFF})},
      {"switch on", 0, 1, {1}, target({.state = WORLD_STATE_ON}), one_message(MSG_WORLD_SWITCH, {WORLD_STATE_ON})},
      {"switch off", 0, 1, {2}, target({.state = WORLD_STATE_OFF}), one_message(MSG_WORLD_SWITCH, {WORLD_STATE_OFF})},
      {"an unknown mode: done, no request", 0, 1, {3}, target({.state = WORLD_STATE_ON}), no_message},
      {"a switch without a target waits", 0, 1, {1}, {}, no_message, "", 0},
      // ------------------------------------------------ player block (slot 35)
      {"bits set flags; bit 12 and flags of clear bits are left", 35, 1, {0x1001},
       [](ScriptActions&, uint32_t) {
         // The mask 0x1001 has bits 0 and 12. Flag 0 holds 4 and becomes 4 | 1 = 5, so the bit is
         // added and not stored over the old value. Flag 3 has no bit in the mask and keeps its 5.
         player_flag(0) = 4;
         player_flag(3) = 5;
       }, [](uint32_t) {
         EXPECT_EQ(player_flag(0), 5u);  // ORed with 1
         EXPECT_EQ(player_flag(3), 5u);
         EXPECT_EQ(player_flag(11), 0u);
         player_flag(0) = player_flag(3) = 0;
       }},
      {"each bit sets its own flag; bits past the block touch nothing after it", 35, 1, {0x180A},
       [](ScriptActions&, uint32_t) { player_flag(PLAYER_BLOCK_FLAGS) = 0x54; }, [](uint32_t) {
         // The mask 0x180A is bits 1, 3, 11 and 12. The first three set a flag to 1, and bit 12
         // lies past the last flag. The word after the block was set to 0x54 and must still hold
         // it.
         for (uint32_t i = 0; i < PLAYER_BLOCK_FLAGS; ++i)
           EXPECT_EQ(player_flag(i), (i == 1 || i == 3 || i == 11) ? 1u : 0u) << i;
         EXPECT_EQ(player_flag(PLAYER_BLOCK_FLAGS), 0x54u);
         // clear_effects stops at the end of the block, so the word after it has to be put back to
         // 0 here.
         player_flag(1) = player_flag(3) = player_flag(11) = player_flag(PLAYER_BLOCK_FLAGS) = 0;
       }},
      {"0 clears the whole block", 35, 1, {0}, [](ScriptActions&, uint32_t) {
         // i + 2 gives each flag a value other than 0, so a clear that misses the first or the
         // last one shows.
         for (uint32_t i = 0; i < PLAYER_BLOCK_FLAGS; ++i) player_flag(i) = i + 2;
       }, [](uint32_t) {
         for (uint32_t i = 0; i < PLAYER_BLOCK_FLAGS; ++i) EXPECT_EQ(player_flag(i), 0u) << i;
       }},
      // ------------------------------------------------ entity messages (slots 36 and 30)
      {"the switch message to an owned entity of class 25: 1 for any non-zero word", 36, 0, {7},
       owned_entity(SWITCHED_ENTITY_CLASS), one_message(MSG_UNIT_SIGNAL, {1})},
      {"the switch message's 0", 36, 0, {0}, owned_entity(SWITCHED_ENTITY_CLASS), one_message(MSG_UNIT_SIGNAL, {0})},
      {"an owned entity of another class: done, nothing sent", 36, 0, {1}, owned_entity(3), no_message},
      {"the switch without a target waits", 36, 0, {1}, {}, no_message, "", 0},
      {"the value message to a spawner itself, negative values too", 30, 1, {0xFFFFFFFB},
       target({.slot = UNIT_SPAWNER_CLASS}), [](uint32_t) {
         // 0xFFFFFFFB is -5. A spawner takes a negative value as it is, while the same kind of
         // value for an owned entity makes the action wait. The message names the receiver as its
         // own sender.
         ASSERT_EQ(g_received.size(), 1u);
         EXPECT_EQ(g_received[0].id, MSG_SET_WEAPON_MODE);
         EXPECT_EQ(g_received[0].sender, g_received[0].target);
         EXPECT_EQ(g_received[0].words, std::vector<uint32_t>{0xFFFFFFFB});
       }},
      {"the value message to an owned entity clears its flag 0x20", 30, 1, {3}, owned_entity(3), [](uint32_t) {
         ASSERT_EQ(g_received.size(), 1u);
         EXPECT_EQ(g_received[0].sender, g_received[0].target);
         EXPECT_EQ(guest_ref<EntityBase>(resolve_handle(g_received[0].target)).flags, 0x01u);
         EXPECT_EQ(g_received[0].words, std::vector<uint32_t>{3});
       }},
      {"a negative value for an owned entity waits", 30, 1, {0xFFFFFFFF}, owned_entity(3), no_message, "", 0},
      {"the value 0 is no negative value: sent to the owned entity", 30, 1, {0}, owned_entity(3),
       one_message(MSG_SET_WEAPON_MODE, {0})},
      {"an owned entity that is gone: done, nothing sent", 30, 1, {3}, owned_entity(3, true), no_message},
      {"the value message to a plain world object waits", 30, 1, {3}, target({}), no_message, "", 0},
      {"the mode message to a spawner itself, negative values too", 23, 1, {0xFFFFFFFF},
       target({.slot = UNIT_SPAWNER_CLASS}), one_message(MSG_MODE_REQUEST, {0xFFFFFFFF})},
      {"the mode message to an owned entity clears its flag 0x20", 23, 1, {4}, owned_entity(3), [](uint32_t) {
         ASSERT_EQ(g_received.size(), 1u);
         EXPECT_EQ(g_received[0].id, MSG_MODE_REQUEST);
         EXPECT_EQ(g_received[0].sender, g_received[0].target);
         EXPECT_EQ(guest_ref<EntityBase>(resolve_handle(g_received[0].target)).flags, 0x01u);
       }},
      {"a negative mode for an owned entity waits", 23, 1, {0xFFFFFFFE}, owned_entity(3), no_message, "", 0},
      {"the mode message through a held player object, from the player", 23, 1, {1},
       [](ScriptActions& t, uint32_t a) {
         const uint32_t e = t.entity(3);
         guest_ref<EntityBase>(resolve_handle(e)).flags = 0x21;
         const uint32_t p = t.player(0, e);
         // View mode 5 alone does not hold the message back: the value 1 is still sent. The value
         // 0 together with view mode 5 is what leads to the mark in the next case.
         guest_write<uint32_t>(resolve_handle(p) + player_field::VIEW_MODE, 5);
         t.head(a).target_a = t.world({.slot = ENTITY_OWNER_CLASS, .owned = p});
       },
       [](uint32_t) {
         ASSERT_EQ(g_received.size(), 1u);
         EXPECT_EQ(g_received[0].sender, player_object_handle(0));
         EXPECT_EQ(guest_ref<EntityBase>(resolve_handle(g_received[0].target)).flags, 0x01u);
       }},
      {"mode 0 to a player in mode 5 marks its entity instead", 23, 1, {0},
       [](ScriptActions& t, uint32_t a) {
         const uint32_t p = t.player(0, t.entity(3));
         guest_write<uint32_t>(resolve_handle(p) + player_field::VIEW_MODE, 5);
         t.head(a).target_a = t.world({.slot = ENTITY_OWNER_CLASS, .owned = p});
       },
       [](uint32_t) {
         // No message is sent in this case. The entity starts with no flags, so its flag word must
         // equal the phase mark exactly.
         EXPECT_TRUE(g_received.empty());
         const uint32_t e = guest_read<uint32_t>(resolve_handle(player_object_handle(0)) + player_field::TARGET);
         EXPECT_EQ(guest_ref<EntityBase>(resolve_handle(e)).flags, ENTITY_FLAG_PHASE_BOTH);
       }},
      {"mode 0 to a player in another mode is sent", 23, 1, {0},
       [](ScriptActions& t, uint32_t a) {
         const uint32_t p = t.player(0, t.entity(3));
         // Same as the case before except for the view mode, 4 instead of 5. The value 0 then goes
         // out as an ordinary message.
         guest_write<uint32_t>(resolve_handle(p) + player_field::VIEW_MODE, 4);
         t.head(a).target_a = t.world({.slot = ENTITY_OWNER_CLASS, .owned = p});
       },
       one_message(MSG_MODE_REQUEST, {0})},
      {"the mark on the second target", 11, 0, {},
       [](ScriptActions& t, uint32_t a) {
         // Both targets could name an entity. The second target is used and the player's entity
         // keeps its flags at 0, which fixes the order in which the action looks at them.
         t.head(a).target_b = t.entity(3);
         t.head(a).target_a = t.player(0, t.entity(3));
       },
       [](uint32_t a) {
         EXPECT_EQ(guest_ref<EntityBase>(resolve_handle(guest_ref<ScriptActionHead>(resolve_handle(a)).target_b)).flags,
                   ENTITY_FLAG_PHASE_BOTH);
         const uint32_t other = guest_read<uint32_t>(resolve_handle(player_object_handle(0)) + player_field::TARGET);
         EXPECT_EQ(guest_ref<EntityBase>(resolve_handle(other)).flags, 0u);
       }},
      {"the mark on a player object's entity", 11, 0, {},
       [](ScriptActions& t, uint32_t a) { t.head(a).target_a = t.player(1, t.entity(3)); },
       [](uint32_t) {
         // The target is player 1, so this also shows that the action follows the given player
         // object and does not fall back on player 0.
         const uint32_t e = guest_read<uint32_t>(resolve_handle(player_object_handle(1)) + player_field::TARGET);
         EXPECT_EQ(guest_ref<EntityBase>(resolve_handle(e)).flags, ENTITY_FLAG_PHASE_BOTH);
       }},
      {"no target: the first player's entity is marked", 11, 0, {},
       [](ScriptActions& t, uint32_t) { t.player(0, t.entity(3)); },
       [](uint32_t) {
         const uint32_t e = guest_read<uint32_t>(resolve_handle(player_object_handle(0)) + player_field::TARGET);
         EXPECT_EQ(guest_ref<EntityBase>(resolve_handle(e)).flags, ENTITY_FLAG_PHASE_BOTH);
       }},
      {"no target and no player: done all the same", 11, 0, {}, {}, no_message},
      // ------------------------------------------------ game variables (slot 26)
      {"set values into the level part", 26, 2, {3, 7, std::bit_cast<uint32_t>(2.5f), 9, 0, 1, 1, 0}, {}, [](uint32_t) {
         // The words are the index, the count, the value, the step of the count, the step of the
         // value, set or add, level part or saved part, and the random switch. Index 3 of the
         // level part is entry 99; entry 3 belongs to the saved part and must stay free.
         EXPECT_EQ(variable(99).state, SLOT_IN_USE);
         EXPECT_EQ(std::bit_cast<float>(variable(99).value), 2.5f);
         EXPECT_EQ(variable(99).count, 7);
         EXPECT_EQ(variable(3).state, SLOT_FREE);
       }},
      {"add the steps to a saved entry", 26, 2, {10, 99, 0, 2, std::bit_cast<uint32_t>(0.5f), 0, 0, 1},
       [](ScriptActions&, uint32_t) { variable(10) = SlotEntry{SLOT_IN_USE, std::bit_cast<uint32_t>(1.0f), 5}; },
       [](uint32_t) {
         // The set word is 0, so the steps are added: 1.0 + 0.5 = 1.5 and 5 + 2 = 7. The record's
         // count of 99 and its random switch play no part when adding.
         EXPECT_EQ(std::bit_cast<float>(variable(10).value), 1.5f);
         EXPECT_EQ(variable(10).count, 7);
         variable(10).state = SLOT_FREE;
       }},
      {"a random number in 1..1", 26, 2, {4, 1, 0, 0, 0, 1, 0, 1}, {}, [](uint32_t) {
         // The count is the upper end of the random range. With a range of 1 a single result is
         // possible, so the check holds whatever number the random stream gives.
         EXPECT_EQ(std::bit_cast<float>(variable(4).value), 1.0f);
         EXPECT_EQ(variable(4).count, 1);
       }},
      {"a random range of 0 stores 0", 26, 2, {4, 0, std::bit_cast<uint32_t>(8.0f), 0, 0, 1, 0, 1},
       [](ScriptActions&, uint32_t) { variable(4) = SlotEntry{SLOT_IN_USE, std::bit_cast<uint32_t>(3.0f), 3}; },
       [](uint32_t) {
         // There is no number to draw from an empty range. The entry is not skipped, though: both
         // its value and its count go from 3 to 0, and the record's own value of 8.0 is not used.
         EXPECT_EQ(variable(4).state, SLOT_IN_USE);
         EXPECT_EQ(std::bit_cast<float>(variable(4).value), 0.0f);
         EXPECT_EQ(variable(4).count, 0);
         variable(4).state = SLOT_FREE;
       }},
      {"a version-1 record has no random switch: the values are set", 26, 1, {5, 6, 0, 0, 0, 1, 0}, {}, [](uint32_t) {
         // A version-1 record has seven words. If the class read an eighth it would take the tail
         // word as the random switch and store a random number in place of 6.
         EXPECT_EQ(variable(5).count, 6);
       }},
      {"an index outside the table: done, nothing written", 26, 2, {40, 6, 0, 0, 0, 1, 1, 0}, {}, [](uint32_t) {
         // Index 40 in the level part would be entry 96 + 40 = 136, past the 128 entries. Nothing
         // is written and the action counts as done.
         for (int32_t n = 0; n < 128; ++n) EXPECT_EQ(variable(n).state, SLOT_FREE) << n;
       }},
      // ------------------------------------------------ navigation marker (slot 12)
      {"the marker takes the mode, the point and the first target", 12, 0,
       {2, std::bit_cast<uint32_t>(1.0f), std::bit_cast<uint32_t>(-2.0f), std::bit_cast<uint32_t>(3.5f)}, target({}),
       [](uint32_t a) {
         // The four words are the mode followed by the three floats of the point. The handle comes
         // from the action's first target and not from the record's words; the last check makes
         // sure that the comparison was not between two zeros.
         const FocusPoint f = guest_ref<ObjectiveTable>(objective_table()).focus;
         EXPECT_EQ(f.value, 2u);
         EXPECT_EQ(f.point[0], 1.0f);
         EXPECT_EQ(f.point[1], -2.0f);
         EXPECT_EQ(f.point[2], 3.5f);
         EXPECT_EQ(f.handle, guest_ref<ScriptActionHead>(resolve_handle(a)).target_a);
         EXPECT_NE(f.handle, 0u);
       }},
      // ------------------------------------------------ freeze (slot 9)
      {"an entity second target is suspended and told so", 9, 1, {1},
       [](ScriptActions& t, uint32_t a) {
         // An entity as second target comes before the entity held by the first target's owner,
         // which must keep running.
         t.head(a).target_b = t.entity(3);
         t.head(a).target_a = t.world({.slot = ENTITY_OWNER_CLASS, .owned = t.entity(3)});
       },
       [](uint32_t a) {
         const uint32_t e = guest_ref<ScriptActionHead>(resolve_handle(a)).target_b;
         EXPECT_NE(suspended(e), 0u);
         EXPECT_EQ(suspended(handle_field_d0(guest_ref<ScriptActionHead>(resolve_handle(a)).target_a)), 0u);
         ASSERT_EQ(g_received.size(), 1u);
         EXPECT_EQ(g_received[0].id, MSG_SUSPENDED);
         EXPECT_EQ(g_received[0].target, e);
         EXPECT_EQ(g_received[0].sender, e);
         EXPECT_EQ(g_received[0].length, 0u);  // no data
       }},
      {"a second target that is no entity: the owner's object stands in", 9, 1, {1},
       [](ScriptActions& t, uint32_t a) {
         t.head(a).target_b = t.world({});
         t.head(a).target_a = t.world({.slot = ENTITY_OWNER_CLASS, .owned = t.entity(3)});
       },
       [](uint32_t a) {
         // A world object is not something this action suspends, so it passes over the second
         // target and takes the object that the first target's owner holds.
         const ScriptActionHead& h = guest_ref<ScriptActionHead>(resolve_handle(a));
         EXPECT_EQ(suspended(h.target_b), 0u);
         EXPECT_NE(suspended(handle_field_d0(h.target_a)), 0u);
       }},
      {"resume: the flag cleared, no message", 9, 1, {0},
       [](ScriptActions& t, uint32_t a) {
         // The entity is suspended directly, not by an action, so the record's word 0 has
         // something to clear. Unlike suspending, resuming tells the entity nothing.
         t.head(a).target_b = t.entity(3);
         set_instance_flags(t.head(a).target_b, INSTANCE_NO_TICK);
       },
       [](uint32_t a) {
         EXPECT_EQ(suspended(guest_ref<ScriptActionHead>(resolve_handle(a)).target_b), 0u);
         EXPECT_TRUE(g_received.empty());
       }},
      {"an owner's object is suspended", 9, 0, {}, owned_entity(3), [](uint32_t a) {
         // A version-0 record has no word for suspend or resume. It suspends.
         EXPECT_NE(suspended(handle_field_d0(guest_ref<ScriptActionHead>(resolve_handle(a)).target_a)), 0u);
       }},
      {"an owner holding a player object stands for the first player", 9, 1, {1},
       [](ScriptActions& t, uint32_t a) {
         // The owner holds the second player, but the first player's entity is the one suspended.
         // Holding any player object means the first player here, whichever one it is.
         t.player(0, t.entity(3));
         const uint32_t second = t.player(1, t.entity(3));
         t.head(a).target_a = t.world({.slot = ENTITY_OWNER_CLASS, .owned = second});
       },
       [](uint32_t) {
         EXPECT_NE(suspended(guest_read<uint32_t>(resolve_handle(player_object_handle(0)) + player_field::TARGET)), 0u);
         EXPECT_EQ(suspended(guest_read<uint32_t>(resolve_handle(player_object_handle(1)) + player_field::TARGET)), 0u);
       }},
      {"no target: both players' entities", 9, 1, {1},
       [](ScriptActions& t, uint32_t) {
         // The two entities are of different classes, so the fallback to the players does not
         // depend on a particular class. Both are told, which makes two messages.
         t.player(0, t.entity(3));
         t.player(1, t.entity(SWITCHED_ENTITY_CLASS));
       },
       [](uint32_t) {
         for (uint32_t i = 0; i < 2; ++i)
           EXPECT_NE(suspended(guest_read<uint32_t>(resolve_handle(player_object_handle(i)) + player_field::TARGET)), 0u) << i;
         EXPECT_EQ(g_received.size(), 2u);
       }},
      // ------------------------------------------------ vibration (slot 34): never done
      {"vibration on with one effect on port 0", 34, 1, {3, 200, 1},
       [](ScriptActions&, uint32_t) { guest_write<uint32_t>(VIBRATION_OPTION_ADDR, 1); }, [](uint32_t) {
         // The words are the effect, the value 200 that the description shows after the port, and
         // the switch. The effect starts only when the player's setting and the record's switch
         // are both on.
         EXPECT_EQ(vibration_enabled(), 1u);
         EXPECT_EQ(vibration_current_effect(0), 3u);
       }, "", 0},
      {"on without an effect plays nothing", 34, 1, {0, 200, 1},
       [](ScriptActions&, uint32_t) { guest_write<uint32_t>(VIBRATION_OPTION_ADDR, 1); }, [](uint32_t) {
         // Effect 0 means none: vibration is switched on, but the port stays without an effect.
         EXPECT_EQ(vibration_enabled(), 1u);
         EXPECT_EQ(vibration_current_effect(0), 0u);
       }, "", 0},
      {"the player's setting off: nothing at all", 34, 1, {3, 200, 1},
       [](ScriptActions&, uint32_t) {
         // Vibration is switched off before the execution, so a 1 afterwards could only come from
         // the action. With the player's setting off, the record's switch must not turn it on.
         guest_write<uint32_t>(VIBRATION_OPTION_ADDR, 0);
         set_vibration_enabled(0);
       }, [](uint32_t) {
         EXPECT_EQ(vibration_enabled(), 0u);
         EXPECT_EQ(vibration_current_effect(0), 0u);
       }, "", 0},
      {"disabled: vibration switched off even with the setting off", 34, 1, {3, 200, 0},
       [](ScriptActions&, uint32_t) {
         // The starting value is 1 here, the reverse of the case before: switching off has to work
         // although the player's setting is off, and it would not show if vibration were off
         // already.
         guest_write<uint32_t>(VIBRATION_OPTION_ADDR, 0);
         set_vibration_enabled(1);
       }, [](uint32_t) { EXPECT_EQ(vibration_enabled(), 0u); }, "", 0},
  };
  // Both values must be set before run(), because the achieved objective result stores the clock's
  // time as the play time and marks the current catalogue entry as done.
  set_current_catalogue_index(6);
  global_clock() = 4321;
  run(cases);
}

// The phase mark (slot 11) with a first target that is no player object marks nothing and is
// done all the same: no entity is named, and no word is written in its place.
TEST_F(ScriptActions, APhaseMarkWithoutAnEntityMarksNothing) {
  run({{"a first target that is no player object",
        11,
        0,
        {},
        [](ScriptActions& t, uint32_t a) {
          // A player exists, so the action could fall back on that player's entity. A first target
          // that leads to no player must not cause this: the check finds the entity's flags still
          // 0.
          t.player(0, t.entity(3));
          t.head(a).target_a = t.world({.slot = ENTITY_OWNER_CLASS});
          // An action that went on with an entity address of 0 would write the mark at a small
          // offset in guest memory. The page is filled as the last step of the set-up and compared
          // after the execution, so such a write shows.
          fill_low_guest_page();
        },
        [](uint32_t) {
          EXPECT_TRUE(low_guest_page_kept());
          const uint32_t e = guest_read<uint32_t>(resolve_handle(player_object_handle(0)) + player_field::TARGET);
          EXPECT_EQ(guest_ref<EntityBase>(resolve_handle(e)).flags, 0u);
        }}});
}

TEST_F(ScriptActions, AHudMessageShowsAgainOnEveryExecution) {
  const uint32_t a = load_with(3, 3, [](LevelStreamWriter& w) {
    w.i32(1383);
    text_field(w, "own", 260);
    w.absent();
    w.u32(800);
  });
  // The first execution replaces the text and the speech in the action's own body. The second
  // finds text 2009 there and has to show it unchanged.
  execute(a);
  execute(a);
  // The remap changed the action's own fields once: both notices show the replacement.
  EXPECT_EQ(notice(0).text, 2009);
  EXPECT_EQ(notice(1).text, 2009);
  EXPECT_STREQ(notice(1).sound, HUD_REMAP_SPEECH);
  EXPECT_EQ(head(a).action_word, 0u);
}

// A record that ends before its text word keeps the default: no text, so nothing is shown.
TEST_F(ScriptActions, AHudMessageRecordEndingBeforeItsTextShowsNothing) {
  for (const int32_t version : {1, 3}) {
    SCOPED_TRACE(version);
    clear_effects();
    // The record is written by hand because it may not have the tail word that load_with adds by
    // default: the class would read that word as its text id, and the default of -1 could not be
    // seen.
    LevelStreamWriter w;
    const size_t t = w.begin_record(ACTION_GROUP, 3, 0, version);
    w.name64("act");
    w.absent();
    w.absent();
    w.absent();
    w.end_object(t);
    const uint32_t a = load_first_record(w.bytes());
    ASSERT_NE(a, 0u);
    EXPECT_EQ(guest_ref<HudMessageActionBody>(resolve_handle(a)).text_id, -1);
    execute(a);
    EXPECT_EQ(notice(0).text, 0);
  }
}

TEST_F(ScriptActions, TheSwitchUndoesItsRequestAndWaitsToActAgain) {
  const uint32_t a = load(0, 1, {1});
  // The object is already on when the action asks for on. The undo later asks for off, so it
  // reverses the request and does not restore the state the object had before.
  const uint32_t w = world({.state = WORLD_STATE_ON});
  head(a).target_a = w;
  // Undo before the action has acted does nothing.
  EXPECT_EQ(send_message(MSG_ACTION_UNDO, 0, a, 0, 0), 1u);
  // action_word is still 0 at this point, and the undo must not send a request for something that
  // has not happened. It answers 1 all the same.
  EXPECT_TRUE(g_received.empty());
  execute(a);
  g_received.clear();
  EXPECT_EQ(send_message(MSG_ACTION_UNDO, 0, a, 0, 0), 1u);
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].words, std::vector<uint32_t>{WORLD_STATE_OFF});
  // The undo sets action_word back to 0, which is what lets the execution below send its request
  // again.
  EXPECT_EQ(head(a).action_word, 0u);
  g_received.clear();
  execute(a);
  EXPECT_EQ(g_received.size(), 1u);
}

TEST_F(ScriptActions, TheMusicActionWaitsWhileTheLevelPlaysItsSecondMusic) {
  // A version-1 record has no track word: track 0.
  const uint32_t a = load(28, 1, {});
  EXPECT_EQ(guest_ref<ParamActionBody>(resolve_handle(a)).param, 0u);
  // While this flag is set the action leaves action_word at 0, so a later execution can still do
  // the work. Once the flag is clear, the same action finishes.
  guest_write<uint32_t>(ALTERNATE_MUSIC_FLAG_ADDR, 1);
  execute(a);
  EXPECT_EQ(head(a).action_word, 0u);
  guest_write<uint32_t>(ALTERNATE_MUSIC_FLAG_ADDR, 0);
  execute(a);
  EXPECT_EQ(head(a).action_word, 1u);
  // From version 2 the record gives the track, and the word is stored as it stands, so -2 is kept
  // as 0xFFFFFFFE.
  EXPECT_EQ(guest_ref<ParamActionBody>(resolve_handle(load(28, 2, {0xFFFFFFFE}))).param, 0xFFFFFFFEu);
}

// The entity placed: on the stored point lifted by its class height, turned to the heading (from
// the block's fourth word before version 2, from the word after it since), stopped.
TEST_F(ScriptActions, ThePlaceActionPutsAnEntityOnItsPointAndStopsIt) {
  // The class block does not hold the height but the address of a float, so two guest blocks are
  // needed. With a height of 40 and a stored y of -5 the entity has to end at y = 35.
  const uint32_t height = crt_calloc(4, 1), block = crt_calloc(sizeof(EntityClassBlock), 1);
  guest_write<float>(height, 40.0f);
  guest_ref<EntityClassBlock>(block).collision_radius = height;
  // The entity gets a velocity and drive values other than 0, because stopping one that already
  // stands still would prove nothing.
  const auto made_entity = [&] {
    const uint32_t e = entity(3);
    EntityBase& b = guest_ref<EntityBase>(resolve_handle(e));
    b.class_block = block;
    b.velocity = Vec3{1.0f, 2.0f, 3.0f};
    b.drive_forward = b.full_drive = 0.5f;
    return e;
  };
  // Builds the expected orientation with the game's own rotation routine, so the check further
  // down can compare the two matrices byte for byte and needs no tolerance.
  const auto rotation = [](float heading) {
    const uint32_t m = crt_calloc(sizeof(Mat3), 1);
    mat3_rotation_b(m, heading, 0.0f);
    return guest_read<Mat3>(m);
  };
  struct Case {
    const char* what;
    int32_t version;
    bool through_player;  // the second target is the first player's object
    float heading;
  };
  for (const Case& c : {Case{"an owner's entity, heading in the block", 1, false, 0.75f},
                        Case{"the first player's entity, heading after the block", 2, true, -1.25f}}) {
    SCOPED_TRACE(c.what);
    // Nine words form the block: the point, a fourth word and five zeros. Before version 2 the
    // fourth word is the heading. From version 2 on it holds the decoy 9.0 and the heading comes
    // as a tenth word, so reading the wrong one turns the entity wrongly.
    std::vector<uint32_t> fields = {std::bit_cast<uint32_t>(10.0f), std::bit_cast<uint32_t>(-5.0f),
                                    std::bit_cast<uint32_t>(7.0f), std::bit_cast<uint32_t>(c.version >= 2 ? 9.0f : c.heading),
                                    0, 0, 0, 0, 0};
    if (c.version >= 2) fields.push_back(std::bit_cast<uint32_t>(c.heading));
    const uint32_t a = load(32, c.version, fields);
    const uint32_t e = made_entity();
    const uint32_t other = made_entity();
    // In the second case both targets lead to an entity. The player's entity has to move, and the
    // one held by the owner must keep its velocity of 1, which is checked below.
    if (c.through_player) {
      head(a).target_b = player(0, e);
      head(a).target_a = world({.slot = ENTITY_OWNER_CLASS, .owned = other});  // the player wins
    } else {
      head(a).target_a = world({.slot = ENTITY_OWNER_CLASS, .owned = e});
    }
    execute(a);
    const EntityBase& b = guest_ref<EntityBase>(resolve_handle(e));
    EXPECT_EQ(b.position.x, 10.0f);
    EXPECT_EQ(b.position.y, 35.0f);
    EXPECT_EQ(b.position.z, 7.0f);
    EXPECT_EQ(b.velocity.x, 0.0f);
    EXPECT_EQ(b.velocity.z, 0.0f);
    EXPECT_EQ(b.drive_forward, 0.0f);
    EXPECT_EQ(b.full_drive, 0.0f);
    const Mat3 want = rotation(c.heading);
    EXPECT_EQ(std::memcmp(&b.orientation, &want, sizeof(Mat3)), 0);
    EXPECT_EQ(guest_ref<EntityBase>(resolve_handle(other)).velocity.x, 1.0f);
    EXPECT_EQ(head(a).action_word, 1u);
    // The stored point stays: placing again lifts from the same ground point.
    head(a).action_word = 0;
    execute(a);
    // If the action had stored the lifted height in its own record, the second placing would start
    // from 35 and end at 75.
    EXPECT_EQ(guest_ref<EntityBase>(resolve_handle(e)).position.y, 35.0f);
  }
  // No entity found: done all the same.
  const uint32_t a = load(32, 2, std::vector<uint32_t>(10, 0));
  execute(a);
  EXPECT_EQ(head(a).action_word, 1u);
}

TEST_F(ScriptActions, DefaultsVersionsAndTheProtocol) {
  // MSG_INIT's defaults: slot 0 with (0, 1, 0).
  const uint32_t a = create(ACTION_GROUP, 8);
  ASSERT_NE(a, 0u);
  // An object made with create has read no record, so its name and fields are the ones that
  // MSG_INIT gave it.
  EXPECT_STREQ(head(a).name, "Set event slot.");
  execute(a);
  EXPECT_EQ(event_slot(0).running, 1u);
  EXPECT_EQ(event_slot(0).value, 0);
  EXPECT_EQ(event_slot(0).rate, 1);
  // The navigation marker's: mode 1 at the origin, with no object, over whatever marker was set.
  const uint32_t m = create(ACTION_GROUP, 12);
  ASSERT_NE(m, 0u);
  EXPECT_STREQ(head(m).name, "Navigation marker");
  FocusPoint& marker = guest_ref<ObjectiveTable>(objective_table()).focus;
  // The marker is filled with other values first, so the defaults can be seen to replace the mode,
  // the point and the handle, and not just to match a marker that was empty.
  marker = FocusPoint{7, {1, 2, 3}, 9};
  execute(m);
  EXPECT_EQ(marker.value, 1u);
  for (const float v : marker.point) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(marker.handle, 0u);
  // The objective result's: no objective until one is named, then an achieved result, shown.
  const uint32_t r = create(ACTION_GROUP, 7);
  ASSERT_NE(r, 0u);
  ObjectiveResultActionBody& result = guest_ref<ObjectiveResultActionBody>(resolve_handle(r));
  EXPECT_EQ(result.objective_index, -1);
  EXPECT_EQ(result.end_level, 0u);
  EXPECT_EQ(result.show_message, 1u);
  // The default index of -1 names no objective. Setting just the index leaves the other defaults
  // at work, so the entry shows what they do: the result is set and counts as achieved.
  result.objective_index = 4;
  execute(r);
  EXPECT_EQ(objective(4).result_set, 1u);
  EXPECT_EQ(objective(4).result, 1u);
  // The damage action's: 1000 to its target.
  const uint32_t d = create(ACTION_GROUP, 5);
  ASSERT_NE(d, 0u);
  // The default amount needs no position, so the smallest object will do as the target.
  head(d).target_a = small_object();
  g_received.clear();
  execute(d);
  ASSERT_EQ(g_received.size(), 1u);
  EXPECT_EQ(g_received[0].id, MSG_DAMAGE);
  DamagePayload damage{};
  std::memcpy(&damage, g_received[0].words.data(), sizeof damage);
  EXPECT_EQ(damage.amount, 1000.0f);
  // A record newer than the class reads is skipped.
  EXPECT_EQ(load(10, 1, {}, "x"), 0u);
  EXPECT_EQ(load(8, 2, {1, 2, 3, 4, 5, 6}), 0u);
  // The newest record each class reads, as {slot, version}: one version more is skipped.
  const std::vector<uint32_t> zeros(100, 0);
  // Both loads of a class use the same hundred zero words and differ only in the version, so a 0
  // from the second can only come from the version check. A class that learns a newer record
  // version needs its number raised here.
  for (const auto& [slot, version] : std::vector<std::pair<uint32_t, int32_t>>{
           {0, 1}, {1, 0}, {2, 4}, {3, 3}, {4, 2}, {5, 0}, {6, 5}, {7, 4}, {8, 1}, {9, 1}, {10, 0}, {11, 0},
           {12, 0}, {13, 1}, {14, 0}, {15, 2}, {16, 1}, {17, 1}, {18, 1}, {19, 1}, {20, 1}, {21, 1}, {22, 1},
           {23, 1}, {24, 1}, {25, 1}, {26, 2}, {28, 2}, {29, 1}, {30, 1}, {31, 1}, {32, 2}, {34, 1}, {35, 1},
           {36, 0}}) {
    SCOPED_TRACE(slot);
    EXPECT_NE(load(slot, version, zeros), 0u);
    EXPECT_EQ(load(slot, version + 1, zeros), 0u);
  }
  // Neither class follows handle replacements, nor describes itself.
  EXPECT_EQ(send_message(MSG_REPLACE_HANDLES, 0, a, scratch_, 16), 0u);
  EXPECT_EQ(send_message(MSG_ACTION_DESCRIBE, 0, a, scratch_, 0), 0u);
  EXPECT_EQ(send_message(MSG_ACTION_UNDO, 0, a, 0, 0), 1u);
}

TEST_F(ScriptActions, AnEventSlotActionGivesItsScriptPlaceBackWhenItGoes) {
  const uint32_t a = load(8, 1, {3, 1, 1, 0, 1, 1});
  // The action's place 3 holds slot 17, and place 4 is given slot 18 as a neighbour. Destroying
  // the action sets its own place to -1 and must not touch the one beside it.
  const uint32_t script = script_with_slot(3, 17);
  guest_ref<LevelScript>(resolve_handle(script)).event_slots[4] = 18;
  head(a).target_c = script;
  destroy_object(a);
  EXPECT_EQ(guest_ref<LevelScript>(resolve_handle(script)).event_slots[3], -1);
  EXPECT_EQ(guest_ref<LevelScript>(resolve_handle(script)).event_slots[4], 18);
  // One that names its slot itself leaves the list alone.
  const uint32_t b = load(8, 1, {4, 1, 1, 0, 1, 0});
  // The sixth word of this record is 0, so its 4 is a slot number and not a place. The script is
  // still attached, which shows that this word decides and not the presence of a script.
  head(b).target_c = script;
  destroy_object(b);
  EXPECT_EQ(guest_ref<LevelScript>(resolve_handle(script)).event_slots[4], 18);
}


// ---------------------------------------------------------------- unit records and hit points
TEST_F(ScriptActions, UnitActionsChangeOneEntityOrEveryListedUnitOfASpawner) {
  // The units a case made, in order, for its check.
  static std::vector<uint32_t> units;
  // Looks the record up from the handle on every call, so it stays right when the pool moves. The
  // list of units is static, which means that the functions copied into the table all work on the
  // same list and not on copies of their own.
  const auto rec = [](uint32_t i) -> ActorInfoRecord& {
    return guest_ref<ActorInfoRecord>(actor_info_record(units[i], resolve_handle(units[i])));
  };
  // First target: an entity with a unit record of these flags.
  const auto on_entity = [](uint32_t flags) {
    return [=](ScriptActions& t, uint32_t a) { units = {t.unit_entity(flags)}; t.head(a).target_a = units[0]; };
  };
  // First target: an owner holding an entity with a unit record.
  const auto on_owned = [](uint32_t flags) {
    return [=](ScriptActions& t, uint32_t a) {
      units = {t.unit_entity(flags)};
      t.head(a).target_a = t.world({.slot = ENTITY_OWNER_CLASS, .owned = units[0]});
    };
  };
  // First target: a spawner listing units of these flags, an entry not listed between them, and
  // a unit that is gone at the end.
  const auto on_spawner = [](std::vector<uint32_t> flags) {
    // For the flags {0x1, 0x40} the list is unit 0, an entry not listed, unit 1, an entry not
    // listed, and a handle that no longer resolves. The walk has to step over the entries not
    // listed, and over the lost unit, and still finish.
    return [=](ScriptActions& t, uint32_t a) {
      units.clear();
      std::vector<uint32_t> list;
      for (const uint32_t f : flags) {
        units.push_back(t.unit_entity(f));
        list.push_back(units.back());
        list.push_back(0);
      }
      const uint32_t gone = t.entity(3);
      destroy_object(gone);
      list.push_back(gone);
      t.head(a).target_a = t.spawner(list);
    };
  };
  const auto flags_are = [&](std::vector<uint32_t> want) {
    return [=](uint32_t) {
      for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(rec(i).flags, want[i]) << "unit " << i;
    };
  };
  // unit_entity sets this word back to 0 after it makes a record, so a 1 found here comes from the
  // action itself.
  const auto rebuild = [](uint32_t want) {
    return [=](uint32_t) { EXPECT_EQ(guest_read<uint32_t>(TARGET_REBUILD_REQUEST_ADDR), want); };
  };
  // The order fields of unit i: order object, order word, order parameter.
  const auto order_is = [&](size_t i, std::function<uint32_t()> object, uint32_t word, int32_t param) {
    // The expected object is given as a function because its handle does not exist until the
    // set-up has run. A plain value would be taken while the table is built, before that.
    return [=](uint32_t) {
      EXPECT_EQ(rec(i).fixed_target, object());
      EXPECT_EQ(rec(i).options, word);
      EXPECT_EQ(rec(i).target_class_slot, param);
    };
  };
  static uint32_t order_target = 0;
  // Group-5 order objects, alive: a large object holding a world object, and a destructible one
  // whose body has the same word there.
  add_registry(GROUP5, 2, 0);
  // Both classes get the same body size, so the linked object can be read from either. That leaves
  // the class alone to decide whether the action orders the object itself or the one it holds.
  add_class(GROUP5, G5_LARGE_CLASS, sizeof(LargeObject));
  add_class(GROUP5, G5_DESTRUCTIBLE_CLASS, sizeof(LargeObject));
  static uint32_t held = 0;
  const auto group5_object = [](uint32_t cls) {
    return [=](ScriptActions& t) {
      const uint32_t o = create_object(GROUP5, cls, 0, 0);
      held = t.world({});
      // Hit points above 0 make the object count as alive. An object without them would lead the
      // action down the path for dead order objects.
      guest_ref<LargeObject>(resolve_handle(o)).hit_points = 5.0f;
      guest_ref<LargeObject>(resolve_handle(o)).linked_object = held;
      return o;
    };
  };
  // An order action of version 2 whose order object the set-up gives.
  const auto order_record = [](uint32_t word, int32_t param) {
    // The nested record of the order object is absent; the set-up puts a live handle into the
    // loaded action instead. Version 2 then has the order word and the parameter.
    return [=](LevelStreamWriter& w) {
      w.absent();
      w.u32(word);
      w.i32(param);
    };
  };
  const auto with_order_object = [](auto targets, std::function<uint32_t(ScriptActions&)> object) {
    return [=](ScriptActions& t, uint32_t a) {
      // The targets are built first, then the order object, and the action's body is resolved
      // last, since either creation may have moved the pool.
      targets(t, a);
      order_target = object(t);
      guest_ref<UnitOrderActionBody>(resolve_handle(a)).order_object = order_target;
    };
  };
  // The command object is set after loading (the record's nested record is absent).
  static uint32_t command_object = 0;
  const auto command_record = [](LevelStreamWriter& w) { w.absent(); };
  const auto with_command = [](auto targets) {
    return [=](ScriptActions& t, uint32_t a) {
      targets(t, a);
      command_object = t.world({.slot = COMMAND_OBJECT_CLASS});
      // The placement lies in the object's body at +0xD0. It is zeroed and then given a position
      // and ones at elements 0, 4 and 8, the diagonal of a 3 by 3 matrix, so the orientation turns
      // nothing.
      PlacementRecord& place = guest_ref<PlacementRecord>(handle_field_d0_ptr(command_object));
      place = {};
      place.position[0] = 40, place.position[2] = -20;
      place.orientation[0] = place.orientation[4] = place.orientation[8] = 1;
      guest_ref<UnitCommandActionBody>(resolve_handle(a)).command_object = command_object;
    };
  };
  // The placement order the action gave: the units travel by markers (flag 0x8), so a placement
  // order marks their status for the marker route (0x400000); order B also clears the unit's
  // no-orders lock 0x40, order A does nothing while it is set.
  const auto commanded = [&](char which) {
    return [=](uint32_t) {
      EXPECT_EQ(rec(0).status & 0x400000, 0x400000u) << which;
      EXPECT_EQ(rec(0).flags & 0x40, 0u);
    };
  };
  const auto no_command = [=](uint32_t) {
    // Copes with a unit that has no record, where there is no status word to look at. In that case
    // the done word compared by run() is what shows that the action waited.
    const uint32_t body = resolve_handle(units[0]);
    if (body && actor_info_record(units[0], body)) { EXPECT_EQ(rec(0).status & 0x400000, 0u); }
  };
  // Route actions: stand-in route objects (world class 14) for the weights given, set after
  // loading over the record's empty route records; the record's flags and weights.
  static std::vector<uint32_t> routes;
  const auto route_record = [](std::vector<uint32_t> flags, std::vector<int32_t> weights) {
    // Version 4 has five route records, five flag words and five weights, in that order. Give both
    // lists five entries: a shorter list would move the later words into the wrong fields.
    return [=](LevelStreamWriter& w) {
      for (int i = 0; i < 5; ++i) w.absent();
      for (const uint32_t f : flags) w.u32(f);
      for (const int32_t v : weights) w.i32(v);
    };
  };
  const auto with_routes = [](auto targets, std::vector<int32_t> weights) {
    // Just the number of weights counts here, one route being made for each and at least one in
    // any case. The values reach the action through the record, so a row has to give the weights
    // twice: here and in route_record.
    return [=](ScriptActions& t, uint32_t a) {
      targets(t, a);
      routes.clear();
      for (size_t i = 0; i < std::max<size_t>(weights.size(), 1); ++i) {
        routes.push_back(t.world({.slot = POINT_LIST_CLASS}));
        // Creating it may have moved the pool: the action is looked up again.
        guest_ref<UnitRouteActionBody>(resolve_handle(a)).routes[i].route = routes.back();
      }
    };
  };
  // The stream's next draw, taken again after a reset: a check then tells whether the action drew.
  static uint32_t next_draw = 0;
  const auto fresh_stream = [](auto before) {
    return [=](ScriptActions& t, uint32_t a) {
      // The set-up runs first, so any number it draws cannot upset the stream. Then the stream is
      // reset, its first number noted and the stream reset again, which makes next_draw the very
      // number the action gets if it draws once.
      before(t, a);
      // The stream's constants as the game's image holds them (without them every draw is 0).
      plant(RANDOM_A_ADDR, math_test::P_RANDOM_A);
      plant(RANDOM_B_ADDR, math_test::P_RANDOM_B);
      plant(RANDOM_K_ADDR, math_test::P_RANDOM_K);
      random_reset();
      next_draw = random_int();
      random_reset();
    };
  };
  const auto drew_nothing = [](auto check) {
    // If the action had drawn, the stream would have moved on, and this draw would give the number
    // after next_draw.
    return [=](uint32_t a) {
      check(a);
      EXPECT_EQ(random_int(), next_draw);
    };
  };
  // The units `which` are bound to route `chosen`, which the action recorded.
  const auto bound_to = [&](std::vector<size_t> which, int32_t chosen) {
    // Checks both halves of a pick: the index that the action keeps in its own body, and the route
    // entered in the record of each unit named.
    return [=](uint32_t a) {
      EXPECT_EQ(guest_ref<UnitRouteActionBody>(resolve_handle(a)).chosen, chosen);
      for (const size_t i : which) EXPECT_EQ(rec(i).route, routes.at(static_cast<size_t>(chosen))) << "unit " << i;
    };
  };
  const auto hit_points = [&](size_t i) { return guest_ref<EntityBase>(resolve_handle(units[i])).hit_points; };
  const std::vector<ActionCase> cases = {
      // ------------------------------------------------ command lock and command set-up flags
      {"the command lock set on an entity's record; its other flags stay",
       18,
       1,
       {1},
       on_entity(0x5),
       flags_are({0x45})},
      {"the command lock cleared through an owner's entity", 18, 1, {0}, on_owned(0x47), flags_are({0x07})},
      {"the command set-up flag on every listed unit of a spawner",
       16,
       1,
       {1},
       on_spawner({0x1, 0x40}),
       flags_are({0x9, 0x48})},
      {"a listed unit without a record stops the walk; the action waits",
       16,
       1,
       {1},
       on_spawner({0x1, NO_RECORD, 0x2}),
       [&](uint32_t) {
         // The first unit goes from 0x1 to 0x9 before the walk meets the unit without a record.
         // What was done is not taken back, the unit after it keeps 0x2, and the action stays
         // open. When it runs again it sets the first unit's flag once more, which changes
         // nothing.
         EXPECT_EQ(rec(0).flags, 0x9u);
         EXPECT_EQ(rec(2).flags, 0x2u);
       },
       "",
       0},
      {"an entity without a record waits", 18, 1, {1}, on_entity(NO_RECORD), {}, "", 0},
      {"a plain world object waits",
       16,
       1,
       {1},
       [](ScriptActions& t, uint32_t a) { t.head(a).target_a = t.world({}); },
       {},
       "",
       0},
      {"an owner whose entity is gone: done, nothing changed",
       18,
       1,
       {1},
       [](ScriptActions& t, uint32_t a) {
         // The entity had a record, but it is destroyed before the owner gets the handle. A lost
         // entity ends the action, while a living entity without a record makes it wait.
         const uint32_t e = t.unit_entity(0);
         destroy_object(e);
         t.head(a).target_a = t.world({.slot = ENTITY_OWNER_CLASS, .owned = e});
       },
       {}},
      // ------------------------------------------------ unit commands (slots 22, 25)
      {"a command from a world object's fields, unless locked",
       22,
       1,
       {},
       with_command(on_owned(1 | 0x8)),
       commanded('a'),
       "",
       1,
       command_record},
      {"a command overriding the lock",
       25,
       1,
       {},
       with_command(on_entity(0x40 | 0x8)),
       commanded('b'),
       "",
       1,
       command_record},
      {"a command for an entity without a record waits",
       22,
       1,
       {},
       with_command(on_entity(NO_RECORD)),
       no_command,
       "",
       0,
       command_record},
      {"a command for a spawner waits",
       25,
       1,
       {},
       with_command(on_spawner({1 | 0x8})),
       no_command,
       "",
       0,
       command_record},
      {"a command object that is gone gives nothing; done",
       22,
       1,
       {},
       [=](ScriptActions& t, uint32_t a) {
         // The object is destroyed after its handle has gone into the action, so the action holds
         // a handle that no longer resolves. The unit keeps its status, and the action is done
         // because there is nothing left to wait for.
         with_command(on_entity(1 | 0x8))(t, a);
         destroy_object(command_object);
       },
       no_command,
       "",
       1,
       command_record},
      // ------------------------------------------------ unit templates (slot 19)
      {"no template for an entity: nothing asked", 19, 1, {0xFFFFFFFF}, on_entity(1), rebuild(0)},
      {"a template for an entity asks for the target lists", 19, 1, {2}, on_entity(1), rebuild(1)},
      {"the first template (0) asks as well", 19, 1, {0}, on_entity(1), rebuild(1)},
      {"a spawner asks once, even without a template", 19, 1, {0xFFFFFFFF}, on_spawner({1, 1}), rebuild(1)},
      {"a spawner whose unit has no record asks nothing and waits",
       19,
       1,
       {2},
       on_spawner({NO_RECORD}),
       rebuild(0),
       "",
       0},
      // ------------------------------------------------ orders (slot 15)
      {"an order with a live order object",
       15,
       2,
       {},
       with_order_object(on_entity(1), [](ScriptActions& t) { return t.world({}); }),
       order_is(
           0, [] { return order_target; }, 0x21, 7),
       "",
       1,
       order_record(0x21, 7)},
      {"a player object as order object gives its entity",
       15,
       2,
       {},
       with_order_object(on_entity(1),
                         [](ScriptActions& t) {
                           // The player's entity must be alive as well; with no hit points it
                           // would be treated as a dead order object. The order then names the
                           // entity and not the player object.
                           const uint32_t e = t.entity(3);
                           guest_ref<EntityBase>(resolve_handle(e)).hit_points = 10.0f;  // alive
                           return t.player(0, e);
                         }),
       order_is(
           0, [] { return action_controlled_entity(order_target); }, 0x1, 4),
       "",
       1,
       order_record(0x1, 4)},
      {"a large object as order object gives the object it holds",
       15,
       2,
       {},
       with_order_object(on_entity(1), group5_object(G5_LARGE_CLASS)),
       order_is(
           0, [] { return held; }, 0x3, 2),
       "",
       1,
       order_record(0x3, 2)},
      {"another group-5 order object is ordered itself",
       15,
       2,
       {},
       with_order_object(on_entity(1), group5_object(G5_DESTRUCTIBLE_CLASS)),
       order_is(
           0, [] { return order_target; }, 0x5, 6),
       "",
       1,
       order_record(0x5, 6)},
      {"a dead order object with a parameter: word and parameter, no object",
       15,
       2,
       {},
       with_order_object(on_entity(1), [](ScriptActions& t) { return t.entity(3); }),  // no hit points: dead
       order_is(
           0, [] { return 0u; }, 0x4, 3),
       "",
       1,
       order_record(0x4, 3)},
      {"a dead order object with parameter 0: a parameter too",
       15,
       2,
       {},
       with_order_object(on_entity(1), [](ScriptActions& t) { return t.entity(3); }),
       order_is(
           0, [] { return 0u; }, 0x6, 0),
       "",
       1,
       order_record(0x6, 0)},
      {"a dead order object without a parameter: the object, no word",
       15,
       2,
       {},
       with_order_object(on_entity(1), [](ScriptActions& t) { return t.entity(3); }),
       order_is(
           0, [] { return order_target; }, 0, -1),
       "",
       1,
       order_record(0x4, -1)},
      {"a version-1 record: no parameter, so a dead order object keeps only the object",
       15,
       1,
       {},
       with_order_object(on_entity(1), [](ScriptActions&) { return 0u; }),
       order_is(
           0, [] { return 0u; }, 0, -1),
       "",
       1,
       [](LevelStreamWriter& w) {
         // A version-1 record ends after the order word. The parameter keeps -1, which means that
         // none is given, so the order word 0x4 is dropped as in the version-2 case before.
         w.absent();
         w.u32(0x4);
       }},
      {"the clear bit clears an entity's order and target",
       15,
       2,
       {},
       [](ScriptActions& t, uint32_t a) {
         units = {t.unit_entity(1)};
         t.head(a).target_a = units[0];
         // Each order field starts with a value other than 0, so clearing can be seen for every
         // one. The order word 0x10 is the clear bit: on a single entity it wipes the order, and
         // the parameter 5 is not stored either.
         ActorInfoRecord& r = guest_ref<ActorInfoRecord>(actor_info_record(units[0], resolve_handle(units[0])));
         r.target = r.fixed_target = 0x1234;
         r.options = 0x8;
         r.target_class_slot = 9;
       },
       [&](uint32_t a) {
         order_is(0, [] { return 0u; }, 0, 0)(a);
         EXPECT_EQ(rec(0).target, 0u);
       },
       "",
       1,
       order_record(0x10, 5)},
      {"a spawner's units take the clear bit as an order word",
       15,
       2,
       {},
       on_spawner({1, 1}),
       [&](uint32_t a) {
         // For the units of a spawner the same word 0x10 has no special meaning. It is stored as
         // the order word, together with its parameter 5.
         order_is(0, [] { return 0u; }, 0x10, 5)(a);
         order_is(1, [] { return 0u; }, 0x10, 5)(a);
       },
       "",
       1,
       order_record(0x10, 5)},
      {"an order without a target waits", 15, 2, {}, {}, {}, "", 0, order_record(0x1, 5)},
      // ------------------------------------------------ the active bit (slot 1)
      {"the second target's active bit flips off",
       1,
       0,
       {},
       [](ScriptActions& t, uint32_t a) {
         // Bit 0 is the active bit: 0x41 becomes 0x40, and the command lock 0x40 in the same word
         // is left as it was.
         units = {t.unit_entity(0x41)};
         t.head(a).target_b = units[0];
       },
       flags_are({0x40})},
      {"a spawner's units flip, each its own way",
       1,
       0,
       {},
       [=](ScriptActions& t, uint32_t a) {
         // The units go from 0x1 to 0x0 and from 0x3 to 0x2, each from its own state. A walk that
         // visited the entries not listed would flip both units twice and leave them unchanged.
         on_spawner({0x1, 0x3})(t, a);
         // The class waits unless it has a second target, even when the work is on the first. A
         // plain world object is enough, as the next case shows by leaving it out.
         t.head(a).target_b = t.world({});  // needed, though not a unit
       },
       flags_are({0x0, 0x2})},
      {"without a second target the spawner is not looked at", 1, 0, {}, on_spawner({0x1}), flags_are({0x1}), "", 0},
      // ------------------------------------------------ routes (slot 2)
      {"a version-3 record: one route and its flags word",
       2,
       3,
       {},
       fresh_stream(with_routes(on_entity(1), {100})),
       [&](uint32_t a) {
         // Version 3 has one route record and one flags word. The 0x9 written after it is there to
         // be noticed: a class that read a second flags word would show it in the second route.
         EXPECT_EQ(guest_ref<UnitRouteActionBody>(resolve_handle(a)).routes[0].route_flags, 0x5u);
         EXPECT_EQ(guest_ref<UnitRouteActionBody>(resolve_handle(a)).routes[1].route_flags, 0u);
       },
       "",
       1,
       [](LevelStreamWriter& w) {
         w.absent();
         w.u32(0x5);
         w.u32(0x9);
       }},
      {"a first weight of 100 picks the first route without a draw",
       2,
       4,
       {},
       fresh_stream(with_routes(on_entity(1), {100, 50, 50})),
       drew_nothing(bound_to({0}, 0)),
       "",
       1,
       route_record({0, 0, 0, 0, 0}, {100, 50, 50, 0, 0})},
      {"two routes of weight 0: the first route without a draw",
       2,
       4,
       {},
       fresh_stream(with_routes(on_entity(1), {0, 0})),
       drew_nothing(bound_to({0}, 0)),
       "",
       1,
       route_record({0, 0, 0, 0, 0}, {0, 0, 0, 0, 0})},
      {"weights (0, 50): the draw picks the second route unless it gives 0",
       2,
       4,
       {},
       fresh_stream(with_routes(on_entity(1), {0, 50})),
       [&](uint32_t a) { bound_to({0}, next_draw % 50 == 0 ? 0 : 1)(a); },
       "",
       1,
       route_record({0, 0, 0, 0, 0}, {0, 50, 0, 0, 0})},
      {"weights (90, 10): the first route's weight counts in the draw",
       2,
       4,
       {},
       fresh_stream(with_routes(on_entity(1), {90, 10})),
       [&](uint32_t a) { bound_to({0}, next_draw % 100 <= 90 ? 0 : 1)(a); },
       "",
       1,
       route_record({0, 0, 0, 0, 0}, {90, 10, 0, 0, 0})},
      {"an empty route ends the list: one route left, no draw",
       2,
       4,
       {},
       fresh_stream([=](ScriptActions& t, uint32_t a) {
         // The second route is taken out after loading, so the list ends after one route. The
         // third has a weight of 90 but cannot be picked, and with a single route left there is
         // nothing to draw for.
         with_routes(on_entity(1), {10, 0, 90})(t, a);
         guest_ref<UnitRouteActionBody>(resolve_handle(a)).routes[1].route = 0;
       }),
       drew_nothing(bound_to({0}, 0)),
       "",
       1,
       route_record({0, 0, 0, 0, 0}, {10, 0, 90, 0, 0})},
      {"five routes after an earlier pick: the draw spans the five and no more",
       2,
       4,
       {},
       fresh_stream([=](ScriptActions& t, uint32_t a) {
         with_routes(on_entity(1), {10, 20, 30, 40, 50})(t, a);
         // A search for the end of the list that did not stop after five routes would take this 4
         // for a sixth route.
         guest_ref<UnitRouteActionBody>(resolve_handle(a)).chosen = 4;  // the word past the routes
       }),
       [&](uint32_t a) {
         // The running sums 10, 30, 60, 100, 150: the first at or above the draw picks.
         const uint32_t r = next_draw % 150, sums[] = {10, 30, 60, 100, 150};
         // The draw is below 150 and the last sum is 150, so the search always finds a route. A
         // draw of 10 still picks route 0, 11 picks route 1, and 101 to 149 pick route 4.
         bound_to({0},
                  static_cast<int32_t>(std::find_if(sums, sums + 5, [&](uint32_t v) { return v >= r; }) - sums))(a);
       },
       "",
       1,
       route_record({0, 0, 0, 0, 0}, {10, 20, 30, 40, 50})},
      {"a route walked backwards starts at its end",
       2,
       4,
       {},
       with_routes(on_entity(1), {100}),
       [&](uint32_t a) {
         bound_to({0}, 0)(a);
         // The start is the last point of the route, one less than the number of points, which
         // comes to -1 for a route with none.
         EXPECT_EQ(rec(0).route_point, -1);  // the stand-in route has no points
       },
       "",
       1,
       route_record({ROUTE_FLAG_BACKWARDS, 0, 0, 0, 0}, {100, 0, 0, 0, 0})},
      {"every listed unit of a spawner",
       2,
       4,
       {},
       with_routes(on_spawner({1, 1}), {100}),
       bound_to({0, 1}, 0),
       "",
       1,
       route_record({0, 0, 0, 0, 0}, {100, 0, 0, 0, 0})},
      {"no route picked: done, nobody bound",
       2,
       4,
       {},
       on_entity(1),
       [&](uint32_t) { EXPECT_EQ(rec(0).route, 0u); },
       "",
       1,
       route_record({0, 0, 0, 0, 0}, {100, 0, 0, 0, 0})},
      {"an older record keeps the first route sure",
       2,
       3,
       {},
       with_routes(on_entity(1), {}),
       bound_to({0}, 0),
       "",
       1,
       [](LevelStreamWriter& w) {
         // Version 3 has no weights. The first route must then count as certain, which the check
         // sees as route 0 being chosen.
         w.absent();
         w.u32(0);
       }},
      {"a route for an entity without a record waits",
       2,
       4,
       {},
       with_routes(on_entity(NO_RECORD), {100}),
       {},
       "",
       0,
       route_record({0, 0, 0, 0, 0}, {100, 0, 0, 0, 0})},
      // ------------------------------------------------ hit points (slot 31)
      {"an entity's hit points take the word's bits",
       31,
       1,
       {std::bit_cast<uint32_t>(75.5f)},
       [](ScriptActions& t, uint32_t a) {
         // The word is taken as the bits of a float and not converted from an integer. The unit is
         // named by the second target, which this action looks at first.
         units = {t.unit_entity(1)};
         t.head(a).target_b = units[0];
       },
       [&](uint32_t) { EXPECT_EQ(hit_points(0), 75.5f); }},
      {"a player object's entity",
       31,
       1,
       {std::bit_cast<uint32_t>(12.0f)},
       [](ScriptActions& t, uint32_t a) {
         units = {t.unit_entity(1)};
         t.head(a).target_b = t.player(1, units[0]);
       },
       [&](uint32_t) { EXPECT_EQ(hit_points(0), 12.0f); }},
      {"every listed unit of a spawner when the second target decides nothing",
       31,
       1,
       {std::bit_cast<uint32_t>(-3.0f)},
       on_spawner({1, NO_RECORD}),
       [&](uint32_t) {
         // Hit points belong to the entity and not to its unit record, so the unit without a
         // record is changed as well and does not stop the walk.
         EXPECT_EQ(hit_points(0), -3.0f);
         EXPECT_EQ(hit_points(1), -3.0f);
       }},
      {"an entity second target decides alone: the spawner is left",
       31,
       1,
       {std::bit_cast<uint32_t>(5.0f)},
       [=](ScriptActions& t, uint32_t a) {
         // Both targets are set. The second is the handle of an entity that is gone, yet it still
         // decides: the spawner is not used instead, and its unit keeps 40.
         on_spawner({1})(t, a);
         const uint32_t gone = t.unit_entity(1);
         destroy_object(gone);
         t.head(a).target_b = gone;
         guest_ref<EntityBase>(resolve_handle(units[0])).hit_points = 40.0f;
       },
       [&](uint32_t) { EXPECT_EQ(hit_points(0), 40.0f); }},
      {"a prop second target takes the word as its hit points",
       31,
       1,
       {std::bit_cast<uint32_t>(8.5f)},
       [](ScriptActions& t, uint32_t a) { t.head(a).target_b = t.prop(); },
       [](uint32_t a) {
         // A prop is no entity, but it has hit points of its own, and the action writes them
         // there.
         const uint32_t prop = resolve_handle(guest_ref<ScriptActionHead>(resolve_handle(a)).target_b);
         EXPECT_EQ(guest_ref<PropBody>(prop).hit_points, 8.5f);
       }},
      {"a world object that is no spawner takes nothing",
       31,
       1,
       {std::bit_cast<uint32_t>(8.5f)},
       [](ScriptActions& t, uint32_t a) { t.head(a).target_b = t.world({}); },
       [](uint32_t a) {
         // Reads the word at the place where a prop would have its hit points. It must still be 0,
         // which shows that the action checked what kind of object it has before writing.
         const uint32_t o = resolve_handle(guest_ref<ScriptActionHead>(resolve_handle(a)).target_b);
         EXPECT_EQ(guest_read<uint32_t>(o + offsetof(PropBody, hit_points)), 0u);
       }},
      {"a version-0 record writes 0",
       31,
       0,
       {},
       [](ScriptActions& t, uint32_t a) {
         units = {t.unit_entity(1)};
         // Starts at 50 so that the 0 written by a version-0 record, which has no word for the hit
         // points, can be told from a value that was never touched.
         guest_ref<EntityBase>(resolve_handle(units[0])).hit_points = 50.0f;
         t.head(a).target_b = units[0];
       },
       [&](uint32_t) { EXPECT_EQ(hit_points(0), 0.0f); }},
      // ------------------------------------------------ unit groups (slots 13, 14)
      {"the live units of the mask's groups are killed; others and the dead are left",
       14,
       0,
       {0x6},
       [](ScriptActions& t, uint32_t) {
         // The mask 0x6 covers the group bits 0x2 and 0x4. The first unit matches; the second has
         // 0x9, which shares no bit with the mask; the third matches but is marked dead below and
         // has to keep its 100.
         units = {t.unit_entity(1, 0x2), t.unit_entity(1, 0x9), t.unit_entity(1, 0x4)};
         for (const uint32_t u : units) guest_ref<EntityBase>(resolve_handle(u)).hit_points = 100.0f;
         guest_ref<EntityBase>(resolve_handle(units[2])).flags |= ENTITY_FLAG_DEAD;
         // Damage from its own side counts at this factor: the unit is its own attacker.
         guest_write<float>(ALLIED_DAMAGE_FACTOR_ADDR, 0.5f);
       },
       [&](uint32_t) {
         // The unit dies by damage and not by having its hit points set, so the check asks for 0
         // or less and not for an exact value.
         EXPECT_LE(hit_points(0), 0.0f);
         EXPECT_EQ(hit_points(1), 100.0f);
         EXPECT_EQ(hit_points(2), 100.0f);
       }},
      {"mask 0 kills nobody and is done",
       14,
       0,
       {0},
       [](ScriptActions& t, uint32_t) {
         // The unit belongs to all 32 groups, so only the empty mask can be what spares it.
         units = {t.unit_entity(1, 0xFFFFFFFF)};
         guest_ref<EntityBase>(resolve_handle(units[0])).hit_points = 100.0f;
       },
       [&](uint32_t) { EXPECT_EQ(hit_points(0), 100.0f); }},
      {"groups of the mask switched on",
       13,
       1,
       {0x6, 1},
       {},
       [](uint32_t) { EXPECT_EQ(guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR).active_groups & 0x6, 0x6u); }},
      {"a version-0 record switches on",
       13,
       0,
       {0x18},
       {},
       [](uint32_t) { EXPECT_EQ(guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR).active_groups & 0x18, 0x18u); }},
      {"groups switched off; the others stay",
       13,
       1,
       {0x2, 0},
       [](ScriptActions&, uint32_t) { guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR).active_groups = 0x7; },
       [](uint32_t) { EXPECT_EQ(guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR).active_groups, 0x5u); }},
  };
  run(cases);
}

// A group switch record cut short by the end of the stream before its mask keeps the mask of
// MSG_INIT (0): it switches no group and is done.
TEST_F(ScriptActions, AGroupSwitchRecordEndingTheStreamBeforeItsMaskSwitchesNoGroup) {
  const uint32_t a = load_with(
      13, 0, [](LevelStreamWriter&) {}, false);
  ASSERT_NE(a, 0u);
  // The groups start as 0x8, so both a mask read from somewhere else and a clearing of the whole
  // word would show.
  guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR).active_groups = 0x8;
  execute(a);
  EXPECT_EQ(guest_ref<ActorInfoTable>(ACTOR_INFO_TABLE_ADDR).active_groups, 0x8u);
  EXPECT_EQ(head(a).action_word, 1u);
}

// The template action gives an entity's unit record the template it names, the first (0) as
// any other; -1 names none and leaves the record as it was.
TEST_F(ScriptActions, TheTemplateActionAppliesItsTemplateToTheUnitRecord) {
  // Writes two templates with ranks 7 and 11, which get the indices 0 and 1 in the order written.
  // The rank is what the checks use to tell which template was applied.
  UnitDataWriter w;
  for (const int32_t rank : {7, 11}) {
    UnitDataWriter::UnitValues v;
    v.values = 4;
    v.kind = 2;
    v.rank = rank;
    v.radius = 30 + rank;
    w.unit_template(2, "t" + std::to_string(rank), v);
  }
  w.end_templates();
  const uint32_t stream = make_memory_stream(w.data());
  read_unit_records(stream);
  free_memory_stream(stream);
  struct Case {
    uint32_t templ;
    int32_t rank, index;
  };
  for (const Case c : {Case{0, 7, 0}, Case{1, 11, 1}, Case{0xFFFFFFFF, 3, -1}}) {
    SCOPED_TRACE(c.templ);
    const uint32_t a = load(19, 1, {c.templ});
    const uint32_t e = unit_entity(1);
    ActorInfoRecord& r = guest_ref<ActorInfoRecord>(actor_info_record(e, resolve_handle(e)));
    // Rank 3 belongs to neither template, and the index -1 says that none has been applied. The
    // case with template -1 must leave both values as they are here.
    r.rank = 3;
    r.template_index = -1;
    head(a).target_a = e;
    EXPECT_EQ(execute(a), 1u);
    // The record is looked up again after the execution instead of using the reference taken
    // before it.
    const ActorInfoRecord& after = guest_ref<ActorInfoRecord>(actor_info_record(e, resolve_handle(e)));
    EXPECT_EQ(after.rank, c.rank);
    EXPECT_EQ(after.template_index, c.index);
    EXPECT_EQ(head(a).action_word, 1u);
  }
  // The templates live in a table outside this fixture's own set-up, so they are dropped here and
  // do not reach the next test.
  unit_template_table_reset();
}

// The objective set-up reads its speech from version 4 on: a version-3 record ends after its ids.
TEST_F(ScriptActions, TheObjectiveSetUpReadsItsSpeechFromVersionFour) {
  for (const int32_t version : {3, 4}) {
    SCOPED_TRACE(version);
    // Both versions are loaded from the same bytes. Version 3 must stop after the two ids and
    // leave the speech unread, so its speech name stays empty although the text is in the record.
    const uint32_t a = load_with(6, version, [](LevelStreamWriter& w) {
      w.words({2, 1, 1, 40, 41});
      text_field(w, "brief", 260);
      w.absent();
    });
    ASSERT_NE(a, 0u);
    const ObjectiveSetupActionBody& b = guest_ref<ObjectiveSetupActionBody>(resolve_handle(a));
    EXPECT_EQ(b.text_id, 40);
    EXPECT_STREQ(b.speech_name, version >= 4 ? "brief" : "");
    destroy_object(a);
  }
}

// A description shows the record's own values; a variable action without a variable (-1) and a
// vibration action that switches off show only their name or that it is off.
TEST_F(ScriptActions, DescriptionsShowTheRecordsValues) {
  struct Case {
    uint32_t cls;
    int32_t version;
    std::vector<uint32_t> fields;
    const char* text;
  };
  // The word -4u has the bits of -4, and the text must show it signed. Of the two pairs in a
  // variable's record, the count and its step are the ones shown.
  for (const Case& c : {Case{34, 1, {3, 200, 1}, "effect 3 on port 0, 200"}, Case{34, 1, {3, 200, 0}, "Vibration is off"},
                        Case{26, 2, {3, 7, 0, 9, 0, 1, 1, 0}, "act: level variable 3 = 7, step 9"},
                        Case{26, 2, {12, -4u, 0, 2, 0, 1, 0, 0}, "act: saved variable 12 = -4, step 2"},
                        Case{26, 2, {0xFFFFFFFF, 7, 0, 9, 0, 1, 1, 0}, "act"}}) {
    SCOPED_TRACE(c.text);
    const uint32_t a = load(c.cls, c.version, c.fields);
    // Empties the buffer first, so the text of the case before cannot be mistaken for this one's
    // when a class writes nothing.
    guest_write<uint8_t>(scratch_, 0);
    send_message(MSG_ACTION_DESCRIBE, 0, a, scratch_, 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(g2h(scratch_)), c.text);
    destroy_object(a);
  }
}

TEST_F(ScriptActions, TheDisplaySwitchStoresItsWordEveryTimeAndOneWhenItGoes) {
  uint32_t& display = guest_ref<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR);
  const uint32_t a = load(29, 1, {0});
  // Set to the opposite of the record's word before each execution, so the store can be seen both
  // times.
  display = 1;
  EXPECT_EQ(execute(a), 1u);
  EXPECT_EQ(display, 0u);
  EXPECT_EQ(head(a).action_word, 0u);  // never done: every execution stores again
  display = 1;
  execute(a);
  EXPECT_EQ(display, 0u);
  // Its undo acts only once something marked it done, and stores the opposite.
  send_message(MSG_ACTION_UNDO, 0, a, 0, 0);
  EXPECT_EQ(display, 0u);
  // The class does not mark itself done, so the test does it by hand to reach the undo. The
  // record's word is 0 and the undo stores 1. Unlike the object switch's undo, this one leaves
  // action_word at 1.
  head(a).action_word = 1;
  send_message(MSG_ACTION_UNDO, 0, a, 0, 0);
  EXPECT_EQ(display, 1u);
  EXPECT_EQ(head(a).action_word, 1u);
  const uint32_t b = load(29, 1, {1});
  head(b).action_word = 1;
  send_message(MSG_ACTION_UNDO, 0, b, 0, 0);
  EXPECT_EQ(display, 0u);
  // It follows no handle replacement; destroyed, it gives the display back.
  EXPECT_EQ(send_message(MSG_REPLACE_HANDLES, 0, b, scratch_, 16), 0u);
  // The display word is 0 after the undo above, so the 1 found next can only come from destroying
  // the action.
  destroy_object(b);
  EXPECT_EQ(display, 1u);
}

TEST_F(ScriptActions, WorldSwitchesShowHideAndSwitchBack) {
  // This test uses its own world class and replaces the handler from SetUp, so nothing is recorded
  // in g_received here. The results are read from the scene instances instead.
  add_class(WORLD_GROUP, 2, 212);
  constexpr int32_t kHeadType = 41;
  install_test_heads(kHeadType);
  // World objects report their instance, by their handle's slot index.
  g_handler_behaviour = [](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
    // Each object gets the instance that has the same number as its handle's slot, so two objects
    // never share their flags. A request for a placement is answered with 0 and any other message
    // with 1.
    if (m.id == MSG_GET_INSTANCE)
      guest_write<uint32_t>(data, test_head_handle(kHeadType, handle_index(guest_read<uint32_t>(record))));
    return m.id == MSG_GET_PLACEMENT ? 0 : 1;
  };
  auto flags = [](uint32_t object) -> uint32_t& {
    return guest_ref<SceneInstance>(resolve_test_head(handle_index(object))).flags;
  };
  const uint32_t w = world({.slot = 2}), other = world({.slot = 2});
  // The two bits together are 0x14. The 0x100 beside them belongs to neither and has to survive
  // both showing and hiding: 0x114 becomes 0x100, and the undo brings 0x114 back.
  flags(w) = 0x100 | SCENE_NOT_DRAWN | SCENE_NOT_QUERIED;
  // Show: both bits cleared; the undo hides again and re-arms.
  const uint32_t show = load(20, 1, {1});
  head(show).target_a = w;
  send_message(MSG_ACTION_UNDO, 0, show, 0, 0);  // before any execution: nothing
  EXPECT_EQ(flags(w), 0x114u);
  execute(show);
  EXPECT_EQ(flags(w), 0x100u);
  EXPECT_EQ(head(show).action_word, 1u);
  EXPECT_EQ(send_message(MSG_ACTION_UNDO, 0, show, 0, 0), 1u);
  EXPECT_EQ(flags(w), 0x114u);
  EXPECT_EQ(head(show).action_word, 0u);
  // Out of the queries only: bit 0x10 alone.
  flags(w) = 0;
  // This class works on the query bit alone, so the flags go from 0 to SCENE_NOT_QUERIED and back.
  // The drawn bit must not appear.
  const uint32_t no_query = load(21, 1, {0});
  head(no_query).target_a = w;
  execute(no_query);
  EXPECT_EQ(flags(w), SCENE_NOT_QUERIED);
  send_message(MSG_ACTION_UNDO, 0, no_query, 0, 0);
  EXPECT_EQ(flags(w), 0u);
  // Without a target: waits. After a replacement: the new object.
  const uint32_t hide = load(20, 1, {0});
  execute(hide);
  EXPECT_EQ(head(hide).action_word, 0u);
  head(hide).target_a = w;
  // The last two words are the old handle and the new one. The action's target is the old one, so
  // it moves to the other object, and the hiding then reaches that object while the first keeps
  // its flags at 0.
  guest_write<ActionRebindRecord>(scratch_, {0, 0, w, other});
  EXPECT_EQ(send_message(MSG_REPLACE_HANDLES, 0, hide, scratch_, 16), 1u);
  execute(hide);
  EXPECT_EQ(flags(other), SCENE_NOT_DRAWN | SCENE_NOT_QUERIED);
  EXPECT_EQ(flags(w), 0u);
}

// ---------------------------------------------------------------- a level's script end to end
// The frame loop's clock: each read is one update step (33 ms) later.
uint64_t g_reads = 0;
// Gives the count before this read and then moves on by one, so the first read is 0. The ticks of
// one step are rounded once and then multiplied, which keeps all steps equally long.
uint64_t stepping_counter() { return g_reads++ * static_cast<uint64_t>(std::llround(0.033 * PERFORMANCE_COUNTER_HZ)); }
std::function<bool()> g_after_step;  // after each update step; true ends the run
// Objects are updated before the clock moves, and the test's own check comes last, so it sees the
// finished step and its new time. Asking to quit is what ends run_frame_loop, so g_after_step must
// be set before the loop starts.
void script_update() {
  update_all_objects();
  update_global_clock();
  if (g_after_step()) quit_requested() = 1;
}
void script_frame() {}
void script_render() {}
// The frame loop is given guest routine words and not C++ pointers. These lines make the three
// functions known as guest routines and supply the routine_word functions used below.
GUEST_ROUTINE_SYNTHETIC(script_update, cdecl);
GUEST_ROUTINE_SYNTHETIC(script_frame, cdecl);
GUEST_ROUTINE_SYNTHETIC(script_render, cdecl);

// An action record of the level builder's kind: the common part, then the class's fields.
level::Entry action_entry(uint32_t cls, int32_t version, std::function<void(LevelStreamWriter&)> fields) {
  return level::action({.cls = cls, .class_version = version, .name = "scripted", .fields = std::move(fields)});
}

// A level script whose one event waits for event slot 7 to reach 3: once it holds, the event shows
// a HUD message, sets event slot 12, and records the objective that ends and wins the level.
TEST_F(ScriptActions, ALevelScriptsEventShowsItsMessageSetsASlotAndEndsAndWinsTheLevel) {
  // SetUp does not register the conditions, since no other test here needs them. Without this the
  // event's condition could not be built from the record.
  const uint32_t conditions = add_registry(CONDITION_GROUP, CONDITION_CLASS_SLOTS, 0);
  register_family_8000_body(conditions);
  install_class_registry(CONDITION_GROUP, conditions);
  const level::Entry slot_at_least = [](LevelStreamWriter& w) {
    const size_t t = w.begin_object(CONDITION_GROUP, 4, 0, 1);
    w.words({0, 0, 0, 0});  // options, the two aux words, the state: not holding yet
    const char name[32] = "slot 7 at 3";
    w.bytes(name, sizeof name);
    w.u32(0);            // no children
    w.words({7, 3, 1, 0});  // slot 7, value 3, at least, the slot itself
    w.end_object(t);
  };
  level::LevelScript script{.name = "finale"};
  script.events.push_back({.name = "win",
                           .conditions = {slot_at_least},
                           .actions = {action_entry(3, 3,
                                                    [](LevelStreamWriter& w) {
                                                      w.i32(900);
                                                      text_field(w, "victory", 260);
                                                      w.absent();
                                                      w.u32(4000);
                                                    }),
                                       action_entry(8, 1, [](LevelStreamWriter& w) { w.words({12, 1, 1, 1, 1, 0}); }),
                                       action_entry(7, 4, [](LevelStreamWriter& w) {
                                         w.words({0, 0, 1, 1});  // objective 0, no notice, achieved, ends
                                         w.i32(901);
                                         w.u32(1);  // wins
                                         text_field(w, "", 260);
                                         w.absent();
                                         w.u32(0);
                                       })}});
  LevelStreamWriter w;
  level::level_script(script)(w);
  const uint32_t stream = make_memory_stream(w.bytes());
  guest_ref<ByteStream>(stream).handle = 1;  // a file's stream: read past its window
  const uint32_t h = load_object_record(stream);
  free_memory_stream(stream);
  ASSERT_NE(h, 0u);
  // Winning the level marks the current catalogue entry as done, and the check at the end looks
  // for entry 3.
  set_current_catalogue_index(3);
  level_result_flag() = 0;

  struct Seen {
    int32_t t;
    int32_t notice;
    uint32_t slot12, ended;
  };
  std::vector<Seen> seen;
  bool raised = false;
  // The function refers to variables of this test, so it may not be called once the test has
  // returned; the last line of the test empties it.
  g_after_step = [&] {
    // The slot reaches 3 after half a second of play.
    if (!raised && game_clock_ms() >= 500) {
      // Sets slot 7 to 3 with a rate of 0, so the value stays at 3. The flag makes this happen
      // once.
      event_slot_set(7, 3, 0, 0);
      raised = true;
    }
    seen.push_back({game_clock_ms(), notice(0).text, event_slot(12).running, level_end_state().started});
    // Ends the run when the level ends, or after 60 steps if it does not. Sixty steps of 33 ms are
    // about 2 seconds, well past the half second at which the slot is set.
    return level_end_state().started || seen.size() >= 60;
  };
  // The loop's state and the counter have to be reset, and the test's counter installed, before
  // init_system_services, so that the whole run is timed by the test's clock. The normal counter
  // is put back after the loop.
  frame_loop_reset();
  g_reads = 0;
  performance_counter_stand_in_for_tests(&stepping_counter);
  init_system_services();
  run_frame_loop(script_update_routine_word(), script_frame_routine_word(), script_render_routine_word());
  performance_counter_stand_in_for_tests(nullptr);

  ASSERT_FALSE(seen.empty());
  // Nothing happens before the slot holds; the first evaluation after it only takes its result.
  const Seen& last = seen.back();
  // The slot is set after the objects of that step have been updated, so the event can act in a
  // later step at the earliest. The time of the last step is therefore past 500.
  EXPECT_GT(last.t, 500);
  // No step but the last may show the notice or the slot. The three actions thus take effect
  // within a single step, the same one in which the level ends.
  for (size_t i = 0; i + 1 < seen.size(); ++i) {
    EXPECT_EQ(seen[i].notice, 0) << seen[i].t;
    EXPECT_EQ(seen[i].slot12, 0u) << seen[i].t;
  }
  EXPECT_EQ(last.ended, 1u);
  EXPECT_EQ(notice(0).text, 900);
  EXPECT_EQ(notice(0).duration, 4000);
  EXPECT_STREQ(notice(0).sound, "victory");
  EXPECT_EQ(event_slot(12).running, 1u);
  EXPECT_EQ(event_slot(12).value, 1);
  EXPECT_EQ(objective(0).result_set, 1u);
  EXPECT_EQ(level_end_state().code, 0u);
  // The flag is the objective's success word, 1 in this record.
  EXPECT_EQ(level_result_flag(), 1u);
  EXPECT_NE(catalogue_entry_done(3), 0u);
  g_after_step = {};
}

// Old records carry literal texts: each is bound to the UI text table, an entry that holds the
// text found again, a new one added under a fresh key, an empty text leaving the field alone.
class LegacyScriptTexts : public ScriptActions {
 protected:
  void SetUp() override {
    // The order is fixed: the resource manager needs the file replacements, the table type must be
    // registered before a table can load, and the name and an empty handle must be in place before
    // load_text_table. One known text is added at the end for the tests to find.
    ScriptActions::SetUp();
    res_test::install_resource_stand_ins(false);
    init_resource_manager(guest_text(res_test::P_BASE));
    register_table_type();
    // Copies seven bytes, the six letters and the terminating zero.
    std::memcpy(g2h(TEXT_TABLE_BASE_NAME_ADDR), "uitext", 7);
    guest_write<uint32_t>(TEXT_TABLE_HANDLE_ADDR, 0);
    ASSERT_EQ(load_text_table(), 1u);
    table_ = text_table_handle();
    ASSERT_GE(table_add_entry(table_, guest_text("known"), guest_text("Hold the bridge")), 0);
  }
  void TearDown() override {
    // Undone in reverse: the table is released while the resources it was loaded from are still in
    // place, and the base fixture goes last.
    release_text_table();
    res_test::remove_resource_stand_ins();
    ScriptActions::TearDown();
  }
  uint32_t guest_text(const std::string& s) {
    // Asks for one byte more than the text and copies only the text. The memory comes zeroed, so
    // the last byte is the terminator.
    const uint32_t at = crt_calloc(static_cast<uint32_t>(s.size()) + 1, 1);
    std::memcpy(g2h(at), s.c_str(), s.size());
    return at;
  }
  std::string entry(int32_t i) const {
    // An index without an entry gives an empty text here, so a check fails on the comparison and
    // does not read from address 0.
    const uint32_t t = table_resource_entry(table_, static_cast<uint32_t>(i));
    return t ? reinterpret_cast<const char*>(g2h(t)) : "";
  }
  uint32_t table_ = 0;
};

TEST_F(LegacyScriptTexts, OldRecordsFindTheirTextsOrAddThemOnce) {
  const int32_t known = table_find_text(table_, guest_text("Hold the bridge"));
  // Objective result, version 0: four words, then a 128-byte text; success is 0.
  const uint32_t r = load_with(7, 0, [](LevelStreamWriter& w) {
    w.words({1, 1, 1, 0});
    text_field(w, "Hold the bridge", 128);
  });
  const auto& result = guest_ref<ObjectiveResultActionBody>(resolve_handle(r));
  EXPECT_EQ(result.text_id, known);
  // Version 0 has no success word. It must stay 0 and not take the tail word that follows the
  // text.
  EXPECT_EQ(result.level_success, 0u);
  // A text that fills its field (128 bytes for the objective result, 256 for the HUD message)
  // ends there: the word after the field is not part of it.
  struct FullField {
    uint32_t cls;
    std::vector<uint32_t> words;
    size_t n;
    char fill;
  };
  for (const FullField& f : {FullField{7, {1, 1, 1, 0}, 128, 'y'}, FullField{3, {}, 256, 'z'}}) {
    SCOPED_TRACE(f.cls);
    // The tail word comes right after a text that has no terminating zero. A reader that looked
    // for a zero beyond the field would add the bytes of that word to the text, and the entry
    // compared below would be longer than `n`.
    const uint32_t full = load_with(f.cls, 0, [&](LevelStreamWriter& w) {
      for (const uint32_t v : f.words) w.u32(v);
      text_field(w, std::string(f.n, f.fill), f.n);
    });
    const uint32_t body = resolve_handle(full);
    const int32_t full_id =
        f.cls == 7 ? guest_ref<ObjectiveResultActionBody>(body).text_id : guest_ref<HudMessageActionBody>(body).text_id;
    ASSERT_GE(full_id, 0);
    EXPECT_EQ(entry(full_id), std::string(f.n, f.fill));
  }
  // Objective set-up, version 2: index, announce, two texts, then required; one text is new.
  const uint32_t s = load_with(6, 2, [](LevelStreamWriter& w) {
    // The second text fills its 128 bytes, and the required word 1 follows at once. The reader has
    // to stop at the field's length for both the text and that word to come out right.
    w.words({4, 0});
    text_field(w, "Hold the bridge", 128);
    text_field(w, std::string(128, 'x'), 128);  // fills its field: no terminator in the record
    w.u32(1);
  });
  const auto& setup = guest_ref<ObjectiveSetupActionBody>(resolve_handle(s));
  EXPECT_EQ(setup.text_id, known);
  // Checked before the entry is used, since -1 would not be a valid index. The text was not in the
  // table, so the index also has to differ from the known one.
  ASSERT_NE(setup.second_text_id, -1);
  EXPECT_NE(setup.second_text_id, known);
  EXPECT_EQ(entry(setup.second_text_id), std::string(128, 'x'));
  EXPECT_EQ(setup.required, 1u);
  // Its key is a fresh one of the key format.
  const IndexedTable& t = guest_ref<IndexedTable>(resource_payload(table_));
  const std::string k =
      guest_ref<IndexedTableEntry>(t.entries + static_cast<uint32_t>(setup.second_text_id) * sizeof(IndexedTableEntry)).key;
  EXPECT_EQ(k.size(), 7u);
  EXPECT_EQ(k.substr(0, 2), "LT");
  // The same new text again reuses that entry; an empty one leaves the field at -1.
  const uint32_t hud = load_with(3, 0, [](LevelStreamWriter& w) { text_field(w, std::string(128, 'x'), 256); });
  // The same 128 letters come from a 256-byte field this time and through another class. The text
  // alone decides, so the entry made above is found again and no second one is added.
  EXPECT_EQ(guest_ref<HudMessageActionBody>(resolve_handle(hud)).text_id, setup.second_text_id);
  const uint32_t empty = load_with(6, 0, [](LevelStreamWriter& w) {
    w.words({4, 0});
    text_field(w, "", 128);
  });
  EXPECT_EQ(guest_ref<ObjectiveSetupActionBody>(resolve_handle(empty)).text_id, -1);
  EXPECT_EQ(guest_ref<ObjectiveSetupActionBody>(resolve_handle(empty)).second_text_id, -1);
  // Version 1 has the second text, without `required` after it.
  const uint32_t second = load_with(6, 1, [](LevelStreamWriter& w) {
    w.words({4, 0});
    text_field(w, "", 128);
    text_field(w, "Hold the bridge", 128);
  });
  EXPECT_EQ(guest_ref<ObjectiveSetupActionBody>(resolve_handle(second)).text_id, -1);
  // The first text is empty and leaves its id at -1, yet the second is still read from its own
  // place after the first 128 bytes.
  EXPECT_EQ(guest_ref<ObjectiveSetupActionBody>(resolve_handle(second)).second_text_id, known);
  EXPECT_NE(guest_ref<ObjectiveSetupActionBody>(resolve_handle(second)).required, 0xDEADBEEFu);
}

// A new text takes the first key drawn that the table does not hold yet: a drawn key already
// taken is passed over, and no more keys are drawn after a free one.
TEST_F(LegacyScriptTexts, ANewTextTakesTheFirstFreeKeyDrawn) {
  // Without these constants every draw would be 0, and the two keys needed below could not differ.
  plant(RANDOM_A_ADDR, math_test::P_RANDOM_A);
  plant(RANDOM_B_ADDR, math_test::P_RANDOM_B);
  plant(RANDOM_K_ADDR, math_test::P_RANDOM_K);
  random_reset();
  // Makes a key from a drawn number in the way the action does, so the test can tell beforehand
  // which keys will be tried.
  const auto key_of = [](uint32_t draw) {
    char k[16];
    std::snprintf(k, sizeof k, ACTION_TEXT_KEY_FORMAT, draw % 100000u);
    return std::string(k);
  };
  // The two names are set one after the other, so the first draw gives the key that will be taken
  // and the second the one that is free. The reset below makes the action draw the same two
  // numbers again.
  const std::string taken = key_of(random_int()), free_key = key_of(random_int());
  ASSERT_NE(taken, free_key);
  random_reset();
  ASSERT_GE(table_add_entry(table_, guest_text(taken), guest_text("in the way")), 0);
  LogCapture log;
  const uint32_t s = load_with(6, 2, [](LevelStreamWriter& w) {
    // The first text is empty and needs no key, so the first number drawn belongs to the second
    // text. Its key is in the table already, so the next one must be used.
    w.words({4, 0});
    text_field(w, "", 128);
    text_field(w, "Cross the river", 128);
    w.u32(1);
  });
  const int32_t id = guest_ref<ObjectiveSetupActionBody>(resolve_handle(s)).second_text_id;
  ASSERT_GE(id, 0);
  const IndexedTable& t = guest_ref<IndexedTable>(resource_payload(table_));
  EXPECT_EQ(
      std::string(guest_ref<IndexedTableEntry>(t.entries + static_cast<uint32_t>(id) * sizeof(IndexedTableEntry)).key),
      free_key);
  EXPECT_EQ(entry(id), "Cross the river");
  // The message would mean that the search for a free key had been given up. The log is captured
  // from before the record is loaded, so it covers the whole search.
  EXPECT_FALSE(log.contains("all taken"));
}

}  // namespace
