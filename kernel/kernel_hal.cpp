// Hal, Ke time and miscellaneous exports: time queries, stalls, shutdown notifications, the
// SMBus and PCI space, interlocked helpers, non-volatile settings and debug output.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "kernel/kernel_data_page.h"
#include "kernel/kernel_hal.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_slot_table.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_timers.h"
#include "kernel/kernel_video.h"
#include "platform/platform.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"

namespace {
// Answers the guest's clock, shutdown, bus, settings and debug calls, many of them with a fixed
// reply instead of real hardware work. Plain functions get guest addresses as 32-bit numbers and
// write through them only after checking that they are non-zero and mapped. Calls that pass values
// in registers go through bridge functions, which read the KernelCall and leave their result in
// eax. The table at the end registers both kinds under their export names. One saved address is
// the only state kept here between calls.
constexpr uint64_t kEpochOffset = 116444736000000000ull;
struct HalState {
  // Atomic because guest threads may get and set it at the same time. It is 0 until the guest
  // stores an address, and it is kept as a plain number that nothing here reads through.
  std::atomic<uint32_t> saved_data_address{0};
};
HalState g_hal;
}  // namespace

// One millisecond is 10000 units of 100 ns, so a clock at 25 ms reads as 250000.
uint64_t KeQueryInterruptTime() { return kernel_clock_ms() * 10000; }
uint64_t KeQueryPerformanceCounter() { return plat::clock_ns() / 1000; }  // microsecond ticks
// Must stay in step with the division in KeQueryPerformanceCounter: 2500000 ns give 2500 ticks,
// and 2500 / 1000000 is the 2.5 ms that passed. Changing one without the other makes guest timing
// run at the wrong speed.
uint64_t KeQueryPerformanceFrequency() { return 1000000; }

void KeQuerySystemTime(uint32_t time_out) {
  if (!time_out || !guest_mapped(time_out, 8)) return;
  // Wall-clock time, unlike the counters above, so it can jump when the host clock is adjusted.
  const int64_t us =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
  // Ten units of 100 ns per microsecond: one second past the host epoch is 1000000 us and adds
  // 10000000 to the offset.
  guest_write<uint64_t>(time_out, kEpochOffset + static_cast<uint64_t>(us) * 10);
}

void KeStallExecutionProcessor(uint32_t microseconds) {
  // Widened before the multiplication, since a stall of 5000000 us is 5000000000 ns and would wrap
  // in 32 bits. The loop yields, so the stall can last longer than asked but not shorter.
  const uint64_t until = plat::clock_ns() + uint64_t{microseconds} * 1000;
  while (plat::clock_ns() < until) std::this_thread::yield();
}

uint32_t HalRegisterShutdownNotification(uint32_t registration, uint32_t do_register) {
  klog(KLogLevel::Info, KLogCat::HAL, "HalRegisterShutdownNotification(0x%08X, %u): not kept", registration,
       do_register);
  return 0;
}
uint32_t HalIsResetOrShutdownPending() { return 0; }
void HalInitiateShutdown() { kernel_requested_exit("shutdown", "the game asked for a shutdown"); }

// A system crash request of the game ends the run like the console would (without its screen).
void KeBugCheck(uint32_t code) {
  char what[80];
  // The finished text is 57 characters, so it fits the buffer with its terminator; a longer
  // wording would be cut, not overrun.
  std::snprintf(what, sizeof what, "the game asked for a system crash (KeBugCheck 0x%08X)", code);
  kernel_requested_exit("bugcheck", what);
}

void KeEnterCriticalRegion() {}
void KeLeaveCriticalRegion() {}
uint32_t KeIsExecutingDpc() { return 0; }

void HalEnableSystemInterrupt(uint32_t, uint32_t) {}
void HalDisableSystemInterrupt(uint32_t) {}

