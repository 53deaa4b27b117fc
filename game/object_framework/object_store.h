// Object framework: the object store. Every game object lives in a pool owned by
// its class and is addressed by a 32-bit ObjectHandle; classes are grouped into object groups,
// each with one ClassRegistry, and the ObjectGroupTable maps a group number to its registry.
//
// All records live in guest memory with the game's layouts (other subsystems read them
// directly). Routines keep handles and guest addresses, never host pointers, across any call
// that can create objects: a class's instance array moves when it grows.
#pragma once
#include <cstddef>
#include <cstdint>

#include "game/object_framework/object_framework_constants.h"
#include "runtime/guest_memory.h"

// ---------------------------------------------------------------- records
struct ClassRegistry {
  uint32_t name;          // group name text
  uint32_t group_load;    // routine run when the group's count leaves 0 (0 = none)
  uint32_t group_unload;  // routine run when the group's count returns to 0 (0 = none)
  uint32_t reserved;
  uint32_t classes[127];  // ClassDescriptor of class slot n, 0 = empty
  int32_t slot_count;
  int32_t accepted_version;  // newest group record version of level streams
  int32_t acquire_count;
};
static_assert(sizeof(ClassRegistry) == 536);
static_assert(offsetof(ClassRegistry, classes) == 16);
static_assert(offsetof(ClassRegistry, slot_count) == 524);
static_assert(offsetof(ClassRegistry, accepted_version) == 528);
static_assert(offsetof(ClassRegistry, acquire_count) == 532);

constexpr uint32_t CLASS_FROZEN = 0x2;

struct ClassDescriptor {
  uint32_t body_size;
  uint32_t class_load;    // first acquisition (0 = none)
  uint32_t class_unload;  // last release (0 = none)
  uint32_t handler;       // message handler, copied into every instance
  uint32_t stream_load;   // level-stream record reader (0 = not loadable)
  uint32_t pool_reset;    // run by destroy_all_objects after the class's objects (0 = none)
  uint32_t visit;         // (handle, argument) -> result (0 = none)
  int32_t data_version;
  uint32_t class_flags;
  // run-time part
  uint32_t instances;  // instance array, 0 before the first instance
  int32_t used_slots;
  int32_t capacity;
  int16_t free_head;
  int16_t live_head;
  int32_t live_count;
  int32_t next_serial;
  int32_t acquire_count;
  int32_t pool_limit;  // -1: the array may grow
};
static_assert(sizeof(ClassDescriptor) == 68);
static_assert(offsetof(ClassDescriptor, class_flags) == 32);
static_assert(offsetof(ClassDescriptor, instances) == 36);
static_assert(offsetof(ClassDescriptor, used_slots) == 40);
static_assert(offsetof(ClassDescriptor, capacity) == 44);
static_assert(offsetof(ClassDescriptor, free_head) == 48);
static_assert(offsetof(ClassDescriptor, live_head) == 50);
static_assert(offsetof(ClassDescriptor, live_count) == 52);
static_assert(offsetof(ClassDescriptor, next_serial) == 56);
static_assert(offsetof(ClassDescriptor, acquire_count) == 60);
static_assert(offsetof(ClassDescriptor, pool_limit) == 64);

constexpr uint32_t INSTANCE_STATE_PENDING = 0x1;
constexpr uint32_t INSTANCE_NO_TICK = 0x2;
constexpr uint32_t INSTANCE_VISITING = 0x4;

struct InstanceHeader {
  uint32_t handle;   // serial bits cleared when the object is destroyed
  uint32_t handler;  // message handler
  uint32_t tick;     // per-tick callback, 0 = none
  int16_t state;
  int16_t next_state;  // -1 = none
  uint32_t flags;
  int16_t next;  // live list, or free list
  int16_t prev;  // live list; -1 while free
  int32_t timer_ms;  // -1 = off
};
static_assert(sizeof(InstanceHeader) == 28);
static_assert(offsetof(InstanceHeader, tick) == 8);
static_assert(offsetof(InstanceHeader, state) == 12);
static_assert(offsetof(InstanceHeader, flags) == 16);
static_assert(offsetof(InstanceHeader, next) == 20);
static_assert(offsetof(InstanceHeader, timer_ms) == 24);
constexpr uint32_t INSTANCE_HEADER_SIZE = 28;

