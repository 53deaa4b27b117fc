// The object framework's state, and what the guest window's release forgets of it.
#include "game/object_framework/object_framework_state.h"

#include "game/object_framework/group_storage.h"
#include "runtime/guest_window.h"

ObjectFrameworkState& object_framework_state() {
  static ObjectFrameworkState s;
  return s;
}

const UpperCalls& upper_calls() { return object_framework_state().upper_calls; }

ClassRegistrations& class_registrations() {
  static ClassRegistrations r;
  return r;
}

void object_framework_reset() {
  object_framework_state().registry_storage = 0;
  object_framework_state().entity_test_classes = nullptr;
  // A new window's log lines start as a fresh process's do.
  ObjectFrameworkLogs& l = object_framework_state().logs;
  for (RateLimit* r : {&l.entity, &l.game_table_index, &l.send, &l.queue, &l.damaged_record, &l.bad_class, &l.pool_full,
                       &l.alloc, &l.bad_handle, &l.player, &l.world_tree, &l.missing_class})
    r->reset();
  message_queue_reset();
  group_storage_reset();
}
// The registries, descriptors, pools and group data were made from the window's heap.
FORGET_WITH_GUEST_WINDOW(object_framework_reset);
