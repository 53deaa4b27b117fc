// The guest window, page ownership, the contiguous arena, the guest heap and per-thread guest
// state.
#include <gtest/gtest.h>

#include <atomic>
#ifdef _WIN32
#include <windows.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "runtime/contig_arena.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_heap.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/ram_pages.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/test_layout.h"

namespace {

class GuestWindowTest : public GuestTest {};

TEST_F(GuestWindowTest, RamAndContiguousWindowAreOneStore) {
  ASSERT_NE(xbox_guest_base(), nullptr);
  EXPECT_EQ(xbox_ram_view(), xbox_guest_base());
  EXPECT_EQ(xbox_ram_size(), 16u << 20);
  guest_ref<uint32_t>(0x00345678) = 0xDEADBEEF;
  EXPECT_EQ(guest_ref<uint32_t>(GUEST_CONTIG_BASE + 0x00345678), 0xDEADBEEFu);
  guest_ref<uint16_t>(GUEST_CONTIG_BASE + 0x10) = 0x1234;
  EXPECT_EQ(guest_ref<uint16_t>(0x10), 0x1234);
  // The MCPX aperture is plain zeroed memory (nothing claimed it in this test).
  EXPECT_EQ(guest_ref<uint32_t>(OHCI0_BASE), 0u);
  EXPECT_EQ(h2g(g2h(0x00123456)), 0x00123456u);
}

// guest_strncpy copies as strncpy does: at most `bytes` characters, the rest zero-filled, no
// terminator when the text fills them; and front to back, so a copy one byte up within the same
// text smears its first character as a byte-wise copy must.
TEST_F(GuestWindowTest, GuestTextCopyKeepsToItsBoundAndZeroFillsTheRest) {
  struct Case {
    const char* text;
    uint32_t bytes;
    std::string want;  // the 8 destination bytes afterwards ('#' the untouched fill)
  };
  const Case cases[] = {
      {"abc", 6, std::string("abc\0\0\0##", 8)},
      {"abcdef", 4, "abcd####"},
      {"abcd", 4, "abcd####"},
      {"", 3, std::string("\0\0\0#####", 8)},
      {"xyz", 0, "########"},
  };
  const uint32_t src = 0x00201000, dst = 0x00202000;
  for (const Case& c : cases) {
    std::memset(g2h(src), 'Q', 16);
    std::memcpy(g2h(src), c.text, std::strlen(c.text) + 1);
    std::memset(g2h(dst), '#', 8);
    guest_strncpy(dst, src, c.bytes);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(g2h(dst)), 8), c.want) << c.text << " into " << c.bytes;
  }
  std::memcpy(g2h(src), "abcd", 5);
  guest_strncpy(src + 1, src, 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g2h(src)), 5), "aaaaa");
}

TEST_F(GuestWindowTest, RangesAndChecks) {
  EXPECT_EQ(title_image_range().lo, test_memory_layout().image.lo);
  EXPECT_EQ(title_image_range().hi, test_memory_layout().image.hi);
  const GuestRange stack = boot_stack_range();
  EXPECT_GT(stack.hi, stack.lo);
  EXPECT_EQ(stack.hi - stack.lo, 256u * 1024);
  EXPECT_EQ(ram_page_owner(stack.lo >> 12), RamOwner::BootStack);
  EXPECT_EQ(ram_page_owner(0x10000 >> 12), RamOwner::Image);

  struct Case {
    uint32_t addr, size;
    bool ok;
  } cases[] = {
      {0x00100000, 16, true},
      {(16u << 20) - 4, 4, true},
      {(16u << 20) - 4, 8, false},                    // runs past RAM
      {GUEST_CONTIG_BASE + 0x1000, 0x1000, true},     // contiguous window
      {GUEST_CONTIG_BASE + (16u << 20), 4, false},    // past the contiguous window
      {0x00003FF0, 4, false},                         // below the host thread's fs base 0x4000
      {NV2A_MIRROR_BASE, 4, false},
  };
  // Device code runs on host threads, which keep the template fs base.
  std::thread([&] {
    for (const Case& c : cases) EXPECT_EQ(guest_range_ok(c.addr, c.size), c.ok) << std::hex << c.addr;
  }).join();
  // On a thread with a guest TIB, the TIB address is the lower bound.
  EXPECT_FALSE(guest_range_ok(guest_regs().fs_base - 4, 4));
  EXPECT_TRUE(guest_range_ok(guest_regs().fs_base, 4));
  EXPECT_TRUE(guest_mapped(MCPX_APERTURE_BASE, 0x100));
  EXPECT_FALSE(guest_mapped(0x40000000, 4));
}

