// Script conditions (group 8): the head every condition body starts with, and the creation record.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t CONDITION_GROUP = 8;
// options: the evaluator counts the condition as passing when its result bit is clear.
constexpr uint32_t CONDITION_NEGATE = 0x2;
// state: the condition's current result.
constexpr uint32_t CONDITION_RESULT = 0x2;

struct ScriptConditionHead {
  char name[32];
  uint32_t options;
  uint32_t aux_word_1;
  uint32_t aux_word_2;
  uint32_t state;         // the whole word is what the condition answers
  uint32_t parent;        // a compound condition, the level script, or 0
  uint32_t first_child;   // child conditions, a doubly linked list of handles
  uint32_t next_sibling;
  uint32_t prev_sibling;
};
static_assert(sizeof(ScriptConditionHead) == 64);
static_assert(offsetof(ScriptConditionHead, options) == 0x20 && offsetof(ScriptConditionHead, state) == 0x2C);
static_assert(offsetof(ScriptConditionHead, parent) == 0x30 && offsetof(ScriptConditionHead, prev_sibling) == 0x3C);

struct ConditionCreationRecord {
  uint32_t options;
  uint32_t aux_1;
  uint32_t aux_2;
  uint32_t parent;  // non-zero: the new condition becomes that condition's last child
};
static_assert(sizeof(ConditionCreationRecord) == 16);

// The child list of a condition. Appends at the tail (0 when either handle is dead); unlinks
// (the child's own links always end cleared); and moves a condition under a level script: out of
// a compound parent's list, and under `parent` when that is not 0.
uint32_t condition_add_child(uint32_t parent, uint32_t child);
uint32_t condition_remove_child(uint32_t parent, uint32_t child);
uint32_t condition_link_script(uint32_t condition, uint32_t parent);

// ---------------------------------------------------------------- the condition classes
// One row per class: its slot, body, accepted record version, default name (a text of the game
// image), the reader of its own record fields after the common part, and its test, which writes
// the answer word itself (before or after testing, as the class does).
struct ConditionClassRow {
  uint32_t slot;
  uint32_t body_size;
  int32_t data_version;
  uint32_t default_name_addr;
  uint32_t default_name_bytes;
  void (*read_fields)(uint32_t stream, uint32_t handle, uint32_t class_version);
  void (*evaluate)(uint32_t handle, uint32_t body, uint32_t answer);
  void (*init_fields)(uint32_t body);  // the class's own values after MSG_INIT (zero when null)
};
// The row of a class slot, or null for a slot not built yet.
const ConditionClassRow* condition_class_row(uint32_t slot);

void register_family_8000_body(uint32_t registry);
void condition_init_head(uint32_t handle, uint32_t body, uint32_t record);
// Creates the condition from the common part of its record, with its child records under it;
// 0 when the creation or a child fails.
uint32_t condition_base_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
// The common part of MSG_DESTROY: the children first, then out of the parent's list or the
// level script's events.
uint32_t condition_base_message(uint32_t handle);
void condition_set_result(uint32_t handle, uint32_t body);
void condition_clear_result(uint32_t handle, uint32_t body);
// The level script above a condition (0 when the chain meets a dead handle first).
uint32_t condition_find_script(uint32_t handle);
uint32_t condition_link(uint32_t handle, uint32_t argument);
uint32_t condition_handle_message(uint32_t header, uint32_t body, uint32_t state, uint32_t message, uint32_t data,
                                  uint32_t time);
uint32_t condition_stream_load(uint32_t stream, uint32_t cls, uint32_t group_version, uint32_t class_version);
// Asks a condition as every evaluator does: 1 when it answered and passed (its answer's result
// bit differs from its negate bit), 0 when it failed, -1 when it did not answer.
int32_t condition_ask(uint32_t sender, uint32_t condition);

// The classes' tests.
void condition0_test_all(uint32_t handle, uint32_t body, uint32_t answer);
void condition7_test_any(uint32_t handle, uint32_t body, uint32_t answer);
void condition14_evaluate(uint32_t handle, uint32_t body, uint32_t answer);
void condition14_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void condition4_test_event_slot(uint32_t handle, uint32_t body, uint32_t answer);
void condition4_read_fields(uint32_t stream, uint32_t handle, uint32_t class_version);
void condition4_init_fields(uint32_t body);

// The random-chance condition's body.
struct Condition14Body {
  ScriptConditionHead head;
  int32_t chance_percent;
};
static_assert(sizeof(Condition14Body) == 68);

// The event-slot condition's body.
struct Condition4Body {
  ScriptConditionHead head;
  int32_t slot;               // an event slot, or a place 0..15 of the level script's slot list
  int32_t value;
  uint32_t mode;              // 0: the slot's value at most `value`; other: at least
  uint32_t use_script_slots;  // non-zero: `slot` is a place of the owning script's list
};
static_assert(sizeof(Condition4Body) == 80 && offsetof(Condition4Body, use_script_slots) == 0x4C);
