#include "tests/support/failing_allocation.h"

#include <atomic>

namespace {
// The scope that counts this thread's allocations (the innermost one alive on it).
thread_local FailingGuestAllocation* t_scope = nullptr;
// Scopes alive on any thread: the runtime's refusal is set while there is one.
std::atomic<int> g_scopes{0};
GuestAllocRefusal g_before = nullptr;  // the refusal set before the first scope, put back after the last
}  // namespace

FailingGuestAllocation::FailingGuestAllocation(uint32_t nth, Kind kind, uint32_t count)
    : nth_(nth), kind_(kind), count_(count), outer_(t_scope) {
  t_scope = this;
  if (g_scopes.fetch_add(1) == 0) g_before = set_guest_alloc_refusal(&FailingGuestAllocation::refuse);
}

FailingGuestAllocation::~FailingGuestAllocation() {
  t_scope = outer_;
  if (g_scopes.fetch_sub(1) == 1) set_guest_alloc_refusal(g_before);
}

bool FailingGuestAllocation::refuse(GuestAllocKind kind, uint32_t) {
  FailingGuestAllocation* s = t_scope;
  if (!s) return false;
  const bool heap = kind == GuestAllocKind::Heap;
  if (s->kind_ != Kind::Any && (s->kind_ == Kind::Heap) != heap) return false;
  const uint32_t number = ++s->seen_;
  if (s->nth_ == 0 || number < s->nth_ || number - s->nth_ >= s->count_) return false;
  ++s->failed_;
  return true;
}
