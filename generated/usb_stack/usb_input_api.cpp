// The input class's planning and pools, its class-record look-ups, and the game's read of an open
// device's latest report.
#include <algorithm>

#include "generated/usb_stack/usb_stack.h"
#include "generated/usb_stack/usb_stack_routines.h"
#include "kernel/kernel_memory.h"
#include "kernel/kernel_timers.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"

using namespace usb;

namespace {

constexpr uint32_t PORT_RECORDS = 4;

InputClassRecord& class_record(uint32_t c) { return guest_ref<InputClassRecord>(c); }

// The non-empty class-record slots, in table order.
template <class Visit>
void for_each_class(Visit visit) {
  for (uint32_t i = 0; i < INPUT_CLASS_SLOTS; ++i)
    if (const uint32_t c = guest_read<uint32_t>(INPUT_CLASS_TABLE + 4 * i)) visit(c);
}

}  // namespace

// Runs once to size and carve up the input class's pool block: device types first, then the four
// device entries, then the handles.
void usb_input_class_init(uint32_t record) {
  if (guest_read<uint8_t>(INPUT_ONCE)) return;
  // Set before the allocation, so a failed attempt is not repeated by a later call.
  guest_write<uint8_t>(INPUT_ONCE, 1);
  guest_write<uint16_t>(INPUT_ENTRY_CAPACITY, PORT_RECORDS);
  const bool absent = usb_prealloc_absent(record) & 0xFF;
  uint32_t types[INPUT_CLASS_SLOTS] = {}, k = 0, total = 0;
  for_each_class([&](uint32_t c) {
    types[k++] = class_record(c).device_type;
    // Preallocation counts replace the class's own handle count only when they are present;
    // otherwise the value already in the record is summed.
    if (!absent) class_record(c).handles_free = static_cast<uint8_t>(usb_prealloc_count(record, class_record(c).device_type));
    total += class_record(c).handles_free;
  });
  // At most four handles are planned over all classes: two classes with 3 each sum to 6 and get 4.
  total = std::min<uint32_t>(total, 4);
  const uint32_t size = k * 4 + PORT_RECORDS * sizeof(InputDeviceEntry) + total * sizeof(InputDeviceHandle);
  const uint32_t block = ExAllocatePool(size);
  if (!block) {
    // Without the block no input device can be bound or opened: plan for none.
    log_line("[USB] the input class's records (%u bytes) cannot be allocated; no input device will attach\n", size);
    guest_write<uint16_t>(INPUT_ENTRY_CAPACITY, 0);
    guest_write<uint32_t>(INPUT_FREE_HANDLES, 0);
    guest_write<uint32_t>(INPUT_ENTRIES, 0);
    for (uint32_t i = 0; i < 2; ++i) {
      guest_write<uint32_t>(INPUT_TYPE_COUNTS[i], 0);
      guest_write<uint32_t>(INPUT_TYPE_ARRAYS[i], 0);
    }
    return;
  }
  // Both count and array pairs describe the same type list at the start of the block.
  for (uint32_t i = 0; i < 2; ++i) {
    guest_write<uint32_t>(INPUT_TYPE_COUNTS[i], k);
    guest_write<uint32_t>(INPUT_TYPE_ARRAYS[i], block);
  }
  for (uint32_t i = 0; i < k; ++i) guest_write<uint32_t>(block + 4 * i, types[i]);
  const uint32_t entries = block + 4 * k;
  const uint32_t handles = entries + PORT_RECORDS * sizeof(InputDeviceEntry);
  // Builds the free list back to front. With three handles, the third becomes the head, links to
  // the second, then the first, whose link is 0. With none, the head stays 0.
  uint32_t previous = 0;
  for (uint32_t i = 0; i < total; ++i) {
    const uint32_t h = handles + i * sizeof(InputDeviceHandle);
    guest_ref<InputDeviceHandle>(h).link = previous;
    previous = h;
  }
  guest_write<uint32_t>(INPUT_FREE_HANDLES, previous);
  guest_write<uint32_t>(INPUT_ENTRIES, entries);
  guest_write<uint16_t>(INPUT_ENTRIES_USED, 0);
  for (uint32_t i = 0; i < PORT_RECORDS; ++i) guest_ref<InputDeviceEntry>(entries + i * sizeof(InputDeviceEntry)).flags &= ~ENTRY_IN_USE;
  guest_ref<UsbClassRequirements>(INPUT_REQUIREMENTS).max_devices = static_cast<uint8_t>(total);
  usb_register_requirements(record, INPUT_REQUIREMENTS);
  KeInitializeTimerEx(INPUT_TIMER, 0);
}

uint32_t usb_input_class_by_type(uint32_t device_type) {
  uint32_t found = 0;
  // The first match in table order wins; 0 means no class has this type.
  for_each_class([&](uint32_t c) {
    if (!found && class_record(c).device_type == device_type) found = c;
  });
  return found;
}

// Finds a class by the low byte of type_code and reports how many occupied slots precede it. With
// slot 0 empty and the match in slot 2 behind another class in slot 1, the index is 1. On a miss
// it returns 0 and the index stays 0.
uint32_t usb_input_class_by_id(uint32_t type_code, uint32_t index_out) {
  guest_write<uint8_t>(index_out, 0);
  uint32_t found = 0, before = 0;
  for_each_class([&](uint32_t c) {
    if (found) return;
    if (class_record(c).type_code == (type_code & 0xFF)) {
      guest_write<uint8_t>(index_out, static_cast<uint8_t>(before));
      found = c;
    } else {
      ++before;
    }
  });
  return found;
}

// Writes the packet number at state and the report bytes from state + 4. A device of
// THIRD_INPUT_TYPE gets the parameter error and state is left untouched.
uint32_t usb_input_get_state(uint32_t handle, uint32_t state) {
  const uint8_t irql = usb_raise();
  const InputDeviceHandle& h = guest_ref<InputDeviceHandle>(handle);
  const InputClassRecord& c = class_record(h.class_record);
  uint32_t result = ERR_INVALID_PARAMETER;
  if (c.device_type != THIRD_INPUT_TYPE) {
    result = 0;
    // The zero test comes first so that a handle without an entry never reads flags through
    // address 0.
    if (!h.entry || (guest_ref<InputDeviceEntry>(h.entry).flags & ENTRY_REMOVED)) result = ERR_NOT_CONNECTED;
    // A removed device still yields its last report, with the error.
    const uint32_t n = std::min<uint32_t>(guest_read<uint8_t>(c.input_template), sizeof h.report);
    guest_write<uint32_t>(state, h.packet_number);
    std::memcpy(g2h(state + 4), h.report, n);
  }
  usb_lower(irql);
  return result;
}