// The SMBus carries the video encoder, temperature and tray state: reads give 0, writes succeed.
uint32_t HalReadSMBusValue(uint32_t address, uint32_t command, uint32_t, uint32_t value_out) {
  // The value and the status are separate: the slot gets 0 as data, and the returned 0 reports
  // success even when there is no slot to fill.
  if (value_out && guest_mapped(value_out, 4)) guest_write<uint32_t>(value_out, 0);
  klog(KLogLevel::Debug, KLogCat::HAL, "SMBus read 0x%02X/0x%02X", address, command);
  return 0;
}
uint32_t HalWriteSMBusValue(uint32_t address, uint32_t command, uint32_t, uint32_t value) {
  klog(KLogLevel::Debug, KLogCat::HAL, "SMBus write 0x%02X/0x%02X = 0x%X", address, command, value);
  return 0;
}
void HalReadWritePCISpace(uint32_t, uint32_t, uint32_t, uint32_t buffer, uint32_t length, uint32_t write) {
  // A read fills the buffer with ones, which is what a PCI bus gives for an absent device. Writes
  // are dropped, and a request above 256 bytes leaves the buffer untouched.
  if (!write && buffer && length <= 256 && guest_mapped(buffer, length)) std::memset(g2h(buffer), 0xFF, length);
}

uint32_t AvGetSavedDataAddress() { return g_hal.saved_data_address.load(); }
void AvSetSavedDataAddress(uint32_t address) { g_hal.saved_data_address.store(address); }

void kernel_hal_reset() { g_hal.saved_data_address.store(0); }
void AvSendTVEncoderOption(uint32_t, uint32_t option, uint32_t, uint32_t result_out) {
  // Option 6 asks for the video standard and cable: report an NTSC-M set-up over composite.
  if (result_out && guest_mapped(result_out, 4)) guest_write<uint32_t>(result_out, option == 6 ? 0x00400100u : 0);
}

// Console settings (language, video flags, time zone...): every value reads as 0.
uint32_t ExQueryNonVolatileSetting(uint32_t index, uint32_t type_out, uint32_t value, uint32_t length,
                                   uint32_t result_length_out) {
  if (type_out && guest_mapped(type_out, 4)) guest_write<uint32_t>(type_out, 4);  // a double word
  // Clears the caller's whole buffer, not just the four bytes of a double word, so no stale bytes
  // pass for a setting.
  if (value && length && length <= 0x1000 && guest_mapped(value, length)) std::memset(g2h(value), 0, length);
  // The smaller of the buffer length and 4: a 2-byte buffer reports 2, a 16-byte one reports 4.
  if (result_length_out && guest_mapped(result_length_out, 4)) guest_write<uint32_t>(result_length_out, length < 4 ? length : 4);
  klog(KLogLevel::Debug, KLogCat::XBOX, "ExQueryNonVolatileSetting(%u) -> 0", index);
  return STATUS_SUCCESS;
}
uint32_t ExSaveNonVolatileSetting(uint32_t index, uint32_t, uint32_t, uint32_t) {
  klog(KLogLevel::Info, KLogCat::XBOX, "ExSaveNonVolatileSetting(%u): not kept", index);
  return STATUS_SUCCESS;
}

// Sections of the image are all mapped at load; loading one is a no-op that succeeds.
uint32_t XeLoadSection(uint32_t) { return STATUS_SUCCESS; }
uint32_t XeUnloadSection(uint32_t) { return STATUS_SUCCESS; }

