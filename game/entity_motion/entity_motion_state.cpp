// Entity motion callbacks: the folder's state, and what the guest window's release forgets of it.
#include "game/entity_motion/entity_motion_state.h"

#include "runtime/guest_window.h"

EntityMotionState& entity_motion_state() {
  static EntityMotionState s;
  return s;
}

namespace {
// The next window's run logs each complaint again from its first time.
void entity_motion_forget_guest_window() {
  entity_motion_state().no_mass.reset();
  entity_motion_state().bad_radius.reset();
  entity_motion_state().gravity_switch.reset();
}
FORGET_WITH_GUEST_WINDOW(entity_motion_forget_guest_window);
}  // namespace
