// The motion code's state, and what the guest window's release forgets of it.
#include "generated/entity_motion/entity_motion_state.h"

#include "runtime/guest_window.h"

EntityMotionLogs& entity_motion_logs() {
  static EntityMotionLogs l;
  return l;
}

namespace {
// The next window's run logs from its first line again.
void entity_motion_forget_guest_window() { entity_motion_logs().gravity_switch.reset(); }
FORGET_WITH_GUEST_WINDOW(entity_motion_forget_guest_window);
}  // namespace