namespace {
void bridge_DbgPrint(KernelCall& c) {
  // cdecl with a format: the text is logged as it stands (arguments are not formatted).
  const uint32_t fmt = c.arg(0);
  if (fmt && guest_mapped(fmt, 1)) {
    char text[256];
    uint32_t n = 0;
    // The bound keeps one byte for the terminator, so at most 255 characters are logged. Mapping
    // is tested for each byte before it is read, because the string may run up to the end of
    // mapped memory.
    while (n + 1 < sizeof text && guest_mapped(fmt + n, 1) && guest_read<char>(fmt + n)) {
      text[n] = guest_read<char>(fmt + n);
      ++n;
    }
    text[n] = 0;
    // The guest text is passed as an argument, never as the format, so its own percent signs are
    // not interpreted by the logger.
    klog(KLogLevel::Info, KLogCat::XBOX, "DbgPrint: %s", text);
  }
  c.r.eax = 0;
}

// Interlocked helpers: fastcall, the target address in ecx.
void bridge_InterlockedIncrement(KernelCall& c) {
  // Returns the value after the change: a count of 0 becomes 1 and eax is 1. The decrement works
  // the same way, so a count going from 1 to 0 gives 0.
  c.r.eax = static_cast<uint32_t>(__atomic_add_fetch(&guest_ref<int32_t>(c.r.ecx), 1, __ATOMIC_SEQ_CST));
}
void bridge_InterlockedDecrement(KernelCall& c) {
  c.r.eax = static_cast<uint32_t>(__atomic_sub_fetch(&guest_ref<int32_t>(c.r.ecx), 1, __ATOMIC_SEQ_CST));
}
void bridge_InterlockedExchange(KernelCall& c) {
  c.r.eax = __atomic_exchange_n(&guest_ref<uint32_t>(c.r.ecx), c.r.edx, __ATOMIC_SEQ_CST);
}
void bridge_InterlockedExchangeAdd(KernelCall& c) {
  // Returns the value before the addition, unlike the increment: 5 plus 3 leaves 8 in memory and 5
  // in eax.
  c.r.eax = __atomic_fetch_add(&guest_ref<uint32_t>(c.r.ecx), c.r.edx, __ATOMIC_SEQ_CST);
}
void bridge_InterlockedCompareExchange(KernelCall& c) {
  uint32_t expected = c.arg(0);  // the comparand is the one stack argument
  // On a mismatch the builtin puts the current value into expected; on a match expected already
  // equals the old value. Either way it ends up holding what memory held before. The strong form
  // (false) matters: a spurious failure would leave the comparand there, and the guest would take
  // that for a completed swap.
  __atomic_compare_exchange_n(&guest_ref<uint32_t>(c.r.ecx), &expected, c.r.edx, false, __ATOMIC_SEQ_CST,
                              __ATOMIC_SEQ_CST);
  c.r.eax = expected;
}
}  // namespace

KERNEL_EXPORT(KeQueryInterruptTime);
KERNEL_EXPORT(KeQueryPerformanceCounter);
KERNEL_EXPORT(KeQueryPerformanceFrequency);
KERNEL_EXPORT(KeQuerySystemTime);
KERNEL_EXPORT(KeStallExecutionProcessor);
KERNEL_EXPORT(HalRegisterShutdownNotification);
KERNEL_EXPORT(HalIsResetOrShutdownPending);
KERNEL_EXPORT(HalInitiateShutdown);
KERNEL_EXPORT(KeBugCheck);
KERNEL_EXPORT(KeEnterCriticalRegion);
KERNEL_EXPORT(KeLeaveCriticalRegion);
KERNEL_EXPORT(KeIsExecutingDpc);
KERNEL_EXPORT(HalEnableSystemInterrupt);
KERNEL_EXPORT(HalDisableSystemInterrupt);
KERNEL_EXPORT(HalReadSMBusValue);
KERNEL_EXPORT(HalWriteSMBusValue);
KERNEL_EXPORT(HalReadWritePCISpace);
KERNEL_EXPORT(AvGetSavedDataAddress);
KERNEL_EXPORT(AvSetSavedDataAddress);
KERNEL_EXPORT(AvSendTVEncoderOption);
KERNEL_EXPORT(ExQueryNonVolatileSetting);
KERNEL_EXPORT(ExSaveNonVolatileSetting);
KERNEL_EXPORT(XeLoadSection);
KERNEL_EXPORT(XeUnloadSection);
KERNEL_BRIDGE(DbgPrint, bridge_DbgPrint, 0);
KERNEL_BRIDGE(InterlockedIncrement, bridge_InterlockedIncrement, 0);
KERNEL_BRIDGE(InterlockedDecrement, bridge_InterlockedDecrement, 0);
KERNEL_BRIDGE(InterlockedExchange, bridge_InterlockedExchange, 0);
KERNEL_BRIDGE(InterlockedExchangeAdd, bridge_InterlockedExchangeAdd, 0);
// The 4 matches the comparand's single stack slot; the other interlocked calls take their operands
// in registers and have 0.
KERNEL_BRIDGE(InterlockedCompareExchange, bridge_InterlockedCompareExchange, 4);
