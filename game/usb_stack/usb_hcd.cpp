// The OHCI host-controller driver: endpoint records and their lists, request dispatch, the
// interrupt routine, the controller DPC that retires the done queue, and the transfer builder that
// turns a request into one transfer descriptor per packet.
#include <algorithm>

#include "game/usb_stack/usb_stack.h"
#include "game/usb_stack/usb_stack_routines.h"
#include "kernel/kernel_irq.h"
#include "kernel/kernel_memory.h"
#include "kernel/kernel_timers.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

using namespace usb;

namespace {

// These accessors hand out references into guest memory, so an assignment to a field changes the
// guest's record at once, and a const reference still sees later changes.
UsbHcExtension& ext(uint32_t hc) { return guest_ref<UsbHcExtension>(hc); }
OhciEndpointRecord& ed(uint32_t e) { return guest_ref<OhciEndpointRecord>(e); }
OhciTdRecord& td(uint32_t t) { return guest_ref<OhciTdRecord>(t); }
UsbRequest& rq(uint32_t r) { return guest_ref<UsbRequest>(r); }

// Pool records keep a constant distance between virtual and physical address: phys = virtual -
// delta, virtual = phys + delta. Zero is left as zero so that an empty list link stays empty after
// translation.
uint32_t delta() { return guest_read<uint32_t>(POOL_DELTA); }
uint32_t virt(uint32_t phys) { return phys ? phys + delta() : 0; }

uint32_t max_packet(const OhciEndpointRecord& e) { return (e.control >> 16) & 0x7FF; }

// Descriptors are 16-byte aligned, so the low four bits of an endpoint's head pointer are free for
// flags. The controller sets the halted bit and keeps the data toggle in the carry bit, so code
// that moves the head must carry these bits over.
constexpr uint32_t HEAD_FLAGS = 0xF, HEAD_HALTED = 1, HEAD_CARRY = 2;

// The next page-bounded chunk of a buffer: its physical address; cursor and remaining move past it.
uint32_t next_chunk(uint32_t& cursor, uint32_t& remaining, uint32_t& chunk) {
  // The address is taken before the cursor moves. With a cursor at page offset 0xF80 and 200 bytes
  // remaining, the first call gives a chunk of 128 bytes up to the page end and the second gives
  // the other 72.
  const uint32_t p = MmGetPhysicalAddress(cursor);
  chunk = std::min(4096 - (cursor & 0xFFF), remaining);
  remaining -= chunk;
  cursor += chunk;
  return p;
}

// Bytes a retired descriptor moved: all of them when CBP is 0, else up to CBP.
uint32_t bytes_moved(const OhciTdRecord& t) {
  if (t.cbp == 0) return t.bytes;
  // CBP names the next byte not yet moved and BE the last byte of the buffer. For 64 bytes at
  // 0x1FE0, BE is 0x201F; a stop at CBP 0x2010 gives 64 + 0x10 - 0x1F - 1 = 48.
  uint32_t n = t.bytes + (t.cbp & 0xFFF) - (t.be & 0xFFF) - 1;
  // A stop in the first page while the end lies in the second makes the offsets wrap: CBP 0x1FF0
  // in the same buffer gives 4112, and taking off one page leaves the true 16.
  if ((t.be & 0xFFF) < (t.cbp & 0xFFF)) n -= 0x1000;
  return n;
}

// Appends a request to a waiting queue linked through request +0x24.
void queue_append(uint32_t head_addr, uint32_t tail_addr, uint32_t request) {
  // The link is cleared first because the new request becomes the end of the queue. The tail alone
  // tells whether the queue is empty, so head and tail must become zero together, as queue_pop
  // keeps them.
  rq(request).link = 0;
  const uint32_t tail = guest_read<uint32_t>(tail_addr);
  if (tail) rq(tail).link = request;
  else guest_write<uint32_t>(head_addr, request);
  guest_write<uint32_t>(tail_addr, request);
}

// Takes the head request off a waiting queue.
uint32_t queue_pop(uint32_t head_addr, uint32_t tail_addr) {
  const uint32_t head = guest_read<uint32_t>(head_addr);
  if (!head) return 0;
  guest_write<uint32_t>(head_addr, uint32_t{rq(head).link});
  if (!rq(head).link) guest_write<uint32_t>(tail_addr, 0);
  rq(head).link = 0;
  return head;
}

// Drains a control or bulk queue as far as its free budget allows.
void drain_budgeted(uint32_t hc, uint32_t head_addr, uint32_t tail_addr, uint32_t (*reserve)(uint32_t)) {
  // Requests start strictly in queue order: one that does not fit the free budget stops the loop,
  // and smaller ones behind it wait too. Each released descriptor calls the drain again, so the
  // queue moves on as transfers retire.
  for (uint32_t head; (head = guest_read<uint32_t>(head_addr)) != 0;) {
    // The reservation covers the whole request or nothing, and it is made before the request
    // leaves the queue, so a refusal leaves the queue as it was.
    if (!reserve(rq(head).td_count)) return;
    queue_pop(head_addr, tail_addr);
    usb_hcd_build_tds(hc, rq(head).endpoint, head);
  }
}

uint32_t reserve_from(uint32_t free_addr, uint32_t count) {
  const uint16_t want = static_cast<uint16_t>(count);
  const uint16_t free = guest_read<uint16_t>(free_addr);
  if (free < want) return 0;
  locked_sub16(free_addr, want);
  return 1;
}

// Brings the frame count's high part up to date with the HCCA frame number: the controller never
// reports the frame-number overflow, so every reader at DISPATCH_LEVEL does what the overflow
// interrupt would (the update is idempotent, so the interrupt may still do it too).
void note_frame_overflow(UsbHcExtension& x) {
  // Bit 15 of the frame number and of the high part must agree. With high 0x8000 and frame 0x0000
  // they differ, and the high part becomes 0x8000 - 0x8000 + 0x10000 = 0x10000. Two flips between
  // calls would look like none, so this has to run at least once in every 32768 frames.
  const uint32_t f = guest_ref<OhciHcca>(x.hcca).frame_number;
  const uint32_t h = x.frame_high;
  if ((h ^ f) & 0x8000) x.frame_high = h - ((h ^ f) & 0x8000) + 0x10000;
}

}  // namespace

// ---------------------------------------------------------------- pool records

uint32_t usb_hcd_alloc_endpoint() {
  const uint32_t e = guest_read<uint32_t>(POOL_FREE_ED);
  if (e) guest_write<uint32_t>(POOL_FREE_ED, uint32_t{ed(e).link});
  return e;
}

// The free list is last in, first out and is linked through the endpoint field. That field is lost
// here, so a caller that still needs the endpoint must read it before freeing the descriptor.
void usb_hcd_free_td(uint32_t t) {
  OhciTdRecord& d = td(t);
  d.next_td = 0xFFFFFFFFu;
  d.owner = 0xFF;
  d.endpoint = guest_read<uint32_t>(POOL_FREE_TD);
  guest_write<uint32_t>(POOL_FREE_TD, t);
}

