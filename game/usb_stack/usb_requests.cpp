// Device nodes and their byte links, the port/slot code of a node, bus times, status codes, request
// submission with its synchronous wait and completion, and the device-presence bitmaps.
#include "game/usb_stack/usb_stack.h"
#include "game/usb_stack/usb_stack_routines.h"
#include "kernel/kernel_data_page.h"
#include "kernel/kernel_sync.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

using namespace usb;

namespace {

UsbDeviceNode& node_at(uint32_t node) { return guest_ref<UsbDeviceNode>(node); }
UsbRequest& request_at(uint32_t request) { return guest_ref<UsbRequest>(request); }

// Inverse of usb_node_at: the byte distance from the table start divided by the record size. The
// node must lie inside the table of the global ENUMERATOR record, because nothing here checks it.
uint8_t index_of(uint32_t node) {
  return static_cast<uint8_t>((node - guest_ref<UsbEnumerator>(ENUMERATOR).node_table) / sizeof(UsbDeviceNode));
}

// Slots of the ancestor chain: the node and five ancestors.
constexpr uint32_t kChain = 6;
// Lies outside every code the rules can build, which are 0 to 3 and 0x10 to 0x13.
constexpr uint32_t NOT_FRONT = 0x20;

}  // namespace

// ---------------------------------------------------------------- nodes

uint32_t usb_node_at(uint8_t index) {
  const UsbEnumerator& t = guest_ref<UsbEnumerator>(ENUMERATOR);
  // The 0 returned here is what ends every walk over the byte links, so callers test the address
  // and never the index.
  if (index == NODE_NONE || !t.node_table || index >= t.node_count) return 0;
  return t.node_table + sizeof(UsbDeviceNode) * index;
}

uint32_t usb_node_by_link(uint32_t node) { return usb_node_at(node_at(node).parent); }
uint32_t usb_node_first_child(uint32_t node) { return usb_node_at(node_at(node).child); }
uint32_t usb_node_next_sibling(uint32_t node) { return usb_node_at(node_at(node).sibling); }

// Appends at the tail, so children stay in the order of attachment. The child's own child link is
// left alone.
void usb_node_attach_child(uint32_t parent, uint32_t child) {
  UsbDeviceNode& c = node_at(child);
  // The new child becomes the tail, so a link left from an earlier list must not survive.
  c.sibling = NODE_NONE;
  c.parent = index_of(parent);
  UsbDeviceNode& p = node_at(parent);
  if (p.child == NODE_NONE) {
    p.child = index_of(child);
    return;
  }
  uint32_t last = usb_node_at(p.child);
  // A link is one byte and can name at most 256 nodes; the guard bounds the walk even if the links
  // form a loop.
  for (uint32_t guard = 0; last && node_at(last).sibling != NODE_NONE && guard < 256; ++guard)
    last = usb_node_at(node_at(last).sibling);
  if (last) node_at(last).sibling = index_of(child);
}

// Returns 1 while the parent still has other children, 0 once its list is empty. A child that is
// not in the list leaves the list unchanged but still loses its own links.
uint32_t usb_node_detach_child(uint32_t parent, uint32_t child) {
  UsbDeviceNode& p = node_at(parent);
  UsbDeviceNode& c = node_at(child);
  const uint8_t me = index_of(child);
  if (p.child == me) {
    p.child = c.sibling;
  } else {
    // The list is singly linked, so the walk looks for the predecessor, whose sibling byte names
    // the child, and makes it skip over.
    uint32_t at = usb_node_at(p.child);
    for (uint32_t guard = 0; at && guard < 256; ++guard) {
      if (node_at(at).sibling == me) {
        node_at(at).sibling = c.sibling;
        break;
      }
      at = usb_node_at(node_at(at).sibling);
    }
  }
  // Cleared only now, since both branches above need c.sibling to close the gap.
  c.sibling = c.parent = NODE_NONE;
  return p.child != NODE_NONE ? 1 : 0;
}

