// Single entity classes: the folder's host-side state: where each class's guest record lives
// (made at its first registration).
#pragma once
#include <cstdint>

#include "runtime/log.h"

struct SingleClassesState {
  uint32_t class_data[128] = {};  // guest address of a slot's SingleClassData, 0 = none
  uint32_t reference_name = 0;    // guest copy of the reference node's name
  uint32_t decoy_data = 0;        // the decoy class's guest record (DecoyClassData), 0 = none
  RateLimit no_memory, no_weapon;
  void reset() {
    for (uint32_t& d : class_data) d = 0;
    reference_name = 0;
    decoy_data = 0;
    no_memory.reset();
    no_weapon.reset();
  }
};
SingleClassesState& single_classes_state();
