// The guest address window: one 4 GB reservation holding guest RAM at 0 and again as the
// contiguous window at 0x80000000 (two views of one mapping), the NV2A register mirror and the
// MCPX device aperture.
#pragma once
#include <cstdint>
#include <string>

#include "runtime/concat.h"

// A guest address range [lo, hi): hi is 0 while nothing is recorded.
struct GuestRange {
  uint32_t lo;
  uint32_t hi;
};

constexpr uint64_t GUEST_WINDOW_SIZE = 0x100000000ull;
constexpr uint32_t GUEST_RAM_SIZE_DEFAULT = 64u << 20;
constexpr uint32_t GUEST_PAGE_SIZE = 0x1000;
constexpr uint32_t GUEST_CONTIG_BASE = 0x80000000u;
constexpr uint32_t NV2A_MIRROR_BASE = 0xFD000000u;
constexpr uint32_t NV2A_MIRROR_SIZE = 16u << 20;
constexpr uint32_t KERNEL_THUNK_BASE = 0xFE000000u;
constexpr uint32_t MCPX_APERTURE_BASE = 0xFE800000u;
constexpr uint32_t MCPX_APERTURE_SIZE = 8u << 20;
constexpr uint32_t APU_TRAP_BASE = MCPX_APERTURE_BASE;  // the audio processor opens the aperture
constexpr uint32_t APU_TRAP_LAST = 0xFE82FFFFu;  // inclusive: the first 0x30000 bytes
constexpr uint32_t AC97_BASE = 0xFEC00000u;
constexpr uint32_t AC97_CODEC_READY_WORD = 0xFEC00130u;
constexpr uint32_t OHCI0_BASE = 0xFED00000u;
constexpr uint32_t OHCI1_BASE = 0xFED08000u;

// The guest addresses at which the game keeps data of its own that the program reads and writes
// itself (the graphics runtime's device pointer at 0x166B48, the pad records, the class-registry
// and resource-type tables, the image constants): all of them lie inside the game image's range
// below this end. A title whose image is smaller (a test title of one page) still has the range
// kept away from the guest heap and the contiguous arena, or their clears would wipe those words.
constexpr GuestRange GAME_FIXED_DATA_RANGE = {0x00010000u, 0x00400000u};

struct MemoryLayoutConfig {
  uint32_t ram_size = GUEST_RAM_SIZE_DEFAULT;  // a multiple of 64 KB, at most 128 MB
  GuestRange image = {0, 0};                   // lowest section start, highest section end
  // Pages no allocator hands out besides the sections: the image's whole reserved range (the XBE
  // header's base up to base + image size) and GAME_FIXED_DATA_RANGE. They are taken as image
  // pages before anything else takes pages; {0, 0}: the sections alone.
  GuestRange kept = {0, 0};
  uint32_t boot_stack_size = 256 * 1024;       // the boot thread's guest stack, from RAM
  std::u16string title_name;                   // certificate title (up to 40 UTF-16 characters)
  bool nv2a_mirror = true;                     // map the NV2A register mirror
};

// Builds the window, publishes the guest base and records the image and boot-stack ranges.
// With VEXLIN_AC97_READY the audio port (when there is one) arms its bus-master trap; the title
// goes to the window-services port. With VEXLIN_EXT_VMA an extra window is reserved from the end of
// the RAM views up to 0x7FFE0000. The push-buffer thread is the NV2A subsystem's (its start).
// The window comes up with every view (RAM at 0 and at the contiguous window, the MCPX aperture,
// the NV2A mirror when asked for) or not at all: a try that cannot place one is released and the
// window is built again elsewhere, each failed try logged. Returns false (with a "[BOOT]" line and
// nothing left mapped) when the RAM size is refused or no try succeeds.
bool xbox_MemoryLayoutInit(const MemoryLayoutConfig& config);
// Releases the window and resets the arena, heap and page maps. Threads that use guest memory
// are stopped before (by their subsystems' stop). Every routine registered with
// FORGET_WITH_GUEST_WINDOW runs first.
void xbox_MemoryLayoutShutdown();

// Host-side state that holds guest addresses (records, pools and tables made from the window's
// heap) is only good for the window it was made in. Its owner registers one routine that drops
// it, touching host state only; xbox_MemoryLayoutShutdown runs each, so the next window (a second
// run in one process, the next test) starts from nothing instead of following old addresses.
using GuestWindowForget = void (*)();
struct GuestWindowForgetRegistration {
  explicit GuestWindowForgetRegistration(GuestWindowForget forget);
};
#define FORGET_WITH_GUEST_WINDOW(fn) \
  static const GuestWindowForgetRegistration VEXLIN_CONCAT(guest_window_forget_, __COUNTER__)(&(fn))

uint8_t* xbox_guest_base();  // host address of guest 0, null before the window exists
uint8_t* xbox_ram_view();    // host address of the RAM view (equals the guest base)
uint32_t xbox_ram_size();    // 0 when no RAM is mapped

GuestRange title_image_range();
GuestRange boot_stack_range();
// Whether the executor's report flag is set (VEXLIN_NV2A_TRACE, VEXLIN_PB_SCAN or VEXLIN_PB_EXEC).
bool nv2a_report_flag();
// Whether the first 0x30000 bytes of the audio processor's aperture are trapped.
bool apu_range_trapped();
// Makes those bytes inaccessible so that every access faults into the register trap. Start-up
// calls it only once the audio processor exists; until then the range is plain memory.
bool apu_range_trap_arm();
void apu_range_trap_disarm();
// Adds one to the aperture's word at `addr` (within the trapped bytes) while those bytes are plain
// memory, and does nothing once they are trapped: a trapped range is seen from the flag alone;
// otherwise checked and written under the lock that arming and disarming take, so that another
// thread's arming cannot protect the page between the check and the write. Says whether it added.
bool apu_range_word_bump_untrapped(uint32_t addr);
bool nv2a_mirror_present();
// Size of the extra reserved window below 0x7FFE0000 (0 unless configured).
uint32_t ext_vma_window_size();

// The guest range check of device code: false when RAM is not mapped or addr lies below the
// calling thread's guest fs base; true inside the contiguous window (when it exists); else true
// when addr + size does not exceed the RAM size.
bool guest_range_ok(uint32_t addr, uint32_t size);
// Whether every byte of [addr, addr + size) lies in a mapped region of the window (RAM, its
// contiguous view, the NV2A mirror or the MCPX aperture).
bool guest_mapped(uint32_t addr, uint32_t size);
