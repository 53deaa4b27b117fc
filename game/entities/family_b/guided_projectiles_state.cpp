// The guided projectiles' state, and what the guest window's release forgets of it.
#include "game/entities/family_b/guided_projectiles_state.h"

#include "runtime/guest_window.h"

GuidedProjectilesState& guided_projectiles_state() {
  static GuidedProjectilesState s;
  return s;
}

namespace {
void guided_projectiles_forget_guest_window() { guided_projectiles_state().reset(); }
FORGET_WITH_GUEST_WINDOW(guided_projectiles_forget_guest_window);
}  // namespace
