// The player camera's host-side state: the camera class's sound handles, the players' command
// latches, the stepped drive's repeat state, the follow camera's watch and the log limits, in one struct. The controllers and their views live in guest memory.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "game/math/vec3.h"
#include "game/player_camera/player_camera.h"
#include "game/player_camera/player_camera_constants.h"
#include "game/player_camera/player_commands.h"
#include "game/player_camera/camera_upper_calls.h"
#include "runtime/log.h"

// The camera class's sounds. The two lists live in guest memory (the sound sets' handles are guest
// data).
struct CameraSounds {
  uint32_t sound_a = 0, action_refused = 0;
  uint32_t lists = 0;  // two ResourceHandleList records: locked-control sounds, link sounds
};

struct PlayerCameraLogs {
  RateLimit bad_port, dead_handle, bad_normaliser, no_target;
  void reset() {
    for (RateLimit* r : {&bad_port, &dead_handle, &bad_normaliser, &no_target}) r->reset();
  }
};

// The follow camera's watch over the entity of each pad's view, for its log lines: the entity
// watched, where it stood when it last came to rest (or was first seen), where it was at the
// previous computation, and how many computations in a row it has kept still while moving; and
// the same of its heading (degrees about the up axis) as it turns.
struct FollowWatch {
  uint32_t entity = 0;
  Vec3 rest{}, last{};
  uint32_t still = 0;
  bool moving = false;
  float heading_rest = 0.0f, heading_last = 0.0f;
  uint32_t turn_still = 0;
  bool turning = false;
  // The view's pose at the previous computation (its eye and look direction), how many
  // computations in a row it has kept exactly, and whether the view has come to rest once.
  Vec3 eye_last{}, look_last{};
  uint32_t view_still = 0;
  bool view_at_rest = false;
};

struct PlayerCameraState {
  CameraSounds sounds;
  FollowWatch follow[CONTROLLER_PORTS] = {};
  PlayerCommandState players[2] = {};
  SteppedDriveState stepped;  // one repeat state for both players' stepped drive
  PlayerCameraLogs logs;
  CameraClassStatics class_statics;  // the level bounds the class load sets (kept by the window's release)
  // The routines of the folders above, registered once at start-up; the guest window's release
  // keeps them, as it keeps the dispatch rows.
  CameraUpperCalls camera_upper_calls;
};

PlayerCameraState& player_camera_state();
