// Resource system: the timed-update list. Listed resources carry SLOT_TIMED and one reference
// of the list's own; each pass calls their type's timed_update with the game clock.
#include <cstring>

#include "game/system_library/game_clock.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

ResourceSlot& slot_of(uint32_t slot) { return guest_ref<ResourceSlot>(slot); }
const ResourceTypeDescriptor& desc_of(uint32_t handle) {
  return guest_ref<ResourceTypeEntry>(resource_type_entry(handle >> 16)).desc;
}

}  // namespace

// Puts a live resource on the list at most once, with SLOT_TIMED as the mark of membership. A type
// without a timed_update routine is never added.
void register_timed_resource(uint32_t handle, uint32_t run_now) {
  if (handle == 0) return;
  const uint32_t slot = resource_handle_in_range(handle) ? resource_slot(handle) : 0;
  if (slot == 0 || slot_of(slot).ref_count <= 0) {
    log_line("[RES] register_timed_resource: handle 0x%08X names no live slot (ignored)", handle);
    return;
  }
  const uint32_t routine = desc_of(handle).timed_update;
  if (routine == 0) {
    slot_of(slot).slot_flags &= ~SLOT_TIMED;
    return;
  }
  // With run_now the routine runs once before listing, and a result of 0 means that no further
  // updates are wanted.
  if (run_now != 0 &&
      call_type_routine(routine, handle, slot_of(slot).payload, guest_read<uint32_t>(GAME_CLOCK_MS_ADDR)) == 0) {
    slot_of(resource_slot(handle)).slot_flags &= ~SLOT_TIMED;
    return;
  }
  // The slot is looked up again because the routine has run in between and may have changed the
  // resource tables.
  const uint32_t now_slot = resource_slot(handle);
  if (slot_of(now_slot).slot_flags & SLOT_TIMED) return;
  const int32_t capacity = guest_read<int32_t>(TIMED_LIST_CAPACITY_ADDR);
  const int32_t count = guest_read<int32_t>(TIMED_LIST_COUNT_ADDR);
  if (count >= capacity) {
    // Capacity goes 0, 32, 64, 128. The reference and the flag are set only after growth
    // succeeded, so a failed allocation leaves the resource unlisted.
    const int32_t grown = capacity == 0 ? 32 : 2 * capacity;
    const uint32_t array = crt_calloc(static_cast<uint32_t>(grown), 4);
    if (array == 0) {
      log_line("[RES] register_timed_resource: no memory for %d entries", grown);
      return;
    }
    const uint32_t old = guest_read<uint32_t>(TIMED_LIST_ARRAY_ADDR);
    if (old) std::memcpy(g2h(array), g2h(old), 4 * static_cast<size_t>(capacity));
    crt_free(old);
    guest_write<uint32_t>(TIMED_LIST_ARRAY_ADDR, array);
    guest_write<int32_t>(TIMED_LIST_CAPACITY_ADDR, grown);
  }
  slot_of(now_slot).ref_count += 1;
  guest_write<uint32_t>(guest_read<uint32_t>(TIMED_LIST_ARRAY_ADDR) + 4 * count, handle);
  guest_write<int32_t>(TIMED_LIST_COUNT_ADDR, count + 1);
  slot_of(now_slot).slot_flags |= SLOT_TIMED;
}

// Compacts the list in place while walking it: kept never passes i, so no unread entry is
// overwritten. If the second of three entries drops out, the third moves to index 1 and the count
// becomes 2. Count and array are read afresh because a routine may register resources, which
// appends entries and can replace the array.
void update_timed_resources() {
  const uint32_t now = guest_read<uint32_t>(GAME_CLOCK_MS_ADDR);
  int32_t kept = 0;
  for (int32_t i = 0; i < guest_read<int32_t>(TIMED_LIST_COUNT_ADDR); ++i) {
    const uint32_t array = guest_read<uint32_t>(TIMED_LIST_ARRAY_ADDR);
    const uint32_t h = guest_read<uint32_t>(array + 4 * i);
    const uint32_t slot = resource_slot(h);
    if (slot == 0) continue;  // a handle whose type went away: dropped
    if (slot_of(slot).ref_count <= 1) {
      // The list is the last holder: destroyed without a last update.
      slot_of(slot).ref_count = 0;
      call_type_routine(desc_of(h).destroy, h, slot_of(slot).payload);
      const uint32_t after = resource_slot(h);
      slot_of(after).payload = 0;
      slot_of(after).name[0] = 0;
      guest_ref<ResourceTypeEntry>(resource_type_entry(h >> 16)).live_count -= 1;
      // Without this the cache would still pair the handle with the destroyed payload.
      if (guest_read<uint32_t>(RESOURCE_CACHE_HANDLE_ADDR) == h) {
        guest_write<uint32_t>(RESOURCE_CACHE_HANDLE_ADDR, 0);
        guest_write<uint32_t>(RESOURCE_CACHE_PAYLOAD_ADDR, 0);
      }
      continue;
    }
    const uint32_t routine = desc_of(h).timed_update;
    // A nonzero result keeps the entry. A missing routine or a 0 ends the listing: flag and
    // reference are given back, and the resource can be registered again later.
    if (routine != 0 && call_type_routine(routine, h, slot_of(slot).payload, now) != 0) {
      guest_write<uint32_t>(guest_read<uint32_t>(TIMED_LIST_ARRAY_ADDR) + 4 * kept, h);
      ++kept;
      continue;
    }
    const uint32_t after = resource_slot(h);
    slot_of(after).slot_flags &= ~SLOT_TIMED;
    slot_of(after).ref_count -= 1;
  }
  guest_write<int32_t>(TIMED_LIST_COUNT_ADDR, kept);
}
