// The level type: its host-side state (the limits of its log lines); the level state itself lives
// in guest memory.
#pragma once
#include <initializer_list>

#include "runtime/log.h"

struct LevelState {
  RateLimit bad_class_word, cut_short, unknown_fog_case, bad_stream_index;
  void reset() {
    for (RateLimit* r : {&bad_class_word, &cut_short, &unknown_fog_case, &bad_stream_index}) r->reset();
  }
};
LevelState& level_state();
