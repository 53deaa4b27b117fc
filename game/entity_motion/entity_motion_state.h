// Entity motion callbacks: the folder's host-side state (the rate limits of its log lines, which
// every tick's motion would repeat). Motion frames, bodies and class blocks live in guest memory.
#pragma once
#include "runtime/log.h"

struct EntityMotionState {
  RateLimit no_mass;         // a class whose mass gives no defined inverse
  RateLimit bad_radius;      // a class whose collision radius is negative or not a number
  RateLimit gravity_switch;  // a class slot whose gravity switch names neither of its cases
};
EntityMotionState& entity_motion_state();