// Takes the head of the free list and returns 0 when that list is empty. Free nodes are chained
// through their parent byte.
uint32_t usb_node_alloc(uint32_t enumerator) {
  UsbEnumerator& t = guest_ref<UsbEnumerator>(enumerator);
  const uint32_t node = usb_node_at(t.free_head);
  if (!node) return 0;
  UsbDeviceNode& n = node_at(node);
  // Must come before the links are reset, because the parent byte still holds the index of the
  // next free node.
  t.free_head = n.parent;
  n.parent = n.child = n.sibling = NODE_NONE;
  // And with 0 stores zero and or with 0xFF stores 0xFF, whatever the old contents were.
  locked_and32(node + offsetof(UsbDeviceNode, context), 0);
  locked_or8(node + offsetof(UsbDeviceNode, type_index), 0xFF);
  return node;
}

// ---------------------------------------------------------------- port and slot

uint32_t usb_port_slot_rule_a(uint32_t node, uint32_t chain, uint32_t depth) {
  // chain[0] is the root hub, chain[1] the node on a root port and chain[depth] the node itself,
  // so depth 0 means the root hub was asked about.
  if (depth == 0) return NOT_FRONT;
  auto at = [&](uint32_t i) { return node_at(guest_read<uint32_t>(chain + 4 * i)); };
  // Ports count from 1 in the low seven bits; bit 7 is the low-speed flag. Port 0 wraps to
  // 0xFFFFFFFF and fails the range test below.
  const uint32_t p = static_cast<uint32_t>(at(1).port & 0x7F) - 1;
  if (p > 3) return NOT_FRONT;
  // Root ports 1, 2, 3 and 4 become codes 2, 3, 0 and 1.
  uint32_t code = p ^ 2;
  // A hub gets a code only when it sits directly on a root port.
  if (node_at(node).kind == NODE_HUB) return depth != 1 ? NOT_FRONT : code;
  if (depth > 1) {
    const uint32_t q = static_cast<uint32_t>(at(2).port & 0x7F) - 1;
    if (q > 3) return NOT_FRONT;
    // A device on port 3 of the hub gets the 0x10 form, the other ports keep the plain code. Root
    // port 3 then hub port 3 gives 0 + 0x10 = 0x10; root port 3 then hub port 1 gives 0.
    if (q == 2) code += 0x10;
  }
  return code;
}

// Expects a hub on root port 1, which itself gets code 0. For anything behind it the chain is
// advanced by one, so that hub takes the root hub's place in rule a: a device on its port 1
// arrives there with depth 1 and gets code 2.
uint32_t usb_port_slot_rule_b(uint32_t node, uint32_t chain, uint32_t depth) {
  if (depth == 0) return NOT_FRONT;
  const UsbDeviceNode& hub = node_at(guest_read<uint32_t>(chain + 4));
  if (hub.kind != NODE_HUB || (hub.port & 0x7F) != 1) return NOT_FRONT;
  if (depth == 1) return 0;
  return usb_port_slot_rule_a(node, chain + 4, depth - 1);
}

void usb_node_compute_port_slot(uint32_t node) {
  GuestStackFrame frame;
  // The chain is kept in guest memory because the rules read it through guest addresses.
  const uint32_t chain = frame.alloc(4 * kChain);
  if (!chain) {
    node_at(node).port_slot = NOT_FRONT;
    return;
  }
  // Fill from the last slot towards the first until the root hub is met; a node deeper than the
  // chain holds is on no front port.
  uint32_t at = node;
  int slot = static_cast<int>(kChain) - 1;
  for (;;) {
    guest_write<uint32_t>(chain + 4 * slot, at);
    if (node_at(at).kind == NODE_ROOT_HUB) break;
    at = usb_node_by_link(at);
    // Slot 0 has already been written when this is tested, so the decrement below cannot leave the
    // array.
    if (!at || slot == 0) {
      node_at(node).port_slot = NOT_FRONT;
      return;
    }
    --slot;
  }
  // Counts the links between node and root hub. A device behind one hub fills slots 5, 4 and 3, so
  // slot is 3 and depth is 6 - 1 - 3 = 2.
  const uint32_t depth = kChain - 1 - slot;
  const uint32_t page = kernel_data_page();
  // Without a kernel data page the choice falls back to rule a.
  const bool rule_b = page && (guest_ref<KernelDataPage>(page).hardware_info.flags & 1);
  const uint32_t first = chain + 4 * slot;
  node_at(node).port_slot = rule_b ? usb_port_slot_rule_b(node, first, depth) : usb_port_slot_rule_a(node, first, depth);
}

// ---------------------------------------------------------------- bus time and status codes

