// Object store and handles: pools per class, handles with serials, create, grow, resolve,
// destroy, unlink, visit, freeze and the whole-world tear-down.
#include "game/object_framework/object_store.h"

#include <cstring>

#include "game/object_framework/upper_calls.h"
#include "game/system_library/game_clock.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_framework_state.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_heap.h"

namespace {

ClassDescriptor& descriptor_ref(uint32_t addr) { return guest_ref<ClassDescriptor>(addr); }
InstanceHeader& header_ref(uint32_t addr) { return guest_ref<InstanceHeader>(addr); }

// Grows a class's instance array (16, then doubling, at most POOL_MAX_SLOTS slots). False,
// with nothing changed, when the pool is at its largest or the heap cannot serve the array.
bool grow_pool(uint32_t descriptor, uint32_t group, uint32_t cls) {
  ClassDescriptor& d = descriptor_ref(descriptor);
  if (d.capacity >= POOL_MAX_SLOTS) {
    if (rate_first_then_pow2(object_framework_state().logs.pool_full, 4))
      log_line("[OBJ] create_object: pool of group %u class %u is full (%d slots)", group, cls, d.capacity);
    return false;
  }
  const int32_t new_capacity = d.capacity == 0 ? 16 : (d.capacity * 2 > POOL_MAX_SLOTS ? POOL_MAX_SLOTS : d.capacity * 2);
  const uint32_t record_size = INSTANCE_HEADER_SIZE + d.body_size;
  const uint32_t array = crt_calloc(static_cast<uint32_t>(new_capacity), record_size);
  if (!array) {
    if (rate_first_then_pow2(object_framework_state().logs.alloc, 4))
      log_line("[OBJ] create_object: no memory for %d slots of %u bytes (group %u class %u)", new_capacity,
               record_size, group, cls);
    return false;
  }
  ClassDescriptor& dd = descriptor_ref(descriptor);
  if (dd.instances) {
    std::memcpy(g2h(array), g2h(dd.instances), static_cast<size_t>(dd.capacity) * record_size);
    crt_free(dd.instances);
  }
  dd.instances = array;
  dd.capacity = new_capacity;
  clear_handle_cache();
  return true;
}

// Builds a system message {id, sender 0, target, message_clock_ms, length 0, -1}.
void fill_message(uint32_t msg, uint32_t id, uint32_t sender, uint32_t target) {
  guest_write(msg, MessageRecord{id, sender, target, message_clock_ms(), 0, -1});
}

}  // namespace

uint32_t class_descriptor_of(uint32_t group, uint32_t cls) {
  if (group >= OBJECT_GROUP_COUNT || cls >= 127) return 0;
  const uint32_t registry = group_table_entry(group);
  if (!registry) return 0;
  return guest_ref<ClassRegistry>(registry).classes[cls];
}

uint32_t handle_record(uint32_t handle) {
  const uint32_t d = class_descriptor_of(handle_group(handle), handle_class(handle));
  if (!d) return 0;
  const ClassDescriptor& cd = descriptor_ref(d);
  if (!cd.instances || handle_index(handle) >= static_cast<uint32_t>(cd.capacity)) return 0;
  return instance_record(cd, handle_index(handle));
}

uint32_t resolve_cached(uint32_t handle) {
  if (handle && handle == handle_cache_handle()) return handle_cache_body();
  return resolve_handle(handle);
}

void init_object_store() {
  message_clock_ms() = static_cast<uint32_t>(game_clock_ms());
  for (uint32_t g = 0; g < OBJECT_GROUP_COUNT; ++g) group_table_entry(g) = 0;
}

void install_class_registry(uint32_t group, uint32_t registry) {
  if (group >= OBJECT_GROUP_COUNT) {
    log_line("[OBJ] install_class_registry: group %u out of range", group);
    return;
  }
  group_table_entry(group) = registry;
  if (!registry) return;
  for (uint32_t c = 0; c < 127; ++c) {
    const uint32_t d = guest_ref<ClassRegistry>(registry).classes[c];
    if (!d) continue;
    ClassDescriptor& cd = descriptor_ref(d);
    cd.instances = 0;
    cd.used_slots = 0;
    cd.capacity = 0;
    cd.free_head = -1;
    cd.live_head = -1;
    cd.next_serial = 1;
    cd.pool_limit = -1;
  }
}

