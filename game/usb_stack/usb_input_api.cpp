// The input class's planning and pools, its class-record look-ups, and the game's read of an open
// device's latest report.
#include <algorithm>

#include "game/system_library/memory_units.h"
#include "game/usb_stack/usb_stack.h"
#include "game/usb_stack/usb_stack_routines.h"
#include "kernel/kernel_data_page.h"
#include "kernel/kernel_memory.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_timers.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"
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

void usb_input_class_init(uint32_t record) {
  if (guest_read<uint8_t>(INPUT_ONCE)) return;
  guest_write<uint8_t>(INPUT_ONCE, 1);
  guest_write<uint16_t>(INPUT_ENTRY_CAPACITY, PORT_RECORDS);
  const bool absent = usb_prealloc_absent(record) & 0xFF;
  uint32_t types[INPUT_CLASS_SLOTS] = {}, k = 0, total = 0;
  for_each_class([&](uint32_t c) {
    types[k++] = class_record(c).device_type;
    if (!absent) class_record(c).handles_free = static_cast<uint8_t>(usb_prealloc_count(record, class_record(c).device_type));
    total += class_record(c).handles_free;
  });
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
  for (uint32_t i = 0; i < 2; ++i) {
    guest_write<uint32_t>(INPUT_TYPE_COUNTS[i], k);
    guest_write<uint32_t>(INPUT_TYPE_ARRAYS[i], block);
  }
  for (uint32_t i = 0; i < k; ++i) guest_write<uint32_t>(block + 4 * i, types[i]);
  const uint32_t entries = block + 4 * k;
  const uint32_t handles = entries + PORT_RECORDS * sizeof(InputDeviceEntry);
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
  for_each_class([&](uint32_t c) {
    if (!found && class_record(c).device_type == device_type) found = c;
  });
  return found;
}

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

uint32_t usb_input_get_state(uint32_t handle, uint32_t state) {
  const uint8_t irql = usb_raise();
  const InputDeviceHandle& h = guest_ref<InputDeviceHandle>(handle);
  const InputClassRecord& c = class_record(h.class_record);
  uint32_t result = ERR_INVALID_PARAMETER;
  if (c.device_type != THIRD_INPUT_TYPE) {
    result = 0;
    if (!h.entry || (guest_ref<InputDeviceEntry>(h.entry).flags & ENTRY_REMOVED)) result = ERR_NOT_CONNECTED;
    // A removed device still yields its last report, with the error.
    const uint32_t n = std::min<uint32_t>(guest_read<uint8_t>(c.input_template), sizeof h.report);
    guest_write<uint32_t>(state, uint32_t{h.packet_number});
    std::memcpy(g2h(state + 4), h.report, n);
  }
  usb_lower(irql);
  return result;
}

// ---------------------------------------------------------------- endpoints and reports

namespace {

InputDeviceHandle& handle_at(uint32_t h) { return guest_ref<InputDeviceHandle>(h); }
InputDeviceEntry& entry_of(uint32_t h) { return guest_ref<InputDeviceEntry>(handle_at(h).entry); }
uint32_t node_of(uint32_t h) { return entry_of(h).node; }

// Whether the handle no longer takes reports: it is closing or its device left.
bool handle_stopped(uint32_t h) {
  const InputDeviceHandle& x = handle_at(h);
  return (x.flags & HANDLE_CLOSING) || !x.entry || (entry_of(h).flags & ENTRY_REMOVED);
}


uint32_t open_interrupt(uint32_t h, uint8_t address, uint8_t interval, uint32_t& handle_out) {
  const uint32_t at = h + HANDLE_REQUEST;
  usb_prepare_request(at, 0x20, FN_OPEN, 0, 0, 0, 0, 0, 0, 0);
  UsbOpenParams& o = guest_ref<UsbOpenParams>(at + USB_OPEN_PARAMS);
  o.endpoint_address = address;
  o.type = EP_INTERRUPT;
  o.interval = interval;
  o.max_packet = 32;
  const uint32_t status = usb_submit_request(node_of(h), at);
  if (!(status & 0x80000000u)) handle_out = guest_ref<UsbRequest>(at).endpoint;
  return status;
}

// Copies the received report body (after its two-byte header) as the latest report; reports
// shorter than their header leave it alone.
bool take_report(uint32_t h) {
  const uint32_t n = guest_ref<UsbRequest>(h + HANDLE_REQUEST).length_or_link;
  if (n < 2) return false;
  InputDeviceHandle& x = handle_at(h);
  std::memmove(x.report, x.receive + 2, std::min<uint32_t>(n - 2, sizeof x.report));
  return true;
}

}  // namespace

