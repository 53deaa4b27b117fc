// Resource system: the sound name table type (type 49, "sfb"): up to 64 names, each with a
// stable small index, in one growing text buffer.
#pragma once
#include <cstdint>

struct SoundNameTable {
  uint32_t name_offsets[64];
  int32_t name_count;
  uint32_t text;  // names back to back with their NULs; 0 = no buffer
  int32_t text_capacity;
  int32_t text_used;
};
static_assert(sizeof(SoundNameTable) == 272);

constexpr uint32_t SFB_TYPE = 49;
constexpr int32_t SFB_MAX_NAMES = 64;

void register_sfb_type();
uint32_t sfb_create(uint32_t handle);
void sfb_destroy(uint32_t handle, uint32_t table);
uint32_t sfb_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t table);
uint32_t sfb_memory_size(uint32_t handle, uint32_t table, uint32_t argument);
int32_t sfb_find_name(uint32_t table, uint32_t name);  // table in edi
int32_t sfb_add_name(uint32_t table, uint32_t name, uint32_t handle);  // table in ebx
int32_t sfb_add_resource_name(uint32_t table_handle, uint32_t resource);
