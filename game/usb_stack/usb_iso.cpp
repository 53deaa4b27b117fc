// Isochronous endpoints: a fixed ring of N isochronous TDs per endpoint in one preallocated
// block, buffers attached one TD each, start and stop by the skip bit, and the retirement of each
// TD to the client's callback (circular rings resubmit themselves).
#include <algorithm>

#include "game/usb_stack/usb_stack.h"
#include "game/usb_stack/usb_stack_routines.h"
#include "kernel/kernel_memory.h"
#include "kernel/kernel_sync.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"

using namespace usb;

namespace {

constexpr uint32_t ST_NO_BLOCK = 0x80000100u, ST_BAD_FRAME = 0xC0000B00u, ST_RING_FULL = 0xC0000D00u,
                   ST_STARTED = 0xC0000E00u, ST_NOT_STARTED = 0xC0000F00u, ST_RING_INCOMPLETE = 0xC0001000u;

OhciEndpointRecord& ed(uint32_t e) { return guest_ref<OhciEndpointRecord>(e); }
OhciIsoEndpointFields& iso(uint32_t e) { return guest_ref<OhciIsoEndpointFields>(e + ISO_FIELDS); }
OhciIsoTdRecord& itd(uint32_t t) { return guest_ref<OhciIsoTdRecord>(t); }
UsbRequest& rq(uint32_t r) { return guest_ref<UsbRequest>(r); }
uint32_t ring_size() { return guest_read<uint32_t>(POOL_ISO_UNITS); }
uint32_t phys(uint32_t address) { return address - guest_read<uint32_t>(POOL_DELTA); }
uint32_t td_at(uint32_t e, uint32_t index) { return iso(e).first_td + 64 * index; }
uint32_t frames_of(uint32_t t) { return ((itd(t).control >> 24) & 7) + 1; }
void set_start_frame(uint32_t t, uint32_t frame) { itd(t).control = (itd(t).control & ~0xFFFFu) | (frame & 0xFFFF); }

// The next start frame of an endpoint that runs: the next frame, or the ring's own next start
// when that lies later.
uint32_t next_start(uint32_t hc, uint32_t e) {
  const uint32_t next = usb_hcd_get_frame_number(hc) + 1;
  return static_cast<int32_t>(iso(e).next_frame - next) > 0 ? iso(e).next_frame : next;
}

void unlock_pages(uint32_t t) {
  MmLockUnlockPhysicalPage(itd(t).bp0, 1);
  if ((itd(t).bp0 ^ itd(t).be) & ~0xFFFu) MmLockUnlockPhysicalPage(itd(t).be, 1);
}

uint32_t finish(uint32_t request, uint32_t status, uint8_t irql) {
  rq(request).status = status;
  usb_lower(irql);
  return status;
}

}  // namespace

uint32_t usb_iso_block_take() {
  const uint32_t block = guest_read<uint32_t>(POOL_FREE_ISO);
  if (block) guest_write<uint32_t>(POOL_FREE_ISO, guest_read<uint32_t>(block));
  return block;
}

