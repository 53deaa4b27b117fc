// The external-hub class driver: start-up (configuration, status endpoint, hub descriptor, port
// power), the status-change reports that become connect and disconnect reports for the
// enumerator, the port reset and disable commands the enumerator sends, and the tear-down. One
// request per hub at a time, chained through completion routines; nothing waits.
#include "game/usb_stack/usb_stack.h"
#include "game/usb_stack/usb_stack_routines.h"
#include "kernel/kernel_timers.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

using namespace usb;

namespace {

// usb_hub_add scans six 64-byte context slots. Seven ports is as many as the byte-wide masks hold:
// in a change report bit 0 is the hub itself and bits 1 to 7 are ports, while in `reported` port p
// uses bit p - 1.
constexpr uint32_t HUB_SLOTS = 6;
constexpr uint8_t MAX_PORTS = 7;
constexpr uint8_t MAX_FAILURES = 3;
// Stored in HUB_TIMER_MODE so that the one timer routine knows which kind of wait ran out.
enum : uint32_t { MODE_START = 0, MODE_RESET = 1, MODE_DISABLE = 2 };
// RESET_LOW_SPEED leaves bit 31 clear, so it counts as a success that also carries the speed;
// RESET_FAILED has bit 31 set.
constexpr uint32_t RESET_LOW_SPEED = 0x01000000u, RESET_FAILED = ST_ISOCHRONOUS;  // 0x80000600

uint32_t context_of(uint32_t node) { return guest_ref<UsbDeviceNode>(node).context; }
UsbHubContext& hub(uint32_t node) { return guest_ref<UsbHubContext>(context_of(node)); }
uint32_t request_of(uint32_t node) { return context_of(node) + offsetof(UsbHubContext, request); }
uint32_t status_buffer(uint32_t node) { return context_of(node) + offsetof(UsbHubContext, status); }

// Rebuilds the request embedded in the hub's context, so the previous use of that request must
// have completed. The callers meet this by running from its completion chain.
void submit_control(uint32_t node, uint32_t completion, const uint8_t (&setup)[8], uint32_t buffer = 0,
                    uint32_t length = 0, uint8_t direction = 0, uint8_t short_ok = 0) {
  usb_prepare_control(request_of(node), completion, node, setup, buffer, length, direction, short_ok);
  usb_submit_request(node, request_of(node));
}

// Waits for the next change report. The report lands in the same buffer as the 4-byte status
// replies, so submit it once the current report has been worked through.
void submit_status_change(uint32_t node) {
  usb_prepare_request(request_of(node), 0x28, FN_TRANSFER, guest_addr::usb_hub_status_change_done, node,
                      hub(node).status_endpoint, hub(node).report_length, status_buffer(node), 2, 1);
  usb_submit_request(node, request_of(node));
}

bool failed(uint32_t request) { return guest_ref<UsbRequest>(request).status & 0x80000000u; }

// Removal check of every change-chain completion: a hub being removed is torn down here.
bool removing(uint32_t node) {
  if (!(hub(node).flags & HUB_REMOVED)) return false;
  usb_hub_close_status_endpoint(node);
  return true;
}

// A failed status request: retried until the fourth failure in a row, which stops the hub and
// asks for it to be enumerated again. True when the caller should resubmit.
bool retry_after_failure(uint32_t node) {
  UsbHubContext& h = hub(node);
  if (++h.failures > MAX_FAILURES) {
    locked_or8(context_of(node) + offsetof(UsbHubContext, flags), HUB_STOPPED);
    log_line("[USB] hub 0x%08X failed %u status requests in a row; it is enumerated again\n", node, h.failures);
    usb_reenumerate_device(node);
    return false;
  }
  return true;
}

// Takes the waiting port command's context (clearing it); 0 when it was already reported.
uint32_t take_port_context() { return locked_xchg32(HUB_PORT_CONTEXT, 0); }

void start_up_failed(uint32_t request, uint32_t node, const char* why) {
  log_line("[USB] hub 0x%08X does not start: %s\n", node, why);
  usb_hub_close_default_endpoint(request, node);
}

}  // namespace

// ---------------------------------------------------------------- timer

void usb_hub_arm_timer(uint32_t mode) {
  // The mode goes in before the timer is set, because the timer routine reads it. Negative times
  // are relative, in 100 ns units: 5 seconds for a start-up step, half a second for a port
  // command. Setting the timer again replaces the earlier deadline.
  guest_write<uint32_t>(HUB_TIMER_MODE, mode);
  KeSetTimer(HUB_TIMER, mode == MODE_START ? -50000000 : -5000000, HUB_DPC);
}

