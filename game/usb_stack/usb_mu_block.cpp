// The memory unit as a disk device: requests queued to the device one at a time, reads and
// writes turned into block commands for the bulk-only transport (writes that do not cover whole
// write blocks go through the shared bounce buffer by read-modify-write), the geometry and
// partition queries answered from the unit's block size, and verify.
#include <array>
#include <deque>

#include "game/usb_stack/usb_stack.h"
#include "game/usb_stack/usb_stack_routines.h"
#include "game/usb_stack/usb_stack_state.h"
#include "kernel/kernel_hal.h"
#include "kernel/kernel_memory.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/locked_rmw.h"
#include "runtime/log.h"

using namespace usb;

namespace {

// Turns disk requests into block commands, one request at a time per device. mu_dispatch queues a
// request or hands it to mu_start_io, which picks a routine by major code; that routine sets
// command_done and starts a command, and the completion either starts the next step or ends the
// request and lets mu_start_next_packet take another. Writes that cover part of a write block also
// queue for one bounce buffer shared by the units, owned by the request at the queue's head.
// Capacity is learned on the first geometry or partition query; reads and writes are refused until
// then.
constexpr uint32_t STATUS_PENDING = 0x103, STATUS_INVALID_PARAMETER = 0xC000000Du,
                   STATUS_INVALID_DEVICE_REQUEST = 0xC0000010u, STATUS_NO_UNIT = 0xC000009Du,
                   STATUS_DEVICE_DATA_ERROR = 0xC000003Eu, STATUS_UNRECOGNIZED_VOLUME = 0xC000014Fu,
                   STATUS_NO_POOL = 0xC000009Au, STATUS_SHUTTING_DOWN = 0xC0000240u;
constexpr uint32_t IOCTL_GEOMETRY = 0x70000, IOCTL_PARTITION = 0x74004, IOCTL_VERIFY = 0x70014;
constexpr uint32_t PAGE = 4096;
constexpr uint32_t FAIL_WORD = 0x4C494146;  // "FAIL" in memory order
// The phase of a read-modify-write sits in the top four bits of the state word, next to flags that
// belong to others.
constexpr uint32_t PHASE_SHIFT = 28;

// I/O request and stack-location fields.
enum : uint32_t { IRP_STATUS = 0x10, IRP_INFORMATION = 0x14, IRP_USER_BUFFER = 0x30, IRP_LIST = 0x54, IRP_STACK = 0x5C };
// S_OFFSET is read as 64 bits and so overlaps S_CODE at 0x10: the first holds for reads and
// writes, the second for device control.
enum : uint32_t {
  S_MAJOR = 0x00, S_FLAGS = 0x02, S_CONTROL = 0x03, S_LENGTH = 0x04, S_BUFFER = 0x08, S_OFFSET = 0x0C,
  S_CODE = 0x10, S_DEVICE = 0x14,
};

MuDeviceExtension& ext(uint32_t e) { return guest_ref<MuDeviceExtension>(e); }
uint32_t state_at(uint32_t e) { return e + offsetof(MuDeviceExtension, state); }
uint32_t stack_of(uint32_t irp) { return guest_read<uint32_t>(irp + IRP_STACK); }
uint32_t extension_of(uint32_t device) { return guest_read<uint32_t>(device + 0x18); }
// True for codes with both top bits set, such as 0xC000003E. A code like 0x80000005 has only the
// topmost and doesn't count as an error here.
bool is_error(uint32_t status) { return (status & 0xC0000000u) == 0xC0000000u; }

std::deque<uint32_t>& waiting_of(uint32_t e) { return usb_stack_state().waiting[ext(e).number & 7]; }

// Ends the current request: its status and information are what the caller reads, then the
// device takes its next waiting request.
void finish(uint32_t e, uint32_t irp, uint32_t status, uint32_t information) {
  // The information goes in before the status, because a caller that watches the status leave
  // STATUS_PENDING may read the information at once. The last call can start another request, so
  // callers must not rely on the extension's transfer fields afterwards.
  locked_xchg32(irp + IRP_INFORMATION, information);
  locked_xchg32(irp + IRP_STATUS, status);
  mu_start_next_packet(ext(e).device);
}

// The unit sends big-endian values: bytes 02 00 are read as 0x0002 and become 0x0200, 512.
uint32_t swap16(uint32_t v) { return ((v & 0xFF) << 8) | ((v >> 8) & 0xFF); }

// The block command of a read, write or verify: opcode, first block and count, big-endian.
void set_command(uint32_t e, uint8_t opcode, uint64_t first_byte, uint32_t length) {
  MuDeviceExtension& m = ext(e);
  uint8_t* cb = &m.cbw[15];
  std::memset(cb, 0, 16);
  cb[0] = opcode;
  const uint32_t first = mu_swap32(static_cast<uint32_t>(first_byte >> m.block_shift));
  std::memcpy(cb + 2, &first, 4);
  const uint32_t count = swap16(length >> m.block_shift);
  std::memcpy(cb + 7, &count, 2);
}

// In the calls below, flags is 1 for reads, 2 for plain writes and 6 for writes that mix the
// caller's data with the bounce buffer. command_done must be set before this call, since it
// receives the command's result.
void start(uint32_t e, uint8_t opcode, uint8_t flags, uint64_t first_byte, uint32_t buffer, uint32_t length) {
  MuDeviceExtension& m = ext(e);
  m.transfer_flags = flags;
  m.data_buffer = buffer;
  m.data_length = length;
  set_command(e, opcode, first_byte, length);
  mu_bot_start_command(e);
}

uint32_t phase_of(uint32_t e) { return ext(e).state >> PHASE_SHIFT; }
void set_phase(uint32_t e, uint32_t phase) {
  // The phase nibble is the top byte's high half: written as a whole byte, the transport's bits
  // below stay as they are.
  uint8_t& top = reinterpret_cast<uint8_t*>(&ext(e).state)[3];
  // A top byte of 0x15 with phase 3 becomes 0x35.
  top = static_cast<uint8_t>((top & 0x0F) | (phase << 4));
}

// The bounce-buffer queue: a doubly linked list of requests through their +0x54 links.
void queue_append(uint32_t entry) {
  // On an empty queue the tail is the head record itself, so the write through tail below also
  // sets the first entry and no special case is needed.
  const uint32_t tail = guest_read<uint32_t>(MU_BOUNCE_QUEUE + 4);
  guest_write<uint32_t>(entry, MU_BOUNCE_QUEUE);
  guest_write<uint32_t>(entry + 4, tail);
  guest_write<uint32_t>(tail, entry);
  guest_write<uint32_t>(MU_BOUNCE_QUEUE + 4, entry);
}
void queue_remove_head() {
  const uint32_t first = guest_read<uint32_t>(MU_BOUNCE_QUEUE);
  if (first == MU_BOUNCE_QUEUE) return;
  const uint32_t next = guest_read<uint32_t>(first);
  // With a single entry, next is the head record, and these two writes leave it pointing at
  // itself, which is the empty state.
  guest_write<uint32_t>(MU_BOUNCE_QUEUE, next);
  guest_write<uint32_t>(next + 4, MU_BOUNCE_QUEUE);
}

// Ends a read-modify-write: the bounce buffer goes to the next waiter.
void rmw_finish(uint32_t e, uint32_t status) {
  const uint32_t irp = ext(e).current_irp;
  set_phase(e, 0);
  queue_remove_head();
  // data_length describes just the last command of the sequence, so the byte count comes from the
  // request itself.
  locked_xchg32(irp + IRP_INFORMATION, guest_read<uint32_t>(stack_of(irp) + S_LENGTH));
  locked_xchg32(irp + IRP_STATUS, status);
  // Must come before mu_start_next_packet. If the queue is empty, that call may append and start a
  // new read-modify-write; resuming afterwards would find it at the head and step it a second time
  // while its command is running.
  mu_resume_waiting();
  mu_start_next_packet(ext(e).device);
}

// A failed command inside a read-modify-write: a read the unit reported as failed leaves the fill
// marker in place of its pages and the write goes on; any other failure ends the request.
bool absorb_read_failure(uint32_t e, uint32_t& status, bool was_read) {
  if (!(status & 0x80000000u)) return true;
  if (!was_read || status != STATUS_DEVICE_DATA_ERROR) return false;
  // The markers are written back to the unit along with the new data. A later read of such a page
  // matches them in mu_read_done and fails, so the loss is reported when the data is asked for and
  // not by this write.
  mu_fill_page_markers(e + offsetof(MuDeviceExtension, data_buffer));
  status = 0;
  return true;
}

// Answers a geometry or partition query from the known block fields; the bytes returned.
uint32_t answer_query(const MuDeviceExtension& m, uint32_t code, uint32_t out) {
  if (code == IOCTL_GEOMETRY) {
    std::memcpy(g2h(out), &m.geometry_cylinders, 24);
    return 24;
  }
  std::memset(g2h(out), 0, 32);
  guest_write<uint64_t>(out + 8, m.capacity);
  guest_write<uint8_t>(out + 0x1A, 1);
  return 32;
}

}  // namespace

