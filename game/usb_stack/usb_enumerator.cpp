// Device enumeration: a device connected to a port of the root hub or of an external hub is reset,
// read at address 0, given an address, read for its configuration, configured and offered to the
// class drivers (by device class, or interface by interface). One device at a time; devices that
// arrive meanwhile wait in a queue. Every step is a completion routine or the enumerator's timer:
// nothing here waits.
#include "game/usb_stack/usb_stack.h"
#include "game/usb_stack/usb_stack_routines.h"
#include "kernel/kernel_hal.h"
#include "kernel/kernel_timers.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

using namespace usb;

namespace {

// These addresses all lie inside the single enumerator structure. One request, one timer and one
// pair of descriptor buffers serve every step, so a step must be finished with them before the
// next one starts.
constexpr uint32_t REQUEST = ENUMERATOR + offsetof(UsbEnumerator, request);
constexpr uint32_t TIMER = ENUMERATOR + offsetof(UsbEnumerator, timer);
constexpr uint32_t DPC = ENUMERATOR + offsetof(UsbEnumerator, dpc);
constexpr uint32_t DEVICE_DESCRIPTOR = ENUMERATOR + offsetof(UsbEnumerator, device);
constexpr uint32_t CONFIG = ENUMERATOR + offsetof(UsbEnumerator, config);
// This also goes out as a one-byte length in the setup packet of usb_enum_read_configuration,
// whose brace initialisation refuses to compile if the buffer grows past 255 bytes.
constexpr uint32_t CONFIG_SIZE = sizeof(UsbEnumerator::config);

// Timer actions.
enum : uint8_t { ACT_RESET = 0, ACT_TIMEOUT = 1, ACT_READ_DEVICE = 2, ACT_READ_CONFIG = 3 };
// Due times (100 ns, relative).
constexpr int64_t SETTLE = -1000000, RESET_RECOVERY = -100000, ADDRESS_RECOVERY = -20000, STEP_TIMEOUT = -50000000;
// Positive, because it is added to the interrupt time instead of being passed to the timer: 100000
// units of 100 ns are 10 ms.
constexpr uint64_t QUEUED_SETTLE = 100000;  // a queued device's deadline after its connection
// Attempts after the first. Each failure re-attaches the device with one less, and a failure at 0
// drops it, so 5 allows six attempts.
constexpr uint8_t RETRIES = 5;

UsbEnumerator& en() { return guest_ref<UsbEnumerator>(ENUMERATOR); }
UsbDeviceNode& node_at(uint32_t n) { return guest_ref<UsbDeviceNode>(n); }
UsbRequest& rq() { return guest_ref<UsbRequest>(REQUEST); }
// Nodes store the outer controller structure, while the host controller routines take the address
// of the `hc` member inside it.
uint32_t hc_of(uint32_t n) { return node_at(n).host_controller + offsetof(UsbHostController, hc); }
// Bit 7 of the port byte is the low-speed flag and the lower seven bits are the number: 0x83 is a
// low-speed device on port 3.
uint8_t port_of(uint32_t n) { return node_at(n).port & 0x7F; }
// Values 0x80, 0x81 and 0x84 are set ahead of a timed wait; the small values mark the step under
// way.
void stage(uint8_t s) { en().stage = s; }

// The action is stored before the timer is armed because usb_enum_timer_dpc reads it when the
// timer fires. Setting a timer that is still pending replaces its due time, so at most one action
// is outstanding.
void set_timer(uint8_t action, int64_t due) {
  en().action = action;
  KeSetTimer(TIMER, due, DPC);
}

// The enumerator's request as a plain open of endpoint 0 at `address`; the handle goes to node +0x08.
void open_endpoint0(uint32_t node, uint8_t address, uint16_t max_packet) {
  // Clearing the whole request keeps fields of the previous step, such as its completion routine,
  // out of the open.
  std::memset(g2h(REQUEST), 0, sizeof(UsbRequest));
  UsbRequest& r = rq();
  r.length = 0x20;
  r.function = FN_OPEN;
  UsbOpenParams& o = guest_ref<UsbOpenParams>(REQUEST + USB_OPEN_PARAMS);
  o.device_address = address;
  o.max_packet = max_packet;
  o.low_speed = node_at(node).port >> 7;
  usb_hcd_submit(hc_of(node), REQUEST);
  // The handle is read straight after the submit and no completion is set, so the open has to
  // finish inside the call.
  node_at(node).default_endpoint = r.endpoint;
}

// A control transfer on the node's endpoint 0 with the enumerator's request. `keep_transfer`
// leaves the transfer bytes (+0x1C..+0x1E) of the previous step as they are.
void control(uint32_t node, uint32_t completion, uint32_t buffer, uint16_t length, const uint8_t (&setup)[8],
             bool keep_transfer, uint8_t direction = 2, uint8_t short_ok = 0) {
  UsbRequest& r = rq();
  r.length = 0x30;
  r.function = FN_CONTROL;
  r.completion = completion;
  r.context = node;
  r.endpoint = node_at(node).default_endpoint;
  // On submission this is the buffer's size; the completion routines read the same field back as
  // the number of bytes transferred.
  r.length_or_link = length;
  r.buffer = buffer;
  if (!keep_transfer) {
    r.direction = direction;
    r.short_ok = short_ok;
    r.delay_interrupt = 0;
  }
  std::memcpy(r.setup, setup, 8);
  // The timeout is armed before the submit because the completion cancels it. In the other order a
  // quick completion could cancel first, and the timer would then be left running into a later
  // step.
  usb_enum_arm_timeout();
  usb_hcd_submit(hc_of(node), REQUEST);
}

// Closes the handle `endpoint` (endpoint 0 of a device) with `completion`(request, context).
// Without an open endpoint the completion follows at once.
void close_endpoint0(uint32_t node, uint32_t endpoint, uint32_t completion, uint32_t context) {
  UsbRequest& r = rq();
  // Here the completion runs inside this call and may carry the enumeration on to another device,
  // so callers make this call their last action.
  if (!endpoint) {
    guest_call<void>(completion, guest_conv_stdcall, REQUEST, context);
    return;
  }
  r.length = 0x1C;
  r.function = FN_CLOSE;
  r.completion = completion;
  r.context = context;
  r.endpoint = endpoint;
  r.buffer = 0;
  usb_hcd_submit(hc_of(node), REQUEST);
}

// The top bit of a status marks an error. An abort counts as failure even when the transfer
// succeeded, which sends a device unplugged in mid-step down the failure path.
bool failed(uint32_t request) { return (guest_ref<UsbRequest>(request).status & 0x80000000u) || en().abort; }

// Packs the kind into the low byte, then class, subclass and protocol. Kind 0x82 with the triple
// 3, 1, 2 gives 0x02010382.
uint32_t match_key(uint8_t kind, const uint8_t* class_triple) {
  return kind | uint32_t{class_triple[0]} << 8 | uint32_t{class_triple[1]} << 16 | uint32_t{class_triple[2]} << 24;
}

// The next interface descriptor after `from` (0: the first) inside the configuration buffer, 0 when
// the data end (at wTotalLength, at most the buffer) or a descriptor has length 0.
uint32_t next_interface(uint32_t from) {
  // The total length comes from the device, so it is clipped to the buffer before it bounds the
  // walk.
  const uint32_t end = CONFIG + std::min<uint32_t>(guest_read<uint16_t>(CONFIG + 2), CONFIG_SIZE);
  uint32_t at = from ? from + guest_read<uint8_t>(from) : CONFIG;
  if (from && guest_read<uint8_t>(from) == 0) return 0;
  while (at + 2 <= end) {
    const uint8_t length = guest_read<uint8_t>(at);
    if (length == 0) return 0;
    // Type 4 is an interface descriptor, which takes 9 bytes; one cut off by the end of the data
    // is passed over. With a 9-byte configuration descriptor in front, the first search steps from
    // CONFIG to CONFIG + 9 and returns that.
    if (guest_read<uint8_t>(at + 1) == 4 && at + 9 <= end) return at;
    at += length;
  }
  return 0;
}

// Binds `node` to the interface descriptor at `interface`.
void bind_interface(uint32_t node, uint32_t interface) {
  // Set before the bind because usb_get_interface_descriptor and usb_find_endpoint_descriptor
  // answer from this field while the driver's add routine runs.
  en().interface = interface;
  // For a node bound to an interface, `child` holds the interface number from the descriptor, not
  // a link to a child node.
  node_at(node).child = guest_read<uint8_t>(interface + 2);
  usb_enum_bind(node, match_key(0x82, static_cast<const uint8_t*>(g2h(interface + 5))));
}

// The device-type record that the node's driver names at the node's type index, 0 when none.
uint32_t device_type_of(uint32_t node) {
  const UsbDeviceNode& n = node_at(node);
  if (n.type_index == 0xFF || !n.driver) return 0;
  const UsbClassDriver& d = guest_ref<UsbClassDriver>(n.driver);
  if (!d.type_array || n.type_index >= d.type_count) return 0;
  return guest_read<uint32_t>(d.type_array + 4 * n.type_index);
}

// Ends the attempt without another try: with the retries at zero, usb_enum_retry_or_drop drops the
// device. The status must have its top bit set, or usb_enum_address_done would take the success
// path.
void give_up(uint32_t node, uint32_t status) {
  locked_and8(ENUMERATOR + offsetof(UsbEnumerator, retries), 0);
  rq().status = status;
  usb_enum_address_done(REQUEST, node);
}

}  // namespace

