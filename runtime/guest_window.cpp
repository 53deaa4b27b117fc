#include "runtime/guest_window.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/platform.h"
#include "runtime/contig_arena.h"
#include "runtime/env_switches.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_memory.h"
#include "runtime/mmio_trap.h"
#include "runtime/log.h"
#include "runtime/ports.h"
#include "runtime/ram_pages.h"

uint8_t* g_guest_base = nullptr;

namespace {
constexpr uint32_t EXT_VMA_LIMIT = 0x7FFE0000u;

// What one window is made of; released whole by its shut-down.
struct GuestWindow {
  plat::AddressWindow* window = nullptr;
  plat::SharedMemory* ram = nullptr;
  uint32_t ram_size = 0;
  bool contig_view = false;
  bool nv2a_mirror = false;
  bool mcpx_aperture = false;
  bool report_flag = false;
  uint32_t ext_vma = 0;
  GuestRange image = {0, 0};
  GuestRange boot_stack = {0, 0};
};
struct GuestWindowState : GuestWindow {
  // Read by the push-buffer thread while the audio stop may clear it.
  std::atomic<bool> apu_trapped{false};
};
GuestWindowState g_win;

// Written only by static registration, before main.
std::vector<GuestWindowForget>& forget_routines() {
  static std::vector<GuestWindowForget> routines;
  return routines;
}

bool in_range(uint32_t addr, uint32_t size, uint32_t base, uint32_t region) {
  return addr >= base && uint64_t{addr} + size <= uint64_t{base} + region;
}

// Takes the free pages of `kept` (clipped to RAM) as image pages, so that neither the guest heap
// nor the contiguous arena nor the virtual-memory services hand out an address the game keeps
// data at. Pages the sections took already stay theirs.
void keep_game_pages(GuestRange kept, uint32_t ram_size) {
  const uint32_t hi = kept.hi < ram_size ? kept.hi : ram_size;
  if (hi <= kept.lo) return;
  const uint32_t first = kept.lo / GUEST_PAGE_SIZE;
  const uint32_t last = (hi + GUEST_PAGE_SIZE - 1) / GUEST_PAGE_SIZE;
  uint32_t taken = 0;
  for (uint32_t p = first; p < last; ++p)
    if (ram_page_owner(p) == RamOwner::Free && ram_pages_claim(p, 1, RamOwner::Image)) ++taken;
  log_line("[BOOT] guest pages 0x%08X..0x%08X kept for the game's image and data (%u pages beside the sections)",
           first * GUEST_PAGE_SIZE, last * GUEST_PAGE_SIZE, taken);
}

// A try that cannot place every view is given up whole and built again elsewhere: another
// thread's allocation can land in the window while a view replaces part of it (the fixed-view
// route frees the range first), and a layout that runs without a view faults on its first use.
// A try costs a few milliseconds. Under wine, with four threads reserving and freeing blocks of up
// to a gigabyte beside it, four tries were all lost about once in 1,200 layouts; eight are not.
constexpr int LAYOUT_TRIES = 8;

// One try: a fresh 4 GB reservation with guest RAM at 0 and at the contiguous window, the MCPX
// aperture and (when asked for) the NV2A mirror. On failure the reservation is released, so that
// nothing of this try stays mapped; guest RAM itself (g_win.ram) is kept for the next try.
bool build_window(uint32_t ram_size, bool nv2a_mirror, int attempt) {
  g_win.window = plat::window_reserve(GUEST_WINDOW_SIZE, nullptr);
  if (!g_win.window) {
    log_line("[BOOT] try %d: cannot reserve the 4 GB guest window (error %lu)", attempt, plat::last_error());
    return false;
  }
  // The view that could not be placed: its name and guest address.
  const char* failed = nullptr;
  uint32_t failed_at = 0;
  auto fail = [&](const char* what, uint32_t at) {
    failed = what;
    failed_at = at;
  };
  if (!plat::window_map_shared(g_win.window, 0, g_win.ram, 0, ram_size))
    fail("guest RAM", 0);
  else if (!plat::window_map_shared(g_win.window, GUEST_CONTIG_BASE, g_win.ram, 0, ram_size))
    fail("contiguous window", GUEST_CONTIG_BASE);
  else if (nv2a_mirror && !plat::window_map_private(g_win.window, NV2A_MIRROR_BASE, NV2A_MIRROR_SIZE))
    fail("NV2A register mirror", NV2A_MIRROR_BASE);
  else if (!plat::window_map_private(g_win.window, MCPX_APERTURE_BASE, MCPX_APERTURE_SIZE))
    fail("MCPX aperture", MCPX_APERTURE_BASE);
  if (failed) {
    const unsigned long error = plat::last_error();
    log_line("[BOOT] try %d: %s at 0x%08X could not be mapped in the guest window at %p (error %lu); window released",
             attempt, failed, failed_at, static_cast<void*>(plat::window_base(g_win.window)), error);
    plat::window_release(g_win.window);
    g_win.window = nullptr;
    return false;
  }
  g_win.contig_view = true;
  g_win.nv2a_mirror = nv2a_mirror;
  g_win.mcpx_aperture = true;
  return true;
}
}  // namespace

