// The object framework's host-side state: the addresses of its storage in the window's heap (the
// class registries with their names and descriptors, the group bases' data), the deferred message
// queue, the tests' routine words of table classes and the log limits, in one struct. The
// registries, descriptors, pools and objects themselves live in guest memory.
#pragma once
#include <cstdint>

#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/upper_calls.h"
#include "runtime/log.h"

// The slots of the table-driven groups' classes: 88 of group 4, 17 of group 10, 37 of group 13.
constexpr uint32_t TABLE_CLASS_SLOTS = 88 + 17 + 37;

struct ObjectFrameworkLogs {
  RateLimit entity, game_table_index, send, queue, damaged_record, bad_class, pool_full, alloc, bad_handle, player,
      player_package, world_tree, missing_class, shots;
};

// What the static registrations write before main: each group's registered classes (group 0
// stays empty), how many GROUP_CLASSES lines named each group, and the table classes' rows. The
// window's release keeps them: they describe the program, not a window.
struct ClassRegistrations {
  GroupClasses groups[OBJECT_GROUPS_USED + 1];
  uint32_t lines[OBJECT_GROUPS_USED + 1];
  TableClass table_rows[TABLE_CLASS_SLOTS];
};
ClassRegistrations& class_registrations();

struct ObjectFrameworkState {
  uint32_t registry_storage = 0;  // guest address of the registries, names and descriptors
  uint32_t group_storage = 0;     // guest address of the group bases' data
  MessageQueueState queue{};
  bool delivering = false;                                     // a deferred message is being delivered
  ClassRoutineWords table_class_test_rows[TABLE_CLASS_SLOTS];  // tests' words for table classes
  ClassRoutineWords unused_row;                                // handed out for a slot outside the table classes
  void (*entity_test_classes)(uint32_t registry) = nullptr;    // tests' entity classes (entities.h)
  ObjectFrameworkLogs logs;
  // The routines of the folders above, registered once at start-up; the guest window's release
  // keeps them, as it keeps the dispatch rows.
  UpperCalls upper_calls;
};

ObjectFrameworkState& object_framework_state();
