// The progress signal between threads: a wait returns at once when the count moved since the
// waiter read it, sleeps until a notify otherwise, and gives up after its timeout.
#include <gtest/gtest.h>

#include "runtime/progress_signal.h"
#include "tests/support/sleeping_wait.h"

namespace {

TEST(ProgressSignal, AWaitEndsAtANotifyOrItsTimeout) {
  ProgressSignal p;
  const uint64_t seen = progress_count(p);
  EXPECT_FALSE(progress_wait(p, seen, 1'000'000));  // nothing moved

  progress_notify(p);  // with nobody waiting
  EXPECT_EQ(progress_count(p), seen + 1);
  EXPECT_TRUE(progress_wait(p, seen, 10'000'000'000ull));  // moved since `seen`: no sleep

  // A waiter asleep is woken by the notify, long before its timeout.
  const uint64_t now = progress_count(p);
  SleepingWaitPartner partner(p, [] {});
  EXPECT_TRUE(progress_wait(p, now, 60'000'000'000ull));
  EXPECT_TRUE(partner.saw_sleeper());
  EXPECT_TRUE(partner.woke());
  EXPECT_EQ(p.waiters.load(), 0u);
}

}  // namespace
