// The memory-unit class driver: its device objects (one per unit that can be in use at once),
// binding and removal of units, opening and closing a unit's three endpoints for a device object,
// and the game's mount and dismount of a unit as a drive letter.
#include <cstdio>
#include <string>

#include "game/system_library/guest_text.h"
#include "game/system_library/memory_units.h"
#include "game/system_library/system_library_constants.h"
#include "game/usb_stack/usb_stack.h"
#include "game/usb_stack/usb_stack_routines.h"
#include "kernel/kernel_files.h"
#include "kernel/kernel_io.h"
#include "kernel/kernel_memory.h"
#include "kernel/kernel_rtl.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_timers.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

using namespace usb;

namespace {

// Ties eight unit records, two per port, to a pool of device extensions that class init creates
// once and then recycles through a free list. Adding a unit fills its record with the node and the
// addresses of two bulk endpoints; creating a device takes an extension off the list, links it
// with the record both ways and opens the endpoints. Removal and deletion share one close chain,
// which closes an endpoint per pass and then unlinks the two. Mount and dismount wrap this under
// one lock and keep a bit per drive letter.
constexpr uint32_t UNIT_COUNT = 8;
constexpr uint32_t EXT_SIZE = 0x170;
// Layout of a device extension. The device pointer and number outlive recycling, because
// usb_mu_ext_free clears from 0x10 up. EXT_UNIT has two uses: the unit record while the device is
// in use, the next free extension while it sits on the free list. Opens and the close chain have
// separate request blocks, EXT_REQUEST and EXT_CLOSE.
enum : uint32_t {
  EXT_DEVICE = 0x000, EXT_NUMBER = 0x004, EXT_UNIT = 0x008, EXT_FLAGS = 0x00C, EXT_IN = 0x020, EXT_OUT = 0x024,
  EXT_TIMER = 0x070, EXT_DPC = 0x098, EXT_REQUEST = 0x0B8, EXT_CLOSE = 0x110, EXT_EVENT = 0x12C,
};
// The low bits say that a deleter waits for the close chain and what became of the unit; the bits
// from 16 up say which endpoints are open and that a close is running. The close chain finds its
// next step in them, so they must match what was really opened.
enum : uint32_t {
  F_DELETER_WAITS = 1u << 0, F_UNIT_LEFT = 1u << 1, F_UNBOUND = 1u << 2, F_DEFAULT_OPEN = 1u << 16,
  F_IN_OPEN = 1u << 17, F_OUT_OPEN = 1u << 18, F_CLOSING = 1u << 19,
};
// MuUnitRecord fields.
enum : uint32_t { U_NODE = 0, U_INTERFACE = 4, U_IN = 5, U_OUT = 6, U_EXT = 8 };
constexpr uint32_t UNIT_RECORD_SIZE = 12;

constexpr uint32_t STATUS_NO_UNIT = 0xC000009Du;
constexpr uint32_t ERR_ALREADY_ASSIGNED = 85, ERR_NOT_ASSIGNED = 15;

// Port 1 slot 1 gives index 3, byte offset 36. The mask with 7 keeps the index inside the eight
// records whatever the port, and 0 comes back when there is no record array, so callers test for
// it.
uint32_t unit_record(uint32_t port, uint32_t slot) {
  const uint32_t units = guest_read<uint32_t>(MU_UNITS);
  return units ? units + UNIT_RECORD_SIZE * ((2 * (port & 0xFF) + (slot & 0xFF)) & 7) : 0;
}
uint32_t flags_of(uint32_t e) { return guest_read<uint32_t>(e + EXT_FLAGS); }

// Formats an image text with its one conversion (%c, %d, %u, %x or %X with an optional zero flag
// and width) and `value`; false for a text that is unreadable or holds any other conversion.
bool format_image_text(uint32_t text, uint32_t value, std::string& out) {
  std::string form;
  if (!guest_cstr(text, 64, form)) return false;
  out.clear();
  bool converted = false;
  for (size_t i = 0; i < form.size(); ++i) {
    if (form[i] != '%') {
      out.push_back(form[i]);
      continue;
    }
    size_t j = i + 1;
    while (j < form.size() && form[j] >= '0' && form[j] <= '9') ++j;
    // The distance j - i counts the percent sign as well as the digits: %02X gives 3 and passes,
    // %100X gives 4 and is refused. A text that ends in the middle of a conversion is refused here
    // too.
    if (j >= form.size() || converted || j - i > 3) return false;
    const char conversion = form[j];
    if (conversion == 'c') {
      out.push_back(static_cast<char>(value));
    } else if (std::string("duxX").find(conversion) != std::string::npos) {
      char buffer[24];
      // The value is unsigned, so %d is formatted as %u: 0xFFFFFFFF comes out as 4294967295, not
      // as -1.
      const std::string conversion_text = form.substr(i, j - i) + (conversion == 'd' ? 'u' : conversion);
      std::snprintf(buffer, sizeof buffer, conversion_text.c_str(), value);
      out += buffer;
    } else {
      return false;
    }
    converted = true;
    i = j;
  }
  return true;
}

// Submits the extension's request as an open: the default endpoint (function 0x82) or a bulk
// endpoint; sets `flag` on success and returns the status.
uint32_t open_endpoint(uint32_t e, uint32_t node, uint8_t function, uint8_t address, uint32_t flag, uint32_t handle_at) {
  // The request names no completion routine, so the outcome is read from the submit call's return
  // value and the block can be prepared again for the next endpoint.
  const uint32_t at = e + EXT_REQUEST;
  usb_prepare_request(at, 0x20, function, 0, 0, 0, 0, 0, 0, 0);
  if (function == FN_OPEN) {
    UsbOpenParams& o = guest_ref<UsbOpenParams>(at + USB_OPEN_PARAMS);
    o.endpoint_address = address;
    o.type = EP_BULK;
    o.max_packet = 64;
  }
  const uint32_t status = usb_submit_request(node, at);
  if (!(status & 0x80000000u)) {
    // Set on success alone: the close chain closes exactly the endpoints whose flags are set, so a
    // device that failed halfway through opening can go through the same chain.
    locked_or32(e + EXT_FLAGS, flag);
    if (handle_at) guest_write<uint32_t>(e + handle_at, guest_ref<UsbRequest>(at).endpoint);
  }
  return status;
}

}  // namespace

