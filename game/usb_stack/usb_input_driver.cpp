// The input class driver's binding of a newly enumerated interface (class descriptor, or the
// boot-keyboard set-up when that read fails), its removal, and the game's open and capability
// calls on a bound device.
#include <algorithm>

#include "game/system_library/last_error.h"
#include "game/usb_stack/usb_stack.h"
#include "game/usb_stack/usb_stack_routines.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_timers.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

using namespace usb;

namespace {

constexpr uint32_t BIND_DESCRIPTOR = 0x24C404;  // 16 bytes: the class descriptor read while binding
constexpr uint32_t BIND_REQUEST = 0x24C418;     // the one request of every binding step
constexpr uint32_t BIND_DPC = 0x24C478;         // the guard timer's DPC (context: the node)
constexpr int64_t BIND_TIMEOUT = -50000000;     // 5 s
constexpr uint32_t ERR_ALREADY_OPEN = 32, ERR_NO_HANDLE = 14;

InputDeviceEntry& entry_at(uint32_t e) { return guest_ref<InputDeviceEntry>(e); }
InputDeviceHandle& handle_at(uint32_t h) { return guest_ref<InputDeviceHandle>(h); }
bool gone(uint32_t h) {
  const uint32_t e = handle_at(h).entry;
  return !e || (entry_at(e).flags & ENTRY_REMOVED);
}

template <class Visit>
void for_each_entry(Visit visit) {
  const uint32_t entries = guest_read<uint32_t>(INPUT_ENTRIES);
  if (!entries) return;
  const uint16_t capacity = guest_read<uint16_t>(INPUT_ENTRY_CAPACITY);
  for (uint32_t i = 0; i < capacity; ++i) visit(entries + i * sizeof(InputDeviceEntry));
}

void bind_step(uint32_t entry, uint32_t completion, const uint8_t (&setup)[8], uint32_t buffer = 0,
               uint16_t length = 0) {
  usb_prepare_control(BIND_REQUEST, completion, entry, setup, buffer, length, buffer ? 2 : 0, 1);
  usb_input_arm_timer();
  usb_submit_request(entry_at(entry).node, BIND_REQUEST);
}

// The interface is not one this driver serves: the entry goes back.
void refuse(uint32_t entry) {
  const uint32_t node = entry_at(entry).node;
  usb_node_set_context(node, 0);
  usb_bind_complete(node, ST_NO_DRIVER);
  locked_and8(entry + offsetof(InputDeviceEntry, flags), static_cast<uint8_t>(~ENTRY_IN_USE));
  entry_at(entry).node = 0;
  locked_sub16(INPUT_ENTRIES_USED, 1);
}

void accept(uint32_t entry) {
  usb_node_set_type_index(entry_at(entry).node, entry_at(entry).class_index);
  usb_bind_complete(entry_at(entry).node, ST_SUCCESS);
  locked_or8(entry + offsetof(InputDeviceEntry, flags), ENTRY_READY);
}

// Calls the routine at `slot` of the hooks record for a device of the hooked type.
void call_hook(uint32_t h, uint32_t slot) {
  const uint32_t hooks = guest_read<uint32_t>(INPUT_TYPE_HOOKS);
  if (!hooks || guest_ref<InputClassRecord>(handle_at(h).class_record).device_type != THIRD_INPUT_TYPE) return;
  if (const uint32_t routine = guest_read<uint32_t>(hooks + slot)) guest_call<void>(routine, guest_conv_stdcall, h);
}

}  // namespace

// ---------------------------------------------------------------- binding

void usb_input_arm_timer() { KeSetTimer(INPUT_TIMER, BIND_TIMEOUT, BIND_DPC); }

void usb_input_timeout_dpc(uint32_t, uint32_t node, uint32_t, uint32_t) { usb_cancel_request(node, BIND_REQUEST); }

void usb_input_add_device(uint32_t node) {
  uint32_t entry = 0;
  if (guest_read<uint16_t>(INPUT_ENTRIES_USED) < guest_read<uint16_t>(INPUT_ENTRY_CAPACITY))
    for_each_entry([&](uint32_t e) {
      if (!entry && !(entry_at(e).flags & ENTRY_IN_USE)) entry = e;
    });
  if (!entry) {
    usb_bind_complete(node, ST_NO_RESOURCES);
    return;
  }
  locked_add16(INPUT_ENTRIES_USED, 1);
  usb_node_set_context(node, entry);
  InputDeviceEntry& e = entry_at(entry);
  e.node = node;
  e.flags = static_cast<uint8_t>((e.flags & 0xF0) | ENTRY_IN_USE);
  e.interface_number = guest_ref<UsbDeviceNode>(node).child;
  e.handle = 0;
  const uint32_t in = usb_find_endpoint_descriptor(EP_INTERRUPT, 1, 0);
  if (!in) {
    // Without an interrupt-IN endpoint there is nothing to poll.
    refuse(entry);
    return;
  }
  e.in_endpoint = guest_read<uint8_t>(in + 2);
  e.in_max_packet = guest_read<uint8_t>(in + 4);
  const uint32_t out = usb_find_endpoint_descriptor(EP_INTERRUPT, 0, 0);
  e.out_endpoint = out ? guest_read<uint8_t>(out + 2) : 0;
  e.out_max_packet = out ? guest_read<uint8_t>(out + 4) : 0;
  KeInitializeDpc(BIND_DPC, guest_addr::usb_input_timeout_dpc, node);
  const uint8_t setup[8] = {0xC1, 6, 0, 0x42, e.interface_number, 0, 16, 0};
  bind_step(entry, guest_addr::usb_input_descriptor_done, setup, BIND_DESCRIPTOR, 16);
}