uint32_t usb_iso_open_endpoint(uint32_t hc, uint32_t request) {
  const uint8_t irql = usb_raise();
  const uint32_t n = ring_size();
  const uint32_t block = n ? usb_iso_block_take() : 0;
  if (!block) return finish(request, ST_NO_BLOCK, irql);
  std::memset(g2h(block), 0, 64 * n + 48);
  const uint32_t e = block + 64 * n;
  OhciEndpointRecord& r = ed(e);
  const uint8_t address = guest_read<uint8_t>(request + 0x14), endpoint = guest_read<uint8_t>(request + 0x15);
  const uint16_t max_packet = guest_read<uint16_t>(request + 0x16);
  iso(e).first_td = block;
  r.type = EP_ISOCHRONOUS;
  r.phys = phys(e);
  r.interval = 1;
  r.bus_time = static_cast<uint16_t>(usb_bus_time(max_packet, EP_ISOCHRONOUS, 0));
  iso(e).ring_size = static_cast<uint8_t>(n);
  r.flags = guest_read<uint8_t>(request + 0x18) & ISO_CIRCULAR;
  r.control = (address & 0x7Fu) | (endpoint & 0xFu) << 7 | ((endpoint & 0x80) ? 2u : 1u) << 11 | ED_SKIP |
              (1u << 15) | (max_packet & 0x7FFu) << 16;
  r.head_p = r.tail_p = phys(block);
  for (uint32_t i = 0; i < n; ++i) {
    OhciIsoTdRecord& t = itd(block + 64 * i);
    t.index = static_cast<uint8_t>(i);
    t.previous = static_cast<uint8_t>(i ? i - 1 : n - 1);
    t.endpoint = e;
    t.control = ISO_MARKER;
    t.next_td = i + 1 < n ? phys(block + 64 * (i + 1)) : 0;
  }
  const uint32_t status = usb_hcd_link_periodic(hc, e);
  if (status & 0x80000000u) {
    rq(request).endpoint = 0;
    guest_write<uint32_t>(block, guest_read<uint32_t>(POOL_FREE_ISO));
    guest_write<uint32_t>(POOL_FREE_ISO, block);
  } else {
    rq(request).endpoint = e;
  }
  return finish(request, status, irql);
}

uint32_t usb_iso_attach_buffer(uint32_t hc, uint32_t request) {
  const uint8_t irql = usb_raise();
  const uint32_t e = rq(request).endpoint;
  const uint32_t n = iso(e).ring_size;
  if (iso(e).queued >= n) return finish(request, ST_RING_FULL, irql);
  const uint32_t i = iso(e).next_fill;
  iso(e).next_fill = static_cast<uint8_t>((i + 1) % n);
  const uint32_t t = td_at(e, i);
  const IsoBufferDescriptor d = guest_read<IsoBufferDescriptor>(guest_read<uint32_t>(request + 0x18));
  const uint32_t frames = std::clamp<uint32_t>(d.frames, 1, 8);
  OhciIsoTdRecord& td = itd(t);
  td.callback = d.callback;
  td.context = d.context;
  td.endpoint = e;
  td.control = (td.control & ~(0x7u << 21 | 0x7u << 24)) | (guest_read<uint8_t>(request + 0x14) & 7u) << 21 |
               (frames - 1) << 24;
  const uint32_t first = d.data & 0xFFF;
  uint32_t o = first;
  for (uint32_t k = 0; k < frames; ++k) {
    td.offsets[k] = static_cast<uint16_t>((o & 0x1FFF) | 0xE000);
    o += d.lengths[k];
  }
  const uint32_t total = o - first;
  MmLockUnlockBufferPages(d.data, total, 0);
  td.bp0 = MmGetPhysicalAddress(d.data);
  td.be = MmGetPhysicalAddress(d.data + total - 1);
  if (ed(e).flags & ISO_CIRCULAR) std::memcpy(td.saved_offsets, td.offsets, sizeof td.offsets);
  if (ed(e).flags & ISO_STARTED) {
    const uint32_t sf = next_start(hc, e);
    set_start_frame(t, sf);
    iso(e).next_frame = sf + frames;
  }
  if (++iso(e).queued != n) ed(e).tail_p = td.next_td;
  return finish(request, ST_SUCCESS, irql);
}