constexpr int16_t DEFAULT_STATE = 0x7FFF;

// ---------------------------------------------------------------- ObjectHandle
constexpr uint32_t HANDLE_VALID_BIT = 0x80000000u;
constexpr uint32_t HANDLE_SERIAL_MASK = 0x7F800000u;
constexpr uint32_t HANDLE_KEEP_MASK = 0x807FFFFFu;  // everything but the serial
inline uint32_t handle_group(uint32_t h) { return (h >> 18) & 0x1F; }
inline uint32_t handle_class(uint32_t h) { return (h >> 11) & 0x7F; }
inline uint32_t handle_index(uint32_t h) { return h & 0x7FF; }
inline uint32_t handle_serial(uint32_t h) { return (h >> 23) & 0xFF; }
inline uint32_t make_handle(uint32_t serial, uint32_t group, uint32_t cls, uint32_t slot) {
  return HANDLE_VALID_BIT | (serial & 0xFF) << 23 | (group & 0x1F) << 18 | (cls & 0x7F) << 11 | (slot & 0x7FF);
}

// ---------------------------------------------------------------- guest globals
inline uint32_t& group_table_entry(uint32_t group) { return guest_ref<uint32_t>(OBJECT_GROUP_TABLE_ADDR + 4 * group); }
inline uint32_t& handle_cache_handle() { return guest_ref<uint32_t>(HANDLE_CACHE_HANDLE_ADDR); }
inline uint32_t& handle_cache_body() { return guest_ref<uint32_t>(HANDLE_CACHE_BODY_ADDR); }
inline uint32_t& message_clock_ms() { return guest_ref<uint32_t>(MESSAGE_CLOCK_MS_ADDR); }
inline void clear_handle_cache() {
  handle_cache_handle() = 0;
  handle_cache_body() = 0;
}

// The descriptor of a group's class slot, 0 when the group has no registry, the slot is out
// of range or empty.
uint32_t class_descriptor_of(uint32_t group, uint32_t cls);
// Guest address of slot `index` of a descriptor's array (no checks).
inline uint32_t instance_record(const ClassDescriptor& d, uint32_t index) {
  return d.instances + index * (INSTANCE_HEADER_SIZE + d.body_size);
}
// The record a handle names from its group, class and index alone (no serial check), 0 when
// the registry, descriptor or array is missing or the index lies beyond the array.
uint32_t handle_record(uint32_t handle);
// Resolution through the one-entry cache first (what every caller does inline).
uint32_t resolve_cached(uint32_t handle);
// Calls f(handle) for each allocated instance of a group's class slot whose handle has a non-zero
// serial (a live instance), in pool order. The descriptor is read again before each step, so f may
// create and destroy objects (the array may move or grow; objects made meanwhile are visited too).
template <class F>
void for_each_live_instance(uint32_t group, uint32_t cls, F f) {
  for (int32_t j = 0;; ++j) {
    const uint32_t d = class_descriptor_of(group, cls);
    if (!d || j >= guest_ref<ClassDescriptor>(d).used_slots) return;
    const uint32_t h = guest_read<uint32_t>(instance_record(guest_ref<ClassDescriptor>(d), static_cast<uint32_t>(j)));
    if (h & HANDLE_SERIAL_MASK) f(h);
  }
}

// ---------------------------------------------------------------- routines
void init_object_store();
void install_class_registry(uint32_t group, uint32_t registry);
uint32_t resolve_handle(uint32_t handle);
uint32_t create_object(uint32_t group, uint32_t cls, uint32_t data, uint32_t length);
void destroy_object(uint32_t handle);
void destroy_instance(uint32_t descriptor, uint32_t record, uint32_t handle, uint32_t force);
int32_t unlink_instance(uint32_t handle);
uint32_t set_instance_flags(uint32_t handle, uint32_t bits);
uint32_t clear_instance_flags(uint32_t handle, uint32_t bits);
void set_group_frozen(uint32_t group, uint32_t frozen);
uint32_t visit_object(uint32_t handle, uint32_t argument);
void destroy_all_objects();
void send_destruct(uint32_t record);
void release_all_class_pools(uint32_t group);
void release_every_class_pool();
void reset_world_objects();
