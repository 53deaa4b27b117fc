// Guided projectiles: the folder's host-side state: where each class's guest record lives.
#pragma once
#include <cstdint>

#include "game/entities/family_b/family_b.h"
#include "runtime/log.h"

struct GuidedProjectilesState {
  uint32_t class_data[FAMILY_B_LAST_SLOT - FAMILY_B_FIRST_SLOT + 1] = {};  // FamilyBClassData by slot - 70
  bool parts_cut = false;  // a part list longer than two has been logged
  RateLimit long_count;    // a launch record asking for more than four
  RateLimit launches;      // the groups that lit their motors
  RateLimit hits;          // the sub-projectiles that struck an object
  void reset() {
    for (uint32_t& d : class_data) d = 0;
    parts_cut = false;
    long_count.reset();
    launches.reset();
    hits.reset();
  }
};
GuidedProjectilesState& guided_projectiles_state();