uint32_t usb_input_open_endpoints(uint32_t h, uint32_t params) {
  InputDeviceHandle& x = handle_at(h);
  const InputDeviceEntry& e = entry_of(h);
  const uint32_t at = h + HANDLE_REQUEST;
  usb_prepare_request(at, 0x20, FN_OPEN_DEFAULT, 0, 0, 0, 0, 0, 0, 0);
  uint32_t status = usb_submit_request(e.node, at);
  if (status & 0x80000000u) return status;
  x.flags |= HANDLE_DEFAULT_OPEN;
  uint32_t in = 0;
  status = open_interrupt(h, e.in_endpoint, guest_read<uint8_t>(params + 1), in);
  x.in_endpoint = in;
  if (status & 0x80000000u) return status;
  if ((guest_read<uint8_t>(params) & 2) && e.out_endpoint) {
    uint32_t out = 0;
    status = open_interrupt(h, e.out_endpoint, guest_read<uint8_t>(params + 2), out);
    x.out_endpoint = out;
  }
  return status;
}

void usb_input_arm_polling(uint32_t h) {
  usb_prepare_request(h + HANDLE_REQUEST, 0x28, FN_TRANSFER, guest_addr::usb_input_report_done, h, handle_at(h).in_endpoint,
          entry_of(h).input_size, h + offsetof(InputDeviceHandle, receive), 2, 1);
  if (handle_at(h).flags & HANDLE_POLLING) usb_submit_request(node_of(h), h + HANDLE_REQUEST);
}

void usb_input_report_done(uint32_t request, uint32_t h) {
  if (handle_stopped(h)) return;
  UsbRequest& r = guest_ref<UsbRequest>(request);
  if (r.status & 0x80000000u) {
    // Clear the halt of the IN endpoint; polling resumes from its completion.
    const uint8_t endpoint = entry_of(h).in_endpoint;
    UsbRequest& c = usb_prepare_request(request, 0x30, FN_CONTROL, guest_addr::usb_input_in_halt_cleared, h, 0, 0, 0, 0, 0);
    const uint8_t setup[8] = {0x02, 0x01, 0, 0, endpoint, 0, 0, 0};
    std::memcpy(c.setup, setup, 8);
    usb_submit_request(node_of(h), request);
    return;
  }
  const uint32_t routine = guest_ref<InputClassRecord>(handle_at(h).class_record).report_routine;
  if (routine) guest_call<void>(routine, guest_conv_thiscall, h);
  locked_add32(h + offsetof(InputDeviceHandle, packet_number), 1);
  r.length_or_link = entry_of(h).input_size;
  if (handle_at(h).flags & HANDLE_POLLING) usb_submit_request(node_of(h), request);
}

void usb_input_in_halt_cleared(uint32_t request, uint32_t h) {
  if (handle_stopped(h)) return;
  if (guest_ref<UsbRequest>(request).status & 0x80000000u) {
    usb_reenumerate_device(node_of(h));
    return;
  }
  usb_prepare_request(request, 0x18, FN_SET_STATE, 0, 0, handle_at(h).in_endpoint, 4, 0, 0, 0);
  usb_submit_request(node_of(h), request);
  usb_input_arm_polling(h);
}

void usb_input_report_thresholded(uint32_t h) {
  if (!take_report(h)) return;
  InputDeviceHandle& x = handle_at(h);
  bool active = (x.report[0] & 0x3F) != 0;
  for (uint32_t i = 2; i < 10; ++i) {
    if (x.report[i] < 0x20) x.report[i] = 0;
    else active = true;
  }
  if (active) sysapi_rearm_idle_timer();
}

void usb_input_report_plain(uint32_t h) {
  if (take_report(h)) sysapi_rearm_idle_timer();
}

void usb_input_report_raw8(uint32_t h) {
  InputDeviceHandle& x = handle_at(h);
  std::memmove(x.report, x.receive, 8);
  const uint32_t hooks = guest_read<uint32_t>(INPUT_TYPE_HOOKS);
  if (!hooks) return;
  if (const uint32_t report_hook = guest_read<uint32_t>(hooks + 0x0C))
    guest_call<void>(report_hook, guest_conv_stdcall, h, h + offsetof(InputDeviceHandle, report));
  sysapi_rearm_idle_timer();
}

// ---------------------------------------------------------------- output reports

