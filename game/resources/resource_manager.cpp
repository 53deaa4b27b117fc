// Resource system: the type table, slot pools, reference counts, the one-entry handle cache,
// names, look-ups, instances, sizes and visits.
#include <algorithm>
#include <cstring>

#include "game/resources/byte_stream.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/resources/scratch_string.h"
#include "game/resources/resources_state.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/crt/crt_text.h"

namespace {

// Slots live in an array that is replaced when a pool grows, so a slot address or reference must
// be resolved again after any call that may allocate in the same pool.
ResourceTypeEntry& entry_of(uint32_t entry) { return guest_ref<ResourceTypeEntry>(entry); }
ResourceSlot& slot_of(uint32_t slot) { return guest_ref<ResourceSlot>(slot); }

// Both words go to 0 together, so an empty cache answers handle 0 with payload 0 in
// resource_record.
void clear_cache() {
  guest_write<uint32_t>(RESOURCE_CACHE_HANDLE_ADDR, 0);
  guest_write<uint32_t>(RESOURCE_CACHE_PAYLOAD_ADDR, 0);
}

// All operations share one bad_handle counter, so the rate limit applies to them together and not
// to each one.
void report_bad_handle(const char* what, uint32_t handle) {
  if (rate_first_then_pow2(resources_logs().bad_handle, 16)) log_line("[RES] %s: handle 0x%08X names no live slot (ignored)", what, handle);
}

// Frees a slot whose count reached 0: the type's destroy, then the slot's bookkeeping. A slot
// whose create found no memory holds payload 0: there is nothing for the type to take apart (its
// destroy would unlink guest 0 from the scene trees), so only the bookkeeping runs.
void destroy_slot(uint32_t handle, uint32_t entry, uint32_t slot, bool lower_hint) {
  const uint32_t payload = slot_of(slot).payload;
  // The type's routine runs while the slot still holds its payload and name, though its count is
  // already 0.
  if (payload != 0) call_type_routine(entry_of(entry).desc.destroy, handle, payload);
  slot_of(slot).payload = 0;
  slot_of(slot).name[0] = 0;
  entry_of(entry).live_count -= 1;
  const int32_t index = static_cast<int32_t>(handle & 0xFFFF);
  // The hint only moves down here: with the hint at 9, freeing index 4 sets it to 4, while freeing
  // index 12 leaves it at 9.
  if (lower_hint && index < entry_of(entry).free_hint) entry_of(entry).free_hint = index;
  // Without this, resource_record would keep returning the destroyed payload for this handle.
  if (guest_read<uint32_t>(RESOURCE_CACHE_HANDLE_ADDR) == handle) clear_cache();
}

// Drops one reference of a valid slot; destroys it at 0.
void drop_reference(uint32_t handle, uint32_t entry, uint32_t slot) {
  // A count already at 0 is reported and left alone, so a surplus release neither makes it
  // negative nor runs the destroy routine twice.
  if (slot_of(slot).ref_count <= 0) {
    report_bad_handle("release of a free slot", handle);
    return;
  }
  slot_of(slot).ref_count -= 1;
  if (slot_of(slot).ref_count > 0) return;
  destroy_slot(handle, entry, slot, true);
}

// A text address of 0 acts as a wildcard that matches whatever slot it is tested against.
bool name_matches(uint32_t text, uint32_t slot) {
  return text == 0 || str_compare_nocase(text, slot + offsetof(ResourceSlot, name)) == 0;
}

}  // namespace

// Returns 0 both for an index of 64 or more and for a type that has not been registered, so
// callers need only one test.
uint32_t resource_type_entry(uint32_t type) {
  if (type >= RESOURCE_TYPE_COUNT) return 0;
  return guest_read<uint32_t>(RESOURCE_TYPE_POINTERS_ADDR + 4 * type);
}

