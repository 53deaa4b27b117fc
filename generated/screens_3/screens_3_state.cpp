// Screens III: its host-side state, and what the guest window's release forgets of it.
#include "generated/screens_3/screens_3_state.h"

#include "runtime/guest_window.h"

Screens3State& screens_3_state() {
  static Screens3State s;
  return s;
}

namespace {
void screens_3_forget_guest_window() { screens_3_state().reset(); }
FORGET_WITH_GUEST_WINDOW(screens_3_forget_guest_window);
}  // namespace
