// Screens III: the class-wide words of the controller options page that have no guest address
// (its working values, its paused-update count and its sound set).
#pragma once
#include <cstdint>

struct Screens3State {
  int32_t vibration_edit = 0;
  int32_t invert_edit[2] = {0, 0};  // invert A, invert B
  uint32_t paused_updates = 0;
  uint32_t options_sound_set = 0;
  void reset() { *this = Screens3State{}; }
};
Screens3State& screens_3_state();