uint8_t* xbox_guest_base() { return g_guest_base; }
uint8_t* xbox_ram_view() { return g_win.ram_size ? g_guest_base : nullptr; }
uint32_t xbox_ram_size() { return g_win.ram_size; }
GuestRange title_image_range() { return g_win.image; }
GuestRange boot_stack_range() { return g_win.boot_stack; }
bool nv2a_report_flag() { return g_win.report_flag; }
bool apu_range_trapped() { return g_win.apu_trapped; }

namespace {
// Taken by arming, disarming and the untrapped bump: the push-buffer thread bumps a word of the
// range on each pass while the start-up thread may arm the trap.
std::mutex& apu_trap_mutex() {
  static std::mutex m;
  return m;
}
}  // namespace

bool apu_range_word_bump_untrapped(uint32_t addr) {
  // A set flag answers without the lock (gameplay's case, once a pass): nothing is written, so
  // nothing can fault, and a disarm running meanwhile makes it a pass that came just before the
  // disarm. Only a clear flag needs the lock, where arming cannot come between the check and the
  // write.
  if (g_win.apu_trapped.load(std::memory_order_acquire)) return false;
  std::lock_guard<std::mutex> lock(apu_trap_mutex());
  if (g_win.apu_trapped || !guest_mapped(addr, 4)) return false;
  std::atomic_ref<uint32_t>(guest_ref<uint32_t>(addr)).fetch_add(1);
  return true;
}

bool apu_range_trap_arm() {
  std::lock_guard<std::mutex> lock(apu_trap_mutex());
  if (!g_win.mcpx_aperture || g_win.apu_trapped) return g_win.apu_trapped;
  g_win.apu_trapped = plat::protect(g2h(APU_TRAP_BASE), APU_TRAP_LAST + 1 - APU_TRAP_BASE, plat::Prot::None);
  if (g_win.apu_trapped)
    log_line("  APU: 0x%08X..0x%08X trapped for MMIO (GP/EP DSP memory left as RAM)\n", APU_TRAP_BASE, APU_TRAP_LAST);
  return g_win.apu_trapped;
}
// The processor is going away while other threads (the USB frame clock reads its sample counter) may
// still read its registers: the pages become memory again, so those reads see the last stored words
// instead of faulting with nobody left to serve them.
void apu_range_trap_disarm() {
  std::lock_guard<std::mutex> lock(apu_trap_mutex());
  if (!g_win.apu_trapped) return;
  if (plat::protect(g2h(APU_TRAP_BASE), APU_TRAP_LAST + 1 - APU_TRAP_BASE, plat::Prot::ReadWrite)) {
    g_win.apu_trapped = false;
    mmio_mark_memory_again(APU_TRAP_BASE, APU_TRAP_LAST);
  }
}
bool nv2a_mirror_present() { return g_win.nv2a_mirror; }
uint32_t ext_vma_window_size() { return g_win.ext_vma; }

bool host_in_guest_window(const void* host) {
  const uint8_t* p = static_cast<const uint8_t*>(host);
  return g_guest_base && p >= g_guest_base && p < g_guest_base + GUEST_WINDOW_SIZE;
}

uint32_t h2g(const void* host) {
  if (!host_in_guest_window(host)) {
    static RateLimit rl;
    if (rate_first(rl, 8)) log_line("[MEM] host pointer %p is outside the guest window; guest address 0 used", host);
    return 0;
  }
  return static_cast<uint32_t>(static_cast<const uint8_t*>(host) - g_guest_base);
}

bool guest_range_ok(uint32_t addr, uint32_t size) {
  if (g_win.ram_size == 0) return false;
  if (addr < guest_regs().fs_base) return false;
  if (g_win.contig_view && in_range(addr, size, GUEST_CONTIG_BASE, g_win.ram_size)) return true;
  return uint64_t{addr} + size <= g_win.ram_size;
}

bool guest_mapped(uint32_t addr, uint32_t size) {
  if (!g_guest_base) return false;
  return (g_win.ram_size && in_range(addr, size, 0, g_win.ram_size)) ||
         (g_win.contig_view && in_range(addr, size, GUEST_CONTIG_BASE, g_win.ram_size)) ||
         (g_win.nv2a_mirror && in_range(addr, size, NV2A_MIRROR_BASE, NV2A_MIRROR_SIZE)) ||
         (g_win.mcpx_aperture && in_range(addr, size, MCPX_APERTURE_BASE, MCPX_APERTURE_SIZE));
}

