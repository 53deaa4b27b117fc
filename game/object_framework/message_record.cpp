// Messages, states and the deferred queue.
#include "game/object_framework/message_record.h"

#include <cstring>

#include "game/object_framework/object_framework_state.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

InstanceHeader& header_ref(uint32_t addr) { return guest_ref<InstanceHeader>(addr); }

// Calls a handler with the six handler arguments.
uint32_t call_handler(uint32_t record, int32_t state, uint32_t message, uint32_t data) {
  const uint32_t handler = header_ref(record).handler;
  if (!handler) return 0;
  const uint32_t now = message_clock_ms();
  return guest_call<uint32_t>(handler, guest_conv_cdecl, record, record + INSTANCE_HEADER_SIZE,
                              static_cast<uint32_t>(state), message, data, now);
}

// The record of `handle` computed again from the descriptor's current array (a handler may
// have moved it); 0 when the array is gone.
uint32_t record_again(uint32_t descriptor, uint32_t handle) {
  const ClassDescriptor& d = guest_ref<ClassDescriptor>(descriptor);
  if (!d.instances || handle_index(handle) >= static_cast<uint32_t>(d.capacity)) return 0;
  return instance_record(d, handle_index(handle));
}

uint32_t entry_size(uint32_t length) { return (20 + length + 3) & ~3u; }

}  // namespace

MessageQueueState& message_queue_state() { return object_framework_state().queue; }

void message_queue_reset() {
  message_queue_state() = MessageQueueState{};
  object_framework_state().delivering = false;
}

uint32_t dispatch_message(uint32_t descriptor, uint32_t* record_slot, uint32_t message, uint32_t data) {
  uint32_t record = *record_slot;
  const uint32_t handle = header_ref(record).handle;
  const int32_t state = header_ref(record).state;
  uint32_t result = call_handler(record, state, message, data) ? 1 : 0;
  if (!result && state != DEFAULT_STATE) {
    // The first call may have moved the array: the second offer goes to the record as it is now.
    record = record_again(descriptor, handle);
    if (record) result = call_handler(record, DEFAULT_STATE, message, data);
  }
  record = record_again(descriptor, handle);
  *record_slot = record;
  if (record && (header_ref(record).flags & INSTANCE_STATE_PENDING))
    apply_state_change(record, record + INSTANCE_HEADER_SIZE);
  return result;
}

void apply_state_change(uint32_t record, uint32_t /*body*/) {
  const uint32_t handle = header_ref(record).handle;
  const uint32_t descriptor = class_descriptor_of(handle_group(handle), handle_class(handle));
  if (!descriptor) return;
  GuestStackFrame frame;
  const uint32_t msg = frame.alloc(sizeof(MessageRecord));
  if (!msg) return;
  while (record && (header_ref(record).flags & INSTANCE_STATE_PENDING)) {
    header_ref(record).flags &= ~INSTANCE_STATE_PENDING;
    guest_write(msg, MessageRecord{MSG_STATE_EXIT, handle, handle, message_clock_ms(), 0, -1});
    call_handler(record, header_ref(record).state, msg, 0);
    record = record_again(descriptor, handle);
    if (!record) break;
    InstanceHeader& h = header_ref(record);
    h.state = h.next_state;
    h.next_state = -1;
    h.timer_ms = -1;  // a state change always cancels the timer
    guest_write<uint32_t>(msg, MSG_STATE_ENTER);
    call_handler(record, h.state, msg, 0);
    record = record_again(descriptor, handle);
  }
}

namespace {

// The record of a live `target`, or 0 for a zero, stale or unknown one.
uint32_t target_record(uint32_t id, uint32_t target) {
  // A zero handle, or one without serial bits (a destroyed object's), names no live object.
  if (!(target & HANDLE_SERIAL_MASK)) return 0;
  const uint32_t record = handle_record(target);
  if (!record) {
    if (rate_first_then_pow2(object_framework_state().logs.send, 8))
      log_line("[OBJ] send_message %X: handle %08X names no slot", id, target);
    return 0;
  }
  // A stale handle (destroyed object, or a slot reused by another object) gets nothing.
  if (header_ref(record).handle != target) return 0;
  return record;
}

uint32_t deliver_at(uint32_t msg, uint32_t record, uint32_t id, uint32_t sender, uint32_t target, uint32_t data,
                    uint32_t length) {
  guest_write(msg, MessageRecord{id, sender, target, message_clock_ms(), static_cast<uint16_t>(length), -1});
  uint32_t slot = record;
  return dispatch_message(class_descriptor_of(handle_group(target), handle_class(target)), &slot, msg, data);
}

}  // namespace