// A start-up timeout just cancels the hub's request and leaves the tear-down to that request's
// completion. A port command has a caller waiting, so its timeout is reported from here.
void usb_hub_timer_dpc(uint32_t, uint32_t node, uint32_t, uint32_t) {
  switch (guest_read<uint32_t>(HUB_TIMER_MODE)) {
    case MODE_START: usb_cancel_request(node, request_of(node)); break;
    case MODE_RESET:
      if (const uint32_t c = take_port_context()) usb_port_reset_done(RESET_FAILED, c);
      break;
    default:
      if (const uint32_t c = take_port_context()) usb_port_disable_done(RESET_FAILED, c);
      break;
  }
}

// ---------------------------------------------------------------- start-up

void usb_hub_add(uint32_t node) {
  uint32_t context = 0;
  // Takes the first slot without HUB_IN_USE, provided the count of hubs is still below the limit
  // in HUB_WORD_A. With neither, the bind is answered with ST_NO_RESOURCES and nothing needs
  // undoing.
  if (guest_read<uint16_t>(HUBS_IN_USE) < guest_read<uint16_t>(HUB_WORD_A))
    for (uint32_t i = 0; i < HUB_SLOTS && !context; ++i)
      if (!(guest_read<uint8_t>(HUB_CONTEXTS + 64 * i) & HUB_IN_USE)) context = HUB_CONTEXTS + 64 * i;
  if (!context) {
    usb_bind_complete(node, ST_NO_RESOURCES);
    return;
  }
  locked_add16(HUBS_IN_USE, 1);
  usb_node_set_context(node, context);
  UsbHubContext& h = guest_ref<UsbHubContext>(context);
  // Slots are reused, so state from an earlier hub has to go: 0xF5 drops bits 1 and 3 of the flags
  // and keeps the rest.
  h.flags = static_cast<uint8_t>((h.flags & 0xF5) | HUB_IN_USE);
  h.reported = 0;
  h.failures = 0;
  const uint32_t at = request_of(node);
  // No completion routine is given, and the same request block is rebuilt straight afterwards for
  // the first control transfer.
  usb_prepare_request(at, 0x20, FN_OPEN_DEFAULT, 0, 0, 0, 0, 0, 0, 0);
  usb_submit_request(node, at);
  // GET_DESCRIPTOR for configuration 0, up to 48 bytes; a shorter reply is accepted because the
  // real length is not known yet.
  static constexpr uint8_t kSetup[8] = {0x80, 6, 0, 2, 0, 0, 48, 0};
  usb_prepare_control(at, guest_addr::usb_hub_configuration_read, node, kSetup, HUB_BUFFER, 48, 2, 1);
  KeInitializeDpc(HUB_DPC, guest_addr::usb_hub_timer_dpc, node);
  usb_hub_arm_timer(MODE_START);
  usb_submit_request(node, at);
}

void usb_hub_configuration_read(uint32_t request, uint32_t node) {
  KeCancelTimer(HUB_TIMER);
  if (failed(request)) {
    usb_hub_close_default_endpoint(request, node);
    return;
  }
  // The status endpoint: the first endpoint descriptor among the bytes received.
  const uint32_t end = HUB_BUFFER + std::min<uint32_t>(guest_ref<UsbRequest>(request).length_or_link, 48);
  uint32_t at = HUB_BUFFER, endpoint = 0;
  while (at + 2 <= end && guest_read<uint8_t>(at) != 0) {
    if (guest_read<uint8_t>(at + 1) == 5 && at + 7 <= end) {
      endpoint = at;
      break;
    }
    at += guest_read<uint8_t>(at);
  }
  if (!endpoint) {
    start_up_failed(request, node, "no status endpoint in its configuration");
    return;
  }
  UsbHubContext& h = hub(node);
  const uint16_t max_packet = guest_read<uint16_t>(endpoint + 4);
  // Caps the report at 4 bytes: a packet size of 1 stays 1, while 8 becomes 4.
  h.report_length = static_cast<uint8_t>(max_packet < 5 ? max_packet : 4);
  h.status_endpoint_address = guest_read<uint8_t>(endpoint + 2);
  UsbRequest& r = usb_prepare_request(request, 0x20, FN_OPEN, 0, 0, 0, 0, 0, 0, 0);
  UsbOpenParams& o = guest_ref<UsbOpenParams>(request + USB_OPEN_PARAMS);
  o.endpoint_address = h.status_endpoint_address;
  o.type = guest_read<uint8_t>(endpoint + 3) & 3;
  o.interval = 16;
  o.max_packet = h.report_length;
  // The open has no completion routine, so its result is the return value. On failure there is no
  // status endpoint to close, hence the tear-down starts at the default endpoint.
  if (usb_submit_request(node, request) & 0x80000000u) {
    usb_hub_close_default_endpoint(request, node);
    return;
  }
  // The open leaves the endpoint handle in the request; save it before the request is rebuilt
  // below.
  h.status_endpoint = r.endpoint;
  static constexpr uint8_t kSetup[8] = {0, 9, 1, 0, 0, 0, 0, 0};
  usb_prepare_control(request, guest_addr::usb_hub_configured, node, kSetup);
  usb_hub_arm_timer(MODE_START);
  usb_submit_request(node, request);
}