// ---------------------------------------------------------------- addresses and nodes

uint32_t usb_address_alloc(uint32_t controller) {
  // Address a is bit a - 1 of the map, so address 33 is bit 0 of the second word. Address 0 has no
  // bit, since unaddressed devices answer there, and a return of 0 means that the map is full.
  const uint32_t map = controller + offsetof(UsbHostController, addresses);
  for (uint32_t a = 1; a <= 127; ++a) {
    const uint32_t word = map + 4 * ((a - 1) / 32), bit = 1u << ((a - 1) % 32);
    if (!(guest_read<uint32_t>(word) & bit)) {
      locked_or32(word, bit);
      return a;
    }
  }
  return 0;
}

void usb_address_free(uint32_t controller, uint32_t address) {
  const uint32_t a = address & 0xFF;
  // Address 0 and values above 127 have no bit in the map and are ignored.
  if (a < 1 || a > 127) return;
  locked_and32(controller + offsetof(UsbHostController, addresses) + 4 * ((a - 1) / 32), ~(1u << ((a - 1) % 32)));
}

// The parent byte is reused as the link of the free list, which holds table indexes instead of
// addresses. The node must therefore be detached, and its parent looked up if still needed, before
// it is freed.
void usb_node_free(uint32_t enumerator, uint32_t node) {
  UsbEnumerator& t = guest_ref<UsbEnumerator>(enumerator);
  locked_or8(node + offsetof(UsbDeviceNode, kind), 0xFF);
  node_at(node).parent = t.free_head;
  t.free_head = static_cast<uint8_t>((node - t.node_table) / sizeof(UsbDeviceNode));
}

