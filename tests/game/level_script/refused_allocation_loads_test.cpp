// The level script's objects (the script, its conditions and its actions) loaded from level data
// with each guest allocation of the load (heap blocks and stack frames) refused in turn: the load
// gives no object or a live one of the class, and stores nothing at guest page 0.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "game/object_framework/object_group_ids.h"
#include "tests/game/refused_allocation_loads.h"
#include "tests/game/world_objects/world_fixture.h"

namespace {

struct Case {
  uint32_t cls;
  level::Entry entry;
};

// A word of a record's fields, or an absent object entry.
struct Field {
  bool absent = false;
  uint32_t word = 0;
};
constexpr Field A{.absent = true};
constexpr Field W(uint32_t w) { return {.word = w}; }

Case condition(uint32_t cls, int32_t version, std::vector<Field> fields, std::vector<level::Entry> children = {}) {
  return {cls, level::condition({.cls = cls,
                                 .class_version = version,
                                 .name = "cond",
                                 .children = std::move(children),
                                 .fields = [fields](LevelStreamWriter& w) {
                                   for (const Field& f : fields)
                                     if (f.absent) w.absent();
                                     else w.u32(f.word);
                                 }})};
}

// A 260-byte text field of an action record.
void text_field(LevelStreamWriter& w, const char* s) {
  char field[260] = {};
  std::strncpy(field, s, sizeof field - 1);
  w.bytes(field, sizeof field);
}
Case action(uint32_t cls, int32_t version, std::function<void(LevelStreamWriter&)> fields) {
  return {cls, level::action({.cls = cls, .class_version = version, .name = "scripted", .fields = std::move(fields)})};
}

class RefusedScriptLoads : public world_test::WorldTest {
 protected:
  void expect_each_refused(const std::vector<Case>& cases, uint32_t group) {
    refused_loads::expect_each_object_load_refused(cases, group, world_test::load_object_entry,
                                                   [this](uint32_t h) { destroy_now(h); });
  }
};

// Cases: a condition of each class the script reads from level data, its object entries absent
// (class 7 over two children); a message, a slot-setting and an objective action; and a script of
// one event with a condition and those three actions.
TEST_F(RefusedScriptLoads, EachObjectLoadsWholeOrNotAtAllWhicheverAllocationIsRefused) {
  const Case leaf = condition(14, 0, {W(100)});
  expect_each_refused(
      {condition(2, 1, {W(5), W(0), W(2)}), condition(4, 0, {W(7), W(3), W(1), W(0)}), condition(5, 1, {W(3), A, W(4)}),
       condition(6, 1, {W(30), W(0), A}), condition(7, 0, {}, {leaf.entry, leaf.entry}), condition(8, 1, {A}),
       condition(9, 1, {A, W(7)}), condition(10, 1, {W(1), W(2), W(3), W(4)}), condition(11, 1, {W(3), A, A}),
       condition(12, 0, {A, W(3), W(0xFFFFFFFF)}), condition(13, 0, {A, A, W(0x41200000)}), leaf,
       condition(15, 1, {A, A})},
      CONDITION_GROUP);
  const std::vector<Case> actions = {action(3, 3,
                                            [](LevelStreamWriter& w) {
                                              w.i32(900);
                                              text_field(w, "victory");
                                              w.absent();
                                              w.u32(4000);
                                            }),
                                     action(8, 1,
                                            [](LevelStreamWriter& w) {
                                              w.words({12, 1, 1, 1, 1, 0});
                                            }),
                                     action(7, 4, [](LevelStreamWriter& w) {
                                       w.words({0, 0, 1, 1});
                                       w.i32(901);
                                       w.u32(1);
                                       text_field(w, "");
                                       w.absent();
                                       w.u32(0);
                                     })};
  expect_each_refused(actions, ACTION_GROUP);
  level::LevelScript script{.name = "finale"};
  script.events.push_back({.name = "win", .conditions = {condition(4, 0, {W(7), W(3), W(1), W(0)}).entry}});
  for (const Case& a : actions) script.events[0].actions.push_back(a.entry);
  expect_each_refused({{0, level::level_script(script)}}, LEVELSCRIPT_GROUP);
}

}  // namespace