uint32_t resolve_handle(uint32_t handle) {
  if (!(handle & HANDLE_SERIAL_MASK)) return 0;
  const uint32_t record = handle_record(handle);
  if (!record || header_ref(record).handle != handle) return 0;
  handle_cache_handle() = handle;
  handle_cache_body() = record + INSTANCE_HEADER_SIZE;
  return record + INSTANCE_HEADER_SIZE;
}

namespace {

// Undoes create_object's taking of the slot of `handle`: the slot leaves the live list and loses
// its serial; a reused slot goes back to the free list, and a new one (`fresh`, the last slot
// used, since a class load makes no object of its own class) becomes unused again and gives
// back the class acquisition it made, since it received no MSG_CONSTRUCT.
void take_back_slot(uint32_t descriptor, uint32_t handle, bool fresh) {
  unlink_instance(handle);
  const uint32_t record = handle_record(handle);
  header_ref(record).handle &= HANDLE_KEEP_MASK;
  ClassDescriptor& d = descriptor_ref(descriptor);
  if (fresh && handle_index(handle) + 1 == static_cast<uint32_t>(d.used_slots)) {
    d.free_head = header_ref(record).next;  // unlink_instance put the slot at the head
    d.used_slots--;
    release_class(handle_group(handle), handle_class(handle));
  }
}

}  // namespace

uint32_t create_object(uint32_t group, uint32_t cls, uint32_t data, uint32_t length) {
  const uint32_t descriptor = class_descriptor_of(group, cls);
  if (!descriptor) {
    if (rate_first_then_pow2(object_framework_state().logs.bad_class, 8))
      log_line("[OBJ] create_object: group %u has no class %u", group, cls);
    return 0;
  }
  uint32_t serial;
  {
    ClassDescriptor& d = descriptor_ref(descriptor);
    serial = static_cast<uint32_t>(d.next_serial) & 0xFF;
    if (serial == 0) serial = 1;  // a descriptor that was never installed: keep serials non-zero
    d.next_serial = d.next_serial + 1;
    if ((d.next_serial & 0xFF) == 0) d.next_serial = 1;
  }
  int32_t slot;
  bool construct = false;
  bool init = true;
  if (descriptor_ref(descriptor).free_head >= 0) {
    ClassDescriptor& d = descriptor_ref(descriptor);
    slot = d.free_head;
    d.free_head = header_ref(instance_record(d, static_cast<uint32_t>(slot))).next;
  } else {
    if (descriptor_ref(descriptor).used_slots >= descriptor_ref(descriptor).capacity) {
      if (descriptor_ref(descriptor).pool_limit != -1) return 0;
      if (!grow_pool(descriptor, group, cls)) return 0;
    }
    ClassDescriptor& d = descriptor_ref(descriptor);
    // A handle addresses 2048 slots; a fixed array that class code made larger serves no more.
    if (d.used_slots >= POOL_MAX_SLOTS) {
      if (rate_first_then_pow2(object_framework_state().logs.pool_full, 4))
        log_line("[OBJ] create_object: pool of group %u class %u is full (%d slots)", group, cls, d.used_slots);
      return 0;
    }
    slot = d.used_slots++;
    construct = true;
    init = d.pool_limit == -1;
    // The class load routine may create objects and move this array: addresses are taken
    // again below.
    acquire_class(group, cls);
  }
  ClassDescriptor& d = descriptor_ref(descriptor);
  d.live_count++;
  const uint32_t record = instance_record(d, static_cast<uint32_t>(slot));
  InstanceHeader& h = header_ref(record);
  if (d.live_head < 0) {
    h.next = static_cast<int16_t>(slot);
    h.prev = static_cast<int16_t>(slot);
    d.live_head = static_cast<int16_t>(slot);
  } else {
    const int16_t head = d.live_head;
    InstanceHeader& head_h = header_ref(instance_record(d, static_cast<uint32_t>(head)));
    const int16_t last = head_h.prev;
    header_ref(instance_record(d, static_cast<uint32_t>(last))).next = static_cast<int16_t>(slot);
    head_h.prev = static_cast<int16_t>(slot);
    h.prev = last;
    h.next = head;
  }
  const uint32_t handle = make_handle(serial, group, cls, static_cast<uint32_t>(slot));
  h.handler = d.handler;
  h.tick = 0;
  h.next_state = -1;
  h.handle = handle;
  h.flags = 0;
  h.state = DEFAULT_STATE;
  h.timer_ms = -1;
  if (d.handler && data) {
    GuestStackFrame frame;
    const uint32_t msg = frame.alloc(sizeof(MessageRecord));
    if (!msg) {
      // No room for the creation messages: an object left without them would run on a body
      // its class never set up, so the slot is taken back and the call fails.
      take_back_slot(descriptor, handle, construct);
      return 0;
    }
    if (construct) send_message_at(msg, MSG_CONSTRUCT, 0, handle, data, length);
    if (init) send_message_at(msg, MSG_INIT, 0, handle, data, length);
  }
  return handle;
}