// Splits the handle into type (upper 16 bits) and slot index (lower 16 bits): 0x00160003 is slot 3
// of type 22. It checks the index against the capacity only, so a free slot also yields an
// address; callers that need a live one test ref_count.
uint32_t resource_slot(uint32_t handle) {
  const uint32_t entry = resource_type_entry(handle >> 16);
  if (entry == 0 || static_cast<int32_t>(handle & 0xFFFF) >= entry_of(entry).capacity) return 0;
  return entry_of(entry).slots + sizeof(ResourceSlot) * (handle & 0xFFFF);
}

// Unlike resource_record, this neither reads nor changes the one-entry cache, and a bad handle
// gives 0 without a log line.
uint32_t resource_payload(uint32_t handle) {
  const uint32_t slot = resource_handle_in_range(handle) ? resource_slot(handle) : 0;
  return slot ? slot_of(slot).payload : 0;
}

int32_t resource_ref_count(uint32_t handle) {
  const uint32_t slot = resource_handle_in_range(handle) ? resource_slot(handle) : 0;
  return slot ? slot_of(slot).ref_count : 0;
}

// Clears the type table without freeing any pool, so it has to run before the types are
// registered. The base text goes into a 260-byte buffer; the limit of 5 for the sub folder covers
// its four characters and the NUL.
void init_resource_manager(uint32_t base) {
  std::memset(g2h(RESOURCE_TYPE_POINTERS_ADDR), 0, 4 * RESOURCE_TYPE_COUNT);
  std::memset(g2h(RESOURCE_TYPE_TABLE_ADDR), 0, sizeof(ResourceTypeEntry) * RESOURCE_TYPE_COUNT);
  guest_text_copy(RESOURCE_BASE_FOLDER_ADDR, base, 260);
  guest_text_copy(RESOURCE_SUB_FOLDER_ADDR, RESOURCE_SUB_FOLDER_TEXT_ADDR, 5);
}

void register_resource_type(uint32_t descriptor, int32_t initial) {
  // The first word of a descriptor is its type index, which also selects the table entry.
  const uint32_t type = guest_read<uint32_t>(descriptor);
  if (type >= RESOURCE_TYPE_COUNT || initial < 0 || initial > RESOURCE_POOL_MAX_SLOTS) {
    log_line("[RES] register_resource_type: type %u with %d slots refused", type, initial);
    return;
  }
  const uint32_t entry = RESOURCE_TYPE_TABLE_ADDR + sizeof(ResourceTypeEntry) * type;
  if (guest_read<uint32_t>(RESOURCE_TYPE_POINTERS_ADDR + 4 * type) != 0) {
    // A second registration replaces the descriptor and keeps the pool with its live slots.
    log_line("[RES] register_resource_type: type %u registered again (descriptor replaced)", type);
    std::memmove(g2h(entry), g2h(descriptor), sizeof(ResourceTypeDescriptor));
    return;
  }
  std::memmove(g2h(entry), g2h(descriptor), sizeof(ResourceTypeDescriptor));
  ResourceTypeEntry& e = entry_of(entry);
  e.free_hint = e.live_count = e.peak_count = 0;
  e.capacity = initial;
  const uint32_t slots = crt_calloc(static_cast<uint32_t>(initial), sizeof(ResourceSlot));
  entry_of(entry).slots = slots;
  // A failed allocation leaves an empty pool instead of refusing the type; the first
  // alloc_resource_slot then tries again with 4 slots.
  if (slots == 0 && initial != 0) entry_of(entry).capacity = 0;
  // The pointer is written last because it is what makes the type count as registered; by then the
  // descriptor and the pool are in place.
  guest_write<uint32_t>(RESOURCE_TYPE_POINTERS_ADDR + 4 * type, entry);
}

uint32_t resource_base_dir() { return RESOURCE_BASE_FOLDER_ADDR; }
uint32_t resource_sub_dir() { return RESOURCE_SUB_FOLDER_ADDR; }

