// The memory unit's bulk-only transport: one command at a time per unit, as a command block on
// bulk OUT, a data phase in chunks of at most 1024 bytes over two alternating requests, and a
// status block from bulk IN. Every phase is guarded by the extension's timer; a failed phase
// clears both bulk halts, resets the unit and sends the command again while retries are left.
#include "game/usb_stack/usb_stack.h"
#include "game/usb_stack/usb_stack_routines.h"
#include "kernel/kernel_timers.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"

using namespace usb;

namespace {

constexpr uint32_t CBW_SIGNATURE = 0x43425355, CSW_SIGNATURE = 0x53425355;
constexpr uint32_t STATUS_NO_UNIT = 0xC000009Du, STATUS_UNSUCCESSFUL = 0xC0000001u,
                   STATUS_DEVICE_DATA_ERROR = 0xC000003Eu;
// Larger data phases are cut up: 2500 bytes go out as chunks of 1024, 1024 and 452.
constexpr uint32_t CHUNK = 0x400;
// Negative due times are relative, in 100 ns units: 80 ms for the command block, 150 ms for a
// chunk, 100 ms for each recovery request.
constexpr int64_t DUE_CBW = -800000, DUE_CHUNK = -1500000, DUE_RECOVERY = -1000000;
// MuUnitRecord fields.
constexpr uint32_t U_NODE = 0, U_INTERFACE = 4, U_IN = 5, U_OUT = 6;

MuDeviceExtension& ext(uint32_t e) { return guest_ref<MuDeviceExtension>(e); }
uint32_t at(uint32_t e, size_t offset) { return e + static_cast<uint32_t>(offset); }
uint32_t state_at(uint32_t e) { return at(e, offsetof(MuDeviceExtension, state)); }
uint32_t request_a(uint32_t e) { return at(e, offsetof(MuDeviceExtension, request_a)); }
uint32_t request_b(uint32_t e) { return at(e, offsetof(MuDeviceExtension, request_b)); }
uint32_t timer_of(uint32_t e) { return at(e, offsetof(MuDeviceExtension, timer)); }
uint32_t node_of(uint32_t e) {
  const uint32_t u = ext(e).unit;
  return u ? guest_read<uint32_t>(u + U_NODE) : 0;
}
uint8_t unit_byte(uint32_t e, uint32_t field) {
  const uint32_t u = ext(e).unit;
  return u ? guest_read<uint8_t>(u + field) : 0;
}
bool gone(uint32_t e) { return (ext(e).state & MU_GONE) != 0; }
bool failed(uint32_t status) { return (status & 0x80000000u) != 0; }
bool data_in(uint32_t e) { return (ext(e).transfer_flags & 3) == 1; }

void command_done(uint32_t e, uint32_t status) {
  guest_call<void>(ext(e).command_done, guest_conv_stdcall, e, status);
}

// Setting a timer that is already pending restarts it, so each phase simply arms again. MU_TIMER
// is not set here; callers set it beforehand, and without it disarm would leave the timer running.
void arm(uint32_t e, int64_t due) { KeSetTimer(timer_of(e), due, at(e, offsetof(MuDeviceExtension, dpc))); }
void disarm(uint32_t e) {
  if (!(ext(e).state & MU_TIMER)) return;
  KeCancelTimer(timer_of(e));
  locked_and32(state_at(e), ~MU_TIMER);
}

// Submits one of the extension's requests (the controller completes a refused one at once); without
// a node the request completes as refused, so the command still ends through its completions.
void submit(uint32_t e, uint32_t request) {
  if (const uint32_t node = node_of(e)) {
    usb_submit_request(node, request);
    return;
  }
  guest_ref<UsbRequest>(request).status = ST_NO_DRIVER;
  usb_complete_request(request);
}

// A bulk transfer step on `request` (the command block, a chunk or the status block).
void bulk(uint32_t e, uint32_t request, uint32_t completion, uint32_t endpoint, uint32_t buffer, uint32_t length,
          uint8_t direction) {
  // 0x28 bytes end just before the setup packet, which is why request_b can be that short. Control
  // transfers need the full 0x30 bytes and so use request_a only.
  usb_prepare_request(request, 0x28, FN_TRANSFER, completion, e, endpoint, length, buffer, direction, 0);
  submit(e, request);
}

// Clears a bulk endpoint's halt on the controller side (synchronous), then asks the unit to clear
// it too through the default endpoint; the answer comes to the recovery step.
void clear_halt(uint32_t e, uint32_t handle, uint8_t endpoint_address) {
  // Both steps reuse request_a, so no transfer may still be in flight on it when recovery begins.
  const uint32_t r = request_a(e);
  usb_prepare_request(r, 0x18, FN_SET_STATE, 0, 0, handle, 4, 0, 0, 0);
  if (node_of(e)) usb_submit_request(node_of(e), r);
  const uint8_t setup[8] = {0x02, 0x01, 0, 0, endpoint_address, 0, 0, 0};
  locked_or32(state_at(e), MU_TIMER | MU_REQ_A);
  arm(e, DUE_RECOVERY);
  usb_prepare_control(r, guest_addr::mu_bot_recovery_step, e, setup);
  submit(e, r);
}

}  // namespace