uint32_t usb_node_find_child_by_port(uint32_t parent, uint32_t port) {
  uint32_t c = usb_node_first_child(parent);
  // The guard ends the walk even if the sibling links form a ring.
  for (uint32_t guard = 0; c && guard < 256; c = usb_node_next_sibling(c), ++guard)
    if ((node_at(c).port & 0x7F) == (port & 0xFF)) return c;
  return 0;
}

// The kind and class alone decide; the subclass and protocol in the key are ignored, and the first
// matching slot wins.
uint32_t usb_find_class_driver(uint32_t key) {
  for (uint32_t i = 0; i < CLASS_DRIVER_SLOTS; ++i) {
    const uint32_t d = guest_read<uint32_t>(CLASS_DRIVER_TABLE + 4 * i);
    if (d && guest_ref<UsbClassDriver>(d).match_kind == (key & 0xFF) &&
        guest_ref<UsbClassDriver>(d).class_code == ((key >> 8) & 0xFF))
      return d;
  }
  return 0;
}

// The result points into the shared configuration buffer, which a later device's read overwrites.
uint32_t usb_get_interface_descriptor() { return en().interface; }

// Returns the index-th endpoint, counted from 0, of the given transfer type and direction within
// the current interface. If that interface has one interrupt endpoint in and one out, (3, 1, 0)
// finds the first, (3, 0, 0) the second, and (3, 1, 1) returns 0.
uint32_t usb_find_endpoint_descriptor(uint32_t type, uint32_t in, uint32_t index) {
  uint32_t at = en().interface;
  if (!at) return 0;
  const uint32_t end = CONFIG + std::min<uint32_t>(guest_read<uint16_t>(CONFIG + 2), CONFIG_SIZE);
  uint32_t left = index & 0xFF;
  for (;;) {
    const uint8_t length = guest_read<uint8_t>(at);
    if (length == 0) return 0;
    at += length;
    if (at + 2 > end) return 0;
    const uint8_t kind = guest_read<uint8_t>(at + 1);
    // The next interface descriptor ends the search, so endpoints of another interface are not
    // returned. The walk steps past the current interface's own descriptor before it reaches this
    // test.
    if (kind == 4) return 0;
    if (kind != 5 || at + 7 > end) continue;
    const uint8_t attributes = guest_read<uint8_t>(at + 3), address = guest_read<uint8_t>(at + 2);
    if ((type & 0xFF) == 0 || (attributes & 3) != (type & 0xFF)) continue;
    if (((address & 0x80) != 0) != ((in & 0xFF) != 0)) continue;
    if (left == 0) return at;
    --left;
  }
}

