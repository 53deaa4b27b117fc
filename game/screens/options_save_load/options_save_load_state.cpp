// Screens III: its host-side state, and what the guest window's release forgets of it.
#include "game/screens/options_save_load/options_save_load_state.h"

#include "runtime/guest_window.h"

OptionsSaveLoadState& options_save_load_state() {
  static OptionsSaveLoadState s;
  return s;
}

namespace {
void options_save_load_forget_guest_window() { options_save_load_state().reset(); }
FORGET_WITH_GUEST_WINDOW(options_save_load_forget_guest_window);
}  // namespace