// Searches upward from the hint, then downward from just below it: with hint 5 and capacity 8 the
// order is 5, 6, 7, 4, 3, 2, 1, 0. The result is left in free_hint, and free_hint equal to
// capacity means the pool is full. The slot is not claimed here; alloc_resource_slot does that by
// setting its count.
void find_free_slot(uint32_t entry) {
  ResourceTypeEntry& e = entry_of(entry);
  const auto is_free = [&](int32_t i) { return guest_read<int32_t>(e.slots + sizeof(ResourceSlot) * i + 4) == 0; };
  const int32_t hint = std::clamp(e.free_hint, 0, e.capacity);
  for (int32_t i = hint; i < e.capacity; ++i)
    if (is_free(i)) return void(e.free_hint = i);
  for (int32_t i = hint - 1; i >= 0; --i)
    if (is_free(i)) return void(e.free_hint = i);
  e.free_hint = e.capacity;
}

// Returns a handle that carries one reference, owned by the caller, or 0 when the type is
// unregistered or the pool cannot grow. A create routine that returns 0 does not fail the call:
// the handle is valid but its payload is 0.
uint32_t alloc_resource_slot(uint32_t type) {
  const uint32_t entry = resource_type_entry(type);
  if (entry == 0) {
    uint64_t n = 0;
    if (resource_type_log_due(resources_logs().unregistered_alloc, type, n))
      log_line("[RES] alloc_resource_slot: type %u is not registered (%llu times)", type,
               static_cast<unsigned long long>(n));
    return 0;
  }
  find_free_slot(entry);
  if (entry_of(entry).free_hint == entry_of(entry).capacity) {
    const int32_t old = entry_of(entry).capacity;
    if (old >= RESOURCE_POOL_MAX_SLOTS) {
      log_line("[RES] alloc_resource_slot: type %u has all %d slots live", type, old);
      return 0;
    }
    // The pool doubles, and an empty one starts at 4. When 32 slots become 64, free_hint still
    // holds 32, which is now the first of the new zeroed slots, so no second search is needed.
    const int32_t grown = old == 0 ? 4 : 2 * old;
    const uint32_t array = crt_calloc(static_cast<uint32_t>(grown), sizeof(ResourceSlot));
    if (array == 0) {
      log_line("[RES] alloc_resource_slot: no memory to grow type %u to %d slots", type, grown);
      return 0;
    }
    // The old slots keep their indices, so existing handles stay valid; only slot addresses
    // change.
    if (entry_of(entry).slots) std::memcpy(g2h(array), g2h(entry_of(entry).slots), sizeof(ResourceSlot) * old);
    crt_free(entry_of(entry).slots);
    entry_of(entry).slots = array;
    entry_of(entry).capacity = grown;
    clear_cache();
  }
  const uint32_t index = static_cast<uint32_t>(entry_of(entry).free_hint);
  const uint32_t slot = entry_of(entry).slots + sizeof(ResourceSlot) * index;
  const uint32_t handle = (type << 16) | index;
  slot_of(slot).name[0] = 0;
  slot_of(slot).slot_flags = SLOT_MARKED | SLOT_NAMED | SLOT_CREATED;
  // The reference is set before create runs, so the slot already counts as live if create
  // allocates or searches within the same type.
  slot_of(slot).ref_count = 1;
  const uint32_t payload = call_type_routine(entry_of(entry).desc.create, handle);
  // The create routine may have grown this pool (it may allocate resources of its own type).
  guest_write<uint32_t>(resource_slot(handle), payload);
  // A create routine that resolved its own handle left the cache naming no payload.
  if (guest_read<uint32_t>(RESOURCE_CACHE_HANDLE_ADDR) == handle) clear_cache();
  // Counted only after create returns, so code called by create sees a live_count that leaves out
  // this slot.
  entry_of(entry).live_count += 1;
  entry_of(entry).peak_count = std::max(entry_of(entry).peak_count, entry_of(entry).live_count);
  return handle;
}