uint32_t usb_bus_time(uint32_t max_packet, uint32_t type, uint32_t low_speed) {
  // Indexed by the two-bit endpoint type. Types 0 and 2 have no entry and cost 0; only 1 and 3 are
  // charged.
  static constexpr uint32_t kOverhead[4] = {0, 9, 0, 13};
  const uint32_t overhead = kOverhead[type & 3];
  if (!overhead) return 0;
  // Multiplying before dividing keeps the fraction until the end: 64 bytes of type 3 give 77 * 56
  // / 6 = 718. A low-speed packet of 8 bytes gives 21 * 56 / 6 = 196, then 1568 after the factor
  // of 8.
  const uint32_t t = ((max_packet & 0xFFFF) + overhead) * 56 / 6;
  return (low_speed & 0xFF) ? t * 8 : t;
}

namespace {
// 0xC000000F is left out of the range on purpose of the test's bounds, so the caller's remaining
// cases decide it.
bool device_error(uint32_t s) { return s == ST_ERROR || (s >= 0xC0000000u && s <= 0xC000000Eu) || s == 0xC0000010u; }
}  // namespace

// The first match wins, and an unlisted status ends as 31, so it cannot pass for success.
uint32_t usb_status_to_error(uint32_t s) {
  if (s == ST_SUCCESS) return 0;
  if (s == ST_PENDING) return 997;
  if (device_error(s)) return 1117;
  if (s == ST_CANCELLED) return 1223;
  if (s == ST_NO_RESOURCES) return 14;
  if (s == ST_BANDWIDTH) return 1450;
  return 31;
}

// Same order of tests as usb_status_to_error, but lack of resources and lack of bandwidth share
// one code here.
uint32_t usb_status_to_ntstatus(uint32_t s) {
  if (s == ST_SUCCESS) return 0;
  if (s == ST_PENDING) return 0x103;
  if (device_error(s)) return 0xC0000185u;
  if (s == ST_NO_RESOURCES || s == ST_BANDWIDTH) return 0xC000009Au;
  if (s == ST_CANCELLED) return 0xC0000120u;
  return 0xC0000001u;
}

// ---------------------------------------------------------------- requests

UsbRequest& usb_prepare_request(uint32_t at, uint8_t length, uint8_t function, uint32_t completion, uint32_t context,
                                uint32_t endpoint, uint32_t data_length, uint32_t buffer, uint8_t direction,
                                uint8_t short_ok) {
  // Clears no more than the record's own length. The fields up to buffer are written whatever the
  // length is, so it must at least cover them.
  std::memset(g2h(at), 0, length);
  UsbRequest& r = request_at(at);
  r.length = length;
  r.function = function;
  r.completion = completion;
  r.context = context;
  r.endpoint = endpoint;
  r.length_or_link = data_length;
  r.buffer = buffer;
  // A record of 0x1C bytes (closes) ends before the direction and short-transfer bytes: what
  // follows it belongs to its owner (an input handle keeps its close event there).
  if (length > offsetof(UsbRequest, direction)) r.direction = direction;
  if (length > offsetof(UsbRequest, short_ok)) r.short_ok = short_ok;
  return r;
}

UsbRequest& usb_prepare_control(uint32_t at, uint32_t completion, uint32_t context, const uint8_t (&setup)[8],
                                uint32_t buffer, uint32_t length, uint8_t direction, uint8_t short_ok) {
  // Endpoint 0 makes usb_submit_request fill in the node's default endpoint.
  UsbRequest& r = usb_prepare_request(at, 0x30, FN_CONTROL, completion, context, 0, length, buffer, direction, short_ok);
  // Copied last, since preparing the record zeroes the setup bytes as well.
  std::memcpy(r.setup, setup, 8);
  return r;
}

// The record is not touched after the call, so the routine may reuse it for its next request.
void usb_complete_request(uint32_t request) {
  const UsbRequest& r = request_at(request);
  if (r.completion) guest_call<void>(r.completion, guest_conv_stdcall, request, r.context);
}

void usb_sync_completion(uint32_t, uint32_t event) { KeSetEvent(event, 0, 0); }