// Class init calls this so that no queued request from earlier use remains.
void mu_device_queues_reset() {
  for (auto& q : usb_stack_state().waiting) q.clear();
}

// Clearing current_irp marks the device idle, and with nothing waiting it stays so until
// mu_dispatch starts a request directly.
void mu_start_next_packet(uint32_t device) {
  const uint32_t e = extension_of(device);
  ext(e).current_irp = 0;
  std::deque<uint32_t>& q = waiting_of(e);
  if (q.empty()) return;
  const uint32_t irp = q.front();
  // Taken off before it is started, because mu_start_io can finish the request on the spot and
  // come back here for the next one.
  q.pop_front();
  mu_start_io(device, irp);
}

// ---------------------------------------------------------------- helpers

uint32_t mu_swap32(uint32_t v) { return __builtin_bswap32(v); }
// Needs v >= 2 because the bit test alone would accept 0 and 1. For 512, 512 & 511 is 0.
uint32_t mu_is_power_of_two(uint32_t v) { return v >= 2 && (v & (v - 1)) == 0; }
// The builtin is undefined for 0, hence the 32. A block size of 512 gives a shift of 9.
uint32_t mu_lowest_set_bit(uint32_t v) { return v ? static_cast<uint32_t>(__builtin_ctz(v)) : 32; }