// Returns the previous value. While a device waits in the queue, this field holds the upper half
// of its deadline instead.
uint32_t usb_node_set_context(uint32_t node, uint32_t value) {
  return locked_xchg32(node + offsetof(UsbDeviceNode, context), value);
}
void usb_node_set_type_index(uint32_t node, uint32_t index) { node_at(node).type_index = static_cast<uint8_t>(index); }

// ---------------------------------------------------------------- connections

void usb_device_attached(uint32_t hub, uint32_t port, uint32_t retries) {
  const uint32_t node = usb_node_alloc(ENUMERATOR);
  if (!node) {
    log_line("[USB] no free device node: the device on port %u is ignored\n", port & 0x7F);
    return;
  }
  UsbDeviceNode& n = node_at(node);
  n.kind = NODE_WAITING;
  // The port may arrive with the low-speed bit already set, so the whole byte is kept.
  n.port = static_cast<uint8_t>(port);
  n.driver = 0;
  n.host_controller = node_at(hub).host_controller;
  usb_node_attach_child(hub, node);
  UsbEnumerator& t = en();
  if (!t.busy) {
    n.kind = NODE_ENUMERATING;
    t.retries = static_cast<uint8_t>(retries);
    t.busy = 1;
    t.abort = 0;
    t.current = node;
    stage(0x80);
    // Zero means that no address is held, so a failure before one is assigned has none to free.
    n.address = 0;
    set_timer(ACT_RESET, SETTLE);
    return;
  }
  // A waiting node borrows fields it does not need yet: `address` holds the retries, `toggles` and
  // `context` the two halves of the deadline, and `driver` the link to the next waiting node.
  // usb_enum_next turns them back.
  n.address = static_cast<uint8_t>(retries);
  const uint64_t deadline = KeQueryInterruptTime() + QUEUED_SETTLE;
  n.toggles = static_cast<uint32_t>(deadline);
  n.context = static_cast<uint32_t>(deadline >> 32);
  n.driver = 0;
  if (!t.pending) {
    t.pending = node;
    return;
  }
  // New arrivals go to the tail, so devices are taken in the order in which they were queued.
  uint32_t last = t.pending;
  for (uint32_t guard = 0; node_at(last).driver && guard < 256; ++guard) last = node_at(last).driver;
  node_at(last).driver = node;
}

void usb_root_port_connected(uint32_t hc, uint32_t port) {
  usb_device_attached(guest_read<uint32_t>(hc - 0x14), port, RETRIES);
}

void usb_root_port_disconnected(uint32_t hc, uint32_t port) {
  usb_device_detached(guest_read<uint32_t>(hc - 0x14), port);
}

void usb_enum_next(uint32_t, uint32_t node) {
  UsbEnumerator& t = en();
  // A device unplugged just as its enumeration ended was only marked by usb_device_detached; its
  // removal happens here. The failure path clears the flag beforehand because it has already freed
  // the node.
  if (t.abort) usb_device_removed(node);
  t.abort = 0;
  if (!t.pending) {
    t.current = 0;
    t.busy = 0;
    return;
  }
  const uint32_t head = t.pending;
  UsbDeviceNode& n = node_at(head);
  t.current = head;
  // The borrowed fields are read before the lines below clear them: the queue link from `driver`,
  // then the retries from `address`.
  t.pending = n.driver;
  t.retries = n.address;
  stage(0x80);
  n.kind = NODE_ENUMERATING;
  n.driver = 0;
  n.address = 0;
  const uint64_t deadline = (uint64_t{n.context} << 32) | n.toggles;
  // With 30000 units left before the deadline, the timer is set to -30000, a relative wait of 3
  // ms; a deadline already passed starts the reset at once.
  const uint64_t now = KeQueryInterruptTime();
  // A queued device still gets its settling time: the timer waits for what is left of it.
  if (now >= deadline) usb_enum_reset_port(head);
  else set_timer(ACT_RESET, -static_cast<int64_t>(deadline - now));
}

