#include "runtime/progress_signal.h"

#include <chrono>

void progress_notify(ProgressSignal& p) {
  p.count.fetch_add(1, std::memory_order_seq_cst);
  // A waiter announces itself before its last look at the count (both sequentially consistent):
  // either it sees the new count, or this sees it waiting and wakes it.
  if (p.waiters.load(std::memory_order_seq_cst) == 0) return;
  { std::lock_guard<std::mutex> lock(p.mutex); }
  p.moved.notify_all();
}

bool progress_wait(ProgressSignal& p, uint64_t seen, uint64_t timeout_ns) {
  if (p.count.load(std::memory_order_acquire) != seen) return true;
  std::unique_lock<std::mutex> lock(p.mutex);
  p.waiters.fetch_add(1, std::memory_order_seq_cst);
  const bool moved = p.moved.wait_for(lock, std::chrono::nanoseconds(timeout_ns), [&] {
    return p.count.load(std::memory_order_seq_cst) != seen;
  });
  p.waiters.fetch_sub(1, std::memory_order_relaxed);
  return moved;
}