void mu_bot_start_command(uint32_t e) {
  const uint8_t irql = usb_raise();
  if (gone(e)) command_done(e, STATUS_NO_UNIT);
  else mu_bot_send_cbw(e);
  usb_lower(irql);
}

// Also the entry point for retries. Bytes 15 onward, the command itself, are not written here, so
// they must be in place beforehand and a retry sends them unchanged.
void mu_bot_send_cbw(uint32_t e) {
  MuDeviceExtension& m = ext(e);
  const uint32_t cbw = at(e, offsetof(MuDeviceExtension, cbw));
  guest_write<uint32_t>(cbw + 0, CBW_SIGNATURE);
  // The tag: mu_bot_csw_done compares it with the one the unit returns.
  guest_write<uint32_t>(cbw + 4, m.current_irp);
  guest_write<uint32_t>(cbw + 8, m.data_length);
  m.cbw[12] = (m.transfer_flags & 1) ? 0x80 : 0;
  m.cbw[13] = 0;
  m.cbw[14] = 10;
  locked_or32(state_at(e), MU_TIMER);
  arm(e, DUE_CBW);
  // Set before submitting, because a refused request completes at once and its completion clears
  // this bit.
  locked_or32(state_at(e), MU_REQ_A);
  bulk(e, request_a(e), guest_addr::mu_bot_cbw_done, m.out_handle, cbw, 31, 1);
}

void mu_bot_cbw_done(uint32_t request, uint32_t e) {
  const uint32_t status = guest_ref<UsbRequest>(request).status;
  if (failed(status) || gone(e)) {
    locked_and32(state_at(e), ~MU_REQ_A);
    mu_bot_recover(e, usb_status_to_ntstatus(status));
    return;
  }
  MuDeviceExtension& m = ext(e);
  // Without a data phase request_a goes straight on to the status block, its MU_REQ_A bit still
  // set.
  if (!m.data_buffer) {
    mu_bot_read_csw(e);
    return;
  }
  m.data_offset = 0;
  mu_bot_next_chunk(request_a(e), e);
  // The first chunk has already advanced data_offset. A 512-byte transfer is then fully handed out
  // and request_b stays idle; with 4096 bytes it takes 1024 to 2047.
  if (ext(e).data_offset < ext(e).data_length) {
    locked_or32(state_at(e), MU_REQ_B);
    mu_bot_next_chunk(request_b(e), e);
  }
}

void mu_bot_next_chunk(uint32_t request, uint32_t e) {
  MuDeviceExtension& m = ext(e);
  const bool in = data_in(e);
  const uint32_t o = m.data_offset;
  uint32_t address = m.data_buffer + o;
  // A split transfer takes its head and tail from the bounce buffer and its middle from the
  // caller's. With splits at 1024 and 3072, offset 0 maps to bounce + 0, 1024 to buffer + 0, 2048
  // to buffer + 1024 and 3072 to bounce + 1024. Only the chunk's start is tested, so splits must
  // fall on chunk boundaries.
  if (m.transfer_flags & 4) {
    if (o < m.split_first) address = MU_BOUNCE + o;
    else if (o < m.split_second) address = m.data_buffer + (o - m.split_first);
    else address = MU_BOUNCE + m.split_first + (o - m.split_second);
  }
  const uint32_t length = std::min(m.data_length - o, CHUNK);
  // Advanced before submitting: the offset counts bytes handed out, not bytes finished, and both
  // requests take their next chunk from it.
  m.data_offset = o + length;
  arm(e, DUE_CHUNK);
  bulk(e, request, guest_addr::mu_bot_chunk_done, in ? m.in_handle : m.out_handle, address, length, in ? 2 : 1);
}

void mu_bot_chunk_done(uint32_t request, uint32_t e) {
  const bool is_a = request == request_a(e);
  const uint32_t mine = is_a ? MU_REQ_A : MU_REQ_B, other_bit = is_a ? MU_REQ_B : MU_REQ_A;
  const uint32_t other = is_a ? request_b(e) : request_a(e);
  // This is the second request coming back after its partner failed. Recovery gets the partner's
  // status, the original cause, rather than that of the cancelled request.
  if (ext(e).state & MU_CANCELLING) {
    locked_and32(state_at(e), ~(MU_CANCELLING | MU_REQ_A | MU_REQ_B));
    mu_bot_recover(e, usb_status_to_ntstatus(guest_ref<UsbRequest>(other).status));
    return;
  }
  const uint32_t status = guest_ref<UsbRequest>(request).status;
  if (failed(status) || gone(e)) {
    locked_and32(state_at(e), ~mine);
    if (ext(e).state & other_bit) {
      // Recovery must wait until the other request has returned; the flag has to be up before the
      // cancel because that completion tests it.
      locked_or32(state_at(e), MU_CANCELLING);
      usb_cancel_request(node_of(e), other);
    } else {
      mu_bot_recover(e, usb_status_to_ntstatus(status));
    }
    return;
  }
  if (ext(e).data_offset < ext(e).data_length) {
    mu_bot_next_chunk(request, e);
    return;
  }
  locked_and32(state_at(e), ~mine);
  // Whichever request finishes last starts the status phase.
  if (ext(e).state & other_bit) return;
  // The status block always travels on request_a, even if request_b finished last, and the timeout
  // cancels only requests whose bit is set.
  locked_or32(state_at(e), MU_REQ_A);
  mu_bot_read_csw(e);
}