void usb_enum_timer_dpc(uint32_t, uint32_t, uint32_t, uint32_t) {
  const UsbEnumerator& t = en();
  if (!t.current) return;
  switch (t.action) {
    case ACT_RESET: usb_enum_reset_port(t.current); break;
    // The timeout just cancels the transfer; moving on to the failure path is left to the
    // completion routine of that step.
    case ACT_TIMEOUT: usb_hcd_cancel(hc_of(t.current), REQUEST); break;
    case ACT_READ_DEVICE: usb_enum_read_device_descriptor(t.current); break;
    case ACT_READ_CONFIG: usb_enum_read_configuration(REQUEST, t.current); break;
    default: break;
  }
}

void usb_enum_arm_timeout() { set_timer(ACT_TIMEOUT, STEP_TIMEOUT); }

void usb_enum_reset_port(uint32_t node) {
  // Unplugging the current device only sets the abort flag, so each step entered from the timer
  // checks it before it touches the port or the device.
  if (en().abort) {
    usb_enum_failed(0, node);
    return;
  }
  stage(0);
  const uint32_t parent = usb_node_by_link(node);
  if (parent && node_at(parent).kind == NODE_ROOT_HUB)
    usb_hcd_rh_reset_port(hc_of(node), port_of(node), guest_addr::usb_port_reset_done, node);
  else
    usb_hub_port_command(parent, port_of(node), node, 0);
}

void usb_port_reset_done_hub(uint32_t status, uint32_t node) { usb_port_reset_done(status, node); }

void usb_port_reset_done(uint32_t status, uint32_t node) {
  stage(0x81);
  if (status & 0x80000000u) {
    usb_enum_failed(0, node);
    return;
  }
  // This status reports a low-speed device. The bit must be set before endpoint 0 is opened, as
  // open_endpoint0 takes the speed from it.
  if (status == 0x01000000u) locked_or8(node + offsetof(UsbDeviceNode, port), 0x80);
  set_timer(ACT_READ_DEVICE, RESET_RECOVERY);
}

void usb_enum_read_device_descriptor(uint32_t node) {
  stage(1);
  if (en().abort) {
    usb_enum_failed(0, node);
    return;
  }
  // The device has no address yet and its packet size is unknown, so endpoint 0 is opened at
  // address 0 with 8, the smallest size allowed. The first 8 bytes of the descriptor are enough to
  // learn the real size, at offset 7.
  open_endpoint0(node, 0, 8);
  static constexpr uint8_t kSetup[8] = {0x80, 6, 0, 1, 0, 0, 8, 0};
  control(node, guest_addr::usb_enum_device_descriptor_done, DEVICE_DESCRIPTOR, 8, kSetup, false);
}

void usb_enum_device_descriptor_done(uint32_t request, uint32_t node) {
  KeCancelTimer(TIMER);
  stage(2);
  if (failed(request)) {
    usb_enum_address_done(request, node);
    return;
  }
  const uint8_t* d = static_cast<const uint8_t*>(g2h(DEVICE_DESCRIPTOR));
  // Accepts a full 8 bytes of a descriptor of type 1, with a packet size of at most 64 and a
  // stated length of 8 or 18.
  if (rq().length_or_link < 8 || d[7] > 0x40 || d[1] != 1 || (d[0] != 8 && d[0] != 0x12)) {
    rq().status = ST_ISOCHRONOUS;  // 0x80000600: not a device descriptor
    usb_enum_address_done(request, node);
    return;
  }
  UsbDeviceNode& n = node_at(node);
  n.max_packet0 = d[7];
  // The address is stored before the device is told of it, so that every later failure finds it in
  // the node and can free it.
  n.address = static_cast<uint8_t>(usb_address_alloc(n.host_controller));
  // SET_ADDRESS has no data stage; for address 3 the packet is 0, 5, 3 followed by zeros.
  const uint8_t setup[8] = {0, 5, n.address, 0, 0, 0, 0, 0};
  control(node, guest_addr::usb_enum_address_done, 0, 0, setup, true);
}

