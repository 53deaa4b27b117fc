// Stored-value conditions: class 4 compares the value of a running event slot with a number, at
// least or at most. It answers the result of its previous evaluation, then tests. Its slot may
// be a place of the owning level script's slot list, found up the parent links.
#include "generated/behaviours/script_condition_records.h"
#include "generated/gameplay_services/gameplay_services.h"
#include "generated/gameplay_services/gameplay_services_constants.h"
#include "generated/gameplay_services/unit_event.h"
#include "generated/level_script/script_records.h"
#include "generated/object_framework/object_store.h"
#include "generated/resources/byte_stream.h"
#include "runtime/guest_cpu.h"

void condition4_init_fields(uint32_t body) { guest_ref<Condition4Body>(body).mode = 1; }

void condition4_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  stream_read_u32(stream, body + offsetof(Condition4Body, slot));
  stream_read_u32(stream, body + offsetof(Condition4Body, value));
  stream_read_u32(stream, body + offsetof(Condition4Body, mode));
  if (static_cast<int32_t>(class_version) >= 1) stream_read_u32(stream, body + offsetof(Condition4Body, use_script_slots));
  else guest_ref<Condition4Body>(body).use_script_slots = 0;
}

void condition4_test_event_slot(uint32_t handle, uint32_t body, uint32_t answer) {
  const Condition4Body& c = guest_ref<Condition4Body>(body);
  guest_write<uint32_t>(answer, c.head.state);
  int32_t n = c.slot;
  if (c.use_script_slots) {
    const uint32_t parent = c.head.parent;
    const uint32_t script = handle_group(parent) == LEVELSCRIPT_GROUP ? parent : condition_find_script(parent);
    if (const uint32_t sb = resolve_handle(script)) {
      // A place outside the list (level data) names no slot.
      n = c.slot >= 0 && c.slot < static_cast<int32_t>(LEVELSCRIPT_EVENT_SLOTS)
              ? guest_ref<LevelScript>(sb).event_slots[c.slot]
              : -1;
    }
  }
  // A slot number outside the table (level data, or a list place with no slot) holds nothing.
  const uint32_t address = n >= 0 && n < static_cast<int32_t>(EVENT_SLOTS) ? event_slot_address(static_cast<uint32_t>(n)) : 0;
  if (!address || !guest_ref<EventSlot>(address).running) {
    condition_clear_result(handle, body);
    return;
  }
  const int32_t v = guest_ref<EventSlot>(address).value;
  if (c.mode ? v >= c.value : v <= c.value) condition_set_result(handle, body);
  else condition_clear_result(handle, body);
}