void usb_input_descriptor_done(uint32_t request, uint32_t entry) {
  KeCancelTimer(INPUT_TIMER);
  if (guest_ref<UsbRequest>(request).status & 0x80000000u) {
    usb_input_try_boot_keyboard(request, entry);
    return;
  }
  InputDeviceEntry& e = entry_at(entry);
  const uint32_t record =
      usb_input_class_by_id(guest_read<uint8_t>(BIND_DESCRIPTOR + 4), entry + offsetof(InputDeviceEntry, class_index));
  e.class_record = record;
  e.subtype = guest_read<uint8_t>(BIND_DESCRIPTOR + 5);
  e.input_size = guest_read<uint8_t>(BIND_DESCRIPTOR + 6);
  e.output_size = guest_read<uint8_t>(BIND_DESCRIPTOR + 7);
  const bool fits = record && e.input_size >= 2 && e.input_size <= 32 && e.input_size <= e.in_max_packet &&
                    (!e.out_endpoint || e.output_size <= e.out_max_packet);
  if (fits) accept(entry);
  else refuse(entry);
}

void usb_input_try_boot_keyboard(uint32_t, uint32_t entry) {
  const uint32_t interface = usb_get_interface_descriptor();
  if (!interface || guest_read<uint8_t>(interface + 5) != 3 || guest_read<uint8_t>(interface + 7) != 1) {
    refuse(entry);
    return;
  }
  const uint8_t setup[8] = {0x21, 0x0B, 0, 0, entry_at(entry).interface_number, 0, 0, 0};  // boot protocol
  bind_step(entry, guest_addr::usb_input_set_idle_step, setup);
}

void usb_input_set_idle_step(uint32_t, uint32_t entry) {
  KeCancelTimer(INPUT_TIMER);
  const uint8_t setup[8] = {0x21, 0x0A, 0, 0, entry_at(entry).interface_number, 0, 0, 0};
  bind_step(entry, guest_addr::usb_input_boot_keyboard_done, setup);
}

void usb_input_boot_keyboard_done(uint32_t, uint32_t entry) {
  KeCancelTimer(INPUT_TIMER);
  InputDeviceEntry& e = entry_at(entry);
  const uint32_t record = usb_input_class_by_id(2, entry + offsetof(InputDeviceEntry, class_index));
  if (!record) {
    refuse(entry);
    return;
  }
  e.class_record = record;
  e.subtype = 0;
  e.input_size = 8;
  e.output_size = 1;
  accept(entry);
}

void usb_input_remove_device(uint32_t node) {
  const uint32_t entry = guest_ref<UsbDeviceNode>(node).context;
  if (!entry) {
    usb_node_release(node);
    return;
  }
  locked_or8(entry + offsetof(InputDeviceEntry, flags), ENTRY_REMOVED);
  const uint32_t h = entry_at(entry).handle;
  if (!h) {
    usb_input_release_entry(entry);
    return;
  }
  call_hook(h, 0x08);
  usb_input_begin_close(h);
}

uint32_t usb_input_find_entry(uint32_t record, uint32_t port_slot) {
  uint32_t found = 0;
  for_each_entry([&](uint32_t e) {
    const InputDeviceEntry& x = entry_at(e);
    if ((x.flags & ENTRY_IN_USE) && x.node && guest_ref<UsbDeviceNode>(x.node).port_slot == port_slot &&
        x.class_record == record && (x.flags & (ENTRY_REMOVED | ENTRY_READY)) == ENTRY_READY)
      found = e;
  });
  return found;
}

// ---------------------------------------------------------------- opening

