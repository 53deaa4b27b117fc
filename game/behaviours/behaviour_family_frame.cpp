// Behaviour family frame: the attach routines of both kinds, the group's class rows and the
// routine words of the folder.
#include <cstring>

#include "game/behaviours/behaviours.h"
#include "game/level_script/conditions/script_condition_records.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/entity_base.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"

// Holds what the behaviour classes share: attaching a behaviour to an owner, common message
// handling, and the rows that tie each class to its handler. An attach routine takes the handle
// its caller holds and returns the one to hold from then on, or 0 if the owner is gone. A
// behaviour that works through a child keeps the child's handle in its own body, receives reports
// as messages, and can pass their outcome on through its own link.
GUEST_SYNTHETIC_ROUTINE_ROWS(BEHAVIOURS_STORED_ROUTINES)

uint32_t behaviour_attach_replace(uint32_t cls, uint32_t held, uint32_t record, uint32_t record_size) {
  // The record must begin with a BehaviourHead. If its owner no longer resolves, the routine
  // returns 0 before touching anything, so the held behaviour is not destroyed.
  if (!resolve_handle(guest_read<BehaviourHead>(record).owner)) return 0;
  destroy_object(held);
  return create_object(BEHAVIOUR_GROUP, cls, record, record_size);
}

// Keeps the held object when it is live and of the wanted class, so its handle stays valid for
// whoever else stores it; otherwise it is replaced as in behaviour_attach_replace.
uint32_t behaviour_attach_reinit(uint32_t cls, uint32_t held, uint32_t record, uint32_t record_size) {
  if (!resolve_handle(guest_read<BehaviourHead>(record).owner)) return 0;
  // Only the class field of the held handle is compared, not its group.
  if (handle_class(held) == cls && resolve_handle(held)) {
    // The object gets MSG_INIT again with no MSG_DESTROY before it, so a class attached this way
    // must cope with an init over fields that are already in use.
    send_message(MSG_INIT, 0, held, record, record_size);
    return held;
  }
  destroy_object(held);
  return create_object(BEHAVIOUR_GROUP, cls, record, record_size);
}

// Returns 1 for a handled message and 0 for the rest. The runner supplies only the set-up and the
// reaction to a report; a body used here must keep its child's handle at
// CHILD_RUNNER_CHILD_OFFSET, because destruction reads it from there.
uint32_t behaviour_child_runner_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                       const ChildRunner& runner) {
  // Only the low 16 bits of the state word are compared.
  if (static_cast<int16_t>(state) != DEFAULT_STATE) return 0;
  const uint32_t self = guest_ref<InstanceHeader>(header).handle;
  switch (guest_read<MessageRecord>(message).id) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT: runner.setup(header, body, data); return 1;
    case MSG_DESTROY: {
      // The child goes with the behaviour it works for.
      guest_ref<InstanceHeader>(header).tick = 0;
      const uint32_t child = guest_read<uint32_t>(body + CHILD_RUNNER_CHILD_OFFSET);
      destroy_object(child);
      // Cleared so that the body no longer names the destroyed child when its own link is cleared
      // next.
      guest_write<uint32_t>(body + CHILD_RUNNER_CHILD_OFFSET, 0);
      clssys_clear_ref(self, body, 0);
      return 1;
    }
    case MSG_BEHAVIOUR_REPORT: runner.on_report(self, body, data); return 1;
    default: return 0;
  }
}

// Takes the message id already read and does not look at the state, so the caller must have tested
// that. Unlike the child runner's handling, MSG_DESTROY here leaves the header's tick as it is.
uint32_t behaviour_slot0_default_message(uint32_t header, uint32_t body, uint32_t id, uint32_t data,
                                         void (*init)(uint32_t header, uint32_t body, uint32_t record)) {
  switch (id) {
    case MSG_CONSTRUCT:
    case MSG_DESTRUCT: return 1;
    case MSG_INIT:
      if (data) init(header, body, data);  // nothing to set up from without a record
      return 1;
    case MSG_DESTROY: clssys_clear_ref(guest_ref<InstanceHeader>(header).handle, body, 0); return 1;
    default: return 0;
  }
}

// Clears the drive controls but not the velocity, so an owner in motion is not halted by this call
// itself. Without forward_too, drive_forward keeps its value while full_drive is still cleared.
void behaviour_still_owner(uint32_t owner_handle, bool forward_too) {
  const uint32_t owner = resolve_handle(owner_handle);
  if (!owner) return;
  EntityBase& e = guest_ref<EntityBase>(owner);
  if (forward_too) e.drive_forward = 0.0f;
  e.drive_lateral = e.drive_vertical = e.full_drive = 0.0f;
}