void usb_hub_configured(uint32_t request, uint32_t node) {
  KeCancelTimer(HUB_TIMER);
  if (failed(request)) {
    // The status endpoint is open from this point on, so failures unwind from there and then
    // through the default endpoint.
    usb_hub_close_status_endpoint(node);
    return;
  }
  // Class request for the hub descriptor (type 0x29); its byte 2 is the number of ports.
  static constexpr uint8_t kSetup[8] = {0xA0, 6, 0, 0x29, 0, 0, 8, 0};
  usb_prepare_control(request, guest_addr::usb_hub_descriptor_read, node, kSetup, HUB_BUFFER, 8, 2, 1);
  usb_hub_arm_timer(MODE_START);
  usb_submit_request(node, request);
}

void usb_hub_descriptor_read(uint32_t request, uint32_t node) {
  KeCancelTimer(HUB_TIMER);
  if (failed(request)) {
    usb_hub_close_status_endpoint(node);
    return;
  }
  const uint8_t ports = guest_read<uint8_t>(HUB_BUFFER + 2);
  if (ports == 0) {
    // A hub without ports has nothing to power or report: a failed start-up.
    log_line("[USB] hub 0x%08X reports no ports; it is not used\n", node);
    usb_hub_close_status_endpoint(node);
    return;
  }
  UsbHubContext& h = hub(node);
  h.ports = std::min(ports, MAX_PORTS);
  // The bind is answered here, before the ports are powered. Start-up failures up to this point
  // are answered by usb_hub_release_context instead.
  usb_bind_complete(node, ST_SUCCESS);
  h.index = 1;
  // SET_FEATURE(PORT_POWER) for port 1; the completion carries on with the others, using `index`
  // as its counter.
  const uint8_t setup[8] = {0x23, 3, 8, 0, 1, 0, 0, 0};
  submit_control(node, guest_addr::usb_hub_port_powered, setup);
}

// The result of the request is ignored, so one port that fails to power up does not hold back the
// rest. With three ports this runs three times: it sends ports 2 and 3, then starts waiting for
// status changes.
void usb_hub_port_powered(uint32_t, uint32_t node) {
  UsbHubContext& h = hub(node);
  if (h.index < h.ports) {
    ++h.index;
    const uint8_t setup[8] = {0x23, 3, 8, 0, h.index, 0, 0, 0};
    submit_control(node, guest_addr::usb_hub_port_powered, setup);
    return;
  }
  h.index = 0;
  submit_status_change(node);
}

// ---------------------------------------------------------------- status changes

void usb_hub_status_change_done(uint32_t request, uint32_t node) {
  if (removing(node)) return;
  UsbHubContext& h = hub(node);
  if (failed(request)) {
    if (!retry_after_failure(node)) return;
    // CLEAR_FEATURE(ENDPOINT_HALT) on the status endpoint, because a halted endpoint would refuse
    // the next transfer too.
    const uint8_t setup[8] = {0x02, 1, 0, 0, h.status_endpoint_address, 0, 0, 0};
    submit_control(node, guest_addr::usb_hub_halt_cleared, setup);
    return;
  }
  h.failures = 0;
  // Copied out of the buffer because the status replies that follow overwrite it. The mask drops
  // bits beyond the last port: four ports give 0x1F, the hub bit plus ports 1 to 4.
  h.changes = static_cast<uint8_t>(guest_read<uint8_t>(status_buffer(node)) & ((1u << (h.ports + 1)) - 1));
  usb_hub_next_change(node);
}

