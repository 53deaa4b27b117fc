// The level type: its host-side state, and what the guest window's release forgets of it.
#include "game/level/level_state.h"

#include "runtime/guest_window.h"

LevelState& level_state() {
  static LevelState s;
  return s;
}

namespace {
void level_forget_guest_window() { level_state().reset(); }
FORGET_WITH_GUEST_WINDOW(level_forget_guest_window);
}  // namespace
