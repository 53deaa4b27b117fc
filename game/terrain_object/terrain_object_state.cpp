// Terrain object and other early classes: its host-side state, and what the guest window's
// release forgets of it.
#include "game/terrain_object/terrain_object_state.h"

#include "runtime/guest_window.h"

TerrainObjectState& terrain_object_state() {
  static TerrainObjectState s;
  return s;
}

const TerrainObjectUpperCalls& terrain_object_upper_calls() {
  return terrain_object_state().terrain_object_upper_calls;
}

namespace {
void terrain_object_forget_guest_window() { terrain_object_state().reset(); }
FORGET_WITH_GUEST_WINDOW(terrain_object_forget_guest_window);
}  // namespace
