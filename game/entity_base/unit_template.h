// Unit templates: the level's unit types, read from the level data's last block into a table of
// 200, which units placed or spawned later name by number. The layout is binding: use the fields,
// never raw offsets.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/object_framework/actor_info.h"

constexpr uint32_t UNIT_TEMPLATE_NAME_BYTES = 256;
struct UnitTemplate {
  char name[UNIT_TEMPLATE_NAME_BYTES];
  int32_t own_index;  // the entry's number while it holds a template, -1 while free
  ActorInfoRecord unit;
};
static_assert(sizeof(UnitTemplate) == 1028);
static_assert(offsetof(UnitTemplate, own_index) == 0x100 && offsetof(UnitTemplate, unit) == 0x104);

constexpr uint32_t UNIT_TEMPLATES = 200;
// The tag that ends the template list.
constexpr uint32_t UNIT_RECORDS_END = 0x63DD;

// The guest address of the table (taken from the guest heap at first use; 0 when it cannot be).
uint32_t unit_template_table();
void read_unit_records(uint32_t stream);
void unit_template_table_reset();
void unit_template_read(uint32_t templ, uint32_t flag, uint32_t stream);
uint32_t unit_template_store(uint32_t templ);
void unit_template_copy(uint32_t destination, uint32_t source);
uint32_t apply_unit_template(uint32_t record, uint32_t n);
