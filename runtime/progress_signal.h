// A waitable progress count between threads: a producer (the push-buffer thread) advances it
// whenever it has done work that other threads may be waiting for, and a waiter sleeps until the
// count moves past the value it read before it last checked its condition, so that progress made
// in between is never slept through. A notify with no thread waiting costs one atomic add and one
// load; waits are bounded by their timeout, so a producer that stops only slows a waiter down.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

struct ProgressSignal {
  std::atomic<uint64_t> count{0};
  std::atomic<uint32_t> waiters{0};
  std::mutex mutex;
  std::condition_variable moved;
};

// The count now: read it before checking the condition that the wait is for.
inline uint64_t progress_count(const ProgressSignal& p) { return p.count.load(std::memory_order_acquire); }
// Advances the count and wakes every waiter.
void progress_notify(ProgressSignal& p);
// Sleeps until the count differs from `seen` or `timeout_ns` has passed; true when it moved.
bool progress_wait(ProgressSignal& p, uint64_t seen, uint64_t timeout_ns);