uint32_t usb_hcd_alloc_td(uint32_t owner) {
  const uint32_t t = guest_read<uint32_t>(POOL_FREE_TD);
  if (!t) return 0;
  guest_write<uint32_t>(POOL_FREE_TD, uint32_t{td(t).endpoint});
  // Bit 16 routes a retired descriptor to the isochronous code in usb_hcd_dpc. A recycled
  // descriptor may still carry it, so it is cleared before the new use.
  locked_and32(t + offsetof(OhciTdRecord, control), ~(1u << 16));
  td(t).owner = static_cast<uint8_t>(owner);
  return t;
}

// ---------------------------------------------------------------- dispatch and endpoints

uint32_t usb_hcd_submit(uint32_t hc, uint32_t request) {
  // A handler returns either a final status, with which the request is completed at the end of
  // this function, or a pending one, in which case a later path completes it.
  UsbRequest& r = rq(request);
  uint32_t status;
  switch (r.function) {
    case FN_OPEN: status = usb_hcd_open_endpoint(hc, request); break;
    case FN_GET_STATE: {
      const OhciEndpointRecord& e = ed(r.endpoint);
      // The result is packed into the request: bit 0 is the halt flag as it stands in the head
      // pointer, bit 1 says that transfers are waiting or are with the controller.
      r.length_or_link = (e.head_p & HEAD_HALTED) | ((e.waiting || e.owning) ? 2u : 0u);
      status = ST_SUCCESS;
      break;
    }
    case FN_SET_STATE: {
      OhciEndpointRecord& e = ed(r.endpoint);
      const uint32_t flags = r.length_or_link;
      // Flag 4 clears the data toggle and flag 8 sets it; with both given the set wins because it
      // comes second. A halt can be lifted here by leaving bit 0 clear, but it is not imposed when
      // the bit is set.
      if (flags & 4) e.head_p &= ~HEAD_CARRY;
      if (flags & 8) e.head_p |= HEAD_CARRY;
      if (!(flags & 1) && (e.head_p & HEAD_HALTED)) e.head_p &= ~HEAD_HALTED;
      status = ST_SUCCESS;
      break;
    }
    case FN_FRAME_NUMBER:
      r.length_or_link = usb_hcd_get_frame_number(hc);
      status = ST_SUCCESS;
      break;
    case FN_CONTROL:
    case FN_TRANSFER: status = usb_hcd_submit_transfer(hc, request); break;
    case FN_CLOSE: status = usb_hcd_close_endpoint(hc, request); break;
    case FN_ABORT: status = usb_hcd_abort_endpoint(hc, request); break;
    case FN_ISO_OPEN: status = usb_iso_open_endpoint(hc, request); break;
    case FN_ISO_ATTACH: status = usb_iso_attach_buffer(hc, request); break;
    case FN_ISO_START: status = usb_iso_start(hc, request); break;
    case FN_ISO_STOP: status = usb_iso_stop(hc, request); break;
    case FN_ISO_CLOSE: status = usb_iso_close_endpoint(hc, request); break;
    default: status = ST_NOT_SUPPORTED; break;
  }
  // A pending request now belongs to a queue or a start-of-frame list, so its status field is left
  // alone.
  if (status_pending(status)) return status;
  r.status = status;
  usb_complete_request(request);
  return status;
}

uint32_t usb_hcd_open_endpoint(uint32_t hc, uint32_t request) {
  UsbRequest& r = rq(request);
  const UsbOpenParams& o = guest_ref<UsbOpenParams>(request + USB_OPEN_PARAMS);
  const uint8_t irql = usb_raise();
  uint32_t status = ST_SUCCESS;
  const uint32_t e = usb_hcd_alloc_endpoint();
  if (!e) {
    status = ST_NO_RESOURCES;
  } else {
    // Clearing the record also sets tail_p to 0, which tells usb_hcd_build_tds that no placeholder
    // descriptor exists yet, and drops pause counts and flags left from the record's last use.
    std::memset(g2h(e), 0, sizeof(OhciEndpointRecord));
    OhciEndpointRecord& x = ed(e);
    x.phys = e - delta();
    x.type = o.type;
    x.interval = o.interval;
    x.bus_time = static_cast<uint16_t>(usb_bus_time(o.max_packet, o.type, o.low_speed));
    const uint32_t number = o.endpoint_address & 0x0F;
    const bool in = (o.endpoint_address & 0x80) != 0;
    // Direction 0 leaves the choice to each transfer descriptor, which a control endpoint needs
    // because its stages run in both directions. Otherwise 1 is OUT and 2 is IN.
    const uint32_t direction = o.type == EP_CONTROL ? 0 : (in ? 2 : 1);
    // For device 2, endpoint address 0x81, full speed, 8-byte packets, this gives 0x2 + 0x80 +
    // 0x1000 + 0x80000 = 0x81082 plus the skip bit. The skip bit keeps the controller off the
    // endpoint until usb_hcd_build_tds has put work on it.
    x.control = (o.device_address & 0x7F) | (number << 7) | (direction << 11) | ((o.low_speed & 1u) << 13) |
                ED_SKIP | ((o.max_packet & 0x7FFu) << 16);
    if (o.toggle_word) {
      // The toggle word holds one bit per endpoint, OUT in the low half and IN in the high half,
      // so endpoint 1 IN uses bit 17. It brings back the toggle that usb_hcd_sof_close stored when
      // the endpoint was last closed.
      const uint32_t bit = (1u << number) << (direction == 2 ? 16 : 0);
      if (guest_read<uint32_t>(o.toggle_word) & bit) x.head_p = HEAD_CARRY;
    }
    if (o.type == EP_CONTROL || o.type == EP_BULK) usb_hcd_link_async(hc, e);
    else status = usb_hcd_link_periodic(hc, e);
    // The top bit marks an error. Only the periodic link can set it here; the record then goes
    // straight back to the pool and the caller finds endpoint 0.
    if (status & 0x80000000u) {
      r.endpoint = 0;
      x.link = guest_read<uint32_t>(POOL_FREE_ED);
      guest_write<uint32_t>(POOL_FREE_ED, e);
    } else {
      r.endpoint = e;
    }
  }
  r.status = status;
  usb_lower(irql);
  return status;
}

void usb_hcd_link_async(uint32_t hc, uint32_t endpoint) {
  UsbHcExtension& x = ext(hc);
  const bool control = ed(endpoint).type == EP_CONTROL;
  uint32_t& head = control ? x.control_head : x.bulk_head;
  OhciEndpointRecord& e = ed(endpoint);
  // The list is kept twice: link holds virtual addresses for this driver, next_ed physical ones
  // for the controller. Both are filled in before the head register is written, since the
  // controller may walk the new endpoint from then on.
  e.link = head;
  e.next_ed = head ? ed(head).phys : 0;
  head = endpoint;
  usb_hc_write(hc, control ? R_CONTROL_HEAD : R_BULK_HEAD, e.phys);
}

