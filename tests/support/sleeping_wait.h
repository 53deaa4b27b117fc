// Plays the other side of a wait that should sleep on a progress signal: a helper thread waits
// (bounded) until a waiter is asleep on the signal, then makes the change the waiter waits for and
// advances the signal. A wait that spins instead is never seen asleep: the helper then makes the
// change anyway after its bound, so the test ends, and says so.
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
        }) {}
  ~SleepingWaitPartner() {
    if (thread_.joinable()) thread_.join();
  }
  // Joins the helper; whether it found the waiter asleep before it made the change.
  bool saw_sleeper() {
    if (thread_.joinable()) thread_.join();
    return saw_sleeper_;
  }

 private:
  bool saw_sleeper_ = false;
  std::thread thread_;
};
