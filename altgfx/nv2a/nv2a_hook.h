// NV2A register-window hook: turns guest accesses to the PVIDEO page of the NV2A register
// window (guest 0xFD008000-0xFD008FFF) into operations on the register model. The set-up makes
// that page inaccessible and claims it among the trapped device ranges, so a guest access there
// faults and reaches nv2a_mmio_access with the faulting thread's registers; the access is
// performed on the model by the runtime's instruction decoder for trapped accesses, which
// updates the registers and flags and steps past the instruction. Two accessors let the frame
// window's video-overlay path read the PVIDEO registers and mark an overlay buffer consumed.
//
// Start-up never calls nv2a_hook_init: until something does, the accessors answer as if no
// overlay were in use.
#pragma once
#include <cstdint>

#include "platform/platform.h"
#include "runtime/guest_window.h"

constexpr uint32_t NV2A_WINDOW_BASE = NV2A_MIRROR_BASE;
constexpr uint32_t NV2A_PVIDEO_PAGE = NV2A_WINDOW_BASE + 0x8000u;
constexpr uint32_t NV2A_VRAM_BYTES = 0x4000000u;   // 64 MB
constexpr uint32_t NV2A_RAMIN_BYTES = 0x100000u;   // 1 MB
constexpr uint32_t NV2A_PVIDEO_WORDS = 1024;
constexpr uint32_t NV2A_PVIDEO_BUFFER = 0x8700;    // buffer-in-use bits (0 and 4)

// The set-up: stores the guest base, allocates VRAM and RAMIN (65 MB), creates the model and
// traps the PVIDEO page. Without the model nothing is trapped.
void nv2a_hook_init(uint8_t* guest_base);
// One trapped access: true when it was performed (registers updated, rip advanced).
bool nv2a_mmio_access(plat::TrapRegisters& regs, uintptr_t fault_host_address, uint32_t guest_address, bool is_write);
// Performs the instruction at regs.rip on the register-window offset.
bool nv2a_mmio_decode(plat::TrapRegisters& regs, uint32_t offset);
// True when the 64 KB block holding `address` is committed read/write memory, zero-filled.
bool nv2a_commit_block(void* address);

// The 32-bit PVIDEO registers at offsets 0x000-0xFFC in `out[0..1023]`; false (buffer untouched)
// while the model does not exist.
bool nv2a_hook_read_pvideo(uint32_t* out);
// Marks overlay buffer 0 or 1 consumed (clears its in-use bit); nothing for another buffer or
// while the model does not exist.
void nv2a_hook_release_overlay_buffer(uint32_t buffer);

struct Nv2aHookCounters {
  uint32_t reads, writes, decode_failures;
};
Nv2aHookCounters nv2a_hook_counters();

// Forgets the hook (its trap and guest base) and the model (tests). The 65 MB block is freed.
void nv2a_hook_reset();
