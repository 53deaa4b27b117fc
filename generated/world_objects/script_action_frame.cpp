// Script-action frame: the registry of group 9 from one row per built class, the common record
// part every action reads, and the message protocol every action handler follows.
#include <cstring>

#include "generated/object_framework/class_registration.h"
#include "generated/object_framework/message_ids.h"
#include "generated/object_framework/message_record.h"
#include "generated/object_framework/object_framework_routines.h"
#include "generated/object_framework/object_records.h"
#include "generated/object_framework/object_store.h"
#include "generated/world_objects/script_action_records.h"
#include "generated/world_objects/world_objects_constants.h"
#include "generated/world_objects/world_objects_routines.h"
#include "runtime/guest_cpu.h"

namespace {
// Both the registration loop and the message handler work from these rows. `execute` is called
// without a null check, so a row has to supply it; the other function pointers may be null.
constexpr ActionClassRow ACTION_ROWS[] = {
    {8, sizeof(EventSlotActionBody), 1, ACTION8_DEFAULT_NAME, &action8_read_fields, &action8_init_fields,
     &action8_execute, &action8_release, false},
    {10, sizeof(LevelEndActionBody), 0, ACTION10_DEFAULT_NAME, &action10_read_fields, nullptr, &action10_execute,
     nullptr, false},
};

// The order matters: the body is zeroed first, then named, so `init_fields` starts from a clean,
// named body and may overwrite either.
void action_init(uint32_t header, uint32_t body, const ActionClassRow& row) {
  std::memset(g2h(body), 0, row.body_size);
  // Copying at most size - 1 characters leaves the last byte at the zero from the memset, so a
  // long default name is cut but still terminated.
  std::strncpy(guest_ref<ScriptActionHead>(body).name, row.default_name, sizeof(ScriptActionHead::name) - 1);
  if (row.init_fields) row.init_fields(body);
  guest_ref<InstanceHeader>(header).timer_ms = -1;
}
}  // namespace

GROUP_CLASSES(ACTION_GROUP, &register_group9_body, nullptr, nullptr, nullptr);

const ActionClassRow* action_class_row(uint32_t slot) {
  for (const ActionClassRow& row : ACTION_ROWS)
    if (row.slot == slot) return &row;
  return nullptr;
}

void register_group9_body(uint32_t registry) {
  // The classes share one handler and one stream loader, which find their row again from the class
  // slot.
  for (const ActionClassRow& row : ACTION_ROWS)
    register_class(registry, row.slot, class_descriptor_storage(ACTION_GROUP, row.slot),
                   {.body_size = row.body_size,
                    .class_load = guest_addr::empty_routine,
                    .class_unload = guest_addr::empty_routine,
                    .handler = action_class_handle_message_routine_word(),
                    .stream_load = action_class_stream_load_routine_word(),
                    .visit = action_link_routine_word(),
                    .data_version = row.data_version,
                    .class_flags = 0});
}

// The common part is read first, so `read_fields` continues at the class's own fields. If the base
// load gives 0, there is no object to fill and `read_fields` is not called.
uint32_t action_class_stream_load(uint32_t stream, uint32_t cls, uint32_t, uint32_t class_version) {
  const uint32_t handle = group9_base_load(stream, cls);
  const ActionClassRow* row = action_class_row(cls);
  if (handle && row && row->read_fields) row->read_fields(stream, handle, class_version);
  return handle;
}

// Returns 1 for a message it has dealt with and 0 for one it leaves alone, including when the
// state is not the default or the slot has no row.
uint32_t action_class_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t) {
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t handle = guest_ref<InstanceHeader>(header).handle;
  const ActionClassRow* row = action_class_row(handle_class(handle));
  if (!row) return 0;
  switch (guest_read<MessageRecord>(message).id) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT:
    case MSG_ACTION_UNDO: return 1;
    case MSG_INIT: action_init(header, body, *row); return 1;
    // The handler does not set `action_word` itself. `execute` has to, as action10_execute does;
    // an action that returns without setting it runs again on the next execute message.
    case MSG_ACTION_EXECUTE:
      // An action that has done its work waits to be re-armed.
      if (!guest_ref<ScriptActionHead>(body).action_word) row->execute(handle, body);
      return 1;
    case MSG_DESTROY:
      if (row->release) row->release(handle, body);
      return 1;
    case MSG_REPLACE_HANDLES:
      // With `retarget` false, as in both rows above, the fields keep their handles and the
      // message counts as unhandled.
      if (!row->retarget) return 0;
      group9_copy_fields(handle, data);
      return 1;
    default: return 0;
  }
}
