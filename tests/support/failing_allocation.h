// Test support: makes a chosen guest allocation fail. While a FailingGuestAllocation lives, the
// guest allocations made on the thread that made it (guest heap blocks, which the C runtime's
// malloc, calloc and realloc take, and guest stack frame allocations) are counted from 1, and
// those of the chosen kind numbered `nth` to `nth + count - 1` fail as exhaustion would: the
// allocator logs its own line and gives 0. Other threads' allocations are neither counted nor
// failed. An `nth` of 0 fails none (a count of what a call allocates, to choose the one to fail).
// Scopes nest on a thread: the innermost counts and fails; the outer one resumes when it ends.
#pragma once
#include <cstdint>

#include "runtime/guest_heap.h"

class FailingGuestAllocation {
 public:
  enum class Kind { Heap, StackFrame, Any };
  explicit FailingGuestAllocation(uint32_t nth, Kind kind = Kind::Any, uint32_t count = 1);
  ~FailingGuestAllocation();
  FailingGuestAllocation(const FailingGuestAllocation&) = delete;
  FailingGuestAllocation& operator=(const FailingGuestAllocation&) = delete;

  // Allocations of the chosen kind asked for so far in this scope, and how many of them failed.
  uint32_t seen() const { return seen_; }
  uint32_t failed() const { return failed_; }

 private:
  static bool refuse(GuestAllocKind kind, uint32_t size);

  uint32_t nth_;
  Kind kind_;
  uint32_t count_;
  uint32_t seen_ = 0;
  uint32_t failed_ = 0;
  FailingGuestAllocation* outer_;
};

// Calls `run(nth)` first with no allocation failing (nth 0), counting the allocations of `kind`
// it makes, then once for each of them with that one failing (nth 1 to the count). The checks
// `run` makes on its result run inside the scope and must not allocate.
template <class Run>
void with_each_allocation_failing(FailingGuestAllocation::Kind kind, Run run) {
  uint32_t allocations = 0;
  {
    FailingGuestAllocation count(0, kind);
    run(0u);
    allocations = count.seen();
  }
  for (uint32_t nth = 1; nth <= allocations; ++nth) {
    FailingGuestAllocation fail(nth, kind);
    run(nth);
  }
}
