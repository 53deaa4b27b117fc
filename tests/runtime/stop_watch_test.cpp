// The end of a run from outside: the shut-down deadline, and a second stop signal while the first
// is being served (checked in a child process).
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "runtime/env_switches.h"
#include "runtime/runtime_services.h"
#include "runtime/stop_watch.h"
#include "tests/support/guest_fixture.h"

namespace {

TEST(StopWatch, AShutDownIsOverdueOnlyPastItsLimit) {
  constexpr uint64_t s = 1'000'000'000ull;
  const struct {
    uint64_t requested, now;
    uint32_t limit;
    bool overdue;
  } cases[] = {
      {0, 100 * s, 10, false},            // nothing requested
      {5 * s, 14 * s, 10, false},         // 9 s in
      {5 * s, 15 * s, 10, true},          // exactly the limit
      {5 * s, 34 * s, 30, false},         // a longer limit
      {5 * s, 4 * s, 10, false},          // a clock read before the request
  };
  for (const auto& c : cases)
    EXPECT_EQ(shutdown_overdue(c.requested, c.now, c.limit), c.overdue) << c.requested << " " << c.now << " " << c.limit;
}

// The first stop signal waits for the orderly shut-down; a second one ends the process at once,
// saying so, with exit code 1.
TEST(StopWatch, ASecondStopSignalEndsTheProcessAtOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (!plat::stop_signals_install()) std::_Exit(7);
        plat::stop_signal_raise();
        const char* first = nullptr;
        for (int i = 0; i < 500 && !first; ++i) first = plat::stop_signal_wait(10);
        if (!first) std::_Exit(8);
        plat::stop_signal_raise();
        plat::sleep_ns(10'000'000'000ull);
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(1), "another stop signal while the run shuts down");
}

// A shut-down that nothing finishes (the game stuck where it never looks at the request) ends the
// process after VEXLIN_SHUTDOWN_SECS, saying so, with exit code 1.
TEST(StopWatch, AShutDownThatDoesNotFinishEndsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ScopedEnv limit("VEXLIN_SHUTDOWN_SECS", "2");
        stop_watch_start(false);
        runtime_request_shutdown("test");
        plat::sleep_ns(20'000'000'000ull);
        std::_Exit(9);
      },
      ::testing::ExitedWithCode(1), "the shut-down \\(test\\) did not finish within 2 s");
}

}  // namespace