// Also the shared failure exit of the control transfers: whichever one failed, endpoint 0 is
// closed here before usb_enum_failed runs.
void usb_enum_address_done(uint32_t request, uint32_t node) {
  KeCancelTimer(TIMER);
  stage(3);
  // The outcome is read before the close, which reuses the same request. Swapping the handle to 0
  // keeps it from being closed a second time.
  const uint32_t next = failed(request) ? guest_addr::usb_enum_failed : guest_addr::usb_enum_after_address;
  const uint32_t endpoint = locked_xchg32(node + offsetof(UsbDeviceNode, default_endpoint), 0);
  close_endpoint0(node, endpoint, next, node);
}

void usb_enum_after_address(uint32_t, uint32_t) {
  stage(0x84);
  // The device gets 2 ms to take up its new address; endpoint 0 is then opened again there with
  // the real packet size.
  set_timer(ACT_READ_CONFIG, ADDRESS_RECOVERY);
}

void usb_enum_read_configuration(uint32_t, uint32_t node) {
  stage(4);
  if (en().abort) {
    usb_enum_failed(0, node);
    return;
  }
  const uint8_t* d = static_cast<const uint8_t*>(g2h(DEVICE_DESCRIPTOR));
  UsbDeviceNode& n = node_at(node);
  // A class in the device descriptor selects a driver for the whole device. Such a driver is added
  // with endpoint 0 closed and no configuration set.
  if (d[4] != 0) {
    n.kind = d[4] == 9 ? NODE_HUB : NODE_DEVICE;
    usb_enum_bind(node, match_key(0x81, d + 4));
    return;
  }
  open_endpoint0(node, n.address, n.max_packet0);
  static constexpr uint8_t kSetup[8] = {0x80, 6, 0, 2, 0, 0, CONFIG_SIZE, 0};
  // A short transfer is accepted because the configuration is usually smaller than the buffer.
  control(node, guest_addr::usb_enum_configuration_done, CONFIG, CONFIG_SIZE, kSetup, false, 2, 1);
}

void usb_enum_configuration_done(uint32_t request, uint32_t node) {
  KeCancelTimer(TIMER);
  stage(5);
  if (failed(request)) {
    usb_enum_address_done(request, node);
    return;
  }
  const uint16_t total = guest_read<uint16_t>(CONFIG + 2);
  // A configuration larger than the buffer would be just as large next time, so no retries are
  // spent on it.
  if (total > CONFIG_SIZE) {
    give_up(node, ST_NO_DRIVER);
    return;
  }
  // The bytes received must match the stated total: 34 received of 34 passes, while 32 of 34 fails
  // and may be retried.
  if (total != rq().length_or_link) {
    rq().status = ST_ERROR;
    usb_enum_address_done(request, node);
    return;
  }
  const uint8_t setup[8] = {0, 9, guest_read<uint8_t>(CONFIG + 5), 0, 0, 0, 0, 0};
  control(node, guest_addr::usb_enum_configured, 0, 0, setup, true);
}

void usb_enum_configured(uint32_t request, uint32_t node) {
  KeCancelTimer(TIMER);
  stage(6);
  if (failed(request)) {
    usb_enum_address_done(request, node);
    return;
  }
  UsbDeviceNode& n = node_at(node);
  // Setting a configuration returns the endpoints to DATA0, and the field may still hold half of a
  // queue deadline.
  n.toggles = 0;
  const uint32_t first = next_interface(0);
  if (!first) {
    give_up(node, ST_NO_DRIVER);
    return;
  }
  en().interface = first;
  const uint8_t interfaces = guest_read<uint8_t>(CONFIG + 4);
  // With one interface, or no demand for extra nodes, the device's own node is bound directly and
  // no children are made.
  if (interfaces == 1 || en().node_demand == 0) {
    n.kind = NODE_INTERFACE_DEVICE;
    bind_interface(node, first);
    return;
  }
  n.kind = NODE_COMPOSITE;
  n.child = NODE_NONE;
  // Interfaces beyond the demand get no node, and running out of nodes merely leaves fewer
  // children. Three interfaces with a demand of 2 give children on ports 1 and 2.
  for (uint32_t i = 0; i < interfaces && i < en().node_demand; ++i) {
    const uint32_t c = usb_node_alloc(ENUMERATOR);
    if (!c) break;
    UsbDeviceNode& x = node_at(c);
    x.kind = NODE_INTERFACE;
    x.port = static_cast<uint8_t>((n.port & 0x80) | (i + 1));
    x.address = n.address;
    x.max_packet0 = n.max_packet0;
    x.default_endpoint = n.default_endpoint;
    x.host_controller = n.host_controller;
    x.driver = 0;
    usb_node_attach_child(node, c);
  }
  const uint32_t child = usb_node_first_child(node);
  if (!child) {
    // No interface node to bind: the device is given up.
    give_up(node, ST_NO_DRIVER);
    return;
  }
  // The children now hold copies of the endpoint handle, so the parent gives up its own without
  // closing it. The last child to be bound closes it.
  locked_xchg32(node + offsetof(UsbDeviceNode, default_endpoint), 0);
  bind_interface(child, first);
}

