// The player camera's state, and what the guest window's release forgets of it.
#include "game/player_camera/player_camera_state.h"

#include "runtime/guest_window.h"

PlayerCameraState& player_camera_state() {
  static PlayerCameraState s;
  return s;
}

const CameraUpperCalls& camera_upper_calls() { return player_camera_state().camera_upper_calls; }

// Each level starts its views afresh: a level may hand its entity the handle the previous level's
// entity had, and its view comes to rest anew.
void follow_watch_reset() {
  for (FollowWatch& w : player_camera_state().follow) w = {};
}

namespace {
// The sound handles and lists, and the players' latches, belong to the window's run: all go.
void player_camera_forget_guest_window() {
  PlayerCameraState& s = player_camera_state();
  s.sounds = CameraSounds{};
  for (PlayerCommandState& p : s.players) p = {};
  follow_watch_reset();
  s.logs.reset();
}
FORGET_WITH_GUEST_WINDOW(player_camera_forget_guest_window);
}  // namespace
