// Script actions (group 9): the per-class rows of the family and the bodies of the built classes.
// Every body starts with the ScriptActionHead of the object framework.
#pragma once
#include <cstddef>
#include <cstdint>

#include "generated/object_framework/script_actions.h"

// One row per built class: its slot, body, accepted record version, default name, the reader of
// its own record fields after the common part, its defaults after MSG_INIT, what executing does,
// what MSG_DESTROY releases, and whether it follows MSG_REPLACE_HANDLES.
struct ActionClassRow {
  uint32_t slot;
  uint32_t body_size;
  int32_t data_version;
  const char* default_name;
  void (*read_fields)(uint32_t stream, uint32_t handle, uint32_t class_version);
  void (*init_fields)(uint32_t body);
  void (*execute)(uint32_t handle, uint32_t body);
  void (*release)(uint32_t handle, uint32_t body);
  bool retarget;
};
// The row of a class slot, or null for a slot not built yet.
const ActionClassRow* action_class_row(uint32_t slot);

void register_group9_body(uint32_t registry);
uint32_t action_class_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                               uint32_t time);
uint32_t action_class_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);

// The event-slot action (slot 8): sets or clears one event slot.
struct EventSlotActionBody {
  ScriptActionHead head;
  int32_t slot_index;         // an event slot 0..79, or a place 0..15 of the owning script's list
  uint32_t value_c;           // the slot's show word
  uint32_t value_b;           // the slot's rate
  uint32_t value_a;           // the slot's value
  uint32_t set_slot;          // 0: clear the slot
  uint32_t use_script_table;  // non-zero: `slot_index` is a place of the owning script's list
};
static_assert(sizeof(EventSlotActionBody) == 104 && offsetof(EventSlotActionBody, use_script_table) == 100);
void action8_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void action8_init_fields(uint32_t body);
void action8_execute(uint32_t handle, uint32_t body);
void action8_release(uint32_t handle, uint32_t body);

// The level-end action (slot 10): starts the end of the level.
struct LevelEndActionBody {
  ScriptActionHead head;
  char note[64];  // read from the level data; nothing reads it
};
static_assert(sizeof(LevelEndActionBody) == 144);
void action10_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void action10_execute(uint32_t handle, uint32_t body);