// Returns the handle it was given, even when that handle was reported as bad, so a caller can
// store the result directly, as lne_set_resource does.
uint32_t add_ref_resource(uint32_t handle) {
  if (handle == 0) return 0;
  const uint32_t slot = resource_slot(handle);
  if (slot == 0) {
    report_bad_handle("add_ref_resource", handle);
    return handle;
  }
  slot_of(slot).ref_count += 1;
  return handle;
}

// A handle outside the valid range is ignored silently; one in range that finds no slot is
// reported.
void release_resource(uint32_t handle) {
  if (!resource_handle_in_range(handle)) return;
  const uint32_t slot = resource_slot(handle);
  if (slot == 0) return report_bad_handle("release_resource", handle);
  drop_reference(handle, resource_type_entry(handle >> 16), slot);
}

// Adds one reference to each live slot and skips free ones, which would otherwise look occupied.
// release_ref_all_of_type is the counterpart.
void add_ref_all_of_type(uint32_t type) {
  const uint32_t entry = resource_type_entry(type);
  if (entry == 0) return;
  for (int32_t i = 0; i < entry_of(entry).capacity; ++i) {
    ResourceSlot& s = slot_of(entry_of(entry).slots + sizeof(ResourceSlot) * i);
    if (s.ref_count > 0) s.ref_count += 1;
  }
}

void release_ref_all_of_type(uint32_t type) {
  const uint32_t entry = resource_type_entry(type);
  if (entry == 0) return;
  for (int32_t i = 0; i < entry_of(entry).capacity; ++i) {
    const uint32_t slot = entry_of(entry).slots + sizeof(ResourceSlot) * i;
    // Destroying one resource may release others of this type. The count is therefore tested at
    // each step, and a slot emptied earlier in the loop is passed over.
    if (slot_of(slot).ref_count > 0) release_resource((type << 16) | static_cast<uint32_t>(i));
  }
}

// Looks up a payload through the cache, which holds the last handle resolved here. A miss replaces
// the cached pair, even when the payload found is 0, so code that changes a slot's payload must
// also clear a cache entry naming its handle, as destroy_slot and alloc_resource_slot do.
uint32_t resource_record(uint32_t handle) {
  if (handle == guest_read<uint32_t>(RESOURCE_CACHE_HANDLE_ADDR)) return guest_read<uint32_t>(RESOURCE_CACHE_PAYLOAD_ADDR);
  if (!resource_handle_in_range(handle)) return 0;
  const uint32_t slot = resource_slot(handle);
  if (slot == 0) {
    report_bad_handle("resource_record", handle);
    return 0;
  }
  guest_write<uint32_t>(RESOURCE_CACHE_HANDLE_ADDR, handle);
  guest_write<uint32_t>(RESOURCE_CACHE_PAYLOAD_ADDR, slot_of(slot).payload);
  return slot_of(slot).payload;
}

uint32_t return_third_arg_callback(uint32_t, uint32_t, uint32_t c) { return c; }

// Frees the slot arrays without running any type's destroy routine, so resources have to be
// released before this call.
void shutdown_resource_manager() {
  crt_free(guest_read<uint32_t>(TIMED_LIST_ARRAY_ADDR));
  guest_write<uint32_t>(TIMED_LIST_ARRAY_ADDR, 0);
  guest_write<uint32_t>(TIMED_LIST_CAPACITY_ADDR, 0);
  guest_write<uint32_t>(TIMED_LIST_COUNT_ADDR, 0);
  for (uint32_t type = 0; type < RESOURCE_TYPE_COUNT; ++type) {
    const uint32_t entry = resource_type_entry(type);
    if (entry == 0) continue;
    crt_free(entry_of(entry).slots);
    entry_of(entry).slots = 0;
    entry_of(entry).capacity = 0;
    // With the pointer at 0, handles of the type no longer resolve, and a later registration
    // builds a fresh pool instead of only replacing the descriptor.
    guest_write<uint32_t>(RESOURCE_TYPE_POINTERS_ADDR + 4 * type, 0);
  }
  clear_cache();
  guest_write<uint32_t>(RESOURCE_LOG_ON_ADDR, 0);
  stream_close(RESOURCE_LOG_STREAM_ADDR);
}