uint32_t usb_hcd_get_frame_number(uint32_t hc) {
  UsbHcExtension& x = ext(hc);
  note_frame_overflow(x);
  // The frame number can advance between the update above and this read. If high is 0x8000 and the
  // frame has just wrapped to 0, the sum is 0x8000 + 0x8000 = 0x10000, which is still right
  // without touching the stored high part.
  const uint32_t h = x.frame_high, f = guest_ref<OhciHcca>(x.hcca).frame_number;
  return (h | (f & 0x7FFF)) + ((h ^ f) & 0x8000);
}

uint32_t usb_hcd_isr(uint32_t, uint32_t hc) {
  UsbHcExtension& x = ext(hc);
  const uint32_t enable = usb_hc_read(hc, R_INT_ENABLE);
  // Only causes that are both raised and enabled count. With none, or with the master enable off,
  // the interrupt is reported as not belonging to this controller.
  uint32_t s = usb_hc_read(hc, R_INT_STATUS) & enable;
  if (!s || !(enable & INT_MIE)) return 0;
  // The master enable stays off until usb_hcd_dpc has finished, or is turned on again below when
  // nothing is left for it. The routine therefore cannot run again and overwrite causes the DPC
  // has not yet taken.
  usb_hc_write(hc, R_INT_DISABLE, INT_MIE);
  if (s & INT_SO) usb_hc_write(hc, R_INT_STATUS, INT_SO);
  if (s & INT_FNO) {
    const uint32_t f = guest_ref<OhciHcca>(x.hcca).frame_number, h = x.frame_high;
    x.frame_high = h - ((h ^ f) & 0x8000) + 0x10000;
    usb_hc_write(hc, R_INT_STATUS, INT_FNO);
  }
  s &= ~(INT_SO | INT_FNO | INT_MIE);
  if (s) {
    x.causes = s;
    KeInsertQueueDpc(hc + offsetof(UsbHcExtension, dpc), 0, 0);
  } else {
    usb_hc_write(hc, R_INT_ENABLE, INT_MIE);
  }
  return 1;
}

void usb_hcd_shutdown_notify(uint32_t registration) {
  // The notification passes the address of a field inside the controller extension, so subtracting
  // that field's offset recovers the extension.
  const uint32_t hc = registration - offsetof(UsbHcExtension, shutdown_routine);
  const uint8_t irql = usb_raise();
  usb_hc_write(hc, R_INT_DISABLE, 0x80000033u);
  usb_hc_write(hc, R_CONTROL, 2);
  usb_lower(irql);
}

// ---------------------------------------------------------------- controller DPC

void usb_hcd_dpc(uint32_t, uint32_t hc, uint32_t, uint32_t) {
  UsbHcExtension& x = ext(hc);
  uint32_t causes = x.causes;
  // The causes are taken and cleared before any work. usb_hcd_pause_endpoint reads this field to
  // see whether interrupt work is still outstanding, and a pause made from within this pass must
  // not count as such.
  x.causes = 0;
  usb_lock_frame_clock_to_audio(hc);
  if (causes & INT_WDH) {
    OhciHcca& hcca = guest_ref<OhciHcca>(x.hcca);
    uint32_t phys = hcca.done_head & ~0xFu;
    // The head is cleared before the cause is acknowledged further down, because the controller
    // delivers the next done queue only after that acknowledgement and would then have its new
    // head wiped out.
    hcca.done_head = 0;
    // The controller pushes each retired descriptor at the head: reverse into retirement order.
    uint32_t previous = 0;
    for (uint32_t guard = 0; phys && guard < 0x10000; ++guard) {
      const uint32_t t = virt(phys);
      // The link changes meaning here: it is read as the controller's physical address and
      // rewritten as a virtual one. From this point next_td of a retired descriptor no longer
      // leads along the endpoint's list, which usb_hcd_td_error has to allow for.
      phys = td(t).next_td & ~0xFu;
      td(t).next_td = previous;
      previous = t;
    }
    // `previous` is now the oldest retired descriptor; its NextTD names the next one (virt).
    for (uint32_t t = previous, next; t; t = next) {
      // The next descriptor is read first because the handlers free this one, and freeing
      // overwrites next_td.
      next = td(t).next_td;
      if (td(t).control & (1u << 16)) usb_iso_td_done(hc, t);
      else usb_hcd_td_done(hc, t);
    }
    causes &= ~INT_WDH;
    usb_hc_write(hc, R_INT_STATUS, INT_WDH);
    // The value joins the 2 and the 4 that usb_hcd_build_tds writes for control and bulk, so both
    // lists are looked at again.
    usb_hc_write(hc, R_COMMAND_STATUS, 6);
  }
  // The start-of-frame interrupt is switched off each time it arrives and comes back on only while
  // some list below still has requests to wait for.
  if (causes & INT_SF) {
    causes &= ~INT_SF;
    usb_hc_write(hc, R_INT_STATUS, INT_SF);
    usb_hc_write(hc, R_INT_DISABLE, INT_SF);
  }
  // The three lists are served after the done queue, so they see only descriptors the controller
  // has not retired. Close comes last because it returns the endpoint record to the pool, while a
  // cancel or abort parked earlier may still name it.
  const uint32_t frame = usb_hcd_get_frame_number(hc);
  const uint32_t waiting_cancel = usb_hcd_sof_cancel(hc, frame) & 0xFF;
  const uint32_t waiting_abort = usb_hcd_sof_abort(hc, frame) & 0xFF;
  const uint32_t waiting_close = usb_hcd_sof_close(hc, frame) & 0xFF;
  if (waiting_cancel | waiting_abort | waiting_close) {
    // The old start-of-frame status is cleared before the interrupt is enabled; otherwise it would
    // fire at once for a frame that has already begun.
    usb_hc_write(hc, R_INT_STATUS, INT_SF);
    usb_hc_write(hc, R_INT_ENABLE, INT_SF);
  }
  if (causes & INT_RHSC) {
    usb_hcd_rh_status_change(hc);
    causes &= ~INT_RHSC;
    usb_hc_write(hc, R_INT_STATUS, INT_RHSC);
  }
  if (causes) usb_hc_write(hc, R_INT_STATUS, causes);
  // This must stay the last step: it ends the period opened by usb_hcd_isr in which no new
  // interrupt can replace the causes.
  usb_hc_write(hc, R_INT_ENABLE, INT_MIE);
}

void usb_hcd_td_done(uint32_t hc, uint32_t t) {
  OhciTdRecord& d = td(t);
  // The eight setup bytes sit in a pool descriptor of their own, and BE points at its last setup
  // byte, so BE - 7 is its physical address. It was counted in the control budget, so one unit
  // goes back with it.
  if (d.kind == TD_SETUP) {
    usb_hcd_free_td(virt(d.be - 7));
    locked_add16(CONTROL_FREE, 1);
  }
  // The top four bits are the completion code. A nonzero one leaves everything else, including
  // freeing this descriptor, to the error path.
  if (d.control >> 28) {
    usb_hcd_td_error(hc, t);
    return;
  }
  // Both are read now because freeing the descriptor reuses the endpoint field as the free-list
  // link.
  const uint32_t e = d.endpoint, r = d.request;
  locked_add32(r + offsetof(UsbRequest, length_or_link), bytes_moved(d));
  const bool last = (d.last & 2) != 0;
  // The descriptor goes back to the pool before its budget does, because releasing budget can
  // build the next waiting request on the spot, and that draws descriptors from the pool.
  usb_hcd_free_td(t);
  usb_hcd_release_td_budget(hc, e);
  if (last) {
    rq(r).status = ST_SUCCESS;
    usb_hcd_finish_request(hc, e, r);
  }
}

