// Spawned effect classes: the folder's host-side state, and what the guest window's release
// forgets of it.
#include "game/effect_classes/effect_classes_state.h"

#include "runtime/guest_window.h"

EffectClassesState& effect_classes_state() {
  static EffectClassesState s;
  return s;
}

namespace {
// The class data lived in the window's heap: it goes with it.
void effect_classes_forget_guest_window() { effect_classes_state().reset(); }
FORGET_WITH_GUEST_WINDOW(effect_classes_forget_guest_window);
}  // namespace
