// Screens I: its host-side state, and what the guest window's release forgets of it.
#include "generated/screens_1/screens_1_state.h"

#include "runtime/guest_window.h"

Screens1State& screens_1_state() {
  static Screens1State s;
  return s;
}

namespace {
void screens_1_forget_guest_window() { screens_1_state().reset(); }
FORGET_WITH_GUEST_WINDOW(screens_1_forget_guest_window);
}  // namespace
