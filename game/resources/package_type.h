// Resource system: the package resource type (type 28, "pak"), a resource that holds one
// reference to each of its member resources.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

struct Package {
  int32_t member_count;
  int32_t member_capacity;
  uint32_t members;  // member_count handles; 0 where a member failed to load
};
static_assert(sizeof(Package) == 12);

constexpr uint32_t PAK_TYPE = 28;

void register_pak_type();
uint32_t pak_create(uint32_t handle);
void pak_destroy(uint32_t handle, uint32_t payload);
uint32_t pak_visit(uint32_t handle, uint32_t payload, uint32_t flags, uint32_t record);
uint32_t pak_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t pak_reload(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t pak_memory_size(uint32_t handle, uint32_t payload, uint32_t argument);
void set_pak_progress_callback(uint32_t routine);

// Fills a descriptor on the guest stack and registers it (shared by every type's registration).
struct TypeRegistration {
  uint32_t type_index;
  uint32_t folder_text;  // guest address of the folder text in the image (0 = none)
  const char* tag;
  uint32_t record_version, data_version, type_flags;
  uint32_t create, destroy, visit, load, reload, read_data, instantiate, timed_update, memory_size;
  int32_t initial_slots;
};
void register_type_from(const TypeRegistration& r);

// The shared trivial routines of the type descriptors, which ignore their arguments.
#define TYPE_DESCRIPTOR_ROUTINES(X)              \
  X(0x00147480, return_zero_callback, cdecl)     \
  X(0x00147490, return_one_callback, cdecl)
GUEST_ROUTINE_ADDRESSES(TYPE_DESCRIPTOR_ROUTINES)
uint32_t return_zero_callback();
uint32_t return_one_callback();
