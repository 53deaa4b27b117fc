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
  // Set while the producer is in the middle of work that ends in a notify (the push-buffer thread
  // walking a kick): a waiter then knows the producer is busy, not gone, however long it takes.
  std::atomic<bool> working{false};
  // Set while the producer sleeps on purpose in the middle of that work (the push-buffer thread
  // holding a flip to the frame limit): nothing moves before the sleep ends, and the work still
  // ends in a notify, so a waiter need not look again until then.
  std::atomic<bool> pausing{false};
  std::mutex mutex;
  std::condition_variable moved;
};

// The count now: read it before checking the condition that the wait is for.
inline uint64_t progress_count(const ProgressSignal& p) { return p.count.load(std::memory_order_acquire); }
// Whether the producer is in the middle of such work now; the producer marks its start and end.
inline bool progress_working(const ProgressSignal& p) { return p.working.load(std::memory_order_acquire); }
inline void progress_set_working(ProgressSignal& p, bool working) { p.working.store(working, std::memory_order_release); }
// Whether the producer sleeps on purpose in the middle of its work now; it marks the sleep's start and end.
inline bool progress_pausing(const ProgressSignal& p) { return p.pausing.load(std::memory_order_acquire); }
inline void progress_set_pausing(ProgressSignal& p, bool pausing) {
  p.pausing.store(pausing, std::memory_order_release);
}
// Advances the count and wakes every waiter.
void progress_notify(ProgressSignal& p);
// Sleeps until the count differs from `seen` or `timeout_ns` has passed; true when it moved.
bool progress_wait(ProgressSignal& p, uint64_t seen, uint64_t timeout_ns);
