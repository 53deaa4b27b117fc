// The motion code's host-side state: the log limits of the complaints that every tick's motion
// repeats. Motion frames, bodies and class blocks live in guest memory.
#pragma once
#include "runtime/log.h"

struct EntityMotionLogs {
  RateLimit gravity_switch;  // a class slot whose gravity switch names neither of its cases
};

EntityMotionLogs& entity_motion_logs();