// ---------------------------------------------------------------- class driver

void usb_mu_class_init(uint32_t record) {
  // The zeroed first word is the head of the free list, so the list starts out empty before the
  // loop below pushes extensions onto it.
  std::memset(g2h(MU_STATIC), 0, MU_STATIC_SIZE);
  mu_device_queues_reset();
  // Both links of this list head point at the head itself, which is how an empty doubly linked
  // list looks.
  guest_write<uint32_t>(MU_STATIC + 4, MU_STATIC + 4);
  guest_write<uint32_t>(MU_STATIC + 8, MU_STATIC + 4);
  const uint32_t units = ExAllocatePool(UNIT_COUNT * UNIT_RECORD_SIZE);
  guest_write<uint32_t>(MU_UNITS, units);
  if (!units) {
    // Without the unit array no unit can be bound: plan for none.
    log_line("[USB] the memory-unit records cannot be allocated; no memory unit will attach\n");
    return;
  }
  std::memset(g2h(units), 0, UNIT_COUNT * UNIT_RECORD_SIZE);
  uint32_t n = UNIT_COUNT;
  // One device more than the preallocated count, capped at the number of records: a count of 3
  // plans 4 devices, a count of 8 still plans 8.
  if (!(usb_prealloc_absent(record) & 0xFF)) n = std::min<uint32_t>(usb_prealloc_count(record, MU_DEVICE_TYPE) + 1, UNIT_COUNT);
  GuestStackFrame frame;
  const uint32_t name = frame.alloc(sizeof(GuestAnsiString));
  const uint32_t device_out = frame.alloc(4);
  if (!name || !device_out) return;
  RtlInitAnsiString(name, MU_DEVICE_NAME);
  uint32_t created = 0;
  for (; created < n; ++created) {
    // The digit is patched into the text that the counted string already points to, so one string
    // serves the whole loop and its length stays right. One digit is enough because created stays
    // below 8.
    guest_write<uint8_t>(MU_DEVICE_NAME + 11, static_cast<uint8_t>('0' + created));
    if (IoCreateDevice(MU_DRIVER_OBJECT, EXT_SIZE, name, 0x3A, 0, device_out) & 0x80000000u) break;
    const uint32_t device = guest_read<uint32_t>(device_out);
    const uint32_t e = guest_read<uint32_t>(device + 0x18);
    std::memset(g2h(e), 0, EXT_SIZE);
    guest_write<uint32_t>(e + EXT_DEVICE, device);
    guest_write<uint32_t>(e + EXT_NUMBER, created);
    guest_write<uint8_t>(device + 0x1E, 1);
    guest_write<uint32_t>(device + 0x14, (guest_read<uint32_t>(device + 0x14) | 4) & ~0x10u);
    // The device pointer and number written above survive this call. The free list works as a
    // stack, so the extension created last is handed out first: with four devices, number 3 is
    // used before number 0.
    usb_mu_ext_free(e);
  }
  if (created < n) log_line("[USB] %u of %u memory-unit devices were created\n", created, n);
  guest_write<uint8_t>(MU_REQUIREMENTS + 1, static_cast<uint8_t>(n));
  if (n > 1) guest_write<uint8_t>(MU_REQUIREMENTS + 7, static_cast<uint8_t>(guest_read<uint8_t>(MU_REQUIREMENTS + 7) * 2));
  usb_register_requirements(record, MU_REQUIREMENTS);
}