// ---------------------------------------------------------------- names, instances, visits

uint32_t resource_name(uint32_t handle) {
  // The address points into the slot itself, so it goes stale when the pool grows. An unnamed
  // resource gives the address of an empty text, not 0.
  const uint32_t slot = resource_slot(handle);
  return slot ? slot + offsetof(ResourceSlot, name) : 0;
}

void resource_mark_flag0(uint32_t handle) {
  if (const uint32_t slot = resource_slot(handle)) slot_of(slot).slot_flags |= SLOT_MARKED;
}

// Clears the flags that alloc_resource_slot set. Afterwards visit_resource lists a resource of a
// unique-name type only if it is named again, its visit result has bit 0 set, or the record
// collects everything.
void resource_clear_marks(uint32_t handle) {
  if (const uint32_t slot = resource_slot(handle)) slot_of(slot).slot_flags &= ~(SLOT_MARKED | SLOT_NAMED | SLOT_CREATED);
}

uint32_t set_resource_name(uint32_t handle, uint32_t text) {
  const uint32_t slot = resource_slot(handle);
  if (slot == 0) {
    report_bad_handle("set_resource_name", handle);
    return 0;
  }
  const uint32_t type = handle >> 16;
  const uint32_t existing = find_resource_by_name(type, text, 0);
  // The search covers the slot being named too, so giving a resource the name it already has
  // returns 0 and leaves its flags unchanged.
  if ((entry_of(resource_type_entry(type)).desc.type_flags & TYPE_UNIQUE_NAMES) && existing != 0) return 0;
  const uint32_t name = slot + offsetof(ResourceSlot, name);
  // Longer texts keep their first 63 characters.
  guest_text_copy(name, text, sizeof(ResourceSlot::name));
  name_to_lower(name);
  slot_of(slot).slot_flags |= SLOT_NAMED;
  return 1;
}

// Returns the first live match at or after the slot index in first, or 0. The start is inclusive:
// first 0x00160005 begins at slot 5, so continuing after a match means passing that handle plus 1.
uint32_t find_resource_by_name(uint32_t type, uint32_t text, uint32_t first) {
  const uint32_t entry = resource_type_entry(type);
  if (entry == 0) return 0;
  int32_t passed = 0;
  for (int32_t i = static_cast<int32_t>(first & 0xFFFF); i < entry_of(entry).capacity; ++i) {
    // A search from the start can stop once as many live slots have failed to match as the type
    // has. A search from a later slot cannot, because the live slots before it were not counted.
    if (first == 0 && passed >= entry_of(entry).live_count) break;
    const uint32_t slot = entry_of(entry).slots + sizeof(ResourceSlot) * i;
    if (slot_of(slot).ref_count <= 0) continue;
    if (name_matches(text, slot)) return (type << 16) | static_cast<uint32_t>(i);
    ++passed;
  }
  return 0;
}

// Returns 0 as soon as a callback returns 0, otherwise 1, also for an unregistered type. A
// negative limit means the number live at the start.
uint32_t for_each_resource(uint32_t type, uint32_t callback, int32_t limit, uint32_t context) {
  const uint32_t entry = resource_type_entry(type);
  if (entry == 0) return 1;
  if (limit < 0) limit = entry_of(entry).live_count;
  int32_t visited = 0;
  // live_count is read again at each step, so releases inside the callback shorten the walk: with
  // 4 live and each callback freeing its own resource, it ends after 2.
  for (int32_t i = 0; visited < limit && visited < entry_of(entry).live_count && i < entry_of(entry).capacity; ++i) {
    const uint32_t slot = entry_of(entry).slots + sizeof(ResourceSlot) * i;
    if (slot_of(slot).ref_count <= 0) continue;
    if (call_type_routine(callback, (type << 16) | static_cast<uint32_t>(i), slot_of(slot).payload, context) == 0) return 0;
    ++visited;
  }
  return 1;
}