void destroy_object(uint32_t handle) {
  if (!handle) return;
  const uint32_t record = handle_record(handle);
  if (!record) {
    if (rate_first_then_pow2(object_framework_state().logs.bad_handle, 8))
      log_line("[OBJ] destroy_object: handle %08X names no slot", handle);
    return;
  }
  // A stale handle (destroyed object, or a slot reused by another object) destroys nothing.
  if (header_ref(record).handle != handle) return;
  destroy_instance(class_descriptor_of(handle_group(handle), handle_class(handle)), record, handle, 0);
}

void destroy_instance(uint32_t descriptor, uint32_t record, uint32_t handle, uint32_t force) {
  if (!(header_ref(record).handle & HANDLE_SERIAL_MASK)) return;
  uint32_t allow = 1;
  if (header_ref(record).handler) {
    GuestStackFrame frame;
    const uint32_t msg = frame.alloc(sizeof(MessageRecord));
    const uint32_t allow_word = frame.alloc(4);
    if (msg && allow_word) {
      fill_message(msg, MSG_DESTROY, 0, handle);
      guest_write<uint32_t>(allow_word, 1);
      if (force) header_ref(record).state = DEFAULT_STATE;
      uint32_t slot = record;
      dispatch_message(descriptor, &slot, msg, allow_word);
      record = slot;
      allow = guest_read<uint32_t>(allow_word);
      if (!record) return;  // the handler released the whole pool
    }
  }
  InstanceHeader& h = header_ref(record);
  if (h.handle == handle_cache_handle()) clear_handle_cache();
  if (allow || force) h.handle &= HANDLE_KEEP_MASK;
}

int32_t unlink_instance(uint32_t handle) {
  const uint32_t descriptor = class_descriptor_of(handle_group(handle), handle_class(handle));
  const uint32_t record = handle_record(handle);
  if (!descriptor || !record) {
    log_line("[OBJ] unlink_instance: handle %08X names no slot", handle);
    return 0;
  }
  ClassDescriptor& d = descriptor_ref(descriptor);
  InstanceHeader& h = header_ref(record);
  const int16_t slot = static_cast<int16_t>(handle_index(handle));
  if (h.next == slot) {
    d.live_head = -1;
  } else {
    header_ref(instance_record(d, static_cast<uint32_t>(h.prev))).next = h.next;
    header_ref(instance_record(d, static_cast<uint32_t>(h.next))).prev = h.prev;
    if (d.live_head == slot) d.live_head = h.next;
  }
  h.next = d.free_head;
  h.prev = -1;
  d.free_head = slot;
  h.tick = 0;
  return --d.live_count;
}

uint32_t set_instance_flags(uint32_t handle, uint32_t bits) {
  const uint32_t record = handle_record(handle);
  if (record) header_ref(record).flags |= bits;
  return record;
}

uint32_t clear_instance_flags(uint32_t handle, uint32_t bits) {
  const uint32_t record = handle_record(handle);
  if (record) header_ref(record).flags &= ~bits;
  return record;
}