// Points these major-function slots, four bytes each from +0x0C, at the kernel's invalid-request
// routine. Slots 2, 3 and 10 are left alone because they carry the requests that mu_start_io
// serves: read, write and device control.
void usb_mu_driver_init() {
  const uint32_t invalid = guest_read<uint32_t>(IO_INVALID_DEVICE_REQUEST_SLOT);
  for (uint32_t f : {0u, 1u, 4u, 5u, 6u, 7u, 8u, 9u, 12u, 13u})
    guest_write<uint32_t>(MU_DRIVER_OBJECT + 0x0C + 4 * f, invalid);
}

// Binds a node to its unit record. Codes from 16 up mean slot 1 of port code - 16, so code 17 is
// port 1 slot 1, record 3, while code 2 is port 2 slot 0, record 4.
void usb_mu_add(uint32_t node) {
  const uint32_t code = guest_ref<UsbDeviceNode>(node).port_slot;
  const uint32_t u = code >= 16 ? unit_record(code - 16, 1) : unit_record(code, 0);
  const uint32_t in = usb_find_endpoint_descriptor(EP_BULK, 1, 0);
  const uint32_t out = usb_find_endpoint_descriptor(EP_BULK, 0, 0);
  // Both bulk endpoints must exist and take 64-byte packets, because open_endpoint asks for that
  // size without looking at the descriptor again. A refused node leaves the record untouched.
  if (!u || !in || !out || guest_read<uint16_t>(in + 4) != 64 || guest_read<uint16_t>(out + 4) != 64) {
    usb_bind_complete(node, ST_NO_DRIVER);
    return;
  }
  guest_write<uint8_t>(u + U_IN, guest_read<uint8_t>(in + 2));
  guest_write<uint8_t>(u + U_OUT, guest_read<uint8_t>(out + 2));
  // The context is what leads usb_mu_remove from the node back to this record. The record is
  // filled in before the bind is reported as successful.
  usb_node_set_context(node, u);
  guest_write<uint32_t>(u + U_NODE, node);
  guest_write<uint8_t>(u + U_INTERFACE, guest_ref<UsbDeviceNode>(node).child);
  usb_node_set_type_index(node, 0);
  usb_bind_complete(node, ST_SUCCESS);
}

