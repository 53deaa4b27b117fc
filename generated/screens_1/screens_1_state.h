// Screens I: the host-side state of the level type and its screens (the limits of their log lines); the level state
// itself lives in guest memory.
#pragma once
#include <initializer_list>

#include "runtime/log.h"

struct Screens1State {
  RateLimit bad_class_word, cut_short, unknown_fog_case, bad_stream_index;
  void reset() {
    for (RateLimit* r : {&bad_class_word, &cut_short, &unknown_fog_case, &bad_stream_index}) r->reset();
  }
};
Screens1State& screens_1_state();
