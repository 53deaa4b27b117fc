// The terrain folder's state, and what the guest window's release forgets of it.
#include "game/terrain/terrain_state.h"

#include "runtime/guest_window.h"

TerrainState& terrain_state() {
  static TerrainState s;
  return s;
}

namespace {
// Every field names memory of the window's heap or describes a selection made in it: the next
// window starts with no vertex buffer, no strip indices, no selected terrain and no wave tables,
// instead of drawing from, or freeing, what the new heap has handed to another caller.
void terrain_forget_guest_window() { terrain_state() = TerrainState{}; }
FORGET_WITH_GUEST_WINDOW(terrain_forget_guest_window);
}  // namespace
