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
