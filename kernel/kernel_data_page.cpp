/*
 * Keeps one page of guest memory holding the variables that the kernel exports as data, and gives
 * out addresses inside it. The page is allocated and filled on the first request, and the address
 * functions go through kernel_data_page, so whichever caller comes first creates it.
 * kernel_data_update_times then refreshes the clock fields in place, while the other fields keep
 * their values from the fill. A mutex guards the page address, not the later writes to its fields.
 */
#include "kernel/kernel_data_page.h"

#include <chrono>
#include <cstring>
#include <mutex>

#include "kernel/kernel_exports.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/ram_pages.h"

namespace {
struct DataPageState {
  std::mutex mutex;
  uint32_t page = 0;
};
DataPageState g_data_page;

constexpr char kImageName[] = "\\Device\\CdRom0\\default.xbe";

// 100 ns units between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochOffset = 116444736000000000ull;

// Runs once per page with the mutex held, so no caller receives the address before the constants
// are in place. Fields not set here, such as `launch_data_page`, stay zero.
void fill(uint32_t page) {
  std::memset(g2h(page), 0, 0x1000);
  KernelDataPage& d = guest_ref<KernelDataPage>(page);
  // In 100 ns units this is 1 ms per tick, which matches kernel_data_update_times, where the tick
  // count advances by one per millisecond and the interrupt time by 10000.
  d.time_increment = 10000;
  d.hardware_info.flags = 0;
  d.hardware_info.gpu_revision = 0xA1;
  d.hardware_info.mcp_revision = 0xB1;
  d.version[0] = 1;
  d.version[1] = 0;
  d.version[2] = 5838;
  d.version[3] = 1;
  d.debugger_enabled = 0;
  d.debugger_not_present = 1;
  d.disk_cache_partitions = 3;
  const char tags[7][5] = {"Even", "Muta", "Sema", "Time", "Thre", "Devi", "File"};
  // Four characters are copied without the terminator. The position in `tags` is the index by
  // which kernel_object_type_address finds the record, so the order must agree with
  // KernelObjectTypeIndex.
  for (int i = 0; i < 7; ++i) std::memcpy(&d.types[i].tag, tags[i], 4);
  // The length leaves out the terminator and the maximum includes it: 26 and 27 for this path. The
  // buffer field holds a guest address, since guest code follows it, and points at the text stored
  // in this same page.
  d.image_name_length = static_cast<uint16_t>(sizeof kImageName - 1);
  d.image_name_maximum = static_cast<uint16_t>(sizeof kImageName);
  d.image_name_buffer = page + static_cast<uint32_t>(offsetof(KernelDataPage, image_name_text));
  std::memcpy(d.image_name_text, kImageName, sizeof kImageName);
}
}  // namespace

// Returns 0 when there is no guest window or no page left. Nothing is remembered in that case, so
// a later call tries again.
uint32_t kernel_data_page() {
  std::lock_guard<std::mutex> lock(g_data_page.mutex);
  if (g_data_page.page) return g_data_page.page;
  if (!g_guest_base || ram_pages_count() == 0) return 0;
  const uint32_t first = ram_pages_alloc(1, 1, RamOwner::Reserved, true);
  if (first == RAM_PAGES_NONE) {
    log_line("  [KERNEL] no guest page left for the kernel data page");
    return 0;
  }
  // The allocator returns a page number, and the shift turns it into an address: page 0x123
  // becomes 0x123000.
  g_data_page.page = first << 12;
  fill(g_data_page.page);
  return g_data_page.page;
}

// Forgets the address without giving the page back to the allocator; the next request allocates
// and fills a new one.
void kernel_data_page_reset() {
  std::lock_guard<std::mutex> lock(g_data_page.mutex);
  g_data_page.page = 0;
}
// The page is one of the window's own: the next window (a second run, the next test) makes its
// own, where the old address may lie past its RAM or be handed to another owner.
FORGET_WITH_GUEST_WINDOW(kernel_data_page_reset);

uint32_t kernel_object_type_address(KernelObjectTypeIndex type) {
  const uint32_t page = kernel_data_page();
  return page ? page + static_cast<uint32_t>(offsetof(KernelDataPage, types) + type * sizeof(KernelObjectTypeRecord))
              : 0;
}