namespace {

InputFeedbackBlock& block_at(uint32_t b) { return guest_ref<InputFeedbackBlock>(b); }
uint32_t block_request(uint32_t b) { return b + offsetof(InputFeedbackBlock, request); }

void clear_halt(uint32_t request, uint32_t completion, uint32_t context, uint8_t endpoint) {
  UsbRequest& c = usb_prepare_request(request, 0x30, FN_CONTROL, completion, context, 0, 0, 0, 0, 0);
  const uint8_t setup[8] = {0x02, 0x01, 0, 0, endpoint, 0, 0, 0};
  std::memcpy(c.setup, setup, 8);
}

}  // namespace

uint32_t usb_input_set_state(uint32_t handle, uint32_t block) {
  const InputClassRecord& c = class_record(handle_at(handle).class_record);
  if (c.device_type == THIRD_INPUT_TYPE) return ERR_INVALID_PARAMETER;
  block_at(block).report_id = 0;
  block_at(block).report_length = static_cast<uint8_t>(guest_read<uint8_t>(c.output_template) + 2);
  return usb_input_send_output(handle, block);
}

uint32_t usb_input_send_output(uint32_t h, uint32_t b) {
  const uint8_t irql = usb_raise();
  InputFeedbackBlock& f = block_at(b);
  const InputDeviceHandle& x = handle_at(h);
  if (!x.entry || (entry_of(h).flags & ENTRY_REMOVED)) {
    f.result = ERR_NOT_CONNECTED;
  } else if (entry_of(h).output_size == 0) {
    f.result = ERR_NOT_SUPPORTED;
  } else {
    f.event = 0;
    if (f.event_handle &&
        (ObReferenceObjectByHandle(f.event_handle, kernel_object_type_address(KOT_EVENT), b + offsetof(InputFeedbackBlock, event)) !=
             0 ||
         !f.event)) {
      f.event_handle = 0;
      f.event = 0;
    }
    const InputDeviceEntry& e = entry_of(h);
    f.report_length = std::min(f.report_length, e.output_size);
    const bool headerless = class_record(x.class_record).flags & 2;
    const uint32_t data = b + offsetof(InputFeedbackBlock, report_id) + (headerless ? 2 : 0);
    const uint32_t request = block_request(b);
    if (!x.out_endpoint) {
      UsbRequest& r = usb_prepare_request(request, 0x30, FN_CONTROL, guest_addr::usb_input_output_done, b, 0, f.report_length, data, 1, 0);
      const uint8_t setup[8] = {0x21, 9, f.report_id, 0x02, e.interface_number, 0, f.report_length, 0};
      std::memcpy(r.setup, setup, 8);
    } else {
      usb_prepare_request(request, 0x28, FN_TRANSFER, guest_addr::usb_input_output_done, b, x.out_endpoint, f.report_length, data, 1,
              0);
    }
    f.handle = h;
    f.result = usb_status_to_error(usb_submit_request(e.node, request));
  }
  const uint32_t result = f.result;
  usb_lower(irql);
  return result;
}

void usb_input_output_done(uint32_t request, uint32_t b) {
  UsbRequest& r = guest_ref<UsbRequest>(request);
  const uint32_t h = block_at(b).handle;
  if (handle_stopped(h)) {
    r.status = ST_INPUT_GONE;
  } else if (r.status == ST_STALL && r.function == FN_TRANSFER) {
    clear_halt(request, guest_addr::usb_input_out_halt_cleared, b, entry_of(h).out_endpoint);
    usb_submit_request(node_of(h), request);
    return;
  }
  usb_input_finish_output(request, b);
}

void usb_input_out_halt_cleared(uint32_t request, uint32_t b) {
  UsbRequest& r = guest_ref<UsbRequest>(request);
  const uint32_t h = block_at(b).handle;
  if (handle_stopped(h)) {
    r.status = ST_INPUT_GONE;
  } else {
    if (!(r.status & 0x80000000u)) {
      usb_prepare_request(request, 0x18, FN_SET_STATE, 0, 0, handle_at(h).out_endpoint, 4, 0, 0, 0);
      usb_submit_request(node_of(h), request);
    }
    r.status = ST_STALL;  // a stalled output is not retried
  }
  usb_input_finish_output(request, b);
}

void usb_input_finish_output(uint32_t request, uint32_t b) {
  InputFeedbackBlock& f = block_at(b);
  f.result = usb_status_to_error(guest_ref<UsbRequest>(request).status);
  if (f.event) {
    KeSetEvent(f.event, 0, 0);
    object_dereference(f.event);
  }
}

