// Environment switches (read once and cached; default-on, presence and numeric kinds) and the
// rate limits of log lines.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"
#include "tests/support/guest_fixture.h"

namespace {

TEST(EnvSwitches, KindsAndCache) {
  {
    ScopedEnv unset("VEXLIN_TEST_SWITCH", nullptr);
    EXPECT_TRUE(env_default_on("VEXLIN_TEST_SWITCH"));
    EXPECT_FALSE(env_present("VEXLIN_TEST_SWITCH"));
    EXPECT_FALSE(env_set_not_zero("VEXLIN_TEST_SWITCH"));
  }
  struct Case {
    const char* value;
    bool default_on, present, not_zero;
  } cases[] = {{"0", false, true, false}, {"00", false, true, false}, {"0off", false, true, false},
               {"1", true, true, true}, {"", true, true, true}, {"no", true, true, true}};
  for (const Case& c : cases) {
    ScopedEnv env("VEXLIN_TEST_SWITCH", c.value);
    EXPECT_EQ(env_default_on("VEXLIN_TEST_SWITCH"), c.default_on) << c.value;
    EXPECT_EQ(env_present("VEXLIN_TEST_SWITCH"), c.present) << c.value;
    EXPECT_EQ(env_set_not_zero("VEXLIN_TEST_SWITCH"), c.not_zero) << c.value;
  }
  // Read once: a later change of the environment is not seen until the cache is reset (as
  // ScopedEnv does).
  ScopedEnv env("VEXLIN_TEST_SWITCH", "1");
  EXPECT_TRUE(env_set_not_zero("VEXLIN_TEST_SWITCH"));
  plat::env_set("VEXLIN_TEST_SWITCH", "0");
  EXPECT_TRUE(env_set_not_zero("VEXLIN_TEST_SWITCH"));
  ScopedEnv again("VEXLIN_TEST_SWITCH", "0");
  EXPECT_FALSE(env_set_not_zero("VEXLIN_TEST_SWITCH"));
}

TEST(EnvSwitches, NumbersFallBackWhenMissingMalformedOrOutOfRange) {
  struct Case {
    const char* value;
    int64_t expect;
  } cases[] = {{nullptr, 3}, {"8", 8}, {"0x10", 16}, {"-1", 3}, {"65", 3}, {"12abc", 3}, {"", 3}, {"64", 64}};
  for (const Case& c : cases) {
    ScopedEnv env("VEXLIN_TEST_NUMBER", c.value);
    EXPECT_EQ(env_int("VEXLIN_TEST_NUMBER", 3, 0, 64), c.expect) << (c.value ? c.value : "(unset)");
  }
  ScopedEnv env("VEXLIN_TEST_NUMBER", "2.5");
  EXPECT_DOUBLE_EQ(env_double("VEXLIN_TEST_NUMBER", 1.0, 0.0, 4.0), 2.5);
  EXPECT_DOUBLE_EQ(env_double("VEXLIN_TEST_NUMBER", 1.0, 0.0, 2.0), 1.0);
}

TEST(EnvSwitches, DefaultsApplyOnlyWhereUnset) {
  ScopedEnv a("VEXLIN_TEST_DEFAULT_A", nullptr);
  ScopedEnv b("VEXLIN_TEST_DEFAULT_B", "0");
  EXPECT_TRUE(env_present("VEXLIN_TEST_DEFAULT_A") == false);  // cached as unset ...
  env_set_default("VEXLIN_TEST_DEFAULT_A", "1");
  env_set_default("VEXLIN_TEST_DEFAULT_B", "1");
  EXPECT_EQ(env_value("VEXLIN_TEST_DEFAULT_A"), "1");  // ... and the default is seen afterwards
  EXPECT_EQ(env_value("VEXLIN_TEST_DEFAULT_B"), "0");
}

TEST(LogRateLimits, WhichEventsPrint) {
  auto printed = [](auto&& pred, int n) {
    std::vector<int> out;
    for (int i = 1; i <= n; ++i)
      if (pred()) out.push_back(i);
    return out;
  };
  RateLimit a, b, c, d;
  EXPECT_EQ(printed([&] { return rate_first(a, 3); }, 10), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(printed([&] { return rate_pow2(b); }, 20), (std::vector<int>{1, 2, 4, 8, 16}));
  EXPECT_EQ(printed([&] { return rate_first_then_pow2(c, 5); }, 40), (std::vector<int>{1, 2, 3, 4, 5, 8, 16, 32}));
  EXPECT_EQ(printed([&] { return rate_every(d, 4); }, 10), (std::vector<int>{1, 5, 9}));
}

TEST(LogLines, OneLinePerEventWithNewline) {
  LogCapture log;
  log_line("[TEST] value %d", 5);
  log_line("[TEST] already ended\n");
  std::string big(3000, 'x');
  log_line("[TEST] %s", big.c_str());
  auto lines = log.lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "[TEST] value 5\n");
  EXPECT_EQ(lines[1], "[TEST] already ended\n");
  EXPECT_EQ(lines[2], "[TEST] " + big + "\n");
}

// Captures nest: a line written while an inner capture lives reaches it and the outer one; once
// the inner ends the outer goes on alone, and a capture ended out of order drops out of the chain.
TEST(LogCaptures, NestedCapturesEachSeeTheLinesWrittenWhileTheyLive) {
  LogCapture outer;
  log_line("[TEST] before");
  {
    LogCapture inner;
    log_line("[TEST] during");
    EXPECT_EQ(inner.lines(), std::vector<std::string>{"[TEST] during\n"});
  }
  log_line("[TEST] after");
  EXPECT_EQ(outer.lines(), (std::vector<std::string>{"[TEST] before\n", "[TEST] during\n", "[TEST] after\n"}));

  auto middle = std::make_unique<LogCapture>();
  LogCapture innermost;
  middle.reset();
  log_line("[TEST] last");
  EXPECT_EQ(innermost.lines(), std::vector<std::string>{"[TEST] last\n"});
  EXPECT_EQ(outer.count("[TEST] last"), 1u);
}

}  // namespace