void usb_hcd_td_error(uint32_t hc, uint32_t t) {
  const uint32_t e = td(t).endpoint, r = td(t).request;
  OhciEndpointRecord& x = ed(e);
  const uint32_t cc = td(t).control >> 28;
  // Code 9 is a data underrun: the device sent less than asked. If the request allows short
  // transfers, that is a success, and the bytes that did arrive are counted.
  const bool accepted = cc == 9 && rq(r).short_ok;
  if (accepted) {
    locked_add32(r + offsetof(UsbRequest, length_or_link), bytes_moved(td(t)));
    rq(r).status = ST_SUCCESS;
  } else {
    // The completion code becomes the low part of the status: a stall, code 4, gives 0xC0000004.
    // Cancelled and flushed descriptors arrive here with code 15 and give 0xC000000F.
    rq(r).status = 0xC0000000u | cc;
  }
  uint32_t current = t;
  // The walk continues from the endpoint's head, which already stands behind the failed
  // descriptor. The failed descriptor's own next_td cannot be used, since the DPC may have turned
  // it into a virtual link; the later ones still hold physical links.
  uint32_t next_phys = x.head_p & ~HEAD_FLAGS;
  bool finished = false;
  for (uint32_t guard = 0; guard < 0x10000; ++guard) {
    const bool last = (td(current).last & 2) != 0;
    if (current != t) next_phys = td(current).next_td & ~HEAD_FLAGS;
    usb_hcd_free_td(current);
    usb_hcd_release_td_budget(hc, e);
    if (last) {
      finished = true;
      break;
    }
    // The tail is the empty placeholder and belongs to no request, so it must not be freed here.
    if (!next_phys || next_phys == (x.tail_p & ~HEAD_FLAGS)) break;
    const uint32_t next = virt(next_phys);
    // After an accepted short data stage the control transfer still needs its status stage. The
    // remaining data descriptors are dropped, the status descriptor stays for the controller, and
    // the request finishes when that one retires.
    if (accepted && td(next).kind == TD_STATUS) break;
    current = next;
  }
  // The head skips the freed descriptors before the halt is lifted below; in the other order the
  // controller could run descriptors that are back in the pool. Bulk and interrupt endpoints stay
  // halted after a real error until FN_SET_STATE clears it.
  x.head_p = next_phys | (x.head_p & HEAD_FLAGS);
  if (finished) usb_hcd_finish_request(hc, e, r);
  if (x.type == EP_CONTROL || accepted) x.head_p &= ~HEAD_HALTED;
}

void usb_hcd_finish_request(uint32_t hc, uint32_t endpoint, uint32_t request) {
  OhciEndpointRecord& e = ed(endpoint);
  UsbRequest& r = rq(request);
  locked_sub8(endpoint + offsetof(OhciEndpointRecord, owning), 1);
  // By now td_count no longer counts descriptors: usb_hcd_build_tds has stored the transfer's byte
  // length in it, which is the length whose pages were locked.
  if (r.buffer) MmLockUnlockBufferPages(r.buffer, r.td_count, 1);
  // A request can retire by itself after its cancellation was parked. It has to leave the list
  // then, or the start-of-frame pass would work on a request already completed.
  if (r.state & RQ_CANCEL) {
    // Leaves the cancel list and takes back the pause the cancellation asked for.
    uint32_t link = hc + offsetof(UsbHcExtension, cancel_list);
    // The loop carries the address of the pointer that leads to the request, so removing the first
    // entry and a later one is the same write.
    for (uint32_t guard = 0, at; (at = guest_read<uint32_t>(link)) != 0 && guard < 0x10000; ++guard) {
      if (at == request) {
        guest_write<uint32_t>(link, uint32_t{r.link});
        break;
      }
      link = at + offsetof(UsbRequest, link);
    }
    r.link = 0;
    if (e.pause_count && --e.pause_count == 0) {
      e.flags &= ~EDF_PAUSE;
      e.control &= ~ED_SKIP;
    }
  }
  // The mark is set before completion so that a late usb_hcd_cancel finds nothing to take off the
  // endpoint and does not pause it.
  r.state |= RQ_FINISHED;
  usb_complete_request(request);
}

void usb_hcd_release_td_budget(uint32_t hc, uint32_t endpoint) {
  // Control and bulk draw on budgets shared by all endpoints of their type, while each interrupt
  // endpoint counts its own descriptors. Each release at once tries to start waiting requests, so
  // this call may build new transfers before it returns.
  switch (ed(endpoint).type) {
    case EP_CONTROL:
      locked_add16(CONTROL_FREE, 1);
      usb_hcd_drain_control(hc);
      break;
    case EP_BULK:
      locked_add16(BULK_FREE, 1);
      usb_hcd_drain_bulk(hc);
      break;
    case EP_INTERRUPT:
      locked_sub16(endpoint + offsetof(OhciEndpointRecord, tds_in_use), 1);
      usb_hcd_drain_interrupt(hc, endpoint);
      break;
    default: break;
  }
}

// ---------------------------------------------------------------- transfers

uint32_t usb_hcd_count_tds(uint32_t request, uint32_t endpoint) {
  const OhciEndpointRecord& e = ed(endpoint);
  const uint32_t mps = max_packet(e);
  const uint32_t length = rq(request).length_or_link;
  // One descriptor per packet, rounded up. A control transfer adds three: the setup stage, the
  // pool record that holds the setup bytes, and the status stage. An 18-byte read with 8-byte
  // packets takes 3 + 3 = 6.
  uint32_t n = mps ? (length + mps - 1) / mps : 0;
  if (e.type == EP_CONTROL) n += 3;
  return n;
}

uint32_t usb_hcd_submit_transfer(uint32_t hc, uint32_t request) {
  UsbRequest& r = rq(request);
  const uint32_t e = r.endpoint;
  if (!e || max_packet(ed(e)) == 0) {
    log_line("[USB] transfer 0x%08X names no usable endpoint (0x%08X)\n", request, e);
    return ST_NOT_SUPPORTED;
  }
  r.td_count = static_cast<uint16_t>(usb_hcd_count_tds(request, e));
  const uint8_t irql = usb_raise();
  // The counter and the waiting state are set before queueing, because the queue call may build
  // the request immediately, and building takes the counter down and replaces the state. A refused
  // request has both undone below.
  locked_add8(e + offsetof(OhciEndpointRecord, waiting), 1);
  r.link = 0;
  r.state = RQ_WAITING;
  uint32_t status;
  switch (ed(e).type) {
    case EP_CONTROL: status = usb_hcd_queue_control(hc, request); break;
    case EP_BULK: status = usb_hcd_queue_bulk(hc, request); break;
    case EP_INTERRUPT: status = usb_hcd_queue_interrupt(hc, e, request); break;
    default: status = ST_ISOCHRONOUS; break;
  }
  if (status & 0x80000000u) {
    r.state = 0;
    locked_sub8(e + offsetof(OhciEndpointRecord, waiting), 1);
  }
  usb_lower(irql);
  return status;
}