// Handles a unit being pulled out. If a device still uses it, the node can't be released yet,
// since the close requests are submitted to it; the close chain releases it in its last pass. With
// no device, or one already unbound, the node is released at once.
void usb_mu_remove(uint32_t node) {
  const uint32_t u = guest_ref<UsbDeviceNode>(node).context;
  const uint32_t e = u ? guest_read<uint32_t>(u + U_EXT) : 0;
  if (e && !(flags_of(e) & F_UNBOUND)) {
    // Set before the close is asked for. If a chain is already running, usb_mu_close returns at
    // once and the running chain still finds this flag in its last pass.
    locked_or32(e + EXT_FLAGS, F_UNIT_LEFT);
    usb_mu_close(e);
    return;
  }
  usb_node_release(node);
  if (u) guest_write<uint32_t>(u + U_NODE, 0);
}

// Pops the head of the free list, or returns 0 when it is empty. EXT_UNIT is the list link until
// now, so it is cleared before the caller stores a unit record there.
uint32_t usb_mu_ext_alloc() {
  const uint32_t e = guest_read<uint32_t>(MU_STATIC);
  if (!e) return 0;
  guest_write<uint32_t>(MU_STATIC, guest_read<uint32_t>(e + EXT_UNIT));
  guest_write<uint32_t>(e + EXT_FLAGS, 0);
  guest_write<uint32_t>(e + EXT_UNIT, 0);
  return e;
}

// Resets the extension and pushes it on the free list. F_UNBOUND makes usb_mu_remove treat it as a
// device with nothing left to close.
void usb_mu_ext_free(uint32_t e) {
  std::memset(g2h(e + 0x10), 0, EXT_SIZE - 0x10);
  guest_write<uint32_t>(e + EXT_FLAGS, F_UNBOUND);
  guest_write<uint32_t>(e + EXT_UNIT, guest_read<uint32_t>(MU_STATIC));
  guest_write<uint32_t>(MU_STATIC, e);
}

// ---------------------------------------------------------------- device objects

uint32_t usb_create_memory_unit_device(uint32_t port, uint32_t slot, uint32_t name) {
  const uint32_t u = unit_record(port, slot);
  // The raised level covers taking the extension, linking it and opening the endpoints. Each early
  // return has to lower it again.
  const uint8_t irql = usb_raise();
  const uint32_t e = u ? usb_mu_ext_alloc() : 0;
  if (!e) {
    usb_lower(irql);
    return STATUS_NO_MEMORY;
  }
  const uint32_t node = guest_read<uint32_t>(u + U_NODE);
  if (!node) {
    usb_mu_ext_free(e);
    usb_lower(irql);
    return STATUS_NO_UNIT;
  }
  // The links go in before the first open because a failed open is cleaned up by
  // usb_delete_memory_unit_device, which finds the extension through the record and closes nothing
  // if EXT_UNIT is zero.
  guest_write<uint32_t>(u + U_EXT, e);
  guest_write<uint32_t>(e + EXT_UNIT, u);
  KeInitializeDpc(e + EXT_DPC, guest_addr::mu_bot_timeout_dpc, e);
  KeInitializeTimerEx(e + EXT_TIMER, 0);
  KeInitializeEvent(e + EXT_EVENT, 0, 0);
  guest_write<uint32_t>(e + EXT_REQUEST + 8, 0);
  // Default endpoint first, then bulk in, then bulk out; a failure skips the remaining opens and
  // its status is the one reported. The close chain goes through them in reverse.
  uint32_t status = open_endpoint(e, node, FN_OPEN_DEFAULT, 0, F_DEFAULT_OPEN, 0);
  if (!(status & 0x80000000u)) status = open_endpoint(e, node, FN_OPEN, guest_read<uint8_t>(u + U_IN), F_IN_OPEN, EXT_IN);
  if (!(status & 0x80000000u))
    status = open_endpoint(e, node, FN_OPEN, guest_read<uint8_t>(u + U_OUT), F_OUT_OPEN, EXT_OUT);
  const uint32_t result = usb_status_to_ntstatus(status);
  usb_lower(irql);
  // The level is lowered before this call, since the deletion waits on an event for the close
  // chain to finish.
  if ((result & 0xC0000000u) == 0xC0000000u) {
    usb_delete_memory_unit_device(port, slot);
    return result;
  }
  std::string device;
  GuestAnsiString& s = guest_ref<GuestAnsiString>(name);
  // The room passed is maximum + 1, leaving space for a terminator: the mount passes 63 for a
  // 64-byte buffer. The length changes only if the name was formatted and stored.
  if (format_image_text(MU_DEVICE_NAME_FORMAT, guest_read<uint32_t>(e + EXT_NUMBER), device) &&
      put_guest_cstr(s.buffer, s.maximum + 1u, device))
    s.length = static_cast<uint16_t>(device.size());
  return result;
}

