// The guest thread block and the thread record, the two records every guest thread reaches
// through fs. Each guest thread's fs points at one GUEST_TIB_SIZE block (alloc_guest_tib) that is
// its TIB and its processor control region at once; the block holds a thread record at
// GUEST_TIB_THREAD_RECORD (until the kernel links the thread's own object) and the thread's TLS
// copy from GUEST_TIB_TLS_AREA to its end. A kernel thread object is a thread record.
// Fields are reached with guest_read / guest_write at `address + offsetof(Record, field)`: guest
// records need not be aligned as the host would align them.
#pragma once
#include <cstddef>
#include <cstdint>

struct GuestTib {
  uint32_t exception_list;   // 0x00: the SEH chain (0xFFFFFFFF: its end)
  uint32_t stack_base;       // 0x04: the stack's top
  uint32_t stack_limit;      // 0x08: its lowest address
  uint32_t reserved_0c[3];
  uint32_t self;             // 0x18: the TIB's own address
  uint32_t self_pcr;         // 0x1C: the processor control region's own address (this block)
  uint32_t prcb;             // 0x20: the processor block (it starts at current_thread)
  uint8_t irql;              // 0x24: the thread's interrupt request level
  uint8_t reserved_25[3];
  uint32_t current_thread;   // 0x28: the current thread record (fs:[0x28])
};
static_assert(offsetof(GuestTib, stack_base) == 0x04);
static_assert(offsetof(GuestTib, stack_limit) == 0x08);
static_assert(offsetof(GuestTib, self) == 0x18);
static_assert(offsetof(GuestTib, self_pcr) == 0x1C);
static_assert(offsetof(GuestTib, prcb) == 0x20);
static_assert(offsetof(GuestTib, irql) == 0x24);
static_assert(offsetof(GuestTib, current_thread) == 0x28);

constexpr uint32_t GUEST_TIB_THREAD_RECORD = 0x100;  // the block's own thread record
constexpr uint32_t GUEST_TIB_TLS_AREA = 0x200;       // the TLS copy, up to the block's end

// The thread record (the kernel's thread object), as far as the host reads and writes it.
struct GuestThreadRecord {
  uint8_t dispatcher_header[16];  // 0x00: waitable like any dispatcher object
  int32_t priority;               // 0x10
  int32_t base_priority;          // 0x14
  uint32_t exit_status;           // 0x18
  uint32_t reserved_1c[3];
  uint32_t tls_data;              // 0x28: the thread's TLS copy
  uint8_t reserved_2c[0x130 - 0x2C];
  uint32_t unique_thread;         // 0x130: the thread id
  uint8_t reserved_134[0x140 - 0x134];
};
static_assert(offsetof(GuestThreadRecord, priority) == 0x10);
static_assert(offsetof(GuestThreadRecord, base_priority) == 0x14);
static_assert(offsetof(GuestThreadRecord, exit_status) == 0x18);
static_assert(offsetof(GuestThreadRecord, tls_data) == 0x28);
static_assert(offsetof(GuestThreadRecord, unique_thread) == 0x130);
static_assert(sizeof(GuestThreadRecord) == 0x140);