void usb_hub_halt_cleared(uint32_t request, uint32_t node) {
  if (removing(node)) return;
  // Without a cleared halt the status endpoint cannot be used, so the hub stops at once instead of
  // counting towards the retry limit.
  if (failed(request)) {
    locked_or8(context_of(node) + offsetof(UsbHubContext, flags), HUB_STOPPED);
    usb_reenumerate_device(node);
    return;
  }
  // Clearing the halt sets the device's data toggle back to DATA0; the host side has to match
  // before the next report is requested.
  usb_prepare_request(request, 0x18, FN_SET_STATE, 0, 0, hub(node).status_endpoint, 4, 0, 0, 0);  // DATA0, halt cleared
  usb_submit_request(node, request);
  submit_status_change(node);
}

// Handles one pending bit per call, lowest first, and clears it before sending, so the chain
// always moves forward. Changes of 0x06 read port 1, then port 2, and the third call waits for a
// new report. `index` tells the completions which port the reply belongs to.
void usb_hub_next_change(uint32_t node) {
  UsbHubContext& h = hub(node);
  for (uint8_t i = 0; i <= h.ports; ++i) {
    if (!(h.changes & (1u << i))) continue;
    h.index = i;
    h.changes = static_cast<uint8_t>(h.changes & ~(1u << i));
    if (i == 0) {
      static constexpr uint8_t kSetup[8] = {0xA0, 0, 0, 0, 0, 0, 4, 0};
      submit_control(node, guest_addr::usb_hub_hub_status_read, kSetup, status_buffer(node), 4, 2);
    } else {
      const uint8_t setup[8] = {0xA3, 0, 0, 0, i, 0, 4, 0};
      submit_control(node, guest_addr::usb_hub_port_status_read, setup, status_buffer(node), 4, 2);
    }
    return;
  }
  submit_status_change(node);
}

namespace {
// The common start of the status and clear completions: false when the chain ends here (removed,
// or stopped after too many failures); a failed request is resubmitted as it was built.
bool status_step_ok(uint32_t request, uint32_t node, uint32_t length) {
  if (removing(node)) return false;
  if (failed(request)) {
    if (retry_after_failure(node)) {
      // Completion leaves the received count in this field, so the requested length must be
      // restored before the same request goes out again.
      guest_ref<UsbRequest>(request).length_or_link = length;
      usb_submit_request(node, request);
    }
    return false;
  }
  hub(node).failures = 0;
  return true;
}
}  // namespace

void usb_hub_hub_status_read(uint32_t request, uint32_t node) {
  if (!status_step_ok(request, node, 4)) return;
  UsbHubContext& h = hub(node);
  // Acknowledges at most one hub change per read, because the completion moves on to the next
  // pending bit and does not return here.
  for (uint8_t feature = 0; feature < 2; ++feature) {
    if (!(h.change & (1u << feature))) continue;
    h.change = static_cast<uint16_t>(h.change & ~(1u << feature));
    const uint8_t setup[8] = {0x20, 1, feature, 0, 0, 0, 0, 0};
    submit_control(node, guest_addr::usb_hub_hub_change_cleared, setup);
    return;
  }
  usb_hub_next_change(node);
}

void usb_hub_hub_change_cleared(uint32_t request, uint32_t node) {
  if (status_step_ok(request, node, 0)) usb_hub_next_change(node);
}

void usb_hub_port_status_read(uint32_t request, uint32_t node) {
  if (status_step_ok(request, node, 4)) usb_hub_handle_port_change(node);
}

