// Object framework: the script-action group (group 9). Every action body starts with the
// ScriptActionHead: a name and three target handles loaded from nested level-stream records; the
// framework visits two of them and the actions rebind them when an object is replaced.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/object_framework/object_group_ids.h"

struct ScriptActionHead {
  char name[64];
  uint32_t action_word;
  uint32_t target_c;
  uint32_t target_a;
  uint32_t target_b;
};
static_assert(sizeof(ScriptActionHead) == 80 && offsetof(ScriptActionHead, target_c) == 68);

struct ActionRebindRecord {
  uint32_t old_b;
  uint32_t new_b;
  uint32_t old_a;
  uint32_t new_a;
};
static_assert(sizeof(ActionRebindRecord) == 16);

uint32_t group9_base_load(uint32_t stream, uint32_t class_slot);
uint32_t action_link(uint32_t handle, uint32_t arg);
void group9_reset_fields(uint32_t handle);
void group9_clear_word(uint32_t handle);
void group9_copy_fields(uint32_t handle, uint32_t record);