// ---------------------------------------------------------------- closing

void usb_input_release_entry(uint32_t entry) {
  InputDeviceEntry& e = guest_ref<InputDeviceEntry>(entry);
  if (e.node) {
    guest_ref<UsbDeviceNode>(e.node).context = 0;
    usb_node_release(e.node);
  }
  e.node = 0;
  locked_and8(entry + offsetof(InputDeviceEntry, flags), static_cast<uint8_t>(~ENTRY_IN_USE));
  locked_sub16(INPUT_ENTRIES_USED, 1);
}

void usb_input_begin_close(uint32_t h) {
  if (locked_or8(h + offsetof(InputDeviceHandle, flags), HANDLE_CLOSE_STARTED) & HANDLE_CLOSE_STARTED) return;
  usb_input_close_step(h + offsetof(InputDeviceHandle, close_request), h);
}

void usb_input_close_step(uint32_t request, uint32_t h) {
  InputDeviceHandle& x = handle_at(h);
  const uint32_t step = guest_addr::usb_input_close_step;
  if (x.flags & HANDLE_DEFAULT_OPEN) {
    x.flags &= ~HANDLE_DEFAULT_OPEN;
    usb_prepare_request(request, 0x1C, FN_CLOSE_DEFAULT, step, h, 0, 0, 0, 0, 0);
  } else if (x.in_endpoint) {
    usb_prepare_request(request, 0x1C, FN_CLOSE, step, h, x.in_endpoint, 0, 0, 0, 0);
    x.in_endpoint = 0;
  } else if (x.out_endpoint) {
    usb_prepare_request(request, 0x1C, FN_CLOSE, step, h, x.out_endpoint, 0, 0, 0, 0);
    x.out_endpoint = 0;
  } else {
    const uint32_t entry = x.entry;
    x.entry = 0;
    if (entry) {
      guest_ref<InputDeviceEntry>(entry).handle = 0;
      if (guest_ref<InputDeviceEntry>(entry).flags & ENTRY_REMOVED) usb_input_release_entry(entry);
    }
    if ((x.flags & HANDLE_CLOSING) && x.close_event) KeSetEvent(x.close_event, 0, 0);
    return;
  }
  usb_submit_request(guest_ref<InputDeviceEntry>(x.entry).node, request);
}

void usb_input_close_device(uint32_t h) {
  InputDeviceHandle& x = handle_at(h);
  uint8_t irql = usb_raise();
  if (x.entry) {
    const uint32_t hooks = guest_read<uint32_t>(INPUT_TYPE_HOOKS);
    if (hooks && class_record(x.class_record).device_type == THIRD_INPUT_TYPE)
      if (const uint32_t closing = guest_read<uint32_t>(hooks + 0x04)) guest_call<void>(closing, guest_conv_stdcall, h);
    GuestStackFrame frame;
    const uint32_t event = frame.alloc(sizeof(DispatcherHeader));
    const uint32_t timeout = frame.alloc(8, 8);
    if (!event || !timeout) {
      usb_lower(irql);
      log_line("[USB] no guest stack to close input handle 0x%08X; it stays open\n", h);
      return;
    }
    KeInitializeEvent(event, 0, 0);
    guest_write<int64_t>(timeout, -static_cast<int64_t>(SYNC_WAIT_MS) * 10000);
    locked_or8(h + offsetof(InputDeviceHandle, flags), HANDLE_CLOSING);
    x.close_event = event;
    usb_input_begin_close(h);
    usb_lower(irql);
    KeWaitForSingleObject(event, 0, 0, 0, timeout);
    irql = usb_raise();
    const bool done = guest_ref<DispatcherHeader>(event).signal_state != 0;
    x.close_event = 0;  // a late end of the sequence no longer reaches this wait
    if (!done) {
      usb_lower(irql);
      // The sequence still owns the record: it is kept out of the pool rather than reused under it.
      log_line("[USB] input handle 0x%08X did not finish closing within %u ms; the record is retired\n", h,
               SYNC_WAIT_MS);
      return;
    }
  }
  usb_lower(irql);
  locked_add8(x.class_record + offsetof(InputClassRecord, handles_free), 1);
  x.link = guest_read<uint32_t>(INPUT_FREE_HANDLES);
  guest_write<uint32_t>(INPUT_FREE_HANDLES, h);
}

void usb_input_close(uint32_t handle) { usb_input_close_device(handle); }