// Handles one change bit per call and sends one clear request; its completion calls back here
// until `change` is 0. A change of 0x11 first finishes the reset, then handles the connection. The
// 4-byte reply filled both `status` and `change`.
void usb_hub_handle_port_change(uint32_t node) {
  UsbHubContext& h = hub(node);
  const uint8_t p = h.index;
  const uint8_t bit = static_cast<uint8_t>(1u << (p - 1));
  // Drops the bit from the local copy and acknowledges it in the hub. The feature number is 16
  // plus the bit number, so 0x10, bit 4, is cleared with feature 20.
  auto clear_change = [&](uint16_t change_bit, uint8_t feature) {
    h.change = static_cast<uint16_t>(h.change & ~change_bit);
    const uint8_t setup[8] = {0x23, 1, feature, 0, p, 0, 0, 0};
    submit_control(node, guest_addr::usb_hub_port_change_cleared, setup);
  };
  if (h.change & 0x10) {
    // A reset change answers the enumerator just when a reset is still waiting. After a timeout
    // the context is already 0, and the change is merely acknowledged.
    if (guest_read<uint32_t>(HUB_TIMER_MODE) == MODE_RESET && guest_read<uint32_t>(HUB_PORT_CONTEXT)) {
      KeCancelTimer(HUB_TIMER);
      // A good reset leaves the port enabled (0x02) and no longer in reset (0x10). Status 0x0103
      // gives 0, 0x0303 adds the low-speed bit and gives RESET_LOW_SPEED, and 0x0101 is not
      // enabled and gives RESET_FAILED.
      const uint32_t status = (!(h.status & 0x02) || (h.status & 0x10)) ? RESET_FAILED
                              : (h.status & 0x200)                      ? RESET_LOW_SPEED
                                                                        : 0;
      if (const uint32_t c = take_port_context()) usb_port_reset_done(status, c);
    }
    clear_change(0x10, 20);
  } else if (h.change & 0x01) {
    // Connected with a connection change: if a device was already reported here, it has been
    // replaced or replugged, so it is detached first. The change bit stays set until the port has
    // been disabled, and usb_hub_new_port_disabled clears it.
    if (h.status & 0x01) {
      if (h.reported & bit) usb_device_detached(node, p);
      usb_hub_disable_new_port(node);
      return;
    }
    if (h.reported & bit) {
      h.reported = static_cast<uint8_t>(h.reported & ~bit);
      usb_device_detached(node, p);
    }
    clear_change(0x01, 16);
  } else if (h.change & 0x02) {
    clear_change(0x02, 17);
  } else if (h.change & 0x04) {
    clear_change(0x04, 18);
  } else if (h.change & 0x08) {
    clear_change(0x08, 19);
  } else {
    // Bits outside the five known ones have no clear request here. They are dropped and the
    // completion is called directly; it does not use its request argument, so 0 will do.
    h.change = 0;
    usb_hub_port_change_cleared(0, node);
  }
}

// Does not look at the result: the bit is already gone from the local copy, so a failed clear
// cannot keep the chain on this port.
void usb_hub_port_change_cleared(uint32_t, uint32_t node) {
  if (removing(node)) return;
  if (hub(node).change) usb_hub_handle_port_change(node);
  else usb_hub_next_change(node);
}

// CLEAR_FEATURE(PORT_ENABLE): a new device is reported with its port disabled, and the
// enumerator's reset command enables it later.
void usb_hub_disable_new_port(uint32_t node) {
  const uint8_t setup[8] = {0x23, 1, 1, 0, hub(node).index, 0, 0, 0};
  submit_control(node, guest_addr::usb_hub_new_port_disabled, setup);
}

void usb_hub_new_port_disabled(uint32_t, uint32_t node) {
  UsbHubContext& h = hub(node);
  const uint8_t p = h.index;
  // Drops the connection bit here because this path bypasses clear_change; leaving it would make
  // the next completion handle the same connection again.
  h.change = static_cast<uint16_t>(h.change & ~1u);
  usb_device_attached(node, p, 5);
  h.reported = static_cast<uint8_t>(h.reported | (1u << (p - 1)));
  const uint8_t setup[8] = {0x23, 1, 16, 0, p, 0, 0, 0};
  submit_control(node, guest_addr::usb_hub_port_change_cleared, setup);
}

// ---------------------------------------------------------------- port commands

