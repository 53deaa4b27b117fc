// Entity families B, C, D, G: the folder's host-side state, and what the guest window's release forgets.
#include "game/entities/families_c_to_g/entity_families_state.h"

#include "runtime/guest_window.h"

EntityFamiliesState& entity_families_state() {
  static EntityFamiliesState s;
  return s;
}

namespace {
// The counted sub-projectiles were objects of the window: with it they are gone.
void entity_families_forget_guest_window() { entity_families_state().reset(); }
FORGET_WITH_GUEST_WINDOW(entity_families_forget_guest_window);
}  // namespace
