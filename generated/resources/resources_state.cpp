// The resource system's state, and what the guest window's release forgets of it.
#include "generated/resources/resources_state.h"

#include "runtime/guest_window.h"

ResourcesState& resources_state() {
  static ResourcesState s;
  return s;
}

namespace {
// The base text and the resources being loaded are addresses in the window: all of it goes.
void resources_forget_guest_window() { resources_state() = ResourcesState{}; }
FORGET_WITH_GUEST_WINDOW(resources_forget_guest_window);
}  // namespace
