// Screens I: the host-side state of the level type (the limits of its log lines); the level state
// itself lives in guest memory.
#pragma once
#include <initializer_list>

#include "runtime/log.h"

struct Screens1State {
  RateLimit bad_class_word, cut_short, unknown_fog_case;
  void reset() {
    for (RateLimit* r : {&bad_class_word, &cut_short, &unknown_fog_case}) r->reset();
  }
};
Screens1State& screens_1_state();
