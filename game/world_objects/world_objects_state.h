// World objects: the folder's host-side state: the guest address of the class data and the
// limits of its log lines.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "game/world_objects/world_upper_calls.h"
#include "runtime/log.h"

struct WorldObjectsState {
  uint32_t class_data = 0;  // guest address of the WorldClassData block, 0 before first use
  RateLimit no_memory, bad_mode;
  // The unit spawners' complaints: damaged records, a spawn point it cannot use, no unit record.
  RateLimit bad_spawner, no_spawn_point, no_unit_record;
  // While 0 (an owner's own follow step), an owner's move is not pushed into its owned object.
  // Set before the first tick so that an owner placed by level code moves its object at once.
  uint32_t owner_push_enabled = 1;
  void reset() {
    class_data = 0;
    owner_push_enabled = 1;
    for (RateLimit* r : {&no_memory, &bad_mode, &bad_spawner, &no_spawn_point, &no_unit_record}) r->reset();
  }
  // The routines of the front end above, registered once at start-up; the guest window's release
  // keeps them, as it keeps the dispatch rows.
  WorldUpperCalls world_upper_calls;
};
WorldObjectsState& world_objects_state();
