/*
 * Completes codec channel resets by keeping the guest page read-only: a guest store faults into
 * the trap, which performs it and clears the reset bits before the guest can poll them. Arming,
 * the trap and disarming share one page pointer, and a null pointer means not armed.
 */
#include "audio/ac97.h"

#include <cstring>

#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/mmio_trap.h"
#include "runtime/x86_decode.h"

namespace {

constexpr uint32_t PAGE = 0x1000;
struct Ac97TrapState {
  uint8_t* armed_page = nullptr;  // host address of the trapped page, null when not armed
};
Ac97TrapState g_ac97;

uint32_t page_read(void*, uint32_t offset, int size) {
  uint32_t v = 0;
  // An access that would run past the page's end reads as 0; page_write drops such a store.
  if (offset + static_cast<uint32_t>(size) <= PAGE) std::memcpy(&v, g_ac97.armed_page + offset, static_cast<size_t>(size));
  return v;
}

// Performs the write on the briefly writable page, then completes every requested channel reset.
void page_write(void*, uint32_t offset, uint32_t value, int size) {
  plat::protect(g_ac97.armed_page, PAGE, plat::Prot::ReadWrite);
  if (offset + static_cast<uint32_t>(size) <= PAGE) std::memcpy(g_ac97.armed_page + offset, &value, static_cast<size_t>(size));
  // Clears bit 1 in all eight control bytes, 0x10B to 0x17B, whichever offset was written.
  for (int k = 0; k < AC97_CHANNELS; ++k) g_ac97.armed_page[AC97_CONTROL_FIRST + 16 * k] &= static_cast<uint8_t>(~0x02);
  plat::protect(g_ac97.armed_page, PAGE, plat::Prot::Read);
}

bool ac97_trap(plat::TrapRegisters& regs, uintptr_t, uint32_t guest, bool is_write, void*) {
  // The page stays readable while armed, so only write faults are handled here.
  if (!g_ac97.armed_page || !is_write) return false;
  const TrapAccessOps ops{&page_read, &page_write, nullptr};
  return decode_trapped_access(regs, guest - AC97_BASE, ops);
}

}  // namespace

void ac97_arm_bus_master_trap() {
  if (!xbox_guest_base() || !guest_mapped(AC97_BASE, PAGE) || g_ac97.armed_page) return;
  // Set before the claim, since the trap refuses faults while this is null; failure below clears
  // it again.
  g_ac97.armed_page = g2h(AC97_BASE);
  if (mmio_claim_range(AC97_BASE, AC97_BASE + PAGE - 1, &ac97_trap, nullptr, "AC97")) {
    if (plat::protect(g_ac97.armed_page, PAGE, plat::Prot::Read)) {
      log_line("  AC97: bus-master writes trapped at 0x%08X (channel reset completes on write)\n", AC97_BASE);
      return;
    }
    mmio_release_range(AC97_BASE);
  }
  g_ac97.armed_page = nullptr;
  log_line("  AC97: could not arm the bus-master write trap; a channel reset will spin\n");
}

void ac97_disarm() {
  if (!g_ac97.armed_page) return;
  // Subtracting AC97_BASE gives the window base at arming time; if the window has since gone or
  // moved, the old page isn't touched.
  if (xbox_guest_base() == g_ac97.armed_page - AC97_BASE && plat::protect(g_ac97.armed_page, PAGE, plat::Prot::ReadWrite))
    mmio_mark_memory_again(AC97_BASE, AC97_BASE + PAGE - 1);
  mmio_release_range(AC97_BASE);
  g_ac97.armed_page = nullptr;
}

bool ac97_armed() { return g_ac97.armed_page != nullptr; }