uint32_t usb_input_open_device(uint32_t record, uint32_t port_slot, uint32_t handle_out, uint32_t params) {
  uint8_t irql = usb_raise();
  guest_write<uint32_t>(handle_out, 0);
  const uint32_t entry = usb_input_find_entry(record, port_slot);
  InputClassRecord& c = guest_ref<InputClassRecord>(record);
  uint32_t error = 0;
  const uint32_t h = guest_read<uint32_t>(INPUT_FREE_HANDLES);
  if (!entry) error = ERR_NOT_CONNECTED;
  else if (entry_at(entry).handle) error = ERR_ALREADY_OPEN;
  else if (c.handles_free == 0 || !h) error = ERR_NO_HANDLE;
  if (error) {
    usb_lower(irql);
    return error;
  }
  locked_sub8(record + offsetof(InputClassRecord, handles_free), 1);
  guest_write<uint32_t>(INPUT_FREE_HANDLES, uint32_t{handle_at(h).link});
  std::memset(g2h(h), 0, sizeof(InputDeviceHandle));
  InputDeviceHandle& x = handle_at(h);
  x.entry = entry;
  x.class_record = record;
  if (guest_read<uint8_t>(params) & 1) x.flags |= HANDLE_POLLING;
  entry_at(entry).handle = h;

  auto fail = [&](uint32_t code) {
    usb_lower(irql);
    usb_input_close_device(h);
    return code;
  };
  const uint32_t status = usb_input_open_endpoints(h, params);
  if (status & 0x80000000u) return fail(usb_status_to_error(status));

  // The neutral report until the first one arrives.
  const uint32_t report_template = c.input_template;
  const uint32_t neutral = report_template ? guest_read<uint32_t>(report_template + 1) : 0;
  const uint32_t length = report_template ? std::min<uint32_t>(guest_read<uint8_t>(report_template), 30) : 0;
  if (neutral && length) std::memcpy(x.receive + 2, g2h(neutral), length);
  std::memcpy(x.report, x.receive + 2, sizeof x.report);

  // The first report, read at once (a synchronous request: bounded, see usb_submit_request).
  const InputDeviceEntry& e = entry_at(entry);
  const uint8_t setup[8] = {0xA1, 1, 0, 1, e.interface_number, 0, e.input_size, 0};
  usb_prepare_control(h + HANDLE_REQUEST, 0, 0, setup, h + offsetof(InputDeviceHandle, receive), e.input_size, 2, 1);
  usb_lower(irql);
  const uint32_t report = usb_submit_request(e.node, h + HANDLE_REQUEST);
  irql = usb_raise();
  if (gone(h)) return fail(ERR_NOT_CONNECTED);
  // A request the controller never answered is still queued: the record cannot be reused for polling.
  if (report == ST_TIMED_OUT) return fail(usb_status_to_error(report));
  if (!(report & 0x80000000u))
    if (const uint32_t routine = c.report_routine) guest_call<void>(routine, guest_conv_thiscall, h);
  call_hook(h, 0x00);
  usb_input_arm_polling(h);
  guest_write<uint32_t>(handle_out, h);
  usb_lower(irql);
  return 0;
}

uint32_t usb_input_open(uint32_t type, uint32_t port, uint32_t slot, uint32_t params) {
  const uint32_t record = usb_input_class_by_type(type);
  if (!record) {
    set_last_error(ERR_INVALID_PARAMETER);
    return 0;
  }
  if (!params) params = guest_ref<InputClassRecord>(record).default_params;
  const uint32_t code = port + ((slot & 0xFF) == 1 ? 16 : 0);
  GuestStackFrame frame;
  const uint32_t handle_out = frame.alloc(4);
  if (!handle_out) {
    set_last_error(ERR_NO_HANDLE);
    return 0;
  }
  const uint32_t error = usb_input_open_device(record, code, handle_out, params);
  const uint32_t h = guest_read<uint32_t>(handle_out);
  if (!h) set_last_error(error);
  return h;
}

// ---------------------------------------------------------------- capabilities

uint32_t usb_input_get_capabilities(uint32_t h, uint32_t caps) {
  constexpr uint32_t CAPS_SIZE = 25;
  uint8_t irql = usb_raise();
  const uint32_t entry = handle_at(h).entry;
  uint32_t result = 0;
  GuestStackFrame frame;
  const uint32_t request = frame.alloc(sizeof(UsbRequest));
  if (gone(h)) {
    result = ERR_NOT_CONNECTED;
  } else if (!request) {
    result = ERR_NO_HANDLE;
  } else {
    std::memset(g2h(caps), 0, CAPS_SIZE);
    const InputDeviceEntry& e = entry_at(entry);
    const InputClassRecord& c = guest_ref<InputClassRecord>(e.class_record);
    guest_write<uint8_t>(caps, e.subtype);
    if (c.flags & 1) {
      result = ERR_ACCESS_DENIED;
    } else {
      // The output report first, then the input report, whose reply covers the output reply's header.
      struct Ask {
        uint8_t which;
        uint32_t template_address, buffer;
      };
      const Ask asks[2] = {{2, c.output_template, caps + 0x13}, {1, c.input_template, caps + 0x01}};
      for (const Ask& a : asks) {
        const uint8_t length = static_cast<uint8_t>(guest_read<uint8_t>(a.template_address) + 2);
        const uint8_t setup[8] = {0xC1, 1, 0, a.which, e.interface_number, 0, length, 0};
        usb_prepare_control(request, 0, 0, setup, a.buffer, length, 2, 1);
        usb_lower(irql);
        const uint32_t status = usb_submit_request(e.node, request);
        irql = usb_raise();
        if (gone(h)) result = ERR_NOT_CONNECTED;
        else if (status & 0x80000000u) result = usb_status_to_error(status);
        if (result) break;
      }
    }
    guest_write<uint16_t>(caps + 1, 0);
  }
  usb_lower(irql);
  return result;
}
