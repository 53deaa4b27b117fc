// The math library's host-side state: its log limits (its routines keep nothing else; the random
// streams' seeds live in guest memory).
#pragma once
#include "runtime/log.h"

struct MathState {
  RateLimit bad_minor_log, bad_next_axis_log, negative_log2_log;
};

MathState& math_state();