// The argument is the address of a buffer pointer followed by its length, the layout of
// data_buffer and data_length. Only the first 32 bytes of a page are marked, which is what
// mu_read_done compares.
void mu_fill_page_markers(uint32_t pair) {
  const uint32_t buffer = guest_read<uint32_t>(pair), length = guest_read<uint32_t>(pair + 4);
  for (uint32_t offset = 0; offset < length; offset += PAGE) std::memcpy(g2h(buffer + offset), g2h(MU_FILL_MARKER), 32);
}

// ---------------------------------------------------------------- dispatch and completion

uint32_t mu_dispatch(uint32_t device, uint32_t irp) {
  const uint8_t irql = usb_raise();
  const uint32_t e = extension_of(device);
  uint32_t result = STATUS_PENDING;
  // A unit that has gone gets its answer here; the request is neither queued nor started.
  if (ext(e).state & MU_GONE) {
    locked_xchg32(irp + IRP_STATUS, STATUS_NO_UNIT);
    result = STATUS_NO_UNIT;
  } else {
    locked_or8(stack_of(irp) + S_CONTROL, 1);
    // Until the request runs, its status says so: a caller never reads success for I/O that has
    // not been done.
    locked_xchg32(irp + IRP_STATUS, STATUS_PENDING);
    // current_irp decides between waiting and running, which keeps one request active per device.
    // The pending status has to be stored before this, since mu_start_io may finish the request
    // before it returns and the final status must not be overwritten.
    if (ext(e).current_irp) waiting_of(e).push_back(irp);
    else mu_start_io(device, irp);
  }
  usb_lower(irql);
  return result;
}

// Ends a request that took a single command: the whole data length on success, 0 on error. For a
// verify the length is 0 in both cases.
void mu_command_done(uint32_t e, uint32_t status) {
  const uint32_t irp = ext(e).current_irp;
  finish(e, irp, status, is_error(status) ? 0 : ext(e).data_length);
}