uint32_t usb_hcd_queue_control(uint32_t hc, uint32_t request) {
  // The comparison is with the whole budget, not the free part. A request larger than the whole
  // could never be reserved and would block every request behind it.
  if (rq(request).td_count > guest_read<uint16_t>(CONTROL_BUDGET)) return ST_TOO_MANY_TDS;
  queue_append(hc + offsetof(UsbHcExtension, control_wait_head), hc + offsetof(UsbHcExtension, control_wait_tail),
               request);
  usb_hcd_drain_control(hc);
  return ST_PENDING;
}

uint32_t usb_hcd_queue_bulk(uint32_t hc, uint32_t request) {
  if (rq(request).td_count > guest_read<uint16_t>(BULK_BUDGET)) return ST_TOO_MANY_TDS;
  queue_append(hc + offsetof(UsbHcExtension, bulk_wait_head), hc + offsetof(UsbHcExtension, bulk_wait_tail), request);
  usb_hcd_drain_bulk(hc);
  return ST_PENDING;
}

uint32_t usb_hcd_queue_interrupt(uint32_t hc, uint32_t endpoint, uint32_t request) {
  // An interrupt endpoint may have three descriptors in use at a time, so a larger request could
  // never start.
  if (rq(request).td_count > 3) return ST_TOO_MANY_TDS;
  queue_append(endpoint + offsetof(OhciEndpointRecord, queue_head), endpoint + offsetof(OhciEndpointRecord, queue_tail),
               request);
  usb_hcd_drain_interrupt(hc, endpoint);
  return ST_PENDING;
}

uint32_t usb_hcd_reserve_control_tds(uint32_t count) { return reserve_from(CONTROL_FREE, count); }
uint32_t usb_hcd_reserve_bulk_tds(uint32_t count) { return reserve_from(BULK_FREE, count); }

void usb_hcd_drain_control(uint32_t hc) {
  drain_budgeted(hc, hc + offsetof(UsbHcExtension, control_wait_head), hc + offsetof(UsbHcExtension, control_wait_tail),
                 &usb_hcd_reserve_control_tds);
}

void usb_hcd_drain_bulk(uint32_t hc) {
  drain_budgeted(hc, hc + offsetof(UsbHcExtension, bulk_wait_head), hc + offsetof(UsbHcExtension, bulk_wait_tail),
                 &usb_hcd_reserve_bulk_tds);
}

void usb_hcd_drain_interrupt(uint32_t hc, uint32_t endpoint) {
  OhciEndpointRecord& e = ed(endpoint);
  while (e.queue_head && e.tds_in_use + rq(e.queue_head).td_count <= 3) {
    const uint32_t r = queue_pop(endpoint + offsetof(OhciEndpointRecord, queue_head),
                                 endpoint + offsetof(OhciEndpointRecord, queue_tail));
    // The descriptors are charged before the build; usb_hcd_release_td_budget takes them off again
    // one by one as they retire.
    e.tds_in_use = static_cast<uint16_t>(e.tds_in_use + rq(r).td_count);
    usb_hcd_build_tds(hc, endpoint, r);
  }
}

uint32_t usb_hcd_next_phys_chunk(uint32_t cursor_addr, uint32_t remaining_addr, uint32_t chunk_addr) {
  // The same step as next_chunk for a caller that keeps its cursor, remaining count and chunk in
  // guest memory; all three are written back.
  uint32_t cursor = guest_read<uint32_t>(cursor_addr), remaining = guest_read<uint32_t>(remaining_addr), chunk = 0;
  const uint32_t p = next_chunk(cursor, remaining, chunk);
  guest_write<uint32_t>(cursor_addr, cursor);
  guest_write<uint32_t>(remaining_addr, remaining);
  guest_write<uint32_t>(chunk_addr, chunk);
  return p;
}

