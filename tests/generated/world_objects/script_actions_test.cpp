// Script actions (group 9): the built classes read from level-builder records, what executing
// each does, the once-only rule and what an action gives back when it goes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "generated/front_end_flow/front_end_records.h"
#include "generated/gameplay_services/gameplay_services.h"
#include "generated/gameplay_services/unit_event.h"
#include "generated/level_script/level_script.h"
#include "generated/level_script/script_records.h"
#include "generated/object_framework/message_ids.h"
#include "generated/object_framework/object_records.h"
#include "generated/resources/byte_stream.h"
#include "generated/world_objects/script_action_records.h"
#include "runtime/guest_cpu.h"
#include "tests/generated/object_framework/object_world_fixture.h"
#include "tests/support/level_stream_writer.h"

namespace {

// A reference into guest memory, so a test's assignment is what the actions then work on.
EventSlot& event_slot(uint32_t n) { return guest_ref<EventSlot>(event_slot_address(n)); }

class ScriptActions : public ObjectWorldTest {
 protected:
  void SetUp() override {
    ObjectWorldTest::SetUp();
    const uint32_t reg = add_registry(ACTION_GROUP, 37, 0);
    register_group9_body(reg);
    install_class_registry(ACTION_GROUP, reg);
    levelscript_register(add_registry(LEVELSCRIPT_GROUP, 1, 3));
    install_class_registry(LEVELSCRIPT_GROUP, group_table_entry(LEVELSCRIPT_GROUP));
    clear_effects();
  }
  void clear_effects() {
    // Slots are numbered 0 to 79; the case below that names slot 80 is the first number past them.
    for (uint32_t n = 0; n < 80; ++n) event_slot(n) = EventSlot{};
    level_end_state() = LevelEndState{};
  }
  // An action record: the common part (name, three absent target records), then the class's
  // words and, for the level end, its note.
  uint32_t load(uint32_t cls, int32_t class_version, const std::vector<uint32_t>& fields,
                const std::string& note = "") {
    LevelStreamWriter w;
    const size_t t = w.begin_record(ACTION_GROUP, cls, 0, class_version);
    w.name64("act");
    w.absent();
    w.absent();
    w.absent();
    for (const uint32_t f : fields) w.u32(f);
    if (!note.empty()) w.name64(note);
    w.u32(0xDEADBEEF);  // past the class's words: never read
    w.end_object(t);
    return load_first_record(w.bytes());
  }

 public:
  ScriptActionHead& head(uint32_t h) { return guest_ref<ScriptActionHead>(resolve_handle(h)); }
  // The answer is 1 for an action that has already run as well, so tests tell the two apart by the
  // slots and the action word.
  uint32_t execute(uint32_t h) { return send_message(MSG_ACTION_EXECUTE, 0, h, 0, 0); }
  uint32_t script_with_slot(uint32_t place, int32_t slot) {
    const uint32_t s = create(LEVELSCRIPT_GROUP, 0);
    // Entries of the list hold slot numbers, so `place` indexes the script's list and `slot` the
    // slots themselves.
    guest_ref<LevelScript>(resolve_handle(s)).event_slots[place] = slot;
    return s;
  }
};

// `before` runs between the load and the first execution, `check` right after that execution and
// before the effects are cleared again.
struct ActionCase {
  const char* what;
  uint32_t cls;
  int32_t class_version;
  std::vector<uint32_t> fields;
  std::function<void(ScriptActions&, uint32_t action)> before;  // may be empty
  std::function<void()> check;
  const char* note = "";
};

TEST_F(ScriptActions, EachClassDoesItsWorkOnceFromItsRecord) {
  const auto owner = [](uint32_t place, int32_t slot) {
    // The inner function runs after `owner` has returned, so it must capture place and slot by
    // value. The script is attached here because the record's three targets are absent.
    return [=](ScriptActions& t, uint32_t a) { t.head(a).target_c = t.script_with_slot(place, slot); };
  };
  // Class 8's words are the slot, the value, the rate, the show word, set (1) or clear (0), and,
  // from version 1, whether the first word is a place in the target_c script's list. A version-0
  // record ends after five words, so reading a sixth would pick up the marker that load() appends.
  const std::vector<ActionCase> cases = {
      {"set a slot", 8, 1, {5, 7, 0xFFFFFFFF, 1, 1, 0}, {}, [] {
         EXPECT_EQ(event_slot(5).running, 1u);
         EXPECT_EQ(event_slot(5).value, 7);
         // The record's 0xFFFFFFFF reads back as the signed rate -1.
         EXPECT_EQ(event_slot(5).rate, -1);
         EXPECT_EQ(event_slot(5).show, 1u);
       }},
      {"a version-0 record names the slot itself", 8, 0, {6, 3, 1, 0, 1}, {}, [] {
         EXPECT_EQ(event_slot(6).running, 1u);
         EXPECT_EQ(event_slot(6).value, 3);
         EXPECT_EQ(event_slot(6).rate, 1);
       }},
      {"clear a slot: its values stay", 8, 1, {9, 0, 0, 0, 0, 0},
       [](ScriptActions&, uint32_t) { event_slot(9) = EventSlot{0, 1, 0, 44, 1, 0}; }, [] {
         EXPECT_EQ(event_slot(9).running, 0u);
         // The record's own value word is 0, so 44 shows that clearing does not write it.
         EXPECT_EQ(event_slot(9).value, 44);
       }},
      {"a place of the owning script's list", 8, 1, {2, 12, 1, 0, 1, 1}, owner(2, 20), [] {
         // Place 2 of the list holds 20, so slot 20 is set and slot 2 is not touched.
         EXPECT_EQ(event_slot(20).value, 12);
         EXPECT_EQ(event_slot(2).running, 0u);
       }},
      {"a place outside the script's list", 8, 1, {16, 12, 1, 0, 1, 1}, owner(2, 20), [] {
         // Place 16 has no entry to look up, and the number must not be taken as slot 16 instead,
         // so the whole range is checked.
         for (uint32_t n = 0; n < 80; ++n) EXPECT_EQ(event_slot(n).running, 0u) << n;
       }},
      {"a slot number outside the slots", 8, 1, {80, 12, 1, 0, 1, 0}, {}, [] {
         for (uint32_t n = 0; n < 80; ++n) EXPECT_EQ(event_slot(n).running, 0u) << n;
       }},
      {"end the level", 10, 0, {}, {}, [] { EXPECT_EQ(level_end_state().started, 1u); }, "the end"},
  };
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared ahead of `before`, which may itself fill a slot that the action is to change.
    clear_effects();
    const uint32_t a = load(c.cls, c.class_version, c.fields, c.note);
    ASSERT_NE(a, 0u);
    if (c.cls == 10) EXPECT_STREQ(guest_ref<LevelEndActionBody>(resolve_handle(a)).note, c.note);
    if (c.before) c.before(*this, a);
    EXPECT_EQ(execute(a), 1u);
    c.check();
    // The cases whose place or slot is out of range end up done too, although they changed
    // nothing.
    EXPECT_EQ(head(a).action_word, 1u);
    // Done: a second execution changes nothing.
    clear_effects();
    // With the effects cleared just before, a repeated set or level end would show up in the
    // checks below.
    EXPECT_EQ(execute(a), 1u);
    for (uint32_t n = 0; n < 80; ++n) EXPECT_EQ(event_slot(n).running, 0u) << n;
    EXPECT_EQ(level_end_state().started, 0u);
  }
}