void usb_hub_port_command(uint32_t node, uint32_t port, uint32_t context, uint32_t operation) {
  // Only the low byte of `operation` counts: 0 is a reset, anything else a disable. A refused
  // command is answered before this function returns, so the caller must be ready for its
  // completion during the call.
  const bool reset = (operation & 0xFF) == 0;
  if (!node || !context_of(node) || (port & 0xFF) > hub(node).ports) {
    if (reset) usb_port_reset_done(ST_REFUSED, context);
    else usb_port_disable_done(ST_REFUSED, context);
    return;
  }
  // Stored before the timer and the request start, since either of them may be the one to take it.
  guest_write<uint32_t>(HUB_PORT_CONTEXT, context);
  // SET_FEATURE(PORT_RESET) or CLEAR_FEATURE(PORT_ENABLE).
  const uint8_t setup[8] = {0x23, static_cast<uint8_t>(reset ? 3 : 1), static_cast<uint8_t>(reset ? 4 : 1), 0,
                            static_cast<uint8_t>(port), 0, 0, 0};
  // Uses a request of its own because the hub's embedded one is normally busy waiting for a change
  // report, and that report is what announces the end of a reset.
  usb_prepare_control(HUB_PORT_REQUEST, reset ? guest_addr::usb_hub_port_reset_sent : guest_addr::usb_hub_port_disable_sent,
                      node, setup);
  usb_hub_arm_timer(reset ? MODE_RESET : MODE_DISABLE);
  usb_submit_request(node, HUB_PORT_REQUEST);
}

// On success the context and the timer stay in place until usb_hub_handle_port_change reports the
// result or the half second runs out.
void usb_hub_port_reset_sent(uint32_t request, uint32_t) {
  if (!failed(request)) return;  // the hub reports the end of the reset through C_PORT_RESET
  KeCancelTimer(HUB_TIMER);
  if (const uint32_t c = take_port_context()) usb_port_reset_done(guest_ref<UsbRequest>(request).status, c);
}

// Unlike a reset, a disable is finished when its request completes, so success and failure are
// both reported here.
void usb_hub_port_disable_sent(uint32_t request, uint32_t) {
  KeCancelTimer(HUB_TIMER);
  if (const uint32_t c = take_port_context()) usb_port_disable_done(guest_ref<UsbRequest>(request).status, c);
}

// ---------------------------------------------------------------- removal

void usb_hub_remove(uint32_t node) {
  UsbHubContext& h = hub(node);
  // Set before the detach reports, so that a completion arriving meanwhile sees the removal and
  // ends the chain.
  locked_or8(context_of(node) + offsetof(UsbHubContext, flags), HUB_REMOVED);
  for (uint8_t p = 1; p <= MAX_PORTS; ++p) {
    if (!(h.reported & (1u << (p - 1)))) continue;
    usb_device_detached(node, p);
    h.reported = static_cast<uint8_t>(h.reported & ~(1u << (p - 1)));
  }
  // A stopped hub has no request outstanding whose completion could notice HUB_REMOVED, so its
  // tear-down starts here. Otherwise the next completion starts it, and the context must stay
  // valid until then.
  if (h.flags & HUB_STOPPED) usb_hub_close_status_endpoint(node);
}

void usb_hub_close_status_endpoint(uint32_t node) {
  const uint32_t at = request_of(node);
  const UsbRequest& r = usb_prepare_request(at, 0x1C, FN_CLOSE, guest_addr::usb_hub_close_default_endpoint, node,
                                            hub(node).status_endpoint, 0, 0, 0, 0);
  // With no status endpoint open there is nothing to wait for, so the next step is called
  // directly.
  if (!r.endpoint) {
    usb_hub_close_default_endpoint(at, node);
    return;
  }
  hub(node).status_endpoint = 0;
  usb_submit_request(node, at);
}

// Serves both as a completion routine and as a direct call, which is why it takes the request as
// an argument and reuses it for the close.
void usb_hub_close_default_endpoint(uint32_t request, uint32_t node) {
  if (!guest_ref<UsbDeviceNode>(node).default_endpoint) {
    usb_hub_release_context(request, node);
    return;
  }
  usb_prepare_request(request, 0x1C, FN_CLOSE_DEFAULT, guest_addr::usb_hub_release_context, node, 0, 0, 0, 0, 0);
  usb_submit_request(node, request);
}

void usb_hub_release_context(uint32_t, uint32_t node) {
  // Detaching the context returns the old one; 0 means it was already released, and returning then
  // keeps HUBS_IN_USE from being decremented twice.
  const uint32_t context = usb_node_set_context(node, 0);
  if (!context) return;
  const uint8_t flags = locked_and8(context + offsetof(UsbHubContext, flags), static_cast<uint8_t>(~HUB_IN_USE));
  locked_sub16(HUBS_IN_USE, 1);
  // Two paths end here. A removed hub gives up its node, while a hub that failed during start-up
  // still owes the enumerator an answer to its bind.
  if (flags & HUB_REMOVED) usb_node_release(node);
  else usb_bind_complete(node, ST_NO_RESOURCES);
}
