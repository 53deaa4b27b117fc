// Resource system: resource types, slots and handles. Every named, reference-counted asset is a
// slot of a registered type, addressed by a ResourceHandle = (type << 16) | slot index.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/guest_abi.h"

// The record with which a type registers (copied into its ResourceTypeEntry).
struct ResourceTypeDescriptor {
  uint32_t type_index;
  char folder[32];
  char tag[4];
  uint32_t record_version;
  uint32_t data_version;
  uint32_t type_flags;
  uint32_t create;        // (handle) -> payload
  uint32_t destroy;       // (handle, payload)
  uint32_t visit;         // (handle, payload, slot flags, VisitRecord) -> flags
  uint32_t load;          // (handle, stream, version, payload) -> ok
  uint32_t reload;        // (handle, stream, version, payload)
  uint32_t read_data;     // (handle, stream, block version, payload) -> ok
  uint32_t instantiate;   // (new handle, source payload)
  uint32_t timed_update;  // (handle, payload, game clock) -> keep
  uint32_t memory_size;   // (handle, payload, argument) -> bytes
  uint32_t reserved;
};
static_assert(sizeof(ResourceTypeDescriptor) == 92);
static_assert(offsetof(ResourceTypeDescriptor, create) == 52 && offsetof(ResourceTypeDescriptor, memory_size) == 84);

struct ResourceTypeEntry {
  ResourceTypeDescriptor desc;
  int32_t free_hint;
  int32_t live_count;
  int32_t capacity;
  int32_t peak_count;
  uint32_t slots;  // capacity ResourceSlot records
};
static_assert(sizeof(ResourceTypeEntry) == 112);

struct ResourceSlot {
  uint32_t payload;
  int32_t ref_count;
  uint32_t slot_flags;
  char name[64];
};
static_assert(sizeof(ResourceSlot) == 76);

// The caller-owned record of a visit: handles[] follows the two words.
struct VisitRecord {
  uint32_t collect_all;
  uint32_t count;
};

constexpr uint32_t SLOT_MARKED = 1;
constexpr uint32_t SLOT_NAMED = 2;
constexpr uint32_t SLOT_CREATED = 4;
constexpr uint32_t SLOT_TIMED = 0x10;
constexpr uint32_t TYPE_UNIQUE_NAMES = 1;
constexpr uint32_t TYPE_INSTANCED = 4;
constexpr uint32_t TYPE_NO_MISS_REPORT = 8;

// ---------------------------------------------------------------- types, slots, handles
void init_resource_manager(uint32_t base);
void shutdown_resource_manager();
void register_resource_type(uint32_t descriptor, int32_t initial);
uint32_t resource_base_dir();
uint32_t resource_sub_dir();
void find_free_slot(uint32_t entry);  // entry in ecx
uint32_t alloc_resource_slot(uint32_t type);
uint32_t add_ref_resource(uint32_t handle);
void release_resource(uint32_t handle);
void add_ref_all_of_type(uint32_t type);
void release_ref_all_of_type(uint32_t type);
uint32_t resource_record(uint32_t handle);  // handle in eax
uint32_t return_third_arg_callback(uint32_t a, uint32_t b, uint32_t c);

// ---------------------------------------------------------------- names, instances, visits
uint32_t resource_name(uint32_t handle);
void resource_mark_flag0(uint32_t handle);
void resource_clear_marks(uint32_t handle);
uint32_t set_resource_name(uint32_t handle, uint32_t text);
uint32_t find_resource_by_name(uint32_t type, uint32_t text, uint32_t first);
uint32_t for_each_resource(uint32_t type, uint32_t callback, int32_t limit, uint32_t context);
uint32_t instantiate_resource(uint32_t handle);
uint32_t resource_memory_size(uint32_t handle, uint32_t argument);
uint32_t visit_resource(uint32_t handle, uint32_t record);

// ---------------------------------------------------------------- handle arrays in payloads
// Types that keep handles in an array (members, frames, stage textures) release, visit and size
// them through these; a 0 array or a count of 0 or less does nothing.
void release_handles(uint32_t array, int32_t count);
uint32_t visit_handles(uint32_t array, int32_t count, uint32_t flags, uint32_t record);
uint32_t handles_memory_size(uint32_t array, int32_t count, uint32_t argument);

// ---------------------------------------------------------------- host-side access
// The entry of a registered type (guest address), or 0.
uint32_t resource_type_entry(uint32_t type);
// The slot record of a handle (guest address), or 0 when the handle names no registered type or
// lies beyond its pool; such a handle is a caller error and is logged.
uint32_t resource_slot(uint32_t handle);
inline bool resource_handle_in_range(uint32_t handle) { return handle != 0 && handle < 0x01000000u; }
// The slot's payload / reference count for a valid handle, else 0.
uint32_t resource_payload(uint32_t handle);
int32_t resource_ref_count(uint32_t handle);
// Calls a routine word of a type's descriptor with cdecl word arguments.
template <class... A>
inline uint32_t call_type_routine(uint32_t routine, A... args) {
  return guest_call<uint32_t>(routine, guest_conv_cdecl, static_cast<uint32_t>(args)...);
}