TEST_F(GuestWindowTest, HostPointerOutsideTheWindowGivesZeroAndALogLine) {
  LogCapture log;
  int local = 0;
  EXPECT_FALSE(host_in_guest_window(&local));
  EXPECT_EQ(h2g(&local), 0u);
  EXPECT_EQ(log.count("outside the guest window"), 1u);
}

TEST_F(GuestWindowTest, ContiguousArena) {
  const uint32_t a = contig_alloc_any(100, 0);
  const uint32_t b = contig_alloc_any(0x2000, 0x10000);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_EQ(a, GUEST_CONTIG_BASE + CONTIG_ARENA_START);  // the first page the arena hands out
  EXPECT_EQ(b % 0x10000, 0u);
  // The arena never hands out the image's pages.
  EXPECT_FALSE(b - GUEST_CONTIG_BASE < 0x200000 && b - GUEST_CONTIG_BASE + 0x2000 > 0x10000);
  EXPECT_EQ(contig_high_water(), b - GUEST_CONTIG_BASE + 0x2000);
  EXPECT_EQ(contig_bytes_to_block_end(a), 0x1000u);
  EXPECT_EQ(contig_bytes_to_block_end(b + 0x1800), 0x800u);
  EXPECT_EQ(contig_bytes_to_block_end(b + 0x2000), 0u);
  EXPECT_EQ(contig_bytes_to_block_end(0x1234), 0u);
  EXPECT_NE(contig_page_map()[(b - GUEST_CONTIG_BASE) >> 12], 0);
  // Blocks come zeroed even when the pages were used before.
  guest_ref<uint32_t>(a) = 0x55;
  ASSERT_TRUE(contig_free(a));
  EXPECT_EQ(contig_page_map()[CONTIG_ARENA_START >> 12], 0);
  const uint32_t again = contig_alloc_any(4, 4);
  EXPECT_EQ(again, a);
  EXPECT_EQ(guest_ref<uint32_t>(again), 0u);
  EXPECT_EQ(contig_high_water(), b - GUEST_CONTIG_BASE + 0x2000);  // the high water never falls
}

TEST_F(GuestWindowTest, ArenaRefusesBadRequestsWithOneLineEach) {
  LogCapture log;
  EXPECT_EQ(contig_alloc_any(0, 0x1000), 0u);
  EXPECT_EQ(contig_alloc_any(0x1000, 0x3000), 0u);      // alignment not a power of two
  EXPECT_EQ(contig_alloc_any(64u << 20, 0x1000), 0u);   // more than RAM: exhausted
  EXPECT_FALSE(contig_free(GUEST_CONTIG_BASE + 0x7000));
  EXPECT_EQ(log.lines().size(), 4u);
  EXPECT_EQ(log.count("exhausted"), 1u);
}

