// The controller's own ports: port resets with a completion routine and a 100 ms time-out, port
// disabling, and the root-hub status change that becomes connect and disconnect reports.
#include "game/usb_stack/usb_stack.h"
#include "game/usb_stack/usb_stack_routines.h"
#include "kernel/kernel_timers.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"

using namespace usb;

namespace {

constexpr uint32_t PORT_CCS = 1u << 0, PORT_LSDA = 1u << 9, PORT_CSC = 1u << 16, PORT_PRSC = 1u << 20;
constexpr uint32_t RESET_DONE_LOW_SPEED = 0x01000000u, RESET_TIMED_OUT = ST_ISOCHRONOUS;

// Ports count from 1 and their registers lie 4 bytes apart.
uint32_t port_register(uint32_t port) { return R_RH_PORT_STATUS + 4 * (port - 1); }

// Takes the waiting reset completion (clearing it) and calls it with `status`.
void finish_reset(uint32_t hc, uint32_t status) {
  // The exchange lets only one of time-out and status change get the routine; the other reads 0
  // and does nothing. Emptying the slot before the call lets the routine start another reset.
  const uint32_t routine = locked_xchg32(hc + offsetof(UsbHcExtension, rh_reset_routine), 0);
  const uint32_t context = locked_xchg32(hc + offsetof(UsbHcExtension, rh_reset_context), 0);
  if (routine) guest_call<void>(routine, guest_conv_stdcall, status, context);
}

}  // namespace

// The controller has a single completion slot and timer, so only one port reset can be
// outstanding. The slot is filled before the register write, so the status change finds it.
void usb_hcd_rh_reset_port(uint32_t hc, uint32_t port, uint32_t completion, uint32_t context) {
  UsbHcExtension& x = guest_ref<UsbHcExtension>(hc);
  x.rh_reset_routine = completion;
  x.rh_reset_context = context;
  usb_hc_write(hc, port_register(port), 0x10);
  // Relative time in units of 100 ns: 1000000 of them are 100 ms.
  KeSetTimer(hc + offsetof(UsbHcExtension, rh_timer), -1000000, hc + offsetof(UsbHcExtension, rh_dpc));
}

// In OHCI, writing 1 to bit 0 clears the port enable, although reading that bit gives the connect
// status.
void usb_hcd_rh_disable_port(uint32_t hc, uint32_t port) { usb_hc_write(hc, port_register(port), 0x01); }

void usb_hcd_rh_reset_timeout(uint32_t, uint32_t hc, uint32_t, uint32_t) { finish_reset(hc, RESET_TIMED_OUT); }

void usb_hcd_rh_status_change(uint32_t hc) {
  const UsbHcExtension& x = guest_ref<UsbHcExtension>(hc);
  uint32_t changed = 0, connected = 0, bit = 1;
  for (uint32_t p = 1; p <= x.port_count; ++p, bit <<= 1) {
    const uint32_t s = usb_hc_read(hc, port_register(p));
    if ((s & PORT_PRSC) && x.rh_reset_routine) {
      KeCancelTimer(hc + offsetof(UsbHcExtension, rh_timer));
      finish_reset(hc, (s & PORT_LSDA) ? RESET_DONE_LOW_SPEED : 0);
    }
    if (s & PORT_CSC) {
      changed |= bit;
      if (s & PORT_CCS) connected |= bit;
    }
    // Writing ones to the upper half acknowledges the change bits just read. The lower half is
    // masked off because ones there are port commands.
    usb_hc_write(hc, port_register(p), s & 0xFFFF0000u);
  }
  GuestStackFrame frame;
  const uint32_t masks = frame.alloc(4);
  if (!masks) return;
  // Low half changed, high half connected: a new device on port 2 gives 0x00020002.
  guest_write<uint32_t>(masks, changed | (connected << 16));
  usb_hcd_rh_port_changes(hc, masks);
}

// ports_reported pairs each departure with an earlier arrival, so a device gone before it was
// reported causes no call. The bit is updated before the matching call.
void usb_hcd_rh_port_changes(uint32_t hc, uint32_t masks) {
  UsbHcExtension& x = guest_ref<UsbHcExtension>(hc);
  const uint16_t changed = guest_read<uint16_t>(masks), connected = guest_read<uint16_t>(masks + 2);
  for (uint32_t p = 1; p <= x.port_count; ++p) {
    const uint32_t bit = 1u << (p - 1);
    if (!(changed & bit)) continue;
    const bool reported = (x.ports_reported & bit) != 0;
    if (connected & bit) {
      if (reported) usb_root_port_disconnected(hc, p);  // replaced without a departure seen
      x.ports_reported |= static_cast<uint8_t>(bit);
      usb_root_port_connected(hc, p);
    } else if (reported) {
      x.ports_reported &= static_cast<uint8_t>(~bit);
      usb_root_port_disconnected(hc, p);
    }
  }
}
