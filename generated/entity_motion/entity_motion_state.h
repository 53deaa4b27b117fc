// Entity motion callbacks: the folder's host-side state (the rate limits of its log lines).
#pragma once
#include "runtime/log.h"

struct EntityMotionState {
  RateLimit no_mass;     // a class whose mass gives no defined inverse
  RateLimit bad_radius;  // a class whose collision radius is negative or not a number
};
EntityMotionState& entity_motion_state();
