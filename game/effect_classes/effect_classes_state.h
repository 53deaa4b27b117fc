// Spawned effect classes: the folder's host-side state: where each class's data block and
// tuning record live in guest memory (made at their first use).
#pragma once
#include <cstdint>

#include "runtime/log.h"

constexpr uint32_t SPAWNFX_SLOTS = 88;

struct EffectClassesState {
  uint32_t class_data[SPAWNFX_SLOTS] = {};  // guest address of the slot's class data block, 0 = none yet
  uint32_t tuning[SPAWNFX_SLOTS] = {};      // guest address of the slot's tuning record (kind D: its display time, kind F: its nine values)
  RateLimit no_memory, no_effect;
  // The shown part flashes and thrown bursts, told at the first and then at the powers of two.
  RateLimit flashes, bursts;
  void reset() {
    for (uint32_t& d : class_data) d = 0;
    for (uint32_t& t : tuning) t = 0;
    no_memory.reset();
    no_effect.reset();
    flashes.reset();
    bursts.reset();
  }
};
EffectClassesState& effect_classes_state();