namespace {

// Gives the address of the hc member inside the controller record, not a value loaded from it.
uint32_t hc_of(uint32_t node) { return node_at(node).host_controller + offsetof(UsbHostController, hc); }

// Interface nodes share one default endpoint through their parent. If the parent already has a
// handle, it is copied and the request completes at once without reaching the controller driver.
uint32_t open_default_endpoint(uint32_t node, uint32_t request) {
  UsbDeviceNode& n = node_at(node);
  if (n.kind == NODE_INTERFACE) {
    const uint32_t parent = usb_node_by_link(node);
    if (parent && node_at(parent).default_endpoint) {
      n.default_endpoint = node_at(parent).default_endpoint;
      locked_xchg32(request + offsetof(UsbRequest, status), ST_SUCCESS);
      usb_complete_request(request);
      return ST_SUCCESS;
    }
  }
  UsbRequest& r = request_at(request);
  UsbOpenParams& o = guest_ref<UsbOpenParams>(request + USB_OPEN_PARAMS);
  r.function = FN_OPEN;
  locked_and8(request + USB_OPEN_PARAMS + offsetof(UsbOpenParams, endpoint_address), 0);
  locked_and8(request + USB_OPEN_PARAMS + offsetof(UsbOpenParams, type), 0);
  o.device_address = n.address;
  o.max_packet = n.max_packet0;
  o.toggle_word = 0;
  o.low_speed = n.port >> 7;
  const uint32_t status = usb_hcd_submit(hc_of(node), request);
  // Only a set top bit counts as failure, so a pending status also stores the handle.
  if (!(status & 0x80000000u)) {
    n.default_endpoint = r.endpoint;
    // Publishes the handle in the parent, where the next interface to open finds it.
    if (n.kind == NODE_INTERFACE)
      if (const uint32_t parent = usb_node_by_link(node)) node_at(parent).default_endpoint = r.endpoint;
  }
  // The handle now lives in the node. A zero here lets the same record be resubmitted as a control
  // request and pick up the default endpoint.
  r.endpoint = 0;
  return status;
}

uint32_t close_default_endpoint(uint32_t node, uint32_t request) {
  UsbDeviceNode& n = node_at(node);
  // The node's own copy is zeroed first, so the scan below cannot mistake this node for another
  // user of the handle.
  const uint32_t handle = locked_xchg32(node + offsetof(UsbDeviceNode, default_endpoint), 0);
  if (n.kind == NODE_INTERFACE) {
    if (const uint32_t parent = usb_node_by_link(node)) {
      for (uint32_t c = usb_node_first_child(parent), guard = 0; c && guard < 256; c = usb_node_next_sibling(c), ++guard) {
        // With two interfaces on one handle, the first close finds the other one here and merely
        // completes; the second finds none, clears the parent's copy and really closes the
        // endpoint.
        if (node_at(c).default_endpoint == handle) {
          locked_xchg32(request + offsetof(UsbRequest, status), ST_SUCCESS);
          usb_complete_request(request);
          return ST_SUCCESS;
        }
      }
      node_at(parent).default_endpoint = 0;
    }
  }
  UsbRequest& r = request_at(request);
  r.function = FN_CLOSE;
  r.endpoint = handle;
  r.buffer = 0;
  return usb_hcd_submit(hc_of(node), request);
}

}  // namespace

