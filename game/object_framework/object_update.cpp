// The per-tick object update.
#include "game/object_framework/object_update.h"

#include "game/system_library/game_clock.h"
#include "game/math/float_pool.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/x87.h"

// Advances the live objects of groups 1 and up by the milliseconds passed since message_clock_ms,
// then delivers the queued messages. The walk goes from group to class slot to live list; a live,
// unfrozen instance gets its expired timer's message first, then its tick callback, then a state
// change that is pending after the callback. Handlers may move or release a class's array, so the
// walk holds on to the descriptor and slot number and works out record addresses again.
float tick_step_value(uint32_t elapsed) {
  // The unsigned value converts exactly; the product rounds per the guest control word.
  return (F87(static_cast<double>(elapsed)) * F87(K_INVERSE_EPSILON())).to_float();
}

void update_all_objects() {
  // Unsigned subtraction stays right when the clock wraps: 5 - 0xFFFFFFFB gives 10.
  const uint32_t elapsed = static_cast<uint32_t>(game_clock_ms()) - message_clock_ms();
  if (elapsed == 0) return;
  const float step = tick_step_value(elapsed);
  message_clock_ms() = static_cast<uint32_t>(game_clock_ms());
  GuestStackFrame frame;
  const uint32_t timer_msg = frame.alloc(sizeof(MessageRecord));
  if (!timer_msg) return;
  guest_write(timer_msg, MessageRecord{MSG_TIMER, 0, 0, static_cast<uint32_t>(game_clock_ms()), 0, -1});

  for (uint32_t g = 1; g < OBJECT_GROUP_COUNT; ++g) {
    if (!group_table_entry(g)) continue;
    for (int32_t c = 0; c < 127; ++c) {
      const uint32_t registry = group_table_entry(g);
      if (!registry || c >= guest_ref<ClassRegistry>(registry).slot_count) break;
      const uint32_t descriptor = guest_ref<ClassRegistry>(registry).classes[c];
      if (!descriptor || guest_ref<ClassDescriptor>(descriptor).live_count <= 0) continue;
      // The count is taken before handlers run, so objects they create cannot lengthen this walk.
      const int32_t n = guest_ref<ClassDescriptor>(descriptor).live_count;
      int16_t slot = guest_ref<ClassDescriptor>(descriptor).live_head;
      for (int32_t i = 0; i < n && slot >= 0; ++i) {
        const ClassDescriptor& d = guest_ref<ClassDescriptor>(descriptor);
        if (!d.instances) break;  // the pool was released by a handler
        uint32_t record = instance_record(d, static_cast<uint32_t>(slot));
        // Read before unlinking or calling a handler, since the same field links the free list
        // once the slot is freed.
        const int16_t next = guest_ref<InstanceHeader>(record).next;
        const uint32_t handle = guest_ref<InstanceHeader>(record).handle;
        if (!(handle & HANDLE_SERIAL_MASK)) {
          unlink_instance(handle);
          slot = next;
          continue;
        }
        if ((d.class_flags & CLASS_FROZEN) || (guest_ref<InstanceHeader>(record).flags & INSTANCE_NO_TICK)) {
          slot = next;
          continue;
        }
        InstanceHeader& h = guest_ref<InstanceHeader>(record);
        if (h.timer_ms >= 0) {
          h.timer_ms = static_cast<int32_t>(static_cast<uint32_t>(h.timer_ms) - elapsed);
          if (h.timer_ms <= 0) {
            // Switched off before the dispatch, so a timer the handler starts is kept. With 30 ms
            // left and 50 elapsed the value is -20, and one message goes out.
            h.timer_ms = -1;
            guest_ref<MessageRecord>(timer_msg).target = handle;
            dispatch_message(descriptor, &record, timer_msg, 0);
          }
        }
        if (record) {
          if (const uint32_t tick = guest_ref<InstanceHeader>(record).tick) {
            guest_call<uint32_t>(tick, guest_conv_cdecl, record, record + INSTANCE_HEADER_SIZE, message_clock_ms(),
                                 elapsed, step);
            const ClassDescriptor& dd = guest_ref<ClassDescriptor>(descriptor);
            // The callback may have grown or released the array, so the old address cannot be used
            // again.
            record = dd.instances ? instance_record(dd, static_cast<uint32_t>(slot)) : 0;
            if (record && (guest_ref<InstanceHeader>(record).flags & INSTANCE_STATE_PENDING))
              apply_state_change(record, record + INSTANCE_HEADER_SIZE);
          }
        }
        slot = next;
      }
    }
  }
  deliver_queued_messages();
}
