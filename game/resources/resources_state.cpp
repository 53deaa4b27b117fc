// The resource system's state, and what the guest window's release forgets of it.
#include "game/resources/resources_state.h"

#include <memory>

#include "game/resources/resource_upper_calls.h"
#include "runtime/guest_window.h"

ResourcesState& resources_state() {
  static ResourcesState s;
  return s;
}

ResourceUpperCalls& resource_upper_calls_table() {
  static ResourceUpperCalls t;
  return t;
}

const ResourceUpperCalls& resource_upper_calls() { return resource_upper_calls_table(); }

ResourceLogs& resources_logs() {
  static ResourceLogs l;
  return l;
}

void resources_logs_reset() {
  // Made anew (a limit is not assignable): every limit of the record, one added later too, back to
  // its first event. Only run while no thread logs (a window's release, a test).
  ResourceLogs& l = resources_logs();
  std::destroy_at(&l);
  std::construct_at(&l);
}

bool resource_type_log_due(RateLimit* limits, uint32_t type, uint64_t& count) {
  if (type >= RESOURCE_TYPE_COUNT) {
    count = 1;
    return true;
  }
  const bool due = rate_first_then_pow2(limits[type], 1);
  count = limits[type].count.load(std::memory_order_relaxed);
  return due;
}

namespace {
// The base text and the resources being loaded are addresses in the window: all of it goes, and
// the next window's complaints start as a fresh process's do.
void resources_forget_guest_window() {
  resources_state() = ResourcesState{};
  resources_logs_reset();
}
FORGET_WITH_GUEST_WINDOW(resources_forget_guest_window);
}  // namespace
