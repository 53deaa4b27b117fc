// Stored-value conditions: class 4 compares the value of a running event slot with a number, at
// least or at most. It answers the result of its previous evaluation, then tests. Its slot may
// be a place of the owning level script's slot list, found up the parent links. Class 10 compares
// an entry of the game's slot table with another or with a number (no answer at all when its left
// entry is outside the table); class 2 tests an entry of the completion table.
#include "game/level_script/conditions/script_condition_records.h"
#include "game/gameplay_services/gameplay_services.h"
#include "game/gameplay_services/gameplay_services_constants.h"
#include "game/entity_base/unit_event.h"
#include "game/level_script/script_records.h"
#include "game/object_framework/object_store.h"
#include "game/resources/byte_stream.h"
#include "game/game_shell/slot_table.h"
#include "game/object_framework/game_tables.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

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

// ---------------------------------------------------------------- class 10: the record table
void condition10_init_fields(uint32_t body) { guest_ref<Condition10Body>(body).bank_flags = 1; }

void condition10_read_fields(uint32_t stream, uint32_t handle, uint32_t) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  for (const size_t at : {offsetof(Condition10Body, left_index), offsetof(Condition10Body, right_value),
                          offsetof(Condition10Body, op), offsetof(Condition10Body, bank_flags)})
    stream_read_u32(stream, body + static_cast<uint32_t>(at));
}

void condition10_test_compare(uint32_t handle, uint32_t body, uint32_t answer) {
  const Condition10Body c = guest_read<Condition10Body>(body);
  // The lookups mark an unused entry in use; an index outside the table finds none.
  const uint32_t left = c.bank_flags & 0x1 ? slot_table_claim_high(c.left_index) : slot_table_claim(c.left_index);
  if (!left) return;  // no answer at all: the sender's 0 stands
  const int32_t l = guest_ref<SlotEntry>(left).count;
  bool have_right = true;
  int32_t r = c.right_value;
  if (c.bank_flags & 0x6) {
    const uint32_t right = c.bank_flags & 0x4 ? slot_table_claim(c.right_value) : slot_table_claim_high(c.right_value);
    have_right = right != 0;
    if (right) r = guest_ref<SlotEntry>(right).count;
  }
  if (have_right && c.op >= 1 && c.op <= 6) {
    const bool holds = c.op == 1 ? l == r : c.op == 2 ? l < r : c.op == 3 ? l > r : c.op == 4 ? l != r : c.op == 5 ? l <= r : l >= r;
    if (holds) condition_set_result(handle, body);
    else condition_clear_result(handle, body);
  }
  condition_answer_state(body, answer);
}

// ---------------------------------------------------------------- class 2: the completion table
void condition2_init_fields(uint32_t body) { guest_ref<Condition2Body>(body).legacy_flag = 1; }

void condition2_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  stream_read_u32(stream, body + offsetof(Condition2Body, entry));
  stream_read_u32(stream, body + offsetof(Condition2Body, legacy_flag));
  Condition2Body& c = guest_ref<Condition2Body>(body);
  if (static_cast<int32_t>(class_version) >= 1) stream_read_u32(stream, body + offsetof(Condition2Body, mode));
  else c.mode = c.legacy_flag == 0 ? 1 : 0;
  if (c.entry < 0 || c.entry >= static_cast<int32_t>(OBJECTIVE_COUNT))
    log_line("[COND] condition %08X: completion entry %d is outside the table; it is never completed", handle,
             c.entry);
}

void condition2_test_completion(uint32_t handle, uint32_t body, uint32_t answer) {
  condition_answer_state(body, answer);
  const Condition2Body c = guest_read<Condition2Body>(body);
  // An entry outside the table (level data, named at load) is one that was never completed.
  const uint32_t e = group3_table_entry(c.entry);
  const bool done = e && guest_ref<ObjectiveEntry>(e).result_set;
  const bool outcome = e && guest_ref<ObjectiveEntry>(e).result;
  const bool holds = c.mode == 2 ? !done : done && ((c.mode == 0 && outcome) || (c.mode == 1 && !outcome));
  if (holds) condition_set_result(handle, body);
  else condition_clear_result(handle, body);
  condition_answer_state(body, answer);
}