void usb_delete_memory_unit_device(uint32_t port, uint32_t slot) {
  const uint32_t u = unit_record(port, slot);
  const uint32_t e = u ? guest_read<uint32_t>(u + U_EXT) : 0;
  if (!e) return;
  const uint8_t irql = usb_raise();
  // A zero EXT_UNIT means the close chain has already finished, as after the unit was pulled out.
  // No completion would set the event again, so the extension is unlinked and freed without a
  // wait.
  if (!guest_read<uint32_t>(e + EXT_UNIT)) {
    guest_write<uint32_t>(u + U_EXT, 0);
    usb_lower(irql);
  } else {
    // The flag must be set before the close starts, because the chain's last pass signals the
    // event only if it sees it. If a removal has already started the chain, the same pass serves
    // both.
    locked_or32(e + EXT_FLAGS, F_DELETER_WAITS);
    usb_mu_close(e);
    usb_lower(irql);
    GuestStackFrame frame;
    const uint32_t timeout = frame.alloc(8, 8);
    // A negative timeout is relative and counts units of 100 ns, 10000 to the millisecond, so 1000
    // ms would be -10000000.
    if (timeout) guest_write<int64_t>(timeout, -static_cast<int64_t>(SYNC_WAIT_MS) * 10000);
    KeWaitForSingleObject(e + EXT_EVENT, 0, 0, 0, timeout);
    if (!guest_ref<DispatcherHeader>(e + EXT_EVENT).signal_state) {
      // The close chain still owns the extension: it stays off the free list.
      log_line("[USB] memory-unit device %u did not finish closing within %u ms; it is retired\n",
               guest_read<uint32_t>(e + EXT_NUMBER), SYNC_WAIT_MS);
      return;
    }
  }
  usb_mu_ext_free(e);
}

// locked_or32 returns the flags as they were, so just the caller that turns F_CLOSING on starts
// the chain. Later callers rely on the one already running.
void usb_mu_close(uint32_t e) {
  if (locked_or32(e + EXT_FLAGS, F_CLOSING) & F_CLOSING) return;
  usb_mu_close_step(0, e);
}