// Fills in what only the node knows, then passes the request to the controller driver. A function
// code with bit 0x40 and no completion routine is made synchronous with an event on this call's
// guest stack.
uint32_t usb_submit_request(uint32_t node, uint32_t request) {
  UsbRequest& r = request_at(request);
  UsbDeviceNode& n = node_at(node);
  const uint8_t function = r.function;
  GuestStackFrame frame;
  uint32_t event = 0;
  if ((function & 0x40) && !r.completion) {
    event = frame.alloc(sizeof(DispatcherHeader));
    if (!event) return ST_NO_RESOURCES;
    KeInitializeEvent(event, 0, 0);
    r.completion = guest_addr::usb_sync_completion;
    r.context = event;
  }
  switch (function) {
    case FN_OPEN: {
      UsbOpenParams& o = guest_ref<UsbOpenParams>(request + USB_OPEN_PARAMS);
      o.device_address = n.address;
      // Open and close pass the address of the node's toggle word, not its value; close carries it
      // in the buffer field.
      o.toggle_word = node + offsetof(UsbDeviceNode, toggles);
      o.low_speed = n.port >> 7;
      break;
    }
    case 0x09: guest_ref<UsbOpenParams>(request + USB_OPEN_PARAMS).device_address = n.address; break;
    case FN_CONTROL:
      if (!r.endpoint) r.endpoint = n.default_endpoint;
      // Request 9 is USB's SET_CONFIGURATION, after which the data toggles start again from zero.
      if (r.setup[1] == 9) n.toggles = 0;
      break;
    case FN_CLOSE: r.buffer = node + offsetof(UsbDeviceNode, toggles); break;
    case FN_OPEN_DEFAULT: return open_default_endpoint(node, request);
    case FN_CLOSE_DEFAULT: return close_default_endpoint(node, request);
    default: break;
  }
  uint32_t status = usb_hcd_submit(hc_of(node), request);
  if (event) {
    if (status_pending(status)) {
      GuestStackFrame wait_frame;
      const uint32_t timeout = wait_frame.alloc(8, 8);
      // A negative value is a relative time in units of 100 ns, hence 10000 per millisecond.
      if (timeout) guest_write<int64_t>(timeout, -static_cast<int64_t>(SYNC_WAIT_MS) * 10000);
      const uint32_t waited = KeWaitForSingleObject(event, 0, 0, 0, timeout);
      // The DPC that completes requests cannot run while this thread is at DISPATCH_LEVEL, so the
      // request either completed before the raise or will never touch the event afterwards.
      const uint8_t irql = usb_raise();
      status = r.status;
      // A completion may still arrive between the time-out and the raise. The event is then
      // signalled and the status from the record stands.
      if (waited != 0 && guest_ref<DispatcherHeader>(event).signal_state == 0) {
        log_line("[USB] request 0x%08X (function 0x%02X) got no answer within %u ms; given up\n", request, function,
                 SYNC_WAIT_MS);
        status = ST_TIMED_OUT;
      }
      // Both fields refer to the event on this stack frame, which ends with the call. Clearing
      // them also lets the record be submitted synchronously again.
      r.completion = 0;
      r.context = 0;
      usb_lower(irql);
      return status;
    }
    r.completion = 0;
    r.context = 0;
  }
  return status;
}

// ---------------------------------------------------------------- presence

void usb_note_device_change(uint32_t type, uint32_t bit, uint32_t inserted) {
  const uint32_t mask = 1u << (bit & 31);
  // Set for arrivals and departures alike. A device that leaves and returns between two reports
  // ends with the same connected bit, and only this word remembers it.
  locked_or32(type + offsetof(InputDeviceType, changed), mask);
  if (inserted & 0xFF) locked_or32(type + offsetof(InputDeviceType, connected), mask);
  else locked_and32(type + offsetof(InputDeviceType, connected), ~mask);
}

// Also sets the baseline for usb_get_device_changes: changes up to now are dropped and later ones
// are measured against the returned value.
uint32_t usb_get_devices(uint32_t type) {
  const uint8_t irql = usb_raise();
  InputDeviceType& t = guest_ref<InputDeviceType>(type);
  const uint32_t value = t.connected;
  t.changed = 0;
  t.last_reported = value;
  usb_lower(irql);
  return value;
}

uint32_t usb_get_device_changes(uint32_t type, uint32_t insertions, uint32_t removals) {
  InputDeviceType& t = guest_ref<InputDeviceType>(type);
  // The change word is tested at DISPATCH_LEVEL too: the completions that set it run there, on
  // the host on the stack's own threads, so a test before the raise would race with them.
  const uint8_t irql = usb_raise();
  if (t.changed == 0) {
    usb_lower(irql);
    guest_write<uint32_t>(insertions, 0);
    guest_write<uint32_t>(removals, 0);
    return 0;
  }
  const uint32_t cur = t.connected, last = t.last_reported, chg = t.changed;
  uint32_t ins = cur & ~last, rem = last & ~cur;
  // With last 0011, cur 0110 and chg 0111, ins starts as 0100 and rem as 0001. Both is 0010, so
  // the results are 0110 and 0011.
  const uint32_t both = cur & last & chg;  // left and came back since the last report
  rem |= both;
  ins |= both;
  guest_write<uint32_t>(insertions, ins);
  guest_write<uint32_t>(removals, rem);
  t.changed = 0;
  t.last_reported = cur;
  usb_lower(irql);
  // Can be 0 despite a set change bit: a device that came and went between reports is in neither
  // cur nor last.
  return (ins | rem) ? 1 : 0;
}
