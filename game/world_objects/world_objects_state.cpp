// World objects: the folder's host-side state, and what the guest window's release forgets of it.
#include "game/world_objects/world_objects_state.h"

#include "runtime/guest_window.h"

WorldObjectsState& world_objects_state() {
  static WorldObjectsState s;
  return s;
}

const WorldUpperCalls& world_upper_calls() { return world_objects_state().world_upper_calls; }

namespace {
// The class data lived in the window's heap: it goes with it.
void world_objects_forget_guest_window() { world_objects_state().reset(); }
FORGET_WITH_GUEST_WINDOW(world_objects_forget_guest_window);
}  // namespace