TEST_F(GuestWindowTest, HeapAllocatesAlignedDistinctBlocksAndReusesFreedOnes) {
  std::vector<uint32_t> blocks;
  std::set<uint32_t> seen;
  for (uint32_t size : {1u, 15u, 16u, 17u, 100u, 4096u, 70000u, 0u}) {
    const uint32_t p = xbox_HeapAlloc(size, GUEST_HEAP_ZERO_MEMORY);
    ASSERT_NE(p, 0u);
    EXPECT_EQ(p % GUEST_HEAP_ALIGN, 0u);
    EXPECT_GE(xbox_HeapSize(p), size);
    EXPECT_EQ(ram_page_owner(p >> 12), RamOwner::Heap);
    for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(g2h(p)[i], 0);
    std::memset(g2h(p), 0xAB, xbox_HeapSize(p));
    EXPECT_TRUE(seen.insert(p).second);
    blocks.push_back(p);
  }
  // Blocks do not overlap.
  for (size_t i = 0; i < blocks.size(); ++i) {
    const uint32_t lo = blocks[i], hi = lo + xbox_HeapSize(lo);
    for (size_t j = 0; j < blocks.size(); ++j) {
      if (j != i) {
        EXPECT_TRUE(blocks[j] >= hi || blocks[j] + xbox_HeapSize(blocks[j]) <= lo);
      }
    }
  }
  const GuestHeapStats before = guest_heap_stats();
  for (uint32_t p : blocks) EXPECT_TRUE(xbox_HeapFree(p));
  EXPECT_EQ(guest_heap_stats().live_blocks, before.live_blocks - blocks.size());
  // Freed space coalesces: one large block fits where the small ones were, without growing.
  const uint32_t reserved = guest_heap_stats().reserved_bytes;
  const uint32_t big = xbox_HeapAlloc(70000 + 4096 + 200);
  EXPECT_NE(big, 0u);
  EXPECT_EQ(guest_heap_stats().reserved_bytes, reserved);
}

TEST_F(GuestWindowTest, HeapReallocKeepsContents) {
  uint32_t p = xbox_HeapAlloc(32);
  for (uint32_t i = 0; i < 32; ++i) g2h(p)[i] = static_cast<uint8_t>(i);
  EXPECT_EQ(xbox_HeapReAlloc(p, 16), p);  // shrinking keeps the block
  const uint32_t q = xbox_HeapReAlloc(p, 5000, GUEST_HEAP_ZERO_MEMORY);
  ASSERT_NE(q, 0u);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(g2h(q)[i], i);
  for (uint32_t i = 32; i < 5000; ++i) ASSERT_EQ(g2h(q)[i], 0);
  EXPECT_EQ(xbox_HeapSize(p), GUEST_HEAP_BAD_SIZE);  // the old block was freed
  EXPECT_TRUE(xbox_HeapFree(q));
}

TEST_F(GuestWindowTest, HeapBadInputAndExhaustion) {
  LogCapture log;
  const uint32_t bad_before = guest_heap_stats().bad_frees;
  EXPECT_FALSE(xbox_HeapFree(0x00123450));
  EXPECT_EQ(xbox_HeapSize(0x00123450), GUEST_HEAP_BAD_SIZE);
  EXPECT_EQ(xbox_HeapReAlloc(0x00123450, 10), 0u);
  EXPECT_EQ(xbox_HeapAlloc(0xFFFFFFFFu), 0u);
  EXPECT_EQ(xbox_HeapAlloc(32u << 20), 0u);  // more than the 16 MB of RAM
  EXPECT_EQ(log.lines().size(), 4u);
  // The failed growth left the heap usable.
  const uint32_t p = xbox_HeapAlloc(64);
  EXPECT_NE(p, 0u);
  uint32_t q = p;
  EXPECT_TRUE(xbox_HeapFree(q));
  EXPECT_FALSE(xbox_HeapFree(q));  // double free is refused, not corrupting
  // The bad free, the bad realloc and the double free are counted for leak checkers.
  EXPECT_EQ(guest_heap_stats().bad_frees, bad_before + 3);
}