TEST_F(ScriptActions, DefaultsVersionsAndTheProtocol) {
  // MSG_INIT's defaults: slot 0 with (0, 1, 0).
  const uint32_t a = create(ACTION_GROUP, 8);
  ASSERT_NE(a, 0u);
  // No record is read here, so the name comes from the defaults as well.
  EXPECT_STREQ(head(a).name, "Set event slot.");
  execute(a);
  EXPECT_EQ(event_slot(0).running, 1u);
  EXPECT_EQ(event_slot(0).value, 0);
  EXPECT_EQ(event_slot(0).rate, 1);
  // A record newer than the class reads is skipped.
  EXPECT_EQ(load(10, 1, {}, "x"), 0u);
  // Class 8 reads versions 0 and 1 and class 10 only version 0; one version higher yields no
  // object.
  EXPECT_EQ(load(8, 2, {1, 2, 3, 4, 5, 6}), 0u);
  // Neither class follows handle replacements, nor describes itself.
  EXPECT_EQ(send_message(MSG_REPLACE_HANDLES, 0, a, scratch_, 16), 0u);
  EXPECT_EQ(send_message(MSG_ACTION_DESCRIBE, 0, a, scratch_, 0), 0u);
  EXPECT_EQ(send_message(MSG_ACTION_UNDO, 0, a, 0, 0), 1u);
}

// Destroying an action whose sixth word is 1 writes -1 over its place in the script's list. The
// action needs no execution for this, only target_c set beforehand.
TEST_F(ScriptActions, AnEventSlotActionGivesItsScriptPlaceBackWhenItGoes) {
  const uint32_t a = load(8, 1, {3, 1, 1, 0, 1, 1});
  const uint32_t script = script_with_slot(3, 17);
  guest_ref<LevelScript>(resolve_handle(script)).event_slots[4] = 18;
  head(a).target_c = script;
  destroy_object(a);
  EXPECT_EQ(guest_ref<LevelScript>(resolve_handle(script)).event_slots[3], -1);
  // The neighbouring place keeps its slot: only the place named by the action is given up.
  EXPECT_EQ(guest_ref<LevelScript>(resolve_handle(script)).event_slots[4], 18);
  // One that names its slot itself leaves the list alone.
  const uint32_t b = load(8, 1, {4, 1, 1, 0, 1, 0});
  // Here 4 is a slot number, but the list also has a place 4, holding 18. Mistaking one for the
  // other would turn that entry into -1.
  head(b).target_c = script;
  destroy_object(b);
  EXPECT_EQ(guest_ref<LevelScript>(resolve_handle(script)).event_slots[4], 18);
}

}  // namespace