void mu_resume_waiting() {
  const uint32_t entry = guest_read<uint32_t>(MU_BOUNCE_QUEUE);
  if (entry == MU_BOUNCE_QUEUE) return;
  // An entry is the request's address plus 0x54, so entry + 8 is its field at 0x5C, the stack
  // location. The device found there was stored by mu_start_io.
  const uint32_t device = guest_read<uint32_t>(guest_read<uint32_t>(entry + 8) + S_DEVICE);
  const uint32_t e = extension_of(device);
  // The waiter is in phase 1 with command_done set to its step routine, so calling it with status
  // 0 issues its first command. It stays at the head of the queue as the buffer's new owner.
  guest_call<void>(ext(e).command_done, guest_conv_stdcall, e, 0u);
}

void mu_capacity_done(uint32_t e, uint32_t status) {
  MuDeviceExtension& m = ext(e);
  const uint32_t irp = m.current_irp, data = m.data_buffer;
  uint32_t result = status, information = 0;
  if (!is_error(status)) {
    const uint32_t block = swap16(guest_read<uint16_t>(data + 6));
    // The reply's upper half-word at +4 serves as the number of blocks per write block: 32 with
    // 512-byte blocks gives 16384. Zero means the unit names none, and 8192 is used.
    uint32_t write_block = block * swap16(guest_read<uint16_t>(data + 4));
    if (!write_block) write_block = 8192;
    // The unit reports its last block number, so one is added, in 64 bits to keep 0xFFFFFFFF from
    // wrapping. A last block of 0x3FFF with 512-byte blocks makes 8 MB.
    const uint64_t blocks = static_cast<uint64_t>(mu_swap32(guest_read<uint32_t>(data))) + 1;
    const uint64_t capacity = blocks * block;
    // The rest of the code depends on these limits: a shift stands in for division by the block
    // size, and a write block is a whole number of pages, so page-aligned requests split into
    // whole pages.
    const bool accepted = mu_is_power_of_two(block) && block <= PAGE && write_block <= 16384 &&
                          write_block % PAGE == 0 && capacity >= write_block && capacity <= (1ull << 32);
    if (!accepted) {
      log_line("[USB] memory unit %u reports an unusable block size (%u bytes, write block %u, %llu bytes)\n",
               m.number, block, write_block, static_cast<unsigned long long>(capacity));
      result = STATUS_UNRECOGNIZED_VOLUME;
    } else {
      // Stored only for an accepted unit; otherwise capacity stays 0 and the next query asks the
      // unit again. For 8 MB and a 16384-byte write block this gives 512 cylinders of one track
      // with 4 sectors of 4096 bytes.
      m.capacity = capacity;
      m.write_block = write_block;
      m.block_shift = mu_lowest_set_bit(block);
      m.geometry_cylinders = capacity / write_block;
      m.geometry_media = 12;
      m.geometry_tracks = 1;
      m.geometry_sectors = write_block / PAGE;
      m.geometry_bytes = PAGE;
      const uint32_t out = guest_read<uint32_t>(irp + IRP_USER_BUFFER);
      const uint32_t code = guest_read<uint32_t>(stack_of(irp) + S_CODE);
      result = 0;
      if (code == IOCTL_GEOMETRY || code == IOCTL_PARTITION) information = answer_query(m, code, out);
    }
  }
  // The buffer came from mu_read_capacity and is freed here on success and failure alike. That
  // happens before finish, which may start a request that sets data_buffer anew.
  ExFreePool(data);
  m.data_buffer = 0;
  finish(e, irp, result, information);
}

void mu_start_verify(uint32_t e, uint32_t irp) {
  MuDeviceExtension& m = ext(e);
  const uint32_t p = guest_read<uint32_t>(stack_of(irp) + S_BUFFER);
  // A verify moves no data to or from the caller, so the transfer has no buffer and no length; the
  // range to check goes into the command alone.
  m.data_buffer = 0;
  m.data_length = 0;
  m.command_done = guest_addr::mu_command_done;
  m.status_timeout = static_cast<uint16_t>(guest_read<uint16_t>(p + 0x0A) * 100);
  m.retries_left = 2;
  m.transfer_flags = 0;
  set_command(e, 0x2F, guest_read<uint64_t>(p), guest_read<uint32_t>(p + 8));
  mu_bot_start_command(e);
}

// ---------------------------------------------------------------- start-I/O side