void usb_hcd_build_tds(uint32_t hc, uint32_t endpoint, uint32_t request) {
  OhciEndpointRecord& e = ed(endpoint);
  UsbRequest& r = rq(request);
  const uint32_t mps = max_packet(e);
  const uint8_t own = static_cast<uint8_t>(ext(hc).index);
  locked_sub8(endpoint + offsetof(OhciEndpointRecord, waiting), 1);
  locked_add8(endpoint + offsetof(OhciEndpointRecord, owning), 1);
  r.state = static_cast<uint16_t>((r.state & ~RQ_WAITING) | RQ_BUILT);
  uint32_t remaining = r.length_or_link;

  uint32_t fill;  // the descriptor to fill next
  // An endpoint's list ends in an empty placeholder at tail_p, where the controller stops.
  // Building fills that placeholder and appends a fresh one, so work can be added while the
  // controller runs the earlier part. A new or flushed endpoint has none, and its first one also
  // becomes the head, with the toggle kept.
  if (e.tail_p == 0) {
    fill = usb_hcd_alloc_td(own);
    e.head_p = td(fill).phys | (e.head_p & HEAD_FLAGS);
  } else {
    fill = virt(e.tail_p);
  }
  uint32_t toggle = 0;
  if (e.type == EP_CONTROL) {
    // This pool record is used as plain memory for the eight setup bytes, which the controller
    // must read by physical address. Its different owner value tells it from real descriptors, and
    // usb_hcd_td_done frees it.
    const uint32_t s = usb_hcd_alloc_td(0xFE - own);
    std::memcpy(g2h(s), r.setup, 8);
    const uint32_t n = usb_hcd_alloc_td(own);
    OhciTdRecord& t = td(fill);
    t.control = (t.control & 0x3FFFF) | 0xE2E00000u;
    t.cbp = td(s).phys;
    t.be = td(s).phys + 7;
    t.next_td = td(n).phys;
    t.last = 0;
    // Zero here keeps the setup bytes out of the transferred length that usb_hcd_td_done adds up.
    t.bytes = 0;
    t.kind = TD_SETUP;
    t.endpoint = endpoint;
    t.request = request;
    // The flip before each data packet turns 2 into 3, then 2 again, so the data stage starts with
    // DATA1 and names its toggle explicitly. Other endpoints start from 0 and get 1, 0, and so on;
    // without the upper bit the controller uses the endpoint's carry instead.
    toggle = 2;
    fill = n;
  }
  uint32_t last_data = 0;
  if (remaining == 0) {
    // A control transfer without data takes its status stage as IN, and direction 1 leads to that
    // choice below.
    r.direction = 1;
  } else {
    // The pages are locked before their physical addresses are taken, and stay locked until
    // usb_hcd_finish_request.
    MmLockUnlockBufferPages(r.buffer, remaining, 0);
    uint32_t cursor = r.buffer, carry = 0, start = 0, chunk = 0;
    while (remaining != 0) {
      uint32_t p = next_chunk(cursor, remaining, chunk);
      for (;;) {
        // A piece shorter than a packet at a page end is kept and joined with the next page. With
        // 64-byte packets and 100 bytes at page offset 0xFD0, the first chunk of 48 is carried; 16
        // bytes of the next chunk complete a packet of 64, and the last 36 form a short packet.
        if (carry + chunk < mps && (chunk == 0 || remaining != 0)) {
          start = p;
          carry = chunk;
          break;
        }
        uint32_t cbp, bytes;
        if (carry) {
          const uint32_t k = std::min(mps - carry, chunk);
          cbp = start;
          bytes = carry + k;
          p += k;
          chunk -= k;
          carry = 0;
        } else if (chunk >= mps) {
          cbp = p;
          bytes = mps;
          p += mps;
          chunk -= mps;
        } else {
          cbp = p;
          bytes = chunk;
          p += chunk;
          chunk = 0;
        }
        toggle ^= 1;
        OhciTdRecord& d = td(fill);
        d.last = 0;
        d.kind = TD_DATA;
        d.bytes = static_cast<uint8_t>(bytes);
        d.cbp = cbp;
        // BE is the last byte, inclusive, and may lie in a different physical page than CBP. The
        // controller follows one such page change within a descriptor.
        d.be = p - 1;
        // The delay value 7 means no interrupt for this descriptor, so the packets inside a
        // request retire quietly and only its last descriptor carries the requested delay.
        d.control = (d.control & 0x3FFFF) | 0xE0000000u | (toggle << 24) | (7u << 21) | ((r.direction & 3u) << 19);
        d.endpoint = endpoint;
        d.request = request;
        last_data = fill;
        const uint32_t n = usb_hcd_alloc_td(own);
        d.next_td = td(n).phys;
        fill = n;
      }
    }
  }
  // This bit lets the final packet be short without an error. A short packet earlier in the
  // request still raises an underrun, and usb_hcd_td_error accepts that and drops the rest.
  if (last_data && r.short_ok) td(last_data).control |= 1u << 18;
  if (e.type == EP_BULK || e.type == EP_INTERRUPT) {
    if (last_data) {
      OhciTdRecord& d = td(last_data);
      d.control = (d.control & ~(7u << 21)) | ((r.delay_interrupt & 7u) << 21);
      d.last = 2;
    }
  } else if (e.type == EP_CONTROL) {
    OhciTdRecord& d = td(fill);
    // The status stage runs opposite to the data: an IN transfer ends with OUT, and OUT or no data
    // ends with IN. Its toggle bits are 3, DATA1, and a zero CBP makes it an empty packet.
    const uint32_t dp = r.direction == 2 ? 1 : 2;
    d.control = (d.control & 0x3FFFF) | (dp << 19) | 0xE3000000u | ((r.delay_interrupt & 7u) << 21);
    d.cbp = 0;
    d.be = 0;
    d.bytes = 0;
    d.endpoint = endpoint;
    d.last = 2;
    d.kind = TD_STATUS;
    d.request = request;
    const uint32_t n = usb_hcd_alloc_td(own);
    d.next_td = td(n).phys;
    fill = n;
  }
  // A recycled descriptor still has the kind of its former use, so the new placeholder is marked
  // explicitly.
  td(fill).kind = TD_TAIL;
  // The two fields change roles: td_count now keeps the requested byte length for unlocking, and
  // length_or_link starts at 0 to add up the bytes moved. This has to precede the tail update,
  // after which descriptors can start to retire.
  r.td_count = static_cast<uint16_t>(r.length_or_link);
  locked_xchg32(request + offsetof(UsbRequest, length_or_link), 0);
  // Moving the tail hands the descriptors to the controller, so each must be complete and linked
  // by now.
  e.tail_p = td(fill).phys;
  // An endpoint with a pause outstanding keeps its skip bit; the new descriptors then wait until
  // the pause is released.
  if (e.pause_count == 0) locked_and32(endpoint + offsetof(OhciEndpointRecord, control), ~ED_SKIP);
  // Control and bulk lists are walked only after the controller is told they hold work. Interrupt
  // endpoints are reached through the periodic schedule and need no such signal.
  if (e.type == EP_CONTROL) usb_hc_write(hc, R_COMMAND_STATUS, 2);
  else if (e.type == EP_BULK) usb_hc_write(hc, R_COMMAND_STATUS, 4);
}

// ---------------------------------------------------------------- pauses, closes, aborts, cancels

namespace {

// Unlinks `request` from a waiting queue; the tail follows when it named the request.
void unlink_waiting(uint32_t head_addr, uint32_t tail_addr, uint32_t request) {
  uint32_t prev = 0;
  for (uint32_t at = guest_read<uint32_t>(head_addr), guard = 0; at && guard < 0x10000; at = rq(at).link, ++guard) {
    if (at != request) {
      prev = at;
      continue;
    }
    if (prev) rq(prev).link = rq(at).link;
    else guest_write<uint32_t>(head_addr, uint32_t{rq(at).link});
    // When the last request is removed the tail falls back to the one before it, or to 0 if it was
    // the only one. A request that is not in the queue changes nothing.
    if (guest_read<uint32_t>(tail_addr) == request) guest_write<uint32_t>(tail_addr, prev);
    rq(at).link = 0;
    return;
  }
}

// The waiting queue of an endpoint (0 for an isochronous one).
bool waiting_queue(uint32_t hc, uint32_t endpoint, uint32_t& head, uint32_t& tail) {
  // Control and bulk requests wait in one queue per controller, mixed across endpoints, while an
  // interrupt endpoint has its own queue inside its record.
  switch (ed(endpoint).type) {
    case EP_CONTROL:
      head = hc + offsetof(UsbHcExtension, control_wait_head);
      tail = hc + offsetof(UsbHcExtension, control_wait_tail);
      return true;
    case EP_BULK:
      head = hc + offsetof(UsbHcExtension, bulk_wait_head);
      tail = hc + offsetof(UsbHcExtension, bulk_wait_tail);
      return true;
    case EP_INTERRUPT:
      head = endpoint + offsetof(OhciEndpointRecord, queue_head);
      tail = endpoint + offsetof(OhciEndpointRecord, queue_tail);
      return true;
    default: return false;
  }
}

// Takes back one pause; the endpoint runs again when none is left.
void release_pause(uint32_t endpoint) {
  OhciEndpointRecord& e = ed(endpoint);
  if (e.pause_count && --e.pause_count != 0) return;
  locked_and8(endpoint + offsetof(OhciEndpointRecord, flags), static_cast<uint8_t>(~EDF_PAUSE));
  locked_and32(endpoint + offsetof(OhciEndpointRecord, control), ~ED_SKIP);
}

// Whether a request on a paused endpoint must wait longer: its pause frame has not passed, or
// the pause began while interrupt causes were still waiting (then one more frame).
bool pause_pending(uint32_t endpoint, uint32_t frame) {
  OhciEndpointRecord& e = ed(endpoint);
  if (frame < e.pause_frame) return true;
  // The extra wait is given once, since the flag is cleared with it. An endpoint paused in frame
  // 100 has pause frame 101; if the late flag is found at frame 103, the pause frame becomes 104
  // and the request is served from then on.
  if (e.flags & EDF_LATE) {
    e.flags &= ~EDF_LATE;
    e.pause_frame = frame + 1;
    return true;
  }
  return false;
}

// Serves one start-of-frame list linked through `link_offset` of each request: `serve` finishes a
// request whose pause has passed; the others stay, in order. True while requests remain.
template <class Serve>
uint32_t serve_list(uint32_t list_addr, uint32_t link_offset, uint32_t frame, Serve serve) {
  uint32_t pending = guest_read<uint32_t>(list_addr);
  guest_write<uint32_t>(list_addr, 0);
  uint32_t kept_tail = 0;
  for (uint32_t guard = 0; pending && guard < 0x10000; ++guard) {
    const uint32_t r = pending;
    // The link is read and cleared before the request is served, because serving may complete it
    // and because the abort and close lists reuse its length field as the link.
    pending = guest_read<uint32_t>(r + link_offset);
    guest_write<uint32_t>(r + link_offset, 0);
    if (pause_pending(rq(r).endpoint, frame)) {
      if (kept_tail) guest_write<uint32_t>(kept_tail + link_offset, r);
      else guest_write<uint32_t>(list_addr, r);
      kept_tail = r;
      continue;
    }
    serve(r);
  }
  return guest_read<uint32_t>(list_addr) != 0 ? 1 : 0;
}

// Puts a request at the head of a start-of-frame list (linked through `link_offset` of each request)
// and pauses its endpoint until the next frame.
void park(uint32_t hc, uint32_t list_addr, uint32_t request, uint32_t link_offset, uint32_t endpoint) {
  // Cancel links through the request's link field, not its length field, because the cancelled
  // transfer may still be adding up its bytes there.
  guest_write<uint32_t>(request + link_offset, guest_read<uint32_t>(list_addr));
  guest_write<uint32_t>(list_addr, request);
  usb_hcd_pause_endpoint(hc, endpoint);
}

}  // namespace