void set_group_frozen(uint32_t group, uint32_t frozen) {
  const uint32_t registry = group < OBJECT_GROUP_COUNT ? group_table_entry(group) : 0;
  if (!registry) {
    log_line("[OBJ] set_group_frozen: group %u has no registry", group);
    return;
  }
  for (uint32_t c = 0; c < 127; ++c) {
    const uint32_t d = guest_ref<ClassRegistry>(registry).classes[c];
    if (!d) continue;
    if (frozen) descriptor_ref(d).class_flags |= CLASS_FROZEN;
    else descriptor_ref(d).class_flags &= ~CLASS_FROZEN;
  }
}

uint32_t visit_object(uint32_t handle, uint32_t argument) {
  const uint32_t body = resolve_handle(handle);
  if (!body) return 0;
  const uint32_t record = body - INSTANCE_HEADER_SIZE;
  if (header_ref(record).flags & INSTANCE_VISITING) return 0;
  header_ref(record).flags |= INSTANCE_VISITING;
  const uint32_t visit = descriptor_ref(class_descriptor_of(handle_group(handle), handle_class(handle))).visit;
  const uint32_t result = visit ? guest_call<uint32_t>(visit, guest_conv_cdecl, handle, argument) : 0;
  // The visit routine may have moved the array.
  if (const uint32_t after = handle_record(handle)) header_ref(after).flags &= ~INSTANCE_VISITING;
  return result;
}

void destroy_all_objects() {
  game_clock_ms() = 0;
  message_clock_ms() = 0;
  for (uint32_t g = 1; g < OBJECT_GROUP_COUNT; ++g) {
    // Most of the table's groups have no registry: no class of theirs can hold an object, and
    // nothing runs while they are passed over, so their 127 slots need no look.
    if (!group_table_entry(g)) continue;
    for (uint32_t c = 0; c < 127; ++c) {
      const uint32_t descriptor = class_descriptor_of(g, c);
      if (!descriptor) continue;
      const int32_t n = descriptor_ref(descriptor).live_count;
      int16_t slot = descriptor_ref(descriptor).live_head;
      for (int32_t i = 0; i < n && slot >= 0; ++i) {
        if (!descriptor_ref(descriptor).instances) break;  // a handler released the pool
        uint32_t record = instance_record(descriptor_ref(descriptor), static_cast<uint32_t>(slot));
        const int16_t next = header_ref(record).next;
        const uint32_t handle = header_ref(record).handle;
        if (handle & HANDLE_SERIAL_MASK) {
          destroy_instance(descriptor, record, handle, 1);
          if (!descriptor_ref(descriptor).instances) break;  // the handler released the pool
          record = instance_record(descriptor_ref(descriptor), static_cast<uint32_t>(slot));
        }
        unlink_instance(header_ref(record).handle);
        slot = next;
      }
      if (const uint32_t reset = descriptor_ref(descriptor).pool_reset) guest_call<uint32_t>(reset, guest_conv_cdecl);
    }
  }
}

void send_destruct(uint32_t record) {
  const uint32_t handle = header_ref(record).handle;
  if (handle_cache_body() == record + INSTANCE_HEADER_SIZE) clear_handle_cache();
  if (const uint32_t handler = header_ref(record).handler) {
    GuestStackFrame frame;
    const uint32_t msg = frame.alloc(sizeof(MessageRecord));
    if (msg) {
      fill_message(msg, MSG_DESTRUCT, 0, handle);
      const uint32_t now = message_clock_ms();
      guest_call<uint32_t>(handler, guest_conv_cdecl, record, record + INSTANCE_HEADER_SIZE,
                           static_cast<uint32_t>(DEFAULT_STATE), msg, 0u, now);
    }
  }
  release_class(handle_group(handle), handle_class(handle));
}

