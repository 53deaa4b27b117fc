// The scene's host-side state (the trees and interface records of scene_instances.h) and its log
// limits, and what the guest window's release forgets of them.
#include "game/scene_objects/scene_instances.h"

#include "runtime/guest_window.h"
#include "runtime/log.h"

SceneState& scene_state() {
  static SceneState s;
  return s;
}

RateLimit& scene_bad_type_log() {
  static RateLimit l;
  return l;
}

RateLimit& scene_quadtree_full_log() {
  static RateLimit l;
  return l;
}

void scene_state_reset() {
  scene_state() = SceneState{};
  scene_bad_type_log().reset();
  scene_quadtree_full_log().reset();
}

// The trees and interface records live in the guest window: its release forgets them, so a run
// in the next window starts from an empty scene rather than from the last window's addresses.
FORGET_WITH_GUEST_WINDOW(scene_state_reset);