// These three change only the links. The endpoint's count of waiting requests is not touched, so a
// caller must lower it, as usb_hcd_cancel does for its own removal.
void usb_hcd_unlink_waiting_control(uint32_t hc, uint32_t request) {
  unlink_waiting(hc + offsetof(UsbHcExtension, control_wait_head), hc + offsetof(UsbHcExtension, control_wait_tail),
                 request);
}
void usb_hcd_unlink_waiting_bulk(uint32_t hc, uint32_t request) {
  unlink_waiting(hc + offsetof(UsbHcExtension, bulk_wait_head), hc + offsetof(UsbHcExtension, bulk_wait_tail), request);
}
void usb_hcd_unlink_waiting_interrupt(uint32_t endpoint, uint32_t request) {
  unlink_waiting(endpoint + offsetof(OhciEndpointRecord, queue_head), endpoint + offsetof(OhciEndpointRecord, queue_tail),
                 request);
}

void usb_hcd_flush_waiting(uint32_t hc, uint32_t endpoint) {
  uint32_t head_addr, tail_addr;
  if (!ed(endpoint).waiting || !waiting_queue(hc, endpoint, head_addr, tail_addr)) return;
  uint32_t at = guest_read<uint32_t>(head_addr);
  const uint32_t last = guest_read<uint32_t>(tail_addr);
  uint32_t kept = 0;
  guest_write<uint32_t>(head_addr, 0);
  for (uint32_t guard = 0; at && guard < 0x10000; ++guard) {
    // The next request is read before this one can be completed, and the walk ends at the tail
    // seen on entry. Requests of other endpoints in a shared queue are relinked in their old
    // order.
    const uint32_t next = at == last ? 0 : rq(at).link;
    rq(at).link = 0;
    if (rq(at).endpoint == endpoint) {
      rq(at).status = ST_CANCELLED;
      locked_sub8(endpoint + offsetof(OhciEndpointRecord, waiting), 1);
      usb_complete_request(at);
    } else {
      if (kept) rq(kept).link = at;
      else guest_write<uint32_t>(head_addr, at);
      kept = at;
    }
    at = next;
  }
  guest_write<uint32_t>(tail_addr, kept);
}

void usb_hcd_unlink_async(uint32_t hc, uint32_t endpoint) {
  UsbHcExtension& x = ext(hc);
  const bool control = ed(endpoint).type == EP_CONTROL;
  uint32_t& head = control ? x.control_head : x.bulk_head;
  uint32_t prev = 0;
  for (uint32_t at = head, guard = 0; at && guard < 0x10000; at = ed(at).link, ++guard) {
    if (at != endpoint) {
      prev = at;
      continue;
    }
    if (prev) {
      ed(prev).link = ed(at).link;
      // The removed endpoint keeps its own next_ed, so a controller standing on it at this moment
      // can still go on to the rest of the list. Its record must therefore not be reused until the
      // frame has passed.
      ed(prev).next_ed = ed(at).next_ed;
    } else {
      head = ed(at).link;
      usb_hc_write(hc, control ? R_CONTROL_HEAD : R_BULK_HEAD, ed(at).next_ed);
    }
    return;
  }
}

void usb_hcd_pause_endpoint(uint32_t hc, uint32_t endpoint) {
  OhciEndpointRecord& e = ed(endpoint);
  // Pauses nest: each adds one to the count, but only the first sets the skip bit and the frame to
  // wait for.
  e.pause_count = static_cast<uint8_t>(e.pause_count + 1);
  if (e.flags & EDF_PAUSE) return;
  locked_or32(endpoint + offsetof(OhciEndpointRecord, control), ED_SKIP);
  // The controller may already have read the endpoint in the current frame, so its descriptors can
  // be taken away only from the next frame on.
  e.pause_frame = usb_hcd_get_frame_number(hc) + 1;
  if (ext(hc).causes) e.flags |= EDF_LATE;
  usb_hc_write(hc, R_INT_STATUS, INT_SF);
  usb_hc_write(hc, R_INT_ENABLE, INT_SF);
  e.flags |= EDF_PAUSE;
}

uint32_t usb_hcd_close_endpoint(uint32_t hc, uint32_t request) {
  const uint8_t irql = usb_raise();
  const uint32_t e = rq(request).endpoint;
  // The flag goes up first so that usb_hcd_cancel leaves this endpoint's requests to the close.
  // Waiting requests are then cancelled and the endpoint leaves the schedule; what the controller
  // still holds waits for usb_hcd_sof_close.
  ed(e).flags |= EDF_CLOSING;
  usb_hcd_flush_waiting(hc, e);
  if (ed(e).type == EP_ISOCHRONOUS || ed(e).type == EP_INTERRUPT) usb_hcd_unlink_periodic(hc, e);
  else usb_hcd_unlink_async(hc, e);
  park(hc, hc + offsetof(UsbHcExtension, close_list), request, offsetof(UsbRequest, length_or_link), e);
  usb_lower(irql);
  return ST_PENDING;
}

uint32_t usb_hcd_abort_endpoint(uint32_t hc, uint32_t request) {
  const uint8_t irql = usb_raise();
  const uint32_t e = rq(request).endpoint;
  usb_hcd_flush_waiting(hc, e);
  uint32_t status = ST_SUCCESS;
  // Only requests already built need the controller to stop. With none, the abort is finished at
  // once and usb_hcd_submit completes it.
  if (ed(e).owning) {
    park(hc, hc + offsetof(UsbHcExtension, abort_list), request, offsetof(UsbRequest, length_or_link), e);
    status = ST_PENDING;
  }
  usb_lower(irql);
  return status;
}