// Runs once from usb_mu_close and then as the completion of its own close requests, one endpoint
// per pass. With three endpoints open there are four passes: out, in, default, then the unlinking.
// The status argument is ignored, so a failed close doesn't stop the chain.
void usb_mu_close_step(uint32_t, uint32_t e) {
  const uint32_t u = guest_read<uint32_t>(e + EXT_UNIT);
  const uint32_t node = u ? guest_read<uint32_t>(u + U_NODE) : 0;
  const uint32_t at = e + EXT_CLOSE;
  const uint32_t flags = flags_of(e);
  auto close = [&](uint8_t function, uint32_t handle_at, uint32_t flag) {
    const uint32_t handle = handle_at ? guest_read<uint32_t>(e + handle_at) : 0;
    // The handle and flag are cleared before the submit, because the completion re-enters this
    // routine and would otherwise pick the same endpoint again.
    if (handle_at) guest_write<uint32_t>(e + handle_at, 0);
    locked_and32(e + EXT_FLAGS, ~flag);
    usb_prepare_request(at, 0x1C, function, guest_addr::usb_mu_close_step, e, handle, 0, 0, 0, 0);
    usb_submit_request(node, at);
  };
  // Without a node there is nothing to submit a request to, so the closes are skipped and the pass
  // goes straight to the unlinking.
  if (node && (flags & F_OUT_OPEN)) return close(FN_CLOSE, EXT_OUT, F_OUT_OPEN);
  if (node && (flags & F_IN_OPEN)) return close(FN_CLOSE, EXT_IN, F_IN_OPEN);
  if (node && (flags & F_DEFAULT_OPEN)) return close(FN_CLOSE_DEFAULT, 0, F_DEFAULT_OPEN);
  locked_and32(e + EXT_FLAGS, ~F_CLOSING);
  guest_write<uint32_t>(e + EXT_UNIT, 0);
  const bool deleter_waits = (flags_of(e) & F_DELETER_WAITS) != 0;
  // The record lets go of the extension only when a deleter waits. After a mere removal it keeps
  // the link, so that a later deletion can still find the extension and free it.
  if (deleter_waits) {
    if (u) guest_write<uint32_t>(u + U_EXT, 0);
    locked_and32(e + EXT_FLAGS, ~F_DELETER_WAITS);
  }
  // The flags are read afresh, since a removal may have set this bit after the copy above was
  // taken. Releasing the node is safe to do here because the endpoint closes that needed it are
  // over.
  if (flags_of(e) & F_UNIT_LEFT) {
    if (node) usb_node_release(node);
    if (u) guest_write<uint32_t>(u + U_NODE, 0);
    locked_and32(e + EXT_FLAGS, ~F_UNIT_LEFT);
    locked_or32(e + EXT_FLAGS, F_UNBOUND);
  }
  // The deleter frees the extension as soon as it wakes, so its event is the last thing this
  // routine does with it: on the console the deleter cannot run before a DPC returns, here it runs
  // on a thread of its own at once.
  if (deleter_waits) KeSetEvent(e + EXT_EVENT, 0, 0);
}

// ---------------------------------------------------------------- mount and dismount

uint32_t usb_mount_memory_unit(uint32_t port, uint32_t slot, uint32_t letter_out) {
  // The letter reads as 0 unless the unit ends up mounted or already was.
  if (letter_out) guest_write<uint8_t>(letter_out, 0);
  RtlEnterCriticalSection(MU_MOUNT_LOCK);
  const uint8_t letter = static_cast<uint8_t>('F' + 2 * port + slot);
  const uint32_t bit = 1u << ((letter - 'F') & 31);
  if (guest_read<uint32_t>(MEMORY_UNIT_MOUNT_MASK_ADDR) & bit) {
    if (letter_out) guest_write<uint8_t>(letter_out, letter);
    RtlLeaveCriticalSection(MU_MOUNT_LOCK);
    return ERR_ALREADY_ASSIGNED;
  }
  GuestStackFrame frame;
  const uint32_t buffer = frame.alloc(64);
  const uint32_t name = frame.alloc(sizeof(GuestAnsiString));
  // This status stands if the stack frame has no room for the name record or its buffer.
  uint32_t status = STATUS_NO_MEMORY;
  if (buffer && name) {
    guest_write<GuestAnsiString>(name, {0, 63, buffer});
    status = usb_create_memory_unit_device(port, slot, name);
  }
  if (!(status & 0x80000000u)) {
    std::string link, title, device;
    const uint32_t certificate = guest_read<uint32_t>(CERTIFICATE_POINTER);
    guest_cstr(buffer, 64, device);
    const uint32_t device_path = stack_text(frame, device + "\\");
    if (!format_image_text(DRIVE_LINK_FORMAT_ADDR, letter, link) ||
        !format_image_text(TITLE_ID_FORMAT, certificate ? guest_read<uint32_t>(certificate + 8) : 0, title) ||
        !device_path) {
      log_line("[USB] the drive link texts of memory unit %c cannot be formed; it is not mounted\n", letter);
      status = 0xC000000Du;
    } else {
      // The routine takes plain texts, not counted records.
      const uint32_t link_name = stack_text(frame, link), title_text = stack_text(frame, title);
      status = link_name && title_text ? sysapi_map_drive_to_title_dir(link_name, device_path, title_text, 1,
                                                                       certificate ? certificate + 0x0C : 0, 0)
                                       : STATUS_NO_MEMORY;
    }
    // Undoes the work in reverse: the volume goes first, while the device beneath it is still
    // open, and then the device itself.
    if (status & 0x80000000u) {
      IoDismountVolumeByName(name);
      usb_delete_memory_unit_device(port, slot);
    } else {
      if (letter_out) guest_write<uint8_t>(letter_out, letter);
      // Set after the mapping has succeeded, so a failed mount leaves no bit behind and dismount
      // refuses that unit.
      locked_or32(MEMORY_UNIT_MOUNT_MASK_ADDR, bit);
      // The unit's own name comes with its file system; until then it reads as empty.
      memory_unit_set_name(static_cast<char>(letter), u"");
    }
  }
  RtlLeaveCriticalSection(MU_MOUNT_LOCK);
  return RtlNtStatusToDosError(status);
}