void mu_start_io(uint32_t device, uint32_t irp) {
  const uint32_t e = extension_of(device);
  // During a reset or shutdown no command is started. Finishing the request pulls in the next
  // waiting one, which ends the same way, so the queue drains.
  if (HalIsResetOrShutdownPending()) {
    ext(e).current_irp = irp;
    finish(e, irp, STATUS_SHUTTING_DOWN, 0);
    return;
  }
  const uint32_t s = stack_of(irp);
  guest_write<uint32_t>(s + S_DEVICE, device);
  // Completion routines receive just the extension and find their request through this field, so
  // it must be set before a command starts.
  ext(e).current_irp = irp;
  switch (guest_read<uint8_t>(s + S_MAJOR)) {
    case 2: mu_start_read_write(e, irp); break;
    case 3: mu_start_read_write(e, irp); break;
    case 10: mu_device_control(e, irp); break;
    default: finish(e, irp, STATUS_INVALID_DEVICE_REQUEST, 0); break;  // never left without an answer
  }
}

void mu_start_read_write(uint32_t e, uint32_t irp) {
  MuDeviceExtension& m = ext(e);
  const uint32_t s = stack_of(irp);
  uint64_t offset = guest_read<uint64_t>(s + S_OFFSET);
  uint32_t length = guest_read<uint32_t>(s + S_LENGTH);
  // Testing offset > capacity first keeps capacity - offset from wrapping below zero. The write
  // block test refuses requests before the capacity is known and keeps the modulo below from
  // dividing by zero.
  if ((offset & 0xFFF) || (length & 0xFFF) || offset > m.capacity || length > m.capacity - offset ||
      !m.write_block) {
    finish(e, irp, STATUS_INVALID_PARAMETER, 0);
    return;
  }
  if (!length) {
    finish(e, irp, 0, 0);
    return;
  }
  uint32_t buffer = guest_read<uint32_t>(s + S_BUFFER);
  // Without this flag bit the stack location holds an offset into the user buffer. The sum is
  // stored back because the read-modify-write steps read the address from there again.
  if (!(guest_read<uint8_t>(s + S_FLAGS) & 0x80)) buffer += guest_read<uint32_t>(irp + IRP_USER_BUFFER);
  guest_write<uint32_t>(s + S_BUFFER, buffer);
  m.status_timeout = 8;
  m.retries_left = 2;
  if (guest_read<uint8_t>(s + S_MAJOR) == 2) {
    m.command_done = guest_addr::mu_read_done;
    start(e, 0x28, 1, offset, buffer, length);
    return;
  }
  const uint32_t block = m.write_block;
  const uint32_t r = static_cast<uint32_t>(offset % block);
  // The three bits may be left over from the previous write on this device and would steer the
  // step routines wrongly.
  locked_and32(state_at(e), ~(MU_RMW_HEAD | MU_RMW_TAIL | MU_RMW_SINGLE));
  if (r) {
    // With a 16384-byte write block, offset 4096 and length 32768, the head is 12288 bytes, the
    // middle 16384 and the tail 4096. The middle is written first, straight from the caller's
    // buffer.
    m.head_bytes = block - r;
    if (m.head_bytes > length) {
      // The write begins and ends inside one block. Here tail_bytes counts the old bytes after the
      // caller's data, while in the tail case below it counts the caller's bytes in the last
      // block. Offset 4096 and length 4096 give head_bytes 12288 and tail_bytes 8192.
      m.tail_bytes = m.head_bytes - length;
      locked_or32(state_at(e), MU_RMW_SINGLE);
      mu_rmw_start(e, 0);
      return;
    }
    locked_or32(state_at(e), MU_RMW_HEAD);
    offset += m.head_bytes;
    buffer += m.head_bytes;
    length -= m.head_bytes;
  }
  if (length % block) {
    locked_or32(state_at(e), MU_RMW_TAIL);
    m.tail_bytes = length % block;
    length -= m.tail_bytes;
  }
  // No whole block lies between head and tail, so the work goes directly to the bounce buffer.
  if (!length) {
    mu_rmw_start(e, 0);
    return;
  }
  // With a head or tail left over, the end of the middle write leads into mu_rmw_start; otherwise
  // it ends the request.
  m.command_done = (m.state & (MU_RMW_HEAD | MU_RMW_TAIL)) ? guest_addr::mu_rmw_start : guest_addr::mu_command_done;
  m.status_timeout = 8;
  m.retries_left = 2;
  start(e, 0x2A, 2, offset, buffer, length);
}