void mu_bot_read_csw(uint32_t e) {
  // A status_timeout of 100 gives -10000000, one second.
  arm(e, -static_cast<int64_t>(ext(e).status_timeout) * 100000);
  bulk(e, request_a(e), guest_addr::mu_bot_csw_done, ext(e).in_handle, at(e, offsetof(MuDeviceExtension, csw)), 13,
       2);
}

void mu_bot_csw_done(uint32_t request, uint32_t e) {
  disarm(e);
  locked_and32(state_at(e), ~MU_REQ_A);
  const uint32_t request_status = guest_ref<UsbRequest>(request).status;
  const uint32_t csw = at(e, offsetof(MuDeviceExtension, csw));
  uint32_t s = 0;
  if (failed(request_status)) s = usb_status_to_ntstatus(request_status);
  // Later checks override earlier ones, so the unit's own verdict in byte 12 has the last word.
  if (guest_read<uint32_t>(csw) != CSW_SIGNATURE) s = STATUS_UNSUCCESSFUL;
  if (guest_read<uint32_t>(csw + 4) != guest_read<uint32_t>(at(e, offsetof(MuDeviceExtension, cbw)) + 4))
    s = STATUS_UNSUCCESSFUL;
  const uint8_t verdict = ext(e).csw[12];
  if (verdict == 2) s = STATUS_UNSUCCESSFUL;
  else if (verdict == 1) s = STATUS_DEVICE_DATA_ERROR;
  // Only error severity, both top bits set, leads to recovery; any other status completes the
  // command with 0.
  if ((s & 0xC0000000u) == 0xC0000000u) mu_bot_recover(e, s);
  else command_done(e, 0);
}

void mu_bot_recover(uint32_t e, uint32_t status) {
  disarm(e);
  if (gone(e)) {
    command_done(e, STATUS_NO_UNIT);
    return;
  }
  locked_or32(state_at(e), MU_CLEAR_IN);
  // The offset is no longer needed, so the field keeps the status to report if retries run out.
  ext(e).data_offset = status;
  clear_halt(e, ext(e).in_handle, unit_byte(e, U_IN));
}

void mu_bot_recovery_step(uint32_t request, uint32_t e) {
  // The phase bit tells which request has just completed: IN halt, OUT halt, then reset.
  const uint32_t phase = ext(e).state & MU_RECOVERY;
  locked_and32(state_at(e), ~MU_REQ_A);
  disarm(e);
  if (gone(e)) {
    command_done(e, STATUS_NO_UNIT);
    return;
  }
  if (failed(guest_ref<UsbRequest>(request).status)) {
    locked_and32(state_at(e), ~MU_RECOVERY);
    if (const uint32_t node = node_of(e)) usb_reenumerate_device(node);
    command_done(e, STATUS_NO_UNIT);
    return;
  }
  MuDeviceExtension& m = ext(e);
  if (phase == MU_CLEAR_IN) {
    m.state = (m.state & ~MU_CLEAR_IN) | MU_CLEAR_OUT;
    clear_halt(e, m.out_handle, unit_byte(e, U_OUT));
  } else if (phase == MU_CLEAR_OUT) {
    m.state = (m.state & ~MU_CLEAR_OUT) | MU_RESET;
    // The class-specific Bulk-Only Mass Storage Reset, addressed to the bound interface.
    const uint8_t setup[8] = {0x21, 0xFF, 0, 0, unit_byte(e, U_INTERFACE), 0, 0, 0};
    locked_or32(state_at(e), MU_TIMER | MU_REQ_A);
    arm(e, DUE_RECOVERY);
    usb_prepare_control(request_a(e), guest_addr::mu_bot_recovery_step, e, setup, 0, 0, 1);
    submit(e, request_a(e));
  } else if (phase == MU_RESET) {
    m.state &= ~MU_RESET;
    // The old value decides. Starting from 2, the command is sent twice more; the third failure
    // finds 0, reports the saved status and leaves the byte at 255, so it must be set anew for
    // each command.
    const uint8_t n = m.retries_left;
    m.retries_left = static_cast<uint8_t>(n - 1);
    if (n) mu_bot_send_cbw(e);
    else command_done(e, m.data_offset);
  }
}

// Completes nothing itself: the cancelled requests' completions carry on into recovery.
void mu_bot_timeout_dpc(uint32_t, uint32_t e, uint32_t, uint32_t) {
  locked_and32(state_at(e), ~MU_TIMER);
  if (ext(e).state & MU_REQ_A) usb_cancel_request(node_of(e), request_a(e));
  // The state is read again here, since cancelling request_a may already have led to request_b
  // being cancelled.
  if (ext(e).state & MU_REQ_B) usb_cancel_request(node_of(e), request_b(e));
}
