// The kernel data page: the records behind the kernel's data exports (tick count, system and
// interrupt time, hardware info, version, object types, image file name, launch data pointer).
// One guest page, taken from guest RAM when first needed; import slots of data exports hold the
// addresses of these records.
#pragma once
#include <cstddef>
#include <cstdint>

struct KernelSystemTime {  // the 12-byte time record the guest reads
  uint32_t low;
  int32_t high1;
  int32_t high2;
};

struct KernelHardwareInfo {
  uint32_t flags;        // 0: no second port/slot rule
  uint8_t gpu_revision;  // 0xA1
  uint8_t mcp_revision;  // 0xB1
  uint8_t reserved[2];
};

struct KernelObjectTypeRecord {  // identity of an object type; the guest compares addresses
  uint32_t tag;
  uint32_t reserved[3];
};

struct KernelDataPage {
  uint32_t tick_count;                 // KeTickCount (ms)
  uint32_t time_increment;             // KeTimeIncrement (100 ns units per tick)
  KernelSystemTime system_time;        // KeSystemTime
  KernelSystemTime interrupt_time;     // KeInterruptTime
  KernelHardwareInfo hardware_info;    // XboxHardwareInfo
  uint16_t version[4];                 // XboxKrnlVersion
  uint8_t debugger_enabled;            // KdDebuggerEnabled
  uint8_t debugger_not_present;        // KdDebuggerNotPresent
  uint16_t reserved0;
  uint32_t disk_cache_partitions;      // HalDiskCachePartitionCount
  uint32_t launch_data_page;           // LaunchDataPage (guest pointer, 0: none)
  uint32_t reserved1;
  KernelObjectTypeRecord types[8];     // event, mutant, semaphore, timer, thread, device, file, spare
  uint16_t image_name_length;          // XeImageFileName (ANSI string record)
  uint16_t image_name_maximum;
  uint32_t image_name_buffer;
  char image_name_text[64];
};
static_assert(offsetof(KernelDataPage, tick_count) == 0);
static_assert(offsetof(KernelDataPage, hardware_info) == 0x20);
static_assert(offsetof(KernelDataPage, types) == 0x40);
static_assert(sizeof(KernelDataPage) <= 0x1000);

enum KernelObjectTypeIndex : uint32_t {
  KOT_EVENT = 0, KOT_MUTANT, KOT_SEMAPHORE, KOT_TIMER, KOT_THREAD, KOT_DEVICE, KOT_FILE
};

// Guest address of the page (built on first use; 0 when guest RAM cannot serve a page).
uint32_t kernel_data_page();
// Guest address of the record of a data export, 0 for an ordinal that is not one.
uint32_t kernel_data_export_address(uint32_t ordinal);
// Address of the KeTickCount word (the push-buffer thread stores the tick count there).
uint32_t kernel_tick_count_address();
uint32_t kernel_object_type_address(KernelObjectTypeIndex type);
// Stores the tick count and the system and interrupt times (called by the timer thread).
void kernel_data_update_times(uint64_t now_ms);
// Forgets the page (the guest window is going away or was rebuilt).
void kernel_data_page_reset();
