// The kernel's records in guest memory, laid out as the game's code expects them. Fields are
// reached with guest_read / guest_write at `address + offsetof(Record, field)` (or guest_ref for
// records the guest aligns): guest records need not be aligned as the host would align them.
// The thread block and the thread record are the runtime's (runtime/guest_thread_block.h).
#pragma once
#include <cstddef>
#include <cstdint>

// The head of every waitable object (events, semaphores, mutants, timers, threads).
struct DispatcherHeader {
  uint8_t type;
  uint8_t absolute;
  uint8_t size;  // in 4-byte units
  uint8_t inserted;
  int32_t signal_state;
  uint32_t wait_list_flink;
  uint32_t wait_list_blink;
};
static_assert(sizeof(DispatcherHeader) == 16);
static_assert(offsetof(DispatcherHeader, signal_state) == 4);
static_assert(offsetof(DispatcherHeader, wait_list_flink) == 8);

// The DPC record (28 bytes).
struct GuestDpc {
  uint16_t type;  // 19
  uint8_t inserted;
  uint8_t padding;
  uint32_t list_flink, list_blink;
  uint32_t routine;
  uint32_t context;
  uint32_t argument1;
  uint32_t argument2;
};
static_assert(sizeof(GuestDpc) == 28);
static_assert(offsetof(GuestDpc, routine) == 0x0C);

// The timer record (40 bytes): a dispatcher header, due time, list entry, DPC, period.
struct GuestTimer {
  DispatcherHeader header;
  int64_t due_time;  // 100 ns units; negative: relative
  uint32_t list_flink, list_blink;
  uint32_t dpc;
  int32_t period;  // ms; 0: one-shot
};
static_assert(offsetof(GuestTimer, due_time) == 0x10);
static_assert(offsetof(GuestTimer, dpc) == 0x20);
static_assert(offsetof(GuestTimer, period) == 0x24);
static_assert(sizeof(GuestTimer) == 40);

// The interrupt object (44 bytes) as the host reads it: its service routine, the routine's
// context and the vector it connects to.
struct GuestInterrupt {
  uint32_t service_routine;
  uint32_t service_context;
  uint32_t vector;
  uint32_t reserved[8];
};
static_assert(offsetof(GuestInterrupt, service_context) == 0x04);
static_assert(offsetof(GuestInterrupt, vector) == 0x08);
static_assert(sizeof(GuestInterrupt) == 44);

// The device object (56 bytes), followed by its extension.
struct GuestDeviceObject {
  uint16_t type;
  uint16_t size;
  uint32_t reference_count;
  uint32_t driver_object;
  uint32_t reserved_0c[3];
  uint32_t device_extension;  // 0x18: the extension after the record, 0 without one
  uint8_t device_type;        // 0x1C
  uint8_t stack_size;         // 0x1D
  uint8_t reserved_1e[2];
  uint32_t reserved_20[6];
};
static_assert(offsetof(GuestDeviceObject, size) == 0x02);
static_assert(offsetof(GuestDeviceObject, reference_count) == 0x04);
static_assert(offsetof(GuestDeviceObject, driver_object) == 0x08);
static_assert(offsetof(GuestDeviceObject, device_extension) == 0x18);
static_assert(offsetof(GuestDeviceObject, device_type) == 0x1C);
static_assert(offsetof(GuestDeviceObject, stack_size) == 0x1D);
static_assert(sizeof(GuestDeviceObject) == 56);