namespace {

// MSG_DESTRUCT to every slot of a class's live list (live_count steps from the head).
void destruct_live_slots(uint32_t descriptor) {
  const int32_t n = descriptor_ref(descriptor).live_count;
  int16_t slot = descriptor_ref(descriptor).live_head;
  for (int32_t i = 0; i < n && slot >= 0; ++i) {
    if (!descriptor_ref(descriptor).instances) break;  // a handler released the pool
    const uint32_t record = instance_record(descriptor_ref(descriptor), static_cast<uint32_t>(slot));
    const int16_t next = header_ref(record).next;
    send_destruct(record);
    slot = next;
  }
}

// MSG_DESTRUCT to every slot of a class's free list. The list is singly linked; a damaged link
// cannot make the walk run for ever.
void destruct_free_slots(uint32_t descriptor) {
  int16_t slot = descriptor_ref(descriptor).free_head;
  for (int32_t guard = 0; slot >= 0 && guard < descriptor_ref(descriptor).capacity; ++guard) {
    if (!descriptor_ref(descriptor).instances) break;  // a handler released the pool
    const uint32_t record = instance_record(descriptor_ref(descriptor), static_cast<uint32_t>(slot));
    const int16_t next = header_ref(record).next;
    send_destruct(record);
    slot = next;
  }
}

}  // namespace

void release_all_class_pools(uint32_t group) {
  const uint32_t registry = group < OBJECT_GROUP_COUNT ? group_table_entry(group) : 0;
  if (!registry) return;
  for (int32_t c = 0; c < guest_ref<ClassRegistry>(registry).slot_count && c < 127; ++c) {
    const uint32_t descriptor = guest_ref<ClassRegistry>(registry).classes[c];
    if (!descriptor || descriptor_ref(descriptor).acquire_count <= 0) continue;
    destruct_live_slots(descriptor);
    descriptor_ref(descriptor).live_count = 0;
    descriptor_ref(descriptor).live_head = -1;
    destruct_free_slots(descriptor);
    ClassDescriptor& d = descriptor_ref(descriptor);
    crt_free(d.instances);
    d.instances = 0;
    d.used_slots = 0;
    d.capacity = 0;
    d.free_head = -1;
    d.live_head = -1;
    if (d.acquire_count > 0) d.acquire_count = 1;
    release_class(group, static_cast<uint32_t>(c));
    descriptor_ref(descriptor).acquire_count = 0;
  }
  ClassRegistry& r = guest_ref<ClassRegistry>(registry);
  if (r.acquire_count > 0) {
    r.acquire_count = 0;
    if (r.group_unload) guest_call<uint32_t>(r.group_unload, guest_conv_cdecl);
  }
  guest_ref<ClassRegistry>(registry).acquire_count = 0;
}

void release_every_class_pool() {
  for (uint32_t g = 1; g < OBJECT_GROUP_COUNT; ++g)
    for (uint32_t c = 0; c < 127; ++c)
      if (const uint32_t descriptor = class_descriptor_of(g, c)) {
        destruct_live_slots(descriptor);
        destruct_free_slots(descriptor);
      }
  for (uint32_t g = 0; g < OBJECT_GROUP_COUNT; ++g) {
    for (uint32_t c = 0; c < 127; ++c) {
      const uint32_t descriptor = class_descriptor_of(g, c);
      if (!descriptor) continue;
      crt_free(descriptor_ref(descriptor).instances);
      // The array is gone: the word must not name it (a second release would free it again).
      descriptor_ref(descriptor).instances = 0;
    }
  }
  for (uint32_t g = 0; g < OBJECT_GROUP_COUNT; ++g) group_table_entry(g) = 0;
  clear_handle_cache();
}

void reset_world_objects() {
  game_clock_ms() = 0;
  message_clock_ms() = 0;
  for (uint32_t g = 1; g < OBJECT_GROUP_COUNT; ++g) {
    const uint32_t registry = group_table_entry(g);
    if (registry && guest_ref<ClassRegistry>(registry).acquire_count > 0) release_all_class_pools(g);
  }
  // The guided sub-projectiles went with their objects: units never given back (a salvo still in
  // the air as the level ended) would otherwise stay counted for the rest of the run, and hold
  // computer-steered shooters ever closer to the limit, level after level.
  upper_calls().init_counter_limits();
}