uint32_t usb_dismount_memory_unit(uint32_t port, uint32_t slot) {
  const uint8_t letter = static_cast<uint8_t>('F' + 2 * port + slot);
  const uint32_t bit = 1u << ((letter - 'F') & 31);
  RtlEnterCriticalSection(MU_MOUNT_LOCK);
  if (!(guest_read<uint32_t>(MEMORY_UNIT_MOUNT_MASK_ADDR) & bit)) {
    RtlLeaveCriticalSection(MU_MOUNT_LOCK);
    return ERR_NOT_ASSIGNED;
  }
  // The drive letter X may be mapped to this unit as well; that mapping is taken down before the
  // volume.
  if (guest_read<uint8_t>(MEMORY_UNIT_X_LETTER_ADDR) == letter) sysapi_unmap_drive_letter('X');
  std::string link;
  GuestStackFrame frame;
  // Stays the result when the link text or one of the stack blocks is not available.
  uint32_t status = 0xC000000Du;
  const uint32_t link_name =
      format_image_text(DRIVE_LINK_FORMAT_ADDR, letter, link) ? stack_ansi_string(frame, link) : 0;
  const uint32_t oa = frame.alloc(sizeof(GuestObjectAttributes));
  const uint32_t handle_out = frame.alloc(4);
  const uint32_t iosb = frame.alloc(sizeof(GuestIoStatusBlock));
  if (link_name && oa && handle_out && iosb) {
    guest_write<GuestObjectAttributes>(oa, {0, link_name, 0x40});
    status = NtCreateFile(handle_out, 0x100000, oa, iosb, 0, 0x80, 0, 1, 0x20);
    if (!(status & 0x80000000u)) {
      const uint32_t handle = guest_read<uint32_t>(handle_out);
      status = NtFsControlFile(handle, 0, 0, 0, iosb, 0x90020, 0, 0, 0, 0);
      NtClose(handle);
    }
  }
  // Link, device and mount bit go only once the control call on the volume has succeeded. After a
  // failure the bit is still set and the dismount can be tried again.
  if (!(status & 0x80000000u)) {
    IoDeleteSymbolicLink(link_name);
    usb_delete_memory_unit_device(port, slot);
    locked_and32(MEMORY_UNIT_MOUNT_MASK_ADDR, ~bit);
    memory_unit_set_name(static_cast<char>(letter), u"");
  }
  RtlLeaveCriticalSection(MU_MOUNT_LOCK);
  return RtlNtStatusToDosError(status);
}
