// Weapon classes: the folder's host-side state, and what the guest window's release forgets of it.
#include "game/weapon_classes/weapon_classes_state.h"

#include "runtime/guest_window.h"

WeaponClassesState& weapon_classes_state() {
  static WeaponClassesState s;
  return s;
}

namespace {
// The class data and tuning records lived in the window's heap: they go with it.
void weapon_classes_forget_guest_window() { weapon_classes_state().reset(); }
FORGET_WITH_GUEST_WINDOW(weapon_classes_forget_guest_window);
}  // namespace