void usb_enum_bind(uint32_t node, uint32_t key) {
  usb_node_compute_port_slot(node);
  UsbDeviceNode& n = node_at(node);
  if (n.port_slot == 0x20) {
    usb_bind_complete(node, ST_NO_DRIVER);
    return;
  }
  n.driver = usb_find_class_driver(key);
  if (!n.driver) {
    usb_bind_complete(node, ST_NO_DRIVER);
    return;
  }
  // Enumeration stands still from here until usb_bind_complete is called for this node, and the
  // devices in the queue wait with it.
  guest_call<void>(guest_ref<UsbClassDriver>(n.driver).add, guest_conv_stdcall, node);
}

void usb_bind_complete(uint32_t node, uint32_t status) {
  stage(7);
  UsbDeviceNode& n = node_at(node);
  const bool ok = !(status & 0x80000000u);
  // Without a driver in the node, a later removal releases it directly instead of calling a remove
  // routine.
  if (status == ST_NO_DRIVER) locked_xchg32(node + offsetof(UsbDeviceNode, driver), 0);
  else if (const uint32_t type = device_type_of(node)) usb_note_device_change(type, n.port_slot, 1);
  if (n.kind == NODE_HUB || n.kind == NODE_DEVICE) {
    if (ok) {
      usb_enum_next(0, node);
      return;
    }
    // No driver will appear on a second try, so the retries are dropped; a driver that failed
    // keeps them.
    if (!n.driver) locked_and8(ENUMERATOR + offsetof(UsbEnumerator, retries), 0);
    usb_enum_failed(0, node);
    return;
  }
  const uint32_t endpoint = locked_xchg32(node + offsetof(UsbDeviceNode, default_endpoint), 0);
  // The outcome of one interface does not stop the others: siblings and interface descriptors are
  // stepped through in pairs, whatever the status.
  if (n.kind == NODE_INTERFACE) {
    if (const uint32_t sibling = usb_node_next_sibling(node)) {
      if (const uint32_t interface = next_interface(en().interface)) {
        bind_interface(sibling, interface);
        return;
      }
    }
    // The last interface (or the configuration data ended): the device is finished.
    close_endpoint0(node, endpoint, guest_addr::usb_enum_next, usb_node_by_link(node));
    return;
  }
  if (!ok && !n.driver) locked_and8(ENUMERATOR + offsetof(UsbEnumerator, retries), 0);
  close_endpoint0(node, endpoint, ok ? guest_addr::usb_enum_next : guest_addr::usb_enum_failed, node);
}

// ---------------------------------------------------------------- failures

void usb_enum_failed(uint32_t, uint32_t node) {
  stage(8);
  // The device is already gone, so its port is not disabled and no retry is made.
  if (en().abort) {
    locked_and8(ENUMERATOR + offsetof(UsbEnumerator, retries), 0);
    usb_enum_retry_or_drop(node);
    return;
  }
  const uint32_t parent = usb_node_by_link(node);
  if (parent && node_at(parent).kind == NODE_ROOT_HUB) {
    usb_hcd_rh_disable_port(hc_of(node), port_of(node));
    usb_port_disable_done(0, node);
  } else {
    usb_hub_port_command(parent, port_of(node), node, 1);
  }
}

void usb_port_disable_done(uint32_t status, uint32_t node) {
  stage(9);
  // A device whose port could not be disabled may still answer at its address. Clearing the field
  // stops usb_enum_retry_or_drop from freeing that address for another device.
  if ((status & 0x80000000u) && !en().abort) node_at(node).address = 0;  // the address stays marked
  if (en().abort) locked_and8(ENUMERATOR + offsetof(UsbEnumerator, retries), 0);
  usb_enum_retry_or_drop(node);
}

