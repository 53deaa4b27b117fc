// Behaviour family frame: the attach routines of both kinds, the group's class rows and the
// routine words of the folder.
#include <cstring>

#include "generated/behaviours/behaviours.h"
#include "generated/object_framework/class_registration.h"
#include "generated/object_framework/message_ids.h"
#include "generated/object_framework/message_record.h"
#include "generated/object_framework/object_store.h"

GUEST_SYNTHETIC_ROUTINE_ROWS(BEHAVIOURS_STORED_ROUTINES)

uint32_t behaviour_attach_replace(uint32_t cls, uint32_t held, uint32_t record, uint32_t record_size) {
  if (!resolve_handle(guest_read<BehaviourHead>(record).owner)) return 0;
  destroy_object(held);
  return create_object(BEHAVIOUR_GROUP, cls, record, record_size);
}

uint32_t behaviour_attach_reinit(uint32_t cls, uint32_t held, uint32_t record, uint32_t record_size) {
  if (!resolve_handle(guest_read<BehaviourHead>(record).owner)) return 0;
  // Only the class field of the held handle is compared, not its group.
  if (handle_class(held) == cls && resolve_handle(held)) {
    send_message(MSG_INIT, 0, held, record, record_size);
    return held;
  }
  destroy_object(held);
  return create_object(BEHAVIOUR_GROUP, cls, record, record_size);
}

namespace {
uint32_t behaviour10_handler() { return behaviour10_handle_message_routine_word(); }
uint32_t behaviour16_handler() { return behaviour16_handle_message_routine_word(); }
}  // namespace
TABLE_CLASS(BEHAVIOUR_GROUP, B10_CLASS, &behaviour10_handler, nullptr, nullptr);
TABLE_CLASS(BEHAVIOUR_GROUP, B16_CLASS, &behaviour16_handler, nullptr, nullptr);
