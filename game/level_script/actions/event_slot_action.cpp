// Event slot action: sets or clears one event slot, named directly or as a place of the owning
// level script's slot list, and gives that place back when it goes.
#include "game/gameplay_services/gameplay_services.h"
#include "game/level_script/actions/script_action_records.h"
#include "game/level_script/level_script.h"
#include "game/level_script/script_records.h"
#include "game/object_framework/object_store.h"
#include "game/resources/byte_stream.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"

namespace {
EventSlotActionBody& action(uint32_t body) { return guest_ref<EventSlotActionBody>(body); }

// The place of the owning script's list the action names; null when the script is gone or the
// place lies outside its list (level data).
int32_t* script_place(const EventSlotActionBody& a) {
  const uint32_t owner = a.head.target_c;
  const uint32_t script = handle_group(owner) == LEVELSCRIPT_GROUP ? resolve_handle(owner) : 0;
  if (!script || a.slot_index < 0 || a.slot_index >= static_cast<int32_t>(LEVELSCRIPT_EVENT_SLOTS)) return nullptr;
  return &guest_ref<LevelScript>(script).event_slots[a.slot_index];
}
}  // namespace

void action8_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version) {
  uint32_t w[6] = {};
  const uint32_t words = class_version >= 1 ? 6 : 5;
  for (uint32_t i = 0; i < words; ++i) stream_take_u32(stream, w[i]);
  const uint32_t body = resolve_handle(handle);
  if (!body) return;
  EventSlotActionBody& a = action(body);
  a.slot_index = static_cast<int32_t>(w[0]);
  a.value_a = w[1];
  a.value_b = w[2];
  a.value_c = w[3];
  a.set_slot = w[4];
  a.use_script_table = w[5];
}

void action8_init_fields(uint32_t body) {
  action(body).value_b = 1;
  action(body).set_slot = 1;
}

void action8_execute(uint32_t handle, uint32_t body) {
  EventSlotActionBody& a = action(body);
  int32_t n = a.slot_index;
  if (a.use_script_table) {
    const int32_t* place = script_place(a);
    n = place ? *place : -1;
  }
  // event_slot_set and event_slot_clear refuse a number outside the slots with their own line.
  if (n < 0)
    log_line("[ACT] event slot action %08X: place %d of its script names no slot; nothing is done", handle,
             a.slot_index);
  else if (a.set_slot)
    event_slot_set(static_cast<uint32_t>(n), static_cast<int32_t>(a.value_a), static_cast<int32_t>(a.value_b),
                   a.value_c);
  else
    event_slot_clear(static_cast<uint32_t>(n));
  if (const uint32_t b = resolve_handle(handle)) action(b).head.action_word = 1;
}

void action8_release(uint32_t, uint32_t body) {
  if (!action(body).use_script_table) return;
  if (int32_t* place = script_place(action(body))) {
    *place = -1;
    levelscript_release_stale_slots(action(body).head.target_c);
  }
  action(body).use_script_table = 0;
}
