// The periodic schedule tree: 63 period nodes (1 to 32 ms) behind the HCCA interrupt table plus a
// node for isochronous endpoints. Each periodic endpoint goes to the least-loaded node of its
// period, an endpoint that would push a frame over the bus-time budget is refused, and the
// controller's links (interrupt table, NextED) follow every change.
#include "game/usb_stack/usb_stack.h"
#include "game/usb_stack/usb_stack_routines.h"
#include "runtime/guest_memory.h"
#include "runtime/log.h"

using namespace usb;

namespace {

constexpr uint32_t NODES = 64, FIRST_LEAF = 32;
constexpr uint32_t FRAME_BIT_TIMES = 12000;

PeriodicTreeNode& node(uint32_t hc, uint32_t n) { return guest_ref<UsbHcExtension>(hc).tree[n]; }
OhciEndpointRecord& ed(uint32_t e) { return guest_ref<OhciEndpointRecord>(e); }

uint32_t parent_of(uint32_t n) { return n / 2; }  // the parent of 1 is 0

// The phys address of the first endpoint of the nearest non-empty ancestor of `n`, or 0.
uint32_t ancestor_entry(uint32_t hc, uint32_t n) {
  while (n > 0) {
    n = parent_of(n);
    if (const uint32_t first = node(hc, n).first) return ed(first).phys;
  }
  return 0;
}

// Adds `delta` to the load above of every descendant of `n`.
void add_above(uint32_t hc, uint32_t n, int32_t delta) {
  uint32_t lo = n == 0 ? 1 : 2 * n, hi = n == 0 ? 1 : 2 * n + 1;
  while (lo < NODES) {
    for (uint32_t c = lo; c <= hi && c < NODES; ++c)
      node(hc, c).load_above = static_cast<uint16_t>(node(hc, c).load_above + delta);
    if (n == 0 && lo == 1) {
      lo = 2;
      hi = 3;
    } else {
      lo *= 2;
      hi = 2 * hi + 1;
    }
  }
}

uint32_t path(uint32_t hc, uint32_t n) { return node(hc, n).own_load + node(hc, n).load_below; }

void settle_root(uint32_t hc) { node(hc, 0).load_below = static_cast<uint16_t>(path(hc, 1)); }

}  // namespace

uint32_t usb_hcd_bit_reverse(uint32_t bits, uint32_t value) {
  uint32_t out = 0;
  for (uint32_t i = 0; i < bits; ++i) out |= ((value >> i) & 1u) << (bits - 1 - i);
  return out;
}

void usb_hcd_relink_tree_node(uint32_t hc, uint32_t phys, uint32_t n) {
  n &= 0xFF;
  if (n >= NODES) return;
  if (n >= FIRST_LEAF) {
    guest_ref<OhciHcca>(guest_ref<UsbHcExtension>(hc).hcca).interrupt_table[usb_hcd_bit_reverse(5, n - FIRST_LEAF)] =
        phys;
    return;
  }
  const uint32_t children[2] = {2 * n + 1, 2 * n};
  for (uint32_t c : children) {
    if (n == 0 && c != 1) continue;  // node 0 has the single child 1
    if (const uint32_t last = node(hc, c).last; node(hc, c).first) ed(last).next_ed = phys;
    else usb_hcd_relink_tree_node(hc, phys, c);
  }
}

uint32_t usb_hcd_link_periodic(uint32_t hc, uint32_t endpoint) {
  OhciEndpointRecord& e = ed(endpoint);
  uint32_t chosen = 0, load;
  if (e.type != EP_INTERRUPT) {
    load = path(hc, 0);
  } else {
    uint32_t interval = e.interval;
    if (interval == 0) {
      // No period fits an interval of 0: poll every frame, the nearest the device can ask for.
      log_line("[USB] interrupt endpoint 0x%08X asks for interval 0; polled every frame\n", endpoint);
      interval = 1;
    }
    uint32_t p = 32;
    while (p > interval) p /= 2;
    load = FRAME_BIT_TIMES;
    for (uint32_t c = p; c < 2 * p; ++c) {
      const uint32_t l = path(hc, c) + node(hc, c).load_above;
      if (l < load) {
        load = l;
        chosen = c;
      }
    }
    if (!chosen) return ST_BANDWIDTH;
  }
  if (load + e.bus_time > guest_ref<UsbHcExtension>(hc).periodic_budget) return ST_BANDWIDTH;
  PeriodicTreeNode& n = node(hc, chosen);
  e.tree_node = static_cast<uint8_t>(chosen);
  n.own_load = static_cast<uint16_t>(n.own_load + e.bus_time);
  add_above(hc, chosen, e.bus_time);
  for (uint32_t c = chosen; c > 1; c /= 2) {
    if (path(hc, c) <= path(hc, c ^ 1)) break;
    node(hc, c / 2).load_below = static_cast<uint16_t>(path(hc, c));
  }
  settle_root(hc);
  if (n.first) {
    e.link = n.first;
    e.next_ed = ed(n.first).phys;
    n.first = endpoint;
  } else {
    e.next_ed = ancestor_entry(hc, chosen);
    e.link = 0;
    n.first = n.last = endpoint;
  }
  usb_hcd_relink_tree_node(hc, e.phys, chosen);
  return ST_SUCCESS;
}

void usb_hcd_unlink_periodic(uint32_t hc, uint32_t endpoint) {
  OhciEndpointRecord& e = ed(endpoint);
  const uint32_t at = e.tree_node;
  if (at >= NODES) return;
  PeriodicTreeNode& n = node(hc, at);
  uint32_t prev = 0, cur = n.first;
  for (uint32_t guard = 0; cur && cur != endpoint && guard < 256; ++guard) {
    prev = cur;
    cur = ed(cur).link;
  }
  if (cur != endpoint) {
    log_line("[USB] endpoint 0x%08X is not in tree node %u; nothing unlinked\n", endpoint, at);
    return;
  }
  uint32_t follow;
  if (e.link) {
    follow = ed(e.link).phys;
  } else {
    n.last = prev;
    follow = ancestor_entry(hc, at);
  }
  if (prev) {
    ed(prev).link = e.link;
    ed(prev).next_ed = follow;
  } else {
    n.first = e.link;
    usb_hcd_relink_tree_node(hc, follow, at);
  }
  n.own_load = static_cast<uint16_t>(n.own_load - e.bus_time);
  add_above(hc, at, -static_cast<int32_t>(e.bus_time));
  for (uint32_t c = at; c > 1; c /= 2) {
    const uint32_t s = c ^ 1, p = c / 2;
    if (path(hc, c) > path(hc, s)) {
      node(hc, p).load_below = static_cast<uint16_t>(path(hc, c));
    } else {
      if (node(hc, p).load_below == path(hc, s)) break;
      node(hc, p).load_below = static_cast<uint16_t>(path(hc, s));
    }
  }
  settle_root(hc);
}