void mu_device_control(uint32_t e, uint32_t irp) {
  MuDeviceExtension& m = ext(e);
  const uint32_t s = stack_of(irp);
  const uint32_t code = guest_read<uint32_t>(s + S_CODE);
  const uint32_t out = guest_read<uint32_t>(irp + IRP_USER_BUFFER);
  if (code == IOCTL_VERIFY) {
    if (!guest_read<uint32_t>(s + S_BUFFER)) {
      finish(e, irp, STATUS_INVALID_PARAMETER, 0);
      return;
    }
    mu_start_verify(e, irp);
    return;
  }
  if (code != IOCTL_GEOMETRY && code != IOCTL_PARTITION) {
    finish(e, irp, STATUS_INVALID_DEVICE_REQUEST, 0);
    return;
  }
  if (!out) {
    finish(e, irp, STATUS_INVALID_PARAMETER, 0);
    return;
  }
  if (code == IOCTL_PARTITION) std::memset(g2h(out), 0, 32);
  // The first query has to ask the unit. STATUS_PENDING means that mu_capacity_done will answer
  // this request, so it is finished here only if the command could not be started.
  if (!m.capacity) {
    const uint32_t result = mu_read_capacity(e);
    if (result != STATUS_PENDING) finish(e, irp, result, 0);
    return;
  }
  finish(e, irp, 0, answer_query(m, code, out));
}

uint32_t mu_read_capacity(uint32_t e) {
  MuDeviceExtension& m = ext(e);
  const uint32_t data = ExAllocatePool(8);
  if (!data) return STATUS_NO_POOL;
  m.command_done = guest_addr::mu_capacity_done;
  m.status_timeout = 10;
  m.retries_left = 2;
  m.transfer_flags = 1;
  m.data_buffer = data;
  m.data_length = 8;
  std::memset(&m.cbw[15], 0, 16);
  m.cbw[15] = 0x25;
  mu_bot_start_command(e);
  return STATUS_PENDING;
}

// Reached directly with status 0, or as the completion of the middle write. If that write failed,
// the request ends here without having joined the queue.
void mu_rmw_start(uint32_t e, uint32_t status) {
  MuDeviceExtension& m = ext(e);
  set_phase(e, 0);
  if (is_error(status)) {
    finish(e, m.current_irp, status, 0);
    return;
  }
  std::memset(&m.cbw[15], 0, 16);
  m.status_timeout = 8;
  m.retries_left = 2;
  m.command_done = (m.state & MU_RMW_SINGLE) ? guest_addr::mu_rmw_step_single : guest_addr::mu_rmw_step;
  // The step routines work out their next action from the phase, so it is set before the request
  // can be seen in the queue.
  set_phase(e, 1);
  // Tested before the append. A request that finds the queue empty owns the bounce buffer and
  // starts at once; others are started by mu_resume_waiting when the one ahead finishes.
  const bool was_empty = guest_read<uint32_t>(MU_BOUNCE_QUEUE) == MU_BOUNCE_QUEUE;
  queue_append(m.current_irp + IRP_LIST);
  if (was_empty) guest_call<void>(m.command_done, guest_conv_stdcall, e, 0u);
}