bool xbox_MemoryLayoutInit(const MemoryLayoutConfig& config) {
  if (g_win.window) {
    log_line("[BOOT] guest window already built");
    return false;
  }
  const uint32_t ram_size = config.ram_size;
  if (ram_size == 0 || ram_size > (128u << 20) || ram_size % 0x10000 != 0) {
    log_line("[BOOT] guest RAM size 0x%X refused (a multiple of 64 KB up to 128 MB)", ram_size);
    return false;
  }
  g_win.ram = plat::shared_memory_create(ram_size);
  if (!g_win.ram) {
    log_line("[BOOT] cannot create %u MB of guest RAM (error %lu)", ram_size >> 20, plat::last_error());
    return false;
  }
  bool built = false;
  for (int attempt = 1; attempt <= LAYOUT_TRIES && !built; ++attempt)
    built = build_window(ram_size, config.nv2a_mirror, attempt);
  if (!built) {
    log_line("[BOOT] the guest window could not be built with all of its views in %d tries", LAYOUT_TRIES);
    xbox_MemoryLayoutShutdown();
    return false;
  }
  uint8_t* base = plat::window_base(g_win.window);
  log_line("  Guest RAM: %u MB at Xbox VA 0x00000000 and 0x%08X (host base %p, %s)", ram_size >> 20,
           GUEST_CONTIG_BASE, static_cast<void*>(base),
           plat::window_uses_placeholders(g_win.window) ? "placeholder views" : "fixed views");
  if (g_win.nv2a_mirror)
    log_line("  NV2A register mirror: %u MB at Xbox VA 0x%08X (zeroed)", NV2A_MIRROR_SIZE >> 20, NV2A_MIRROR_BASE);
  log_line("  MCPX device aperture: %u MB at Xbox VA 0x%08X (APU/AC97/USB/NIC, zeroed)\n",
           MCPX_APERTURE_SIZE >> 20, MCPX_APERTURE_BASE);
  g_win.ram_size = ram_size;

  // Extra reserved window from the end of the RAM views up to 0x7FFE0000 (only by its switch).
  if (env_present("VEXLIN_EXT_VMA") && ram_size < EXT_VMA_LIMIT) g_win.ext_vma = EXT_VMA_LIMIT - ram_size;

  g_win.report_flag =
      env_present("VEXLIN_NV2A_TRACE") || env_present("VEXLIN_PB_SCAN") || env_present("VEXLIN_PB_EXEC");

  g_guest_base = base;

  if (env_present("VEXLIN_AC97_READY")) {
    guest_ref<uint32_t>(AC97_CODEC_READY_WORD) |= 0x100;
    if (const AudioPort* audio = ports().audio)
      audio->arm_bus_master_trap();
    else
      log_line("  AC97: no audio emulation in this build; bus-master page not trapped");
    log_line("  AC97: codec reported ready at 0x%08X (DirectSound will initialise)\n", AC97_CODEC_READY_WORD);
  }

  // Page ownership: the image's pages and the boot stack are taken before anything else.
  ram_pages_init(ram_size);
  contig_arena_reset();
  guest_heap_reset();
  g_win.image = config.image;
  if (config.image.hi > config.image.lo) {
    const uint32_t first = config.image.lo / GUEST_PAGE_SIZE;
    const uint32_t last = (config.image.hi + GUEST_PAGE_SIZE - 1) / GUEST_PAGE_SIZE;
    if (config.image.hi > ram_size || !ram_pages_claim(first, last - first, RamOwner::Image))
      log_line("[BOOT] image range 0x%08X..0x%08X does not fit guest RAM", config.image.lo, config.image.hi);
  }
  keep_game_pages(config.kept, ram_size);
  if (config.boot_stack_size) {
    const uint32_t pages = (config.boot_stack_size + GUEST_PAGE_SIZE - 1) / GUEST_PAGE_SIZE;
    const uint32_t first = ram_pages_alloc(pages, 1, RamOwner::BootStack, true);
    if (first != RAM_PAGES_NONE) g_win.boot_stack = {first * GUEST_PAGE_SIZE, (first + pages) * GUEST_PAGE_SIZE};
    else log_line("[BOOT] no room for the boot thread's guest stack (0x%X bytes)", config.boot_stack_size);
  }

  if (const WindowServicesPort* video = ports().window; video && !config.title_name.empty())
    video->set_title(config.title_name);
  return true;
}

GuestWindowForgetRegistration::GuestWindowForgetRegistration(GuestWindowForget forget) {
  forget_routines().push_back(forget);
}

void xbox_MemoryLayoutShutdown() {
  for (GuestWindowForget forget : forget_routines()) forget();
  // Threads that keep a guest stack from this window must not use it afterwards.
  guest_cpu_block_init(guest_cpu());
  guest_heap_reset();
  contig_arena_reset();
  ram_pages_reset();
  if (g_win.window) plat::window_release(g_win.window);
  if (g_win.ram) plat::shared_memory_destroy(g_win.ram);
  static_cast<GuestWindow&>(g_win) = GuestWindow{};
  g_win.apu_trapped = false;
  g_guest_base = nullptr;
}
