// The resource system's state, and what the guest window's release forgets of it.
#include "game/resources/resources_state.h"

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
  ResourceLogs& l = resources_logs();
  for (uint32_t t = 0; t < RESOURCE_TYPE_COUNT; ++t) {
    l.unregistered_lookup[t].reset();
    l.unregistered_alloc[t].reset();
    l.unusable_package[t].reset();
  }
  for (RateLimit* r : {&l.not_a_table, &l.bad_handle, &l.bad_frame_index, &l.bad_clip_call, &l.no_unique_key})
    r->reset();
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