// Each call moves on from the phase that just ended: 2 and 3 read and write the head block, 4 and
// 5 the tail block, 6 finishes. Head and tail together run 1 to 6, a head alone 1, 2, 3, 6, and a
// tail alone 1, 4, 5, 6.
void mu_rmw_step(uint32_t e, uint32_t status) {
  MuDeviceExtension& m = ext(e);
  const uint32_t p = phase_of(e);
  if (!absorb_read_failure(e, status, p == 2 || p == 4)) {
    rmw_finish(e, status);
    return;
  }
  uint32_t next = p + 1;
  if (next == 2 && !(m.state & MU_RMW_HEAD)) next = 4;
  if (next == 4 && !(m.state & MU_RMW_TAIL)) next = 6;
  set_phase(e, next);
  const uint32_t s = stack_of(m.current_irp);
  // These are the request's original values; the shortened ones in mu_start_read_write were local
  // to it.
  const uint64_t o = guest_read<uint64_t>(s + S_OFFSET);
  const uint32_t l = guest_read<uint32_t>(s + S_LENGTH), u = guest_read<uint32_t>(s + S_BUFFER);
  const uint32_t b = m.write_block;
  switch (next) {
    // For offset 4096 and a 12288-byte head this reads the 4096 old bytes from 0. The next phase
    // writes 16384 bytes at 0: those 4096, then the caller's data.
    case 2: start(e, 0x28, 1, o - (b - m.head_bytes), MU_BOUNCE, b - m.head_bytes); break;
    case 3:
      m.split_first = b - m.head_bytes;
      m.split_second = b;
      start(e, 0x2A, 6, o - m.split_first, u, b);
      break;
    // Continuing the example, the old bytes after the request start at 36864 and number 12288.
    // Phase 5 then writes the block at 32768, with the caller's last 4096 bytes in front.
    case 4: start(e, 0x28, 1, o + l, MU_BOUNCE, b - m.tail_bytes); break;
    case 5:
      // The two split values bound the caller's part of the block, here from 0 to tail_bytes; the
      // remainder comes from the bounce buffer.
      m.split_first = 0;
      m.split_second = m.tail_bytes;
      start(e, 0x2A, 6, o + l - m.tail_bytes, u + l - m.tail_bytes, b);
      break;
    default: rmw_finish(e, status); break;
  }
}

// Phases 2 and 3 read the old bytes before and after the caller's data, 4 writes the whole block,
// 5 finishes. For offset 4096 and length 4096 in a 16384-byte block, it reads 4096 bytes at 0 and
// 8192 at 8192, then writes with the split at 4096 and 8192.
void mu_rmw_step_single(uint32_t e, uint32_t status) {
  MuDeviceExtension& m = ext(e);
  const uint32_t p = phase_of(e);
  if (!absorb_read_failure(e, status, p == 2 || p == 3)) {
    rmw_finish(e, status);
    return;
  }
  const uint32_t next = p + 1;
  set_phase(e, next);
  const uint32_t s = stack_of(m.current_irp);
  const uint64_t o = guest_read<uint64_t>(s + S_OFFSET);
  const uint32_t l = guest_read<uint32_t>(s + S_LENGTH), u = guest_read<uint32_t>(s + S_BUFFER);
  const uint32_t b = m.write_block, before = b - m.head_bytes;
  switch (next) {
    case 2: start(e, 0x28, 1, o - before, MU_BOUNCE, before); break;
    // The second read lands right behind the first, so the bounce buffer holds the old bytes with
    // no gap where the caller's data belongs.
    case 3: start(e, 0x28, 1, o + l, MU_BOUNCE + before, m.tail_bytes); break;
    case 4:
      m.split_first = before;
      m.split_second = b - m.tail_bytes;
      start(e, 0x2A, 6, o - before, u, b);
      break;
    default: rmw_finish(e, status); break;
  }
}

// Looks for pages whose old content was lost in an earlier read-modify-write. The scan goes on
// after a match, so that other marked pages in the buffer are overwritten as well.
void mu_read_done(uint32_t e, uint32_t status) {
  const MuDeviceExtension& m = ext(e);
  for (uint32_t offset = 0; offset < m.data_length; offset += PAGE) {
    const uint32_t page = m.data_buffer + offset;
    // The one-word test spares most pages the full 32-byte comparison.
    if (guest_read<uint32_t>(page) != MU_FILL_WORD || std::memcmp(g2h(page), g2h(MU_FILL_MARKER), 32) != 0) continue;
    const uint32_t protect = MmQueryAddressProtect(page);
    // A failure that the command itself reported is kept; otherwise the marker turns the read into
    // a data error, and mu_command_done then reports 0 bytes.
    if (!(status & 0x80000000u)) status = STATUS_DEVICE_DATA_ERROR;
    const bool read_only = (protect & 6) == 2;
    // The caller's page may be read-only to the processor, so it is made writable for the
    // overwrite and gets its old protection back afterwards.
    if (read_only) MmSetAddressProtect(page, 32, (protect & ~2u) | 4);
    for (int word = 7; word >= 0; --word) guest_write<uint32_t>(page + 4 * word, FAIL_WORD);
    if (read_only) MmSetAddressProtect(page, 32, protect);
  }
  mu_command_done(e, status);
}