uint32_t usb_hcd_cancel(uint32_t hc, uint32_t request) {
  UsbRequest& r = rq(request);
  if (r.state & RQ_CANCEL) return ST_CANCEL_PENDING;
  const uint8_t irql = usb_raise();
  const uint32_t e = r.endpoint;
  uint32_t result;
  if (ed(e).flags & EDF_CLOSING) {
    result = ST_CANCEL_PENDING;
  } else if (r.state & RQ_WAITING) {
    uint32_t head_addr, tail_addr;
    if (!waiting_queue(hc, e, head_addr, tail_addr)) {
      result = ST_ISOCHRONOUS;
    } else {
      // The controller has not seen a waiting request, so it can be removed and completed here
      // without pausing the endpoint.
      unlink_waiting(head_addr, tail_addr, request);
      locked_sub8(e + offsetof(OhciEndpointRecord, waiting), 1);
      locked_or16(request + offsetof(UsbRequest, state), RQ_CANCEL);
      r.status = ST_CANCELLED;
      usb_complete_request(request);
      result = ST_SUCCESS;
    }
  } else if (!(r.state & RQ_BUILT) || (r.state & RQ_FINISHED)) {
    // Neither waiting nor in the controller's hands: nothing of it is left to take off an
    // endpoint, so the endpoint is not paused for it.
    result = ST_CANCEL_PENDING;
  } else {
    // The mark is what makes usb_hcd_finish_request take the request off the cancel list if it
    // retires before the pause has passed.
    r.state |= RQ_CANCEL;
    park(hc, hc + offsetof(UsbHcExtension, cancel_list), request, offsetof(UsbRequest, link), e);
    result = ST_CANCEL_PENDING;
  }
  usb_lower(irql);
  return result;
}

uint32_t usb_cancel_request(uint32_t node, uint32_t request) {
  return usb_hcd_cancel(guest_ref<UsbDeviceNode>(node).host_controller + offsetof(UsbHostController, hc), request);
}

void usb_hcd_flush_endpoint(uint32_t hc, uint32_t endpoint) {
  OhciEndpointRecord& e = ed(endpoint);
  for (uint32_t guard = 0; guard < 0x10000; ++guard) {
    const uint32_t head = e.head_p & ~HEAD_FLAGS;
    if (!head) return;
    const uint32_t t = virt(head);
    // Only the placeholder is left. It is freed and tail_p set to 0, so the next build starts with
    // a new one; the toggle and halt flags survive.
    if (head == e.tail_p) {
      e.tail_p = 0;
      e.head_p &= HEAD_FLAGS;
      usb_hcd_free_td(t);
      return;
    }
    // Completion code 15 forces the error path, which frees the rest of the request and finishes
    // it, so one pass removes one whole request. The head is moved on first because that path
    // continues from the head, not from the descriptor.
    td(t).control = (td(t).control & 0x0FFFFFFFu) | 0xF0000000u;
    e.head_p = (td(t).next_td & ~HEAD_FLAGS) | (e.head_p & HEAD_FLAGS);
    usb_hcd_td_done(hc, t);
  }
}

uint32_t usb_hcd_sof_cancel(uint32_t hc, uint32_t frame) {
  return serve_list(hc + offsetof(UsbHcExtension, cancel_list), offsetof(UsbRequest, link), frame, [&](uint32_t r) {
    const uint32_t endpoint = rq(r).endpoint;
    OhciEndpointRecord& e = ed(endpoint);
    const uint32_t old_head = e.head_p & ~HEAD_FLAGS;
    uint32_t prev = 0, first = 0;
    // Requests built earlier on the same endpoint may stand in front, so the walk looks for the
    // first descriptor of this one and remembers the descriptor before it.
    for (uint32_t p = old_head, guard = 0; p && p != e.tail_p && guard < 0x10000; p = td(virt(p)).next_td, ++guard) {
      if (td(virt(p)).request == r) {
        first = virt(p);
        break;
      }
      prev = virt(p);
    }
    if (first) {
      e.head_p = (td(first).next_td & ~HEAD_FLAGS) | (e.head_p & HEAD_FLAGS);
      td(first).control = (td(first).control & 0x0FFFFFFFu) | 0xF0000000u;
      usb_hcd_td_done(hc, first);  // the error path frees the rest and finishes the request
      // With A1, A2, B1, B2 and the placeholder on the list, cancelling B leaves the head at the
      // placeholder. A2 is then linked to it and the head goes back to A1, so the earlier request
      // runs on untouched.
      if (prev) {
        td(prev).next_td = e.head_p & ~HEAD_FLAGS;
        e.head_p = old_head | (e.head_p & HEAD_FLAGS);
      }
    }
    release_pause(endpoint);
  });
}

uint32_t usb_hcd_sof_abort(uint32_t hc, uint32_t frame) {
  return serve_list(hc + offsetof(UsbHcExtension, abort_list), offsetof(UsbRequest, length_or_link), frame,
                    [&](uint32_t r) {
                      // The flush comes before the pause is released, so the controller does not
                      // run the endpoint while its descriptors are being taken away.
                      usb_hcd_flush_endpoint(hc, rq(r).endpoint);
                      release_pause(rq(r).endpoint);
                      rq(r).status = ST_SUCCESS;
                      usb_complete_request(r);
                    });
}

uint32_t usb_hcd_sof_close(uint32_t hc, uint32_t frame) {
  return serve_list(hc + offsetof(UsbHcExtension, close_list), offsetof(UsbRequest, length_or_link), frame,
                    [&](uint32_t r) {
                      const uint32_t endpoint = rq(r).endpoint;
                      OhciEndpointRecord& e = ed(endpoint);
                      if (e.type == EP_ISOCHRONOUS) return usb_iso_close_finish(hc, r);
                      usb_hcd_flush_endpoint(hc, endpoint);
                      // For a close, the buffer field holds the address of the toggle word. The
                      // current carry is stored in the bit that usb_hcd_open_endpoint reads, such
                      // as bit 17 for endpoint 1 IN, so a reopened endpoint goes on with the right
                      // toggle.
                      if (const uint32_t toggles = rq(r).buffer) {
                        const uint32_t number = (e.control >> 7) & 0xF, direction = (e.control >> 11) & 3;
                        const uint32_t bit = (1u << number) << (direction == 2 ? 16 : 0);
                        if (e.head_p & HEAD_CARRY) locked_or32(toggles, bit);
                        else locked_and32(toggles, ~bit);
                      }
                      // The record joins the free pool only after its descriptors are gone and its
                      // toggle is saved. The pause is not released, since the record is cleared
                      // when it is next opened.
                      e.link = guest_read<uint32_t>(POOL_FREE_ED);
                      guest_write<uint32_t>(POOL_FREE_ED, endpoint);
                      rq(r).status = ST_SUCCESS;
                      usb_complete_request(r);
                    });
}