uint32_t usb_iso_start(uint32_t hc, uint32_t request) {
  uint8_t irql = usb_raise();
  const uint32_t e = rq(request).endpoint;
  OhciEndpointRecord& r = ed(e);
  if (r.flags & ISO_STARTED) return finish(request, ST_STARTED, irql);
  uint32_t f = usb_hcd_get_frame_number(hc);
  if (r.flags & ISO_STOPPED) {
    r.flags &= ~ISO_STOPPED;
    if (f == r.pause_frame) {
      // The controller may still be visiting the endpoint in the frame of the stop.
      usb_lower(irql);
      GuestStackFrame frame;
      const uint32_t interval = frame.alloc(8, 8);
      if (interval) {
        guest_write<int64_t>(interval, -10000);
        KeDelayExecutionThread(0, 0, interval);
      }
      irql = usb_raise();
      f = usb_hcd_get_frame_number(hc);
    }
  }
  const uint32_t n = iso(e).ring_size;
  if ((r.flags & ISO_CIRCULAR) && iso(e).queued != n) return finish(request, ST_RING_INCOMPLETE, irql);
  uint32_t s = f + 1;
  if (!(guest_read<uint8_t>(request + 0x18) & 1)) {
    const int32_t d = static_cast<int32_t>(guest_read<uint32_t>(request + 0x14) - s);
    if (d < 0 || d > 1024) return finish(request, ST_BAD_FRAME, irql);
    s = guest_read<uint32_t>(request + 0x14);
  }
  uint32_t index = (iso(e).next_fill + n - iso(e).queued) % n;
  do {
    const uint32_t t = td_at(e, index);
    set_start_frame(t, s);
    s += frames_of(t);
    index = (index + 1) % n;
  } while (index != iso(e).next_fill);
  r.control &= ~ED_SKIP;
  r.flags |= ISO_STARTED;
  iso(e).next_frame = s;
  return finish(request, ST_SUCCESS, irql);
}

uint32_t usb_iso_stop(uint32_t hc, uint32_t request) {
  const uint8_t irql = usb_raise();
  const uint32_t e = rq(request).endpoint;
  OhciEndpointRecord& r = ed(e);
  if (!(r.flags & ISO_STARTED)) return finish(request, ST_NOT_STARTED, irql);
  r.control |= ED_SKIP;
  r.pause_frame = usb_hcd_get_frame_number(hc) + 2;
  r.flags = static_cast<uint8_t>((r.flags & ~ISO_STARTED) | ISO_STOPPED);
  return finish(request, ST_SUCCESS, irql);
}

uint32_t usb_iso_close_endpoint(uint32_t hc, uint32_t request) { return usb_hcd_close_endpoint(hc, request); }

void usb_iso_close_finish(uint32_t, uint32_t request) {
  const uint32_t e = rq(request).endpoint;
  const uint32_t n = iso(e).ring_size;
  uint32_t index = (iso(e).next_fill + n - iso(e).queued) % n;
  while (iso(e).queued) {
    --iso(e).queued;
    unlock_pages(td_at(e, index));
    index = (index + 1) % n;
  }
  const uint32_t block = iso(e).first_td;
  guest_write<uint32_t>(block, guest_read<uint32_t>(POOL_FREE_ISO));
  guest_write<uint32_t>(POOL_FREE_ISO, block);
  rq(request).status = ST_SUCCESS;
  usb_complete_request(request);
}

void usb_iso_td_done(uint32_t hc, uint32_t t) {
  OhciIsoTdRecord& td = itd(t);
  const uint32_t e = td.endpoint;
  const uint32_t n = iso(e).ring_size;
  td.next_td = 0;
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(sizeof(IsoCompletionRecord));
  IsoCompletionRecord done{td.control >> 28, frames_of(t), {}};
  std::memcpy(done.status, td.offsets, sizeof done.status);
  const uint32_t callback = td.callback, context = td.context;
  itd(td_at(e, td.previous)).next_td = phys(t);
  if (ed(e).flags & ISO_CIRCULAR) {
    const uint32_t sf = next_start(hc, e);
    set_start_frame(t, sf);
    iso(e).next_frame = sf + frames_of(t);
    std::memcpy(td.offsets, td.saved_offsets, sizeof td.offsets);
    iso(e).next_fill = static_cast<uint8_t>((iso(e).next_fill + 1) % n);
    ed(e).tail_p = phys(t);
  } else {
    unlock_pages(t);
    if (iso(e).queued == n) ed(e).tail_p = phys(t);
    if (iso(e).queued) --iso(e).queued;
  }
  if (!record || !callback) return;
  guest_write<IsoCompletionRecord>(record, done);
  guest_call<void>(callback, guest_conv_stdcall, record, context);
}
