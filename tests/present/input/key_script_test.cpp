// The key script's grammar and timing.
#include "present/input/key_script.h"

#include <gtest/gtest.h>

#include "tests/support/guest_fixture.h"

namespace {

// Parses script texts into key steps, then plays one script into an array of 256 key states at
// chosen times. The first test covers which entries survive a bad text and what is logged, the
// second when a key goes down and up.
TEST(KeyScript, GrammarTable) {
  struct Case {
    const char* text;
    std::vector<uint32_t> vks;
    const char* log;  // the one line the parse prints (null: none)
  };
  // An unknown key name loses just its own entry, so 3:tab after f1 still counts. An entry without
  // a time ends the parse, so 3:tab after x:tab is lost.
  const Case cases[] = {
      {"500:space:1000", {32}, nullptr},
      {"0x10:Return, 020:esc\t30:a\n40:7 # 50:tab", {13, 27, 'A', '7'}, nullptr},
      {"1:ENTER,2:Escape,3:backspace,4:up,5:down,6:left,7:right,8:tab,9:shift,10:ctrl,11:back",
       {13, 27, 8, 38, 40, 37, 39, 9, 16, 17, 8},
       nullptr},
      {"1:space, 2:f1, 3:tab", {32, 9}, "unknown key \"f1\""},
      {"1:space, x:tab, 3:tab", {32}, "script entry without <ms>: at \"x:tab, 3:tab\""},
      {"5 space", {}, "script entry without <ms>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    LogCapture log;
    std::vector<KeyStep> steps;
    EXPECT_EQ(parse_key_script(c.text, steps), static_cast<int>(c.vks.size()));
    std::vector<uint32_t> vks;
    for (const KeyStep& s : steps) vks.push_back(s.vk);
    EXPECT_EQ(vks, c.vks);
    if (c.log) EXPECT_EQ(log.count(c.log), 1u);
    else EXPECT_TRUE(log.lines().empty());
  }
}

TEST(KeyScript, StepsHoldTheirKeyForTheirTime) {
  std::vector<KeyStep> steps;
  LogCapture log;
  ASSERT_EQ(parse_key_script("500:space:1000, 600:a", steps), 2);
  uint8_t keys[256] = {};
  const struct {
    uint32_t t;
    uint8_t space, a;
  } times[] = {{499, 0, 0}, {500, 1, 0}, {600, 1, 1}, {749, 1, 1}, {750, 1, 0}, {1499, 1, 0}, {1500, 0, 0}};
  // The array is not cleared between calls, so releases must come from key_script_step. The entry
  // for a gives no hold and gets 150 ms: down at 749, up at 750.
  for (const auto& at : times) {
    key_script_step(steps, at.t, keys);
    EXPECT_EQ(keys[32], at.space) << at.t;
    EXPECT_EQ(keys['A'], at.a) << at.t;
  }
  EXPECT_EQ(log.count("KEY: t="), 2u);  // each step logs its start once
}

}  // namespace