// A report address of 0 is passed on as outcome 0. The last argument is the destroy flag, as in
// behaviour10_check_arrival, so reporting this way does not ask for the behaviour to be destroyed.
void behaviour_pass_report_on(uint32_t self, uint32_t body, uint32_t report) {
  clssys_update_link(self, body, 0, report ? guest_read<BehaviourReport>(report).outcome : 0, 0);
}

namespace {
// The rows below take the address of these wrappers, so a routine word is fetched when its wrapper
// is called, not while the row is being built.
uint32_t behaviour0_handler() { return behaviour0_handle_message_routine_word(); }
uint32_t behaviour1_handler() { return behaviour1_handle_message_routine_word(); }
uint32_t behaviour10_handler() { return behaviour10_handle_message_routine_word(); }
uint32_t behaviour2_handler() { return behaviour2_handle_message_routine_word(); }
uint32_t behaviour3_handler() { return behaviour3_handle_message_routine_word(); }
uint32_t behaviour4_handler() { return behaviour4_handle_message_routine_word(); }
uint32_t behaviour8_handler() { return behaviour8_handle_message_routine_word(); }
uint32_t behaviour9_handler() { return behaviour9_handle_message_routine_word(); }
uint32_t behaviour5_handler() { return behaviour5_handle_message_routine_word(); }
uint32_t behaviour6_handler() { return behaviour6_handle_message_routine_word(); }
uint32_t behaviour7_handler() { return behaviour7_handle_message_routine_word(); }
uint32_t behaviour11_handler() { return behaviour11_handle_message_routine_word(); }
uint32_t behaviour13_handler() { return behaviour13_handle_message_routine_word(); }
uint32_t behaviour14_handler() { return behaviour14_handle_message_routine_word(); }
uint32_t behaviour15_handler() { return behaviour15_handle_message_routine_word(); }
uint32_t behaviour16_handler() { return behaviour16_handle_message_routine_word(); }
}  // namespace
// The group is the one the attach routines create objects in, so each row's class constant must
// match the cls given to them. A new behaviour needs both a wrapper above and a row here; the rows
// need not be in numeric order.
TABLE_CLASS(BEHAVIOUR_GROUP, B0_CLASS, &behaviour0_handler, nullptr, nullptr);
TABLE_CLASS(BEHAVIOUR_GROUP, B1_CLASS, &behaviour1_handler, nullptr, nullptr);
TABLE_CLASS(BEHAVIOUR_GROUP, B10_CLASS, &behaviour10_handler, nullptr, nullptr);
TABLE_CLASS(BEHAVIOUR_GROUP, B2_CLASS, &behaviour2_handler, nullptr, nullptr);
TABLE_CLASS(BEHAVIOUR_GROUP, B3_CLASS, &behaviour3_handler, nullptr, nullptr);
TABLE_CLASS(BEHAVIOUR_GROUP, B4_CLASS, &behaviour4_handler, nullptr, nullptr);
TABLE_CLASS(BEHAVIOUR_GROUP, B8_CLASS, &behaviour8_handler, nullptr, nullptr);
TABLE_CLASS(BEHAVIOUR_GROUP, B9_CLASS, &behaviour9_handler, nullptr, nullptr);
TABLE_CLASS(BEHAVIOUR_GROUP, B5_CLASS, &behaviour5_handler, nullptr, nullptr);
TABLE_CLASS(BEHAVIOUR_GROUP, B6_CLASS, &behaviour6_handler, nullptr, nullptr);
TABLE_CLASS(BEHAVIOUR_GROUP, B7_CLASS, &behaviour7_handler, nullptr, nullptr);
TABLE_CLASS(BEHAVIOUR_GROUP, B11_CLASS, &behaviour11_handler, nullptr, nullptr);
TABLE_CLASS(BEHAVIOUR_GROUP, B13_CLASS, &behaviour13_handler, nullptr, nullptr);
TABLE_CLASS(BEHAVIOUR_GROUP, B14_CLASS, &behaviour14_handler, nullptr, nullptr);
TABLE_CLASS(BEHAVIOUR_GROUP, B15_CLASS, &behaviour15_handler, nullptr, nullptr);
TABLE_CLASS(BEHAVIOUR_GROUP, B16_CLASS, &behaviour16_handler, nullptr, nullptr);