TEST_F(GuestWindowTest, HeapIsSafeAcrossThreads) {
  constexpr int kThreads = 4, kRounds = 2000;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      std::vector<uint32_t> mine;
      for (int i = 0; i < kRounds; ++i) {
        uint32_t p = xbox_HeapAlloc(16 + (i % 7) * 24);
        if (!p) { ++failures; continue; }
        guest_ref<uint32_t>(p) = static_cast<uint32_t>(t);
        mine.push_back(p);
        if (i % 3 == 0) {
          if (guest_ref<uint32_t>(mine.back()) != static_cast<uint32_t>(t)) ++failures;
          xbox_HeapFree(mine.back());
          mine.pop_back();
        }
      }
      for (uint32_t p : mine) {
        if (guest_ref<uint32_t>(p) != static_cast<uint32_t>(t)) ++failures;
        xbox_HeapFree(p);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

TEST_F(GuestWindowTest, ThreadStateAndStackFrames) {
  GuestCpuBlock& cpu = guest_cpu();
  ASSERT_NE(cpu.stack_base, 0u);
  const uint32_t tib = cpu.regs.fs_base;
  EXPECT_NE(tib, GUEST_FS_TEMPLATE);
  EXPECT_EQ(guest_read<uint32_t>(tib + 0x18), tib);  // the TIB points at itself
  EXPECT_EQ(guest_read<uint32_t>(tib + 0x04), cpu.stack_base + cpu.stack_size);

  const uint32_t esp = cpu.regs.esp;
  {
    GuestStackFrame frame;
    const uint32_t a = frame.alloc(10, 16);
    const uint32_t b = frame.alloc<uint64_t>();
    EXPECT_EQ(a % 16, 0u);
    EXPECT_LT(b, a);
    EXPECT_EQ(cpu.regs.esp, b);
    LogCapture log;
    EXPECT_EQ(frame.alloc(cpu.stack_size), 0u);  // does not fit: refused, esp unchanged
    EXPECT_EQ(cpu.regs.esp, b);
    EXPECT_EQ(log.count("guest stack frame"), 1u);
  }
  EXPECT_EQ(cpu.regs.esp, esp);
  // Room given again comes zeroed, whatever an earlier frame left there: callers hand such
  // buffers on with words they never write (a position's unread middle coordinate).
  {
    GuestStackFrame frame;
    const uint32_t dirty = frame.alloc(64);
    ASSERT_NE(dirty, 0u);
    std::memset(g2h(dirty), 0x5C, 64);
  }
  {
    GuestStackFrame frame;
    const uint32_t again = frame.alloc(64);
    ASSERT_NE(again, 0u);
    const std::vector<uint8_t> zeros(64, 0);
    EXPECT_EQ(std::memcmp(g2h(again), zeros.data(), zeros.size()), 0);
  }

  // Another host thread starts from the template values.
  GuestRegisters other{};
  std::thread([&] { other = guest_regs(); }).join();
  EXPECT_EQ(other.fs_base, GUEST_FS_TEMPLATE);
  EXPECT_EQ(other.fpu_cw, GUEST_FPU_CW_TEMPLATE);
  EXPECT_EQ(other.esp, 0u);
}

// The push-buffer thread bumps a word of the audio processor's range on each pass while start-up
// may arm the range's trap: no bump lands on the page once it is protected (with no trap handler
// installed, such a write would end the process), and every bump made is kept.
TEST_F(GuestWindowTest, AnUntrappedBumpNeverMeetsTheTrapBeingArmed) {
  const uint32_t word = APU_TRAP_BASE + 0x40;
  guest_ref<uint32_t>(word) = 0;
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> bumped{0};
  std::thread bumper([&] {
    while (!stop.load(std::memory_order_relaxed))
      if (apu_range_word_bump_untrapped(word)) bumped.fetch_add(1, std::memory_order_relaxed);
  });
  // The bumper is running before the trap comes and goes (on a loaded machine it could otherwise
  // first run after the last disarm, and the race would not be tried).
  while (bumped.load() == 0) std::this_thread::yield();
  int trapped = 0;
  for (int i = 0; i < 200; ++i) {
    if (apu_range_trap_arm()) ++trapped;
    std::this_thread::yield();
    apu_range_trap_disarm();
  }
  stop = true;
  bumper.join();
  EXPECT_EQ(trapped, 200);
  EXPECT_FALSE(apu_range_trapped());
  EXPECT_GT(bumped.load(), 0u);
  EXPECT_EQ(guest_ref<uint32_t>(word), bumped.load());
}

TEST(GuestWindowConfig, RefusesBadRamSizesAndSecondInit) {
  LogCapture log;
  MemoryLayoutConfig bad;
  bad.ram_size = 0x12345;
  EXPECT_FALSE(xbox_MemoryLayoutInit(bad));
  EXPECT_EQ(xbox_guest_base(), nullptr);
  MemoryLayoutConfig ok;
  ok.ram_size = 4u << 20;
  ok.nv2a_mirror = false;
  ASSERT_TRUE(xbox_MemoryLayoutInit(ok));
  EXPECT_FALSE(xbox_MemoryLayoutInit(ok));
  xbox_MemoryLayoutShutdown();
  EXPECT_EQ(xbox_guest_base(), nullptr);
  EXPECT_EQ(xbox_ram_size(), 0u);
  EXPECT_EQ(xbox_HeapAlloc(16), 0u);  // no window: refused
  EXPECT_EQ(log.count("refused"), 2u);
}

// The address space the process holds: every range reserved or mapped, in bytes.
uint64_t held_address_space() {
  uint64_t total = 0;
#ifdef _WIN32
  MEMORY_BASIC_INFORMATION info;
  for (const char* p = nullptr; VirtualQuery(p, &info, sizeof info) == sizeof info;
       p = static_cast<const char*>(info.BaseAddress) + info.RegionSize)
    if (info.State != MEM_FREE) total += info.RegionSize;
#else
  if (FILE* maps = std::fopen("/proc/self/maps", "r")) {
    unsigned long long lo = 0, hi = 0;
    char line[512];
    while (std::fgets(line, sizeof line, maps))
      if (std::sscanf(line, "%llx-%llx", &lo, &hi) == 2) total += hi - lo;
    std::fclose(maps);
  }
#endif
  return total;
}

// A window built on the first try is the only one: each layout taken down gives back its 4 GB
// reservation, so building and releasing several leaves the process holding what it held before.
TEST(GuestWindowConfig, EachLayoutTakenDownGivesBackItsAddressSpace) {
  LogCapture log;
  MemoryLayoutConfig config;
  config.ram_size = 16u << 20;
  const uint64_t before = held_address_space();
  ASSERT_GT(before, 0u);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(xbox_MemoryLayoutInit(config));
    EXPECT_GE(held_address_space(), before + GUEST_WINDOW_SIZE / 2);  // the window is seen
    xbox_MemoryLayoutShutdown();
  }
  const uint64_t after = held_address_space();
  EXPECT_LT(after, before + (GUEST_WINDOW_SIZE / 4)) << "held " << before << " bytes before, " << after << " after";
}

}  // namespace

