// Weapon classes: the folder's host-side state: where each class's data block and tuning record
// live in guest memory (made at registration), and the limits of its log lines.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "game/weapon_classes/weapon_rows.h"
#include "runtime/log.h"

struct WeaponClassesState {
  uint32_t class_data[WEAPON_SLOTS] = {};  // guest address of the slot's class data block, 0 = none
  uint32_t tuning[WEAPON_SLOTS] = {};      // guest address of the slot's tuning record, 0 = none
  // Per mount class (slots 12, 13): 1 while its load holds effect classes that its unload gives back
  // (bit 0: the node effect, bit 1: the debris burst).
  uint32_t mount_effects_held[2] = {};
  RateLimit no_memory, bad_layout, no_owner;
  void reset() {
    for (uint32_t i = 0; i < WEAPON_SLOTS; ++i) class_data[i] = tuning[i] = 0;
    mount_effects_held[0] = mount_effects_held[1] = 0;
    for (RateLimit* r : {&no_memory, &bad_layout, &no_owner}) r->reset();
  }
};
WeaponClassesState& weapon_classes_state();
