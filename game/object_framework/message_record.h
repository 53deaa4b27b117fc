// Object framework: messages, states and the deferred queue. Objects talk only
// through 20-byte MessageRecords delivered to their class handler with the object's state; a
// message the handler leaves unhandled is offered again in DEFAULT_STATE. State changes are
// requested in the header and applied between deliveries. The message ids are the game's one
// table, message_ids.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/object_framework/message_ids.h"

struct MessageRecord {
  uint32_t id;
  uint32_t sender;  // ObjectHandle, 0 = the system
  uint32_t target;
  uint32_t time;    // message_clock_ms when made
  uint16_t length;  // bytes of the data block
  int16_t state_filter;  // deferred delivery: -1 any state, else only in this state
};
static_assert(sizeof(MessageRecord) == 20);
static_assert(offsetof(MessageRecord, length) == 16);
static_assert(offsetof(MessageRecord, state_filter) == 18);

// Sends a message to a live object at once; 0 for a zero, stale or unknown target.
uint32_t send_message(uint32_t id, uint32_t sender, uint32_t target, uint32_t data, uint32_t length);
// send_message with the message record written at `msg`, a block of sizeof(MessageRecord) bytes
// the caller holds (for a caller that must know it has room before it sends).
uint32_t send_message_at(uint32_t msg, uint32_t id, uint32_t sender, uint32_t target, uint32_t data, uint32_t length);
// send_message with a 4-byte data word holding `value` (on the guest stack).
uint32_t send_message_word(uint32_t id, uint32_t sender, uint32_t target, uint32_t value);
// Delivers `message` (guest address of a MessageRecord) to the record in *record_slot, with
// the default-state retry, then stores the record's (possibly moved) address back and applies
// a pending state change. Returns 1 when the first offer was handled, else the second result.
uint32_t dispatch_message(uint32_t descriptor, uint32_t* record_slot, uint32_t message, uint32_t data);
// Applies pending state changes of one object (MSG_STATE_EXIT, then MSG_STATE_ENTER).
void apply_state_change(uint32_t record, uint32_t body);
// Appends a copy of a record and its data block; returns the number of queued messages, 0
// when the buffer cannot grow (nothing queued).
uint32_t queue_message(uint32_t message, uint32_t data);
void deliver_queued_messages();
void clear_message_queue();

// The deferred queue: two byte buffers in guest memory, the current one filling. The indices
// start apart (current 0, other 1) from the first run on, so that what handlers queue during a
// delivery goes into the buffer that is not being walked.
struct MessageQueueState {
  uint32_t buffer[2] = {0, 0};
  uint32_t capacity[2] = {0, 0};
  uint32_t used[2] = {0, 0};
  uint32_t current = 0;
  uint32_t other = 1;
  uint32_t count = 0;
};
MessageQueueState& message_queue_state();
// Forgets both buffers (without freeing: the guest window they lived in is gone) (tests and
// the framework's reset).
void message_queue_reset();