// The new slot first goes through the type's create, then its instantiate routine fills it from
// the source payload. The copy has an empty name and one reference owned by the caller; the result
// of the instantiate routine is not used.
uint32_t instantiate_resource(uint32_t handle) {
  if (handle == 0) return 0;
  if (resource_slot(handle) == 0) {
    report_bad_handle("instantiate_resource", handle);
    return 0;
  }
  const uint32_t fresh = alloc_resource_slot(handle >> 16);
  if (fresh == 0) return 0;
  // Read after the allocation, which may have moved the pool.
  const uint32_t source = slot_of(resource_slot(handle)).payload;
  call_type_routine(entry_of(resource_type_entry(handle >> 16)).desc.instantiate, fresh, source);
  return fresh;
}

uint32_t resource_memory_size(uint32_t handle, uint32_t argument) {
  if (handle == 0) return 0;
  const uint32_t slot = resource_slot(handle);
  if (slot == 0) return 0;
  const uint32_t routine = entry_of(resource_type_entry(handle >> 16)).desc.memory_size;
  // A type without a size routine counts as 0 bytes.
  return routine ? call_type_routine(routine, handle, slot_of(slot).payload, argument) : 0;
}

// Visits nested resources through the type's visit routine first, so their handles are listed
// before that of the resource holding them. The result is 1 or 0, which a holder merges into its
// own flags, as lne_visit does.
uint32_t visit_resource(uint32_t handle, uint32_t record) {
  if (handle == 0) return 0;
  const uint32_t slot = resource_slot(handle);
  if (slot == 0) {
    report_bad_handle("visit_resource", handle);
    return 0;
  }
  const uint32_t entry = resource_type_entry(handle >> 16);
  const uint32_t result = call_type_routine(entry_of(entry).desc.visit, handle, slot_of(slot).payload,
                                            slot_of(slot).slot_flags, record);
  VisitRecord& v = guest_ref<VisitRecord>(record);
  const auto append = [&] {
    // The handle list begins 8 bytes into the record with 4 bytes per handle, so with count at 2
    // the next one goes to offset 16.
    guest_write<uint32_t>(record + 8 + 4 * v.count, handle);
    v.count += 1;
  };
  if (entry_of(entry).desc.type_flags & TYPE_UNIQUE_NAMES) {
    // The slot may have moved while the visit routine ran.
    const uint32_t now = resource_slot(handle);
    if (v.collect_all != 0 || (slot_of(now).slot_flags & (SLOT_NAMED | SLOT_CREATED))) {
      slot_of(now).slot_flags |= SLOT_MARKED;
      append();
      return 1;
    }
    // The handle is listed because something below it was, yet 0 is returned, so the holder is not
    // drawn in on its account.
    if (result & 1) append();
    return 0;
  }
  // Types without unique names are never listed themselves; they only pass on to their holder that
  // something inside them was flagged.
  return ((result & 7) != 0 || v.collect_all != 0) ? 1 : 0;
}

// The array itself is neither freed nor cleared, so its handles must not be released again
// afterwards.
void release_handles(uint32_t array, int32_t count) {
  for (int32_t i = 0; array && i < count; ++i) release_resource(guest_read<uint32_t>(array + 4 * i));
}

// Starts from the caller's flags and merges each result into them. A null array leaves them
// unchanged, and zero entries add nothing.
uint32_t visit_handles(uint32_t array, int32_t count, uint32_t flags, uint32_t record) {
  for (int32_t i = 0; array && i < count; ++i) flags |= visit_resource(guest_read<uint32_t>(array + 4 * i), record);
  return flags;
}

// Sums without looking for duplicates: a handle that appears twice is counted twice.
uint32_t handles_memory_size(uint32_t array, int32_t count, uint32_t argument) {
  uint32_t size = 0;
  for (int32_t i = 0; array && i < count; ++i) size += resource_memory_size(guest_read<uint32_t>(array + 4 * i), argument);
  return size;
}
