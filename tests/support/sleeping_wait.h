// Plays the other side of a wait that should sleep on a progress signal: a helper thread waits
// (bounded) until a waiter is asleep on the signal, then makes the change the waiter waits for and
// advances the signal. A wait that spins instead is never seen asleep: the helper then makes the
// change anyway after its bound, so the test ends, and says so. After the change it waits (bounded
// too) for the waiter to leave the signal: a notify that does not wake it leaves it asleep until
// its own, longer timeout.
#pragma once
#include <atomic>
#include <functional>
#include <thread>

#include "platform/platform.h"
#include "runtime/progress_signal.h"

class SleepingWaitPartner {
 public:
  SleepingWaitPartner(ProgressSignal& signal, std::function<void()> complete)
      : thread_([this, &signal, complete = std::move(complete)] {
          for (int i = 0; i < 10000 && signal.waiters.load() == 0; ++i) plat::sleep_ns(1'000'000);
          saw_sleeper_ = signal.waiters.load() != 0;
          complete();
          progress_notify(signal);
          // The notify wakes the waiter: it is gone from the signal long before its own timeout.
          for (int i = 0; i < 10000 && signal.waiters.load() != 0; ++i) plat::sleep_ns(1'000'000);
          woke_ = signal.waiters.load() == 0;
        }) {}
  ~SleepingWaitPartner() {
    if (thread_.joinable()) thread_.join();
  }
  // Joins the helper; whether it found the waiter asleep before it made the change.
  bool saw_sleeper() {
    if (thread_.joinable()) thread_.join();
    return saw_sleeper_;
  }
  // Joins the helper; whether the waiter left the signal within the helper's bound of the notify.
  bool woke() {
    if (thread_.joinable()) thread_.join();
    return woke_;
  }

 private:
  bool saw_sleeper_ = false, woke_ = false;
  std::thread thread_;
};