uint32_t send_message(uint32_t id, uint32_t sender, uint32_t target, uint32_t data, uint32_t length) {
  const uint32_t record = target_record(id, target);
  if (!record) return 0;
  GuestStackFrame frame;
  const uint32_t msg = frame.alloc(sizeof(MessageRecord));
  if (!msg) return 0;
  return deliver_at(msg, record, id, sender, target, data, length);
}

uint32_t send_message_at(uint32_t msg, uint32_t id, uint32_t sender, uint32_t target, uint32_t data, uint32_t length) {
  const uint32_t record = target_record(id, target);
  return record ? deliver_at(msg, record, id, sender, target, data, length) : 0;
}

uint32_t queue_message(uint32_t message, uint32_t data) {
  MessageQueueState& q = message_queue_state();
  const MessageRecord m = guest_read<MessageRecord>(message);
  const uint32_t size = entry_size(m.length);
  const uint32_t cur = q.current;
  if (q.used[cur] + size > q.capacity[cur]) {
    // Grows in 1,024-byte steps, as many as the entry needs (a data block can exceed one step).
    uint32_t capacity = q.capacity[cur];
    while (q.used[cur] + size > capacity) capacity += MESSAGE_QUEUE_GROW_BYTES;
    const uint32_t buffer = crt_calloc(capacity, 1);
    if (!buffer) {
      if (rate_first_then_pow2(object_framework_state().logs.queue, 4))
        log_line("[OBJ] queue_message %X: no memory for a %u-byte queue", m.id, capacity);
      return 0;
    }
    if (q.buffer[cur]) {
      std::memcpy(g2h(buffer), g2h(q.buffer[cur]), q.used[cur]);
      crt_free(q.buffer[cur]);
    }
    q.buffer[cur] = buffer;
    q.capacity[cur] = capacity;
  }
  const uint32_t at = q.buffer[cur] + q.used[cur];
  std::memmove(g2h(at), g2h(message), sizeof(MessageRecord));
  if (m.length) {
    if (data) std::memmove(g2h(at + 20), g2h(data), m.length);
    else std::memset(g2h(at + 20), 0, m.length);
  }
  q.used[cur] += size;
  return ++q.count;
}

void deliver_queued_messages() {
  MessageQueueState& q = message_queue_state();
  if (object_framework_state().delivering) return;  // a nested call would reset the buffer being walked
  object_framework_state().delivering = true;
  const uint32_t taken = q.current;
  const uint32_t n = q.count;
  q.current = q.other;
  q.other = taken;
  q.used[q.current] = 0;
  q.count = 0;
  uint32_t offset = 0;
  for (uint32_t i = 0; i < n; ++i) {
    // The taken buffer is not written while it is walked: new entries go to the other one.
    const uint32_t entry = q.buffer[taken] + offset;
    const MessageRecord m = guest_read<MessageRecord>(entry);
    offset += entry_size(m.length);
    if (m.time > message_clock_ms()) {
      queue_message(entry, entry + 20);
      continue;
    }
    const uint32_t body = resolve_cached(m.target);
    if (!body) continue;
    uint32_t record = body - INSTANCE_HEADER_SIZE;
    if (m.state_filter >= 0 && m.state_filter != header_ref(record).state) continue;
    dispatch_message(class_descriptor_of(handle_group(m.target), handle_class(m.target)), &record, entry, entry + 20);
  }
  object_framework_state().delivering = false;
}

void clear_message_queue() {
  message_queue_state().count = 0;
  message_queue_state().used[0] = 0;
  message_queue_state().used[1] = 0;
}

uint32_t send_message_word(uint32_t id, uint32_t sender, uint32_t target, uint32_t value) {
  GuestStackFrame frame;
  const uint32_t data = frame.alloc(4);
  if (!data) return 0;
  guest_write<uint32_t>(data, value);
  return send_message(id, sender, target, data, 4);
}
