// Resource system: indexed tables (type 18): texts in one text block, reached by entry index or
// by a key of up to 15 characters. Tables grow at run time: a new text goes in under a fresh
// random key.
#pragma once
#include <cstdint>

struct IndexedTable {
  uint32_t text_capacity;
  uint32_t text;       // text block; 0 = none
  uint32_t text_used;  // where the next appended text goes
  uint32_t entries;    // entry_count IndexedTableEntry; 0 = none
  uint32_t entry_count;
  uint32_t next_free;  // lowest index without text, else entry_count
};
static_assert(sizeof(IndexedTable) == 24);

struct IndexedTableEntry {
  char key[16];
  int32_t text_offset;  // -1 = no text
};
static_assert(sizeof(IndexedTableEntry) == 20);

constexpr uint32_t TABLE_TYPE = 18;
constexpr uint32_t TABLE_KEY_BYTES = 16;
// Draws of a new key before table_unique_key hands out a taken one (see there).
constexpr uint32_t TABLE_KEY_TRIES = 1000;
// What table_add_entry adds when every entry is taken: ten entries and 10 x 80 + 4 text bytes.
constexpr uint32_t TABLE_GROW_ENTRIES = 10;
constexpr uint32_t TABLE_GROW_TEXT = 804;

void register_table_type();
uint32_t table_create(uint32_t handle);
void table_destroy(uint32_t handle, uint32_t payload);
uint32_t table_memory_size(uint32_t handle, uint32_t payload, uint32_t argument);
uint32_t table_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t table_instantiate(uint32_t handle, uint32_t source);
// Replaces both blocks by empty ones; false when the guest heap cannot give them (the table is
// then left without blocks).
bool table_alloc(uint32_t payload, uint32_t count, uint32_t capacity);  // arguments in esi, ebx
bool table_grow(uint32_t payload, uint32_t extra_text, uint32_t extra_entries);  // arguments in ebx, edx
void table_shift_text(uint32_t payload, uint32_t k, uint32_t d);  // first argument in esi
int32_t table_add_entry(uint32_t table, uint32_t key, uint32_t text);
uint32_t table_resource_entry(uint32_t table, uint32_t index);
uint32_t current_table_entry(uint32_t index);
void set_current_table(uint32_t table);
int32_t table_find_key(uint32_t table, uint32_t key);
int32_t table_find_text(uint32_t table, uint32_t text);
uint32_t table_unique_key(uint32_t table);