uint32_t kernel_tick_count_address() {
  const uint32_t page = kernel_data_page();
  return page ? page + static_cast<uint32_t>(offsetof(KernelDataPage, tick_count)) : 0;
}

// Gives the address of the variable, not its value, because the game reads these exports through a
// pointer. An ordinal that is not a data export gives 0, as does a missing page.
uint32_t kernel_data_export_address(uint32_t ordinal) {
  const uint32_t page = kernel_data_page();
  if (!page) return 0;
  auto at = [page](size_t off) { return page + static_cast<uint32_t>(off); };
  switch (ordinal) {
    case KORD_KeTickCount: return at(offsetof(KernelDataPage, tick_count));
    case KORD_KeTimeIncrement: return at(offsetof(KernelDataPage, time_increment));
    case KORD_KeSystemTime: return at(offsetof(KernelDataPage, system_time));
    case KORD_KeInterruptTime: return at(offsetof(KernelDataPage, interrupt_time));
    case KORD_XboxHardwareInfo: return at(offsetof(KernelDataPage, hardware_info));
    case KORD_XboxKrnlVersion: return at(offsetof(KernelDataPage, version));
    case KORD_KdDebuggerEnabled: return at(offsetof(KernelDataPage, debugger_enabled));
    case KORD_KdDebuggerNotPresent: return at(offsetof(KernelDataPage, debugger_not_present));
    case KORD_HalDiskCachePartitionCount: return at(offsetof(KernelDataPage, disk_cache_partitions));
    case KORD_LaunchDataPage: return at(offsetof(KernelDataPage, launch_data_page));
    // The image name export is a counted string record, so its address is that of the length, its
    // first field.
    case KORD_XeImageFileName: return at(offsetof(KernelDataPage, image_name_length));
    case KORD_ExEventObjectType: return kernel_object_type_address(KOT_EVENT);
    case KORD_ExMutantObjectType: return kernel_object_type_address(KOT_MUTANT);
    case KORD_ExSemaphoreObjectType: return kernel_object_type_address(KOT_SEMAPHORE);
    case KORD_ExTimerObjectType: return kernel_object_type_address(KOT_TIMER);
    case KORD_PsThreadObjectType: return kernel_object_type_address(KOT_THREAD);
    case KORD_IoDeviceObjectType: return kernel_object_type_address(KOT_DEVICE);
    case KORD_IoFileObjectType: return kernel_object_type_address(KOT_FILE);
    default: return 0;
  }
}

void kernel_data_update_times(uint64_t now_ms) {
  const uint32_t page = kernel_data_page();
  if (!page) return;
  KernelDataPage& d = guest_ref<KernelDataPage>(page);
  // Keeps the low 32 bits, so the tick count wraps after about 49.7 days while the 64-bit
  // interrupt time below runs on.
  __atomic_store_n(&d.tick_count, static_cast<uint32_t>(now_ms), __ATOMIC_RELEASE);
  const uint64_t itime = now_ms * 10000;
  // Writers store high2, low, high1 so that a reader comparing high1 and high2 sees a whole value.
  __atomic_store_n(&d.interrupt_time.high2, static_cast<int32_t>(itime >> 32), __ATOMIC_RELEASE);
  // For `now_ms` = 500000, `itime` is 5000000000, stored as high 1 and low 705032704.
  __atomic_store_n(&d.interrupt_time.low, static_cast<uint32_t>(itime), __ATOMIC_RELEASE);
  __atomic_store_n(&d.interrupt_time.high1, static_cast<int32_t>(itime >> 32), __ATOMIC_RELEASE);
  // The wall time comes from the host clock, not from `now_ms`, so it can jump when the host's
  // clock is set. Microseconds times 10 give 100 ns units, and the offset moves the start from
  // 1970 to 1601.
  const uint64_t wall = kEpochOffset + static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count()) * 10;
  __atomic_store_n(&d.system_time.high2, static_cast<int32_t>(wall >> 32), __ATOMIC_RELEASE);
  __atomic_store_n(&d.system_time.low, static_cast<uint32_t>(wall), __ATOMIC_RELEASE);
  __atomic_store_n(&d.system_time.high1, static_cast<int32_t>(wall >> 32), __ATOMIC_RELEASE);
}