void usb_enum_retry_or_drop(uint32_t node) {
  stage(0x0A);
  UsbDeviceNode& n = node_at(node);
  const uint8_t retries = en().retries;
  uint32_t parent = 0, port = 0;
  // After an abort the node has already been detached from its hub. Leaving `parent` at 0 then
  // rules out both a second detach and a retry.
  if (!en().abort) {
    parent = usb_node_by_link(node);
    if (parent) usb_node_detach_child(parent, node);
    port = port_of(node);
  }
  if (n.address) usb_address_free(n.host_controller, n.address);
  usb_node_free(ENUMERATOR, node);
  // The enumerator is still marked busy, so the retry joins the end of the queue with a new node,
  // and devices already waiting go first.
  if (parent && retries) usb_device_attached(parent, port, retries - 1u);
  else if (parent) log_line("[USB] the device on port %u failed to enumerate and is dropped\n", port);
  // Must be cleared before usb_enum_next, which would otherwise remove the node just freed.
  locked_and8(ENUMERATOR + offsetof(UsbEnumerator, abort), 0);
  usb_enum_next(0, node);
}

// ---------------------------------------------------------------- departures

void usb_device_detached(uint32_t hub, uint32_t port) {
  const uint32_t node = usb_node_find_child_by_port(hub, port);
  if (!node) return;
  usb_node_detach_child(hub, node);
  UsbEnumerator& t = en();
  UsbDeviceNode& n = node_at(node);
  if (n.kind == NODE_WAITING) {
    if (t.pending == node) {
      t.pending = n.driver;
    } else {
      uint32_t at = t.pending;
      for (uint32_t guard = 0; at && guard < 256; at = node_at(at).driver, ++guard) {
        if (node_at(at).driver == node) {
          node_at(at).driver = n.driver;
          break;
        }
      }
    }
    n.driver = 0;
    // The address is not freed because in a waiting node that field holds the retry count.
    usb_node_free(ENUMERATOR, node);
    return;
  }
  if (t.busy && t.current == node) {
    // The node stays allocated, since a transfer or timer may still refer to it; the running step
    // notices the flag and cleans up.
    t.abort = 1;
    return;
  }
  usb_device_removed(node);
}

namespace {
// With a driver bound, the node is not released here: that is left to the driver's remove routine.
void remove_one(uint32_t node) {
  if (const uint32_t d = node_at(node).driver)
    guest_call<void>(guest_ref<UsbClassDriver>(d).remove, guest_conv_stdcall, node);
  else
    usb_node_release(node);
}
}  // namespace

void usb_device_removed(uint32_t node) {
  if (node_at(node).kind != NODE_COMPOSITE) {
    remove_one(node);
    return;
  }
  uint32_t c = usb_node_first_child(node);
  for (uint32_t guard = 0; c && guard < 256; ++guard) {
    // The next sibling is read first because removing a child can free its node and overwrite its
    // links.
    const uint32_t next = usb_node_next_sibling(c);
    remove_one(c);
    c = next;
  }
}

void usb_node_release(uint32_t node) {
  UsbDeviceNode& n = node_at(node);
  if (const uint32_t type = device_type_of(node)) usb_note_device_change(type, n.port_slot, 0);
  if (n.kind == NODE_INTERFACE) {
    const uint32_t parent = usb_node_by_link(node);
    // An interface's address is a copy of its parent's, so it is not freed with the interface.
    // When the detach reports no children left, the parent's address and node are freed, once for
    // the whole device.
    if (parent && !usb_node_detach_child(parent, node)) {
      if (node_at(parent).address) usb_address_free(node_at(parent).host_controller, node_at(parent).address);
      usb_node_free(ENUMERATOR, parent);
    }
  } else if (n.address) {
    usb_address_free(n.host_controller, n.address);
  }
  usb_node_free(ENUMERATOR, node);
}

// Acts as an unplug and a new connection on the same port, with fresh retries. For an interface of
// a composite device the whole device goes through it, so its other interfaces lose their nodes
// too.
void usb_reenumerate_device(uint32_t node) {
  uint32_t device = node;
  if (node_at(device).kind == NODE_INTERFACE) device = usb_node_by_link(device);
  if (!device) return;
  const uint32_t hub = usb_node_by_link(device);
  if (!hub) return;
  // Read before the detach, which can free the node.
  const uint32_t port = port_of(device);
  usb_device_detached(hub, port);
  usb_device_attached(hub, port, RETRIES);
}