namespace {

// Other threads (the host's own, the C runtime's heap, media libraries) allocate and free large
// blocks while layouts are built and taken down: every layout comes up, with every view. Under
// wine, where views replace freed parts of the reservation, such an allocation used to land where
// a view was about to go now and then (once in some hundred layouts).
TEST(GuestWindowConfig, LayoutUnderConcurrentAllocationsHasEveryView) {
  LogCapture log;
  std::atomic<bool> stop{false};
  std::vector<std::thread> loaders;
  for (int t = 0; t < 4; ++t) {
    loaders.emplace_back([&stop, t] {
      size_t size = (1u + 4u * t) << 20;
      while (!stop) {
#ifdef _WIN32
        // Address space only (what a library's own arena takes), so that blocks of up to 1.5 GB
        // cost nothing to make.
        void* block = VirtualAlloc(nullptr, size << 5, MEM_RESERVE, PAGE_NOACCESS);
        std::this_thread::yield();
        if (block) VirtualFree(block, 0, MEM_RELEASE);
#else
        void* block = std::malloc(size);
        if (block) static_cast<volatile char*>(block)[0] = 1;
        std::this_thread::yield();
        std::free(block);
#endif
        size = size >= (32u << 20) ? (1u << 20) : size + (1u << 20);
      }
    });
  }
  MemoryLayoutConfig config;
  config.ram_size = 16u << 20;
  constexpr int kLayouts = 200;
  int refused = 0;
  int incomplete = 0;
  for (int i = 0; i < kLayouts; ++i) {
    if (!xbox_MemoryLayoutInit(config)) {
      ++refused;
      EXPECT_EQ(xbox_guest_base(), nullptr);
      EXPECT_EQ(xbox_ram_size(), 0u);
      continue;
    }
    const bool whole = guest_mapped(0, config.ram_size) && guest_mapped(GUEST_CONTIG_BASE, config.ram_size) &&
                       guest_mapped(NV2A_MIRROR_BASE, NV2A_MIRROR_SIZE) &&
                       guest_mapped(MCPX_APERTURE_BASE, MCPX_APERTURE_SIZE);
    if (!whole) ++incomplete;
    xbox_MemoryLayoutShutdown();
  }
  stop = true;
  for (std::thread& loader : loaders) loader.join();
  EXPECT_EQ(refused, 0) << "of " << kLayouts << " layouts";
  EXPECT_EQ(incomplete, 0) << "of " << kLayouts << " layouts";
}

#ifdef _WIN32
// The fixed-view route (wine, and systems without placeholders) frees a gap and reserves the
// pieces beside each new view again. A piece that cannot be reserved again (another thread's
// allocation in it) makes the view fail: the try is given up with its line, and the next try
// builds the whole window. The reservations are counted from the layout's start: the first is
// the piece after guest RAM, the second the piece before the contiguous window, the third the
// piece after it.
plat::GapReserve g_system_reserve = nullptr;
int g_reserves = 0;
int g_failing_reserve = 0;
bool reserve_failing_once(uint8_t* addr, uint64_t length) {
  return ++g_reserves != g_failing_reserve && g_system_reserve(addr, length);
}

TEST(GuestWindowConfig, APieceBesideAViewThatCannotBeReservedAgainFailsTheTry) {
  plat::AddressWindow* probe = plat::window_reserve(GUEST_WINDOW_SIZE, nullptr);
  ASSERT_NE(probe, nullptr);
  const bool placeholders = plat::window_uses_placeholders(probe);
  plat::window_release(probe);
  if (placeholders) GTEST_SKIP() << "this system takes placeholders: views split them, nothing is reserved again";
  struct Case {
    int failing_reserve;
    const char* refused;
  };
  for (const Case c : {Case{1, "guest RAM at 0x00000000"}, Case{2, "contiguous window at 0x80000000"},
                       Case{3, "contiguous window at 0x80000000"}}) {
    SCOPED_TRACE(c.failing_reserve);
    LogCapture log;
    g_reserves = 0;
    g_failing_reserve = c.failing_reserve;
    g_system_reserve = plat::window_gap_reserve_swap(&reserve_failing_once);
    MemoryLayoutConfig config;
    config.ram_size = 16u << 20;
    const bool built = xbox_MemoryLayoutInit(config);
    plat::window_gap_reserve_swap(g_system_reserve);
    ASSERT_TRUE(built);
    EXPECT_TRUE(guest_mapped(0, config.ram_size) && guest_mapped(GUEST_CONTIG_BASE, config.ram_size) &&
                guest_mapped(NV2A_MIRROR_BASE, NV2A_MIRROR_SIZE) && guest_mapped(MCPX_APERTURE_BASE, MCPX_APERTURE_SIZE));
    guest_ref<uint32_t>(0x1000) = 0x5EED0000u + c.failing_reserve;
    EXPECT_EQ(guest_ref<uint32_t>(GUEST_CONTIG_BASE + 0x1000), 0x5EED0000u + c.failing_reserve);
    xbox_MemoryLayoutShutdown();
    EXPECT_EQ(log.count(std::string("[BOOT] try 1: ") + c.refused + " could not be mapped"), 1u);
    EXPECT_TRUE(log.contains("(error 487); window released"));  // ERROR_INVALID_ADDRESS
    EXPECT_EQ(log.count("[BOOT] try "), 1u);  // the second try built it
  }
}
#endif

}  // namespace
