// The description lines of the damage, switch and objective result actions: the action's name (at
// most its 64 bytes), its target or the no-target text, and its own field in words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "game/level_script/actions/script_action_records.h"
#include "game/object_framework/script_actions.h"
#include "game/world_objects/world_objects_constants.h"
#include "runtime/guest_abi.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/object_framework/object_world_fixture.h"

namespace {

class ScriptActionsDescribe : public ObjectWorldTest {
 protected:
  void SetUp() override {
    ObjectWorldTest::SetUp();
    body_ = crt_calloc(1, sizeof(ObjectiveResultActionBody));
    buffer_ = crt_calloc(1, 512);
  }
  // The name field as level data fills it: `n`, then zeros up to its 64 bytes (none after a full one).
  void name(const std::string& n) {
    char* field = guest_ref<ScriptActionHead>(body_).name;
    std::memset(field, 0, 64);
    std::memcpy(field, n.data(), std::min<size_t>(n.size(), 64));
  }
  std::string line() const { return reinterpret_cast<const char*>(g2h(buffer_)); }
  uint32_t body_ = 0, buffer_ = 0;
};

TEST_F(ScriptActionsDescribe, TheSwitchNamesItsModeAndAnUnknownModeAsAQuestionMark) {
  const struct {
    uint32_t mode;
    const char* text;
  } cases[] = {{0, "Toggle"}, {1, "On"}, {2, "Off"}, {3, "?"}, {7, "?"}};
  for (const auto& c : cases) {
    guest_ref<ParamActionBody>(body_).param = c.mode;
    action0_describe(0, body_, buffer_);
    EXPECT_EQ(line(), std::string(ACTION_NO_TARGET_TEXT) + " " + c.text) << c.mode;
  }
}

TEST_F(ScriptActionsDescribe, TheDamageShowsItsAmountAndANameOfAFull64Bytes) {
  const std::string full(64, 'd');
  name(full);
  guest_ref<ParamActionBody>(body_).head.action_word = 0x41414141;  // right after the name: not shown
  guest_ref<ParamActionBody>(body_).param = 1250;
  action5_describe(0, body_, buffer_);
  EXPECT_EQ(line(), full + ": damage " + ACTION_NO_TARGET_TEXT + " by 1250");
  guest_ref<ParamActionBody>(body_).param = static_cast<uint32_t>(-30);
  action5_describe(0, body_, buffer_);
  EXPECT_EQ(line(), full + ": damage " + ACTION_NO_TARGET_TEXT + " by -30");
}

// Without a text table the objective's text is empty.
TEST_F(ScriptActionsDescribe, TheObjectiveResultShowsItsObjectiveAndWhetherItWasAchieved) {
  name("goal");
  ObjectiveResultActionBody& a = guest_ref<ObjectiveResultActionBody>(body_);
  a.objective_index = 3;
  a.text_id = 5;
  a.result = 2;
  action7_describe(0, body_, buffer_);
  EXPECT_EQ(line(), "goal: objective 3 achieved: ");
  a.objective_index = 11;
  a.result = 0;
  action7_describe(0, body_, buffer_);
  EXPECT_EQ(line(), "goal: objective 11 failed: ");
}

}  // namespace
