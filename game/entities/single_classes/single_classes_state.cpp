// Single entity classes: the folder's host-side state, and what the guest window's release forgets.
#include "game/entities/single_classes/single_classes_state.h"

#include "runtime/guest_window.h"

SingleClassesState& single_classes_state() {
  static SingleClassesState s;
  return s;
}

namespace {
// The class records lived in the window's heap: they go with it.
void single_classes_forget_guest_window() { single_classes_state().reset(); }
FORGET_WITH_GUEST_WINDOW(single_classes_forget_guest_window);
}  // namespace
