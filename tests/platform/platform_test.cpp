// Tests of the platform layer on the OS it was built for: address windows with shared and private
// views, the fault trap with the faulting thread's registers, the clock and waits, thread names,
// fatal messages and the environment.
#include "platform/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

constexpr uint64_t kFourGB = 0x100000000ull;
constexpr uint64_t kMB = 0x100000ull;

// ---------------------------------------------------------------- accesses with known encodings
// Each access is one instruction whose bytes the test handler checks before emulating it; the
// address is always in rdx.

// mov (%rdx),%eax = 8B 02
__attribute__((noinline)) uint32_t load32(const void* p) {
  uint32_t v;
  asm volatile("movl (%%rdx), %%eax" : "=a"(v) : "d"(p) : "memory");
  return v;
}

// mov %ecx,(%rdx) = 89 0A
__attribute__((noinline)) void store32(void* p, uint32_t v) {
  asm volatile("movl %%ecx, (%%rdx)" : : "c"(v), "d"(p) : "memory");
}

// movd (%rdx),%xmm1 = 66 0F 6E 0A
__attribute__((noinline)) uint32_t load32_xmm(const void* p) {
  uint32_t v;
  asm volatile("movd (%%rdx), %%xmm1\n\tmovd %%xmm1, %%eax" : "=a"(v) : "d"(p) : "xmm1", "memory");
  return v;
}

// movd %xmm2,(%rdx) = 66 0F 7E 12
__attribute__((noinline)) void store32_xmm(void* p, uint32_t v) {
  asm volatile("movd %%ecx, %%xmm2\n\tmovd %%xmm2, (%%rdx)" : : "c"(v), "d"(p) : "xmm2", "memory");
}

// ---------------------------------------------------------------- the test handler
// Serves faults inside [lo, hi) by emulating the four accesses above against `backing`, and
// keeps a copy of what it was given. Faults elsewhere are declined.
struct TrapState {
  std::atomic<uintptr_t> lo{0}, hi{0};
  std::atomic<int> served{0};
  std::atomic<int> declined{0};
  uint32_t backing = 0;
  plat::FaultInfo seen{};
};
TrapState g_trap;

bool code_is(uint64_t rip, std::initializer_list<uint8_t> bytes) {
  const auto* ip = reinterpret_cast<const uint8_t*>(rip);
  size_t i = 0;
  for (uint8_t b : bytes) {
    if (ip[i++] != b) return false;
  }
  return true;
}

bool emulating_handler(plat::FaultInfo& f) {
  if (f.address < g_trap.lo.load() || f.address >= g_trap.hi.load()) {
    g_trap.declined.fetch_add(1);
    return false;
  }
  g_trap.seen = f;
  plat::TrapRegisters& r = f.regs;
  if (code_is(r.rip, {0x8B, 0x02})) {
    r.gpr[plat::REG_RAX] = g_trap.backing;  // a 32-bit load clears the upper half
    r.rip += 2;
  } else if (code_is(r.rip, {0x89, 0x0A})) {
    g_trap.backing = static_cast<uint32_t>(r.gpr[plat::REG_RCX]);
    r.rip += 2;
  } else if (code_is(r.rip, {0x66, 0x0F, 0x6E, 0x0A})) {
    std::memset(r.xmm[1], 0, 16);
    std::memcpy(r.xmm[1], &g_trap.backing, 4);
    r.rip += 4;
  } else if (code_is(r.rip, {0x66, 0x0F, 0x7E, 0x12})) {
    std::memcpy(&g_trap.backing, r.xmm[2], 4);
    r.rip += 4;
  } else {
    g_trap.declined.fetch_add(1);
    return false;
  }
  g_trap.served.fetch_add(1);
  return true;
}

// A 4 GB window with one shared memory viewed at 0 and 0x80000000, as the guest window is laid out.
class PlatformWindowTest : public ::testing::Test {
 protected:
  static constexpr uint64_t kShared = 2 * kMB;
  static constexpr uint64_t kHighView = 0x80000000ull;

  void SetUp() override {
    w_ = plat::window_reserve(kFourGB, nullptr);
    ASSERT_NE(w_, nullptr) << "error " << plat::last_error();
    mem_ = plat::shared_memory_create(kShared);
    ASSERT_NE(mem_, nullptr) << "error " << plat::last_error();
    ASSERT_TRUE(plat::window_map_shared(w_, 0, mem_, 0, kShared)) << "error " << plat::last_error();
    ASSERT_TRUE(plat::window_map_shared(w_, kHighView, mem_, 0, kShared))
        << "error " << plat::last_error();
  }
  void TearDown() override {
    plat::window_release(w_);
    plat::shared_memory_destroy(mem_);
  }
  uint8_t* at(uint64_t offset) const { return plat::window_base(w_) + offset; }

  plat::AddressWindow* w_ = nullptr;
  plat::SharedMemory* mem_ = nullptr;
};

// Adds the test handler, serving faults on [lo, hi) of the window.
class PlatformTrapTest : public PlatformWindowTest {
 protected:
  void SetUp() override {
    PlatformWindowTest::SetUp();
    g_trap.served = 0;
    g_trap.declined = 0;
    g_trap.backing = 0;
    g_trap.seen = plat::FaultInfo{};
    ASSERT_TRUE(plat::fault_trap_install(emulating_handler));
  }
  void TearDown() override {
    plat::fault_trap_remove();
    g_trap.lo = g_trap.hi = 0;
    PlatformWindowTest::TearDown();
  }
  void serve(uint8_t* lo, uint64_t size) {
    g_trap.lo = reinterpret_cast<uintptr_t>(lo);
    g_trap.hi = reinterpret_cast<uintptr_t>(lo) + size;
  }
};

// ---------------------------------------------------------------- address windows

TEST_F(PlatformWindowTest, SharedViewsAliasAndPrivateMemoryStartsZeroed) {
  EXPECT_EQ(plat::window_size(w_), kFourGB);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(plat::window_base(w_)) % plat::allocation_granularity(), 0u);
#ifdef _WIN32
  std::printf("window built %s placeholders\n",
              plat::window_uses_placeholders(w_) ? "with" : "without");
#else
  EXPECT_FALSE(plat::window_uses_placeholders(w_));
#endif

  // Writes through either view are seen through the other, at both ends of the memory.
  for (uint64_t off : {uint64_t{0}, uint64_t{0x1234}, kShared - 4}) {
    const uint32_t a = 0xA5000000u | static_cast<uint32_t>(off);
    std::memcpy(at(off), &a, 4);
    uint32_t seen = 0;
    std::memcpy(&seen, at(kHighView + off), 4);
    EXPECT_EQ(seen, a) << "offset " << off;
    const uint32_t b = ~a;
    std::memcpy(at(kHighView + off), &b, 4);
    std::memcpy(&seen, at(off), 4);
    EXPECT_EQ(seen, b) << "offset " << off;
  }

  const uint64_t priv = 0x10000000;
  ASSERT_TRUE(plat::window_map_private(w_, priv, kMB));
  std::vector<uint8_t> zeros(kMB, 0);
  EXPECT_EQ(std::memcmp(at(priv), zeros.data(), kMB), 0);
  at(priv)[kMB - 1] = 0x7F;  // writable to its last byte
  EXPECT_EQ(at(priv)[kMB - 1], 0x7F);

  // A view of a later part of the memory starts at that part.
  ASSERT_TRUE(plat::window_map_shared(w_, 0x40000000, mem_, kMB, kMB));
  at(kMB + 8)[0] = 0x3C;
  EXPECT_EQ(at(0x40000000 + 8)[0], 0x3C);
}

TEST_F(PlatformWindowTest, BadRequestsAreRefusedWithoutHarm) {
  const uint64_t gran = plat::allocation_granularity();
  const uint64_t page = plat::page_size();
  const uint64_t free_off = 0x20000000;
  struct Case {
    const char* what;
    bool result;
  };
  const Case cases[] = {
      {"private, zero size", plat::window_map_private(w_, free_off, 0)},
      {"private, unaligned offset", plat::window_map_private(w_, free_off + gran / 2, page)},
      {"private, size not whole pages", plat::window_map_private(w_, free_off, page + 1)},
      {"private, offset past the end", plat::window_map_private(w_, kFourGB, page)},
      {"private, runs past the end", plat::window_map_private(w_, kFourGB - gran, 2 * gran)},
      {"private, offset wraps", plat::window_map_private(w_, UINT64_MAX - gran + 1, 2 * gran)},
      {"private, over a view", plat::window_map_private(w_, kHighView, page)},
      {"private, overlaps a view", plat::window_map_private(w_, kHighView - gran, 2 * gran)},
      {"private, null window", plat::window_map_private(nullptr, free_off, page)},
      {"shared, null memory", plat::window_map_shared(w_, free_off, nullptr, 0, page)},
      {"shared, zero size", plat::window_map_shared(w_, free_off, mem_, 0, 0)},
      {"shared, unaligned memory offset", plat::window_map_shared(w_, free_off, mem_, gran / 2, page)},
      {"shared, past the memory's end", plat::window_map_shared(w_, free_off, mem_, kMB, kShared)},
      {"shared, memory offset past the end", plat::window_map_shared(w_, free_off, mem_, kShared, page)},
      {"shared, over a view", plat::window_map_shared(w_, 0, mem_, 0, kShared)},
      {"unmap, part of a view", plat::window_unmap(w_, 0, kShared / 2)},
      {"unmap, zero size", plat::window_unmap(w_, 0, 0)},
      {"unmap, past the end", plat::window_unmap(w_, kFourGB - gran, 2 * gran)},
      {"unmap, null window", plat::window_unmap(nullptr, 0, page)},
      {"protect, null", plat::protect(nullptr, page, plat::Prot::Read)},
      {"protect, zero size", plat::protect(at(0), 0, plat::Prot::Read)},
  };
  for (const Case& c : cases) EXPECT_FALSE(c.result) << c.what;

  EXPECT_EQ(plat::window_reserve(0, nullptr), nullptr);
  EXPECT_EQ(plat::shared_memory_create(0), nullptr);
  EXPECT_EQ(plat::window_base(nullptr), nullptr);
  EXPECT_EQ(plat::window_size(nullptr), 0u);
  plat::window_release(nullptr);
  plat::shared_memory_destroy(nullptr);

  // The refused requests left the views alone.
  at(16)[0] = 0x42;
  EXPECT_EQ(at(kHighView + 16)[0], 0x42);
  // And the free range they aimed at still takes a view.
  EXPECT_TRUE(plat::window_map_private(w_, free_off, page));
}

TEST_F(PlatformWindowTest, ReserveHonoursAFreeHint) {
  // Find a free range by reserving one and giving it back, then ask for exactly that place.
  plat::AddressWindow* probe = plat::window_reserve(kFourGB, nullptr);
  ASSERT_NE(probe, nullptr);
  uint8_t* spot = plat::window_base(probe);
  plat::window_release(probe);
  plat::AddressWindow* placed = plat::window_reserve(kFourGB, spot);
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(plat::window_base(placed), spot);
  // A hint that is taken (our own window) still gives a window, elsewhere.
  plat::AddressWindow* other = plat::window_reserve(kMB, plat::window_base(w_));
  ASSERT_NE(other, nullptr);
  EXPECT_NE(plat::window_base(other), plat::window_base(w_));
  plat::window_release(other);
  plat::window_release(placed);
}

TEST_F(PlatformTrapTest, UnmapMakesTheRangeInaccessibleAndItCanBeMappedAgain) {
  const uint64_t priv = 0x30000000;
  ASSERT_TRUE(plat::window_map_private(w_, priv, kMB));
  std::memset(at(priv), 0xEE, kMB);
  ASSERT_TRUE(plat::window_unmap(w_, priv, kMB));
  serve(at(priv), kMB);
  g_trap.backing = 0x600DF00D;
  EXPECT_EQ(load32(at(priv + 0x2000)), 0x600DF00Du);
  EXPECT_EQ(g_trap.served, 1);
  EXPECT_EQ(g_trap.seen.address, reinterpret_cast<uintptr_t>(at(priv + 0x2000)));

  ASSERT_TRUE(plat::window_map_private(w_, priv, kMB));
  EXPECT_EQ(load32(at(priv + 0x2000)), 0u);  // fresh zeroed memory, no fault
  EXPECT_EQ(g_trap.served, 1);

  // Unmapping one view of the shared memory leaves the other and its contents.
  at(kHighView + 0x100)[0] = 0x99;
  ASSERT_TRUE(plat::window_unmap(w_, 0, kShared));
  EXPECT_EQ(at(kHighView + 0x100)[0], 0x99);
  serve(at(0), kShared);
  store32(at(0x100), 0x1234);
  EXPECT_EQ(g_trap.served, 2);
  EXPECT_EQ(at(kHighView + 0x100)[0], 0x99);
  // The range is free again: mapped back, it shows the same memory.
  ASSERT_TRUE(plat::window_map_shared(w_, 0, mem_, 0, kShared));
  EXPECT_EQ(at(0x100)[0], 0x99);

  // One call may remove several whole views, with the free space between them.
  ASSERT_TRUE(plat::window_map_private(w_, 0x50000000, kMB));
  ASSERT_TRUE(plat::window_map_private(w_, 0x50000000 + 4 * kMB, kMB));
  ASSERT_TRUE(plat::window_unmap(w_, 0x50000000, 8 * kMB));
  ASSERT_TRUE(plat::window_map_private(w_, 0x50000000, 8 * kMB));
}

// ---------------------------------------------------------------- fault trap

TEST_F(PlatformTrapTest, TrappedAccessesReachTheHandlerAndResume) {
  const uint64_t priv = 0x10000000;
  ASSERT_TRUE(plat::window_map_private(w_, priv, kMB));
  uint8_t* page = at(priv + 0x10000);
  ASSERT_TRUE(plat::protect(page, plat::page_size(), plat::Prot::None));
  serve(page, plat::page_size());
  uint8_t* target = page + 0x124;

  struct Case {
    const char* what;
    plat::AccessKind kind;
    size_t length;
    bool xmm;
  };
  const Case cases[] = {
      {"mov (%rdx),%eax", plat::AccessKind::Read, 2, false},
      {"mov %ecx,(%rdx)", plat::AccessKind::Write, 2, false},
      {"movd (%rdx),%xmm1", plat::AccessKind::Read, 4, true},
      {"movd %xmm2,(%rdx)", plat::AccessKind::Write, 4, true},
  };
  int expected_served = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t value = 0xC0DE0000u + static_cast<uint32_t>(expected_served);
    uint32_t result = 0;
    if (c.kind == plat::AccessKind::Read) {
      g_trap.backing = value;
      result = c.xmm ? load32_xmm(target) : load32(target);
      EXPECT_EQ(result, value);  // the thread resumed with the value the handler put in
    } else {
      g_trap.backing = 0;
      if (c.xmm) {
        store32_xmm(target, value);
      } else {
        store32(target, value);
      }
      EXPECT_EQ(g_trap.backing, value);  // the handler saw the stored value
    }
    ++expected_served;
    ASSERT_EQ(g_trap.served, expected_served);
    EXPECT_EQ(g_trap.seen.address, reinterpret_cast<uintptr_t>(target));
    EXPECT_EQ(g_trap.seen.kind, c.kind);
    EXPECT_EQ(g_trap.seen.regs.gpr[plat::REG_RDX], reinterpret_cast<uintptr_t>(target));
    EXPECT_EQ(g_trap.seen.regs.eflags & 0x202, 0x202u);  // bit 1 is always set, interrupts on
  }
  EXPECT_EQ(g_trap.declined, 0);

  // The protection can be lifted again: plain accesses then bypass the trap.
  ASSERT_TRUE(plat::protect(page, plat::page_size(), plat::Prot::Read));
  EXPECT_EQ(load32(target), 0u);
  EXPECT_EQ(g_trap.served, expected_served);
}

// Every general register reaches the handler in its encoding slot and comes back from it.
TEST_F(PlatformTrapTest, RegistersAreCopiedInAndOutInEncodingOrder) {
  const uint64_t priv = 0x10000000;
  ASSERT_TRUE(plat::window_map_private(w_, priv, kMB));
  uint8_t* page = at(priv);
  ASSERT_TRUE(plat::protect(page, plat::page_size(), plat::Prot::None));
  serve(page, plat::page_size());
  g_trap.backing = 0x89ABCDEF;

  auto pattern = [](int reg) {
    return (0x0101010101010101ull * static_cast<uint64_t>(reg + 1)) ^ 0x8000000000000000ull;
  };
  uint64_t rax = pattern(plat::REG_RAX), rcx = pattern(plat::REG_RCX), rbx = pattern(plat::REG_RBX);
  uint64_t rsi = pattern(plat::REG_RSI), rdi = pattern(plat::REG_RDI);
  register uint64_t r8 asm("r8") = pattern(plat::REG_R8);
  register uint64_t r9 asm("r9") = pattern(plat::REG_R9);
  register uint64_t r10 asm("r10") = pattern(plat::REG_R10);
  register uint64_t r11 asm("r11") = pattern(plat::REG_R11);
  register uint64_t r12 asm("r12") = pattern(plat::REG_R12);
  register uint64_t r13 asm("r13") = pattern(plat::REG_R13);
  register uint64_t r14 asm("r14") = pattern(plat::REG_R14);
  register uint64_t r15 asm("r15") = pattern(plat::REG_R15);
  void* frame = __builtin_frame_address(0);
  asm volatile("movl (%%rdx), %%eax"
               : "+a"(rax), "+c"(rcx), "+b"(rbx), "+S"(rsi), "+D"(rdi), "+r"(r8), "+r"(r9),
                 "+r"(r10), "+r"(r11), "+r"(r12), "+r"(r13), "+r"(r14), "+r"(r15)
               : "d"(page)
               : "memory");
  const uint64_t after[plat::TRAP_GPR_COUNT] = {rax, rcx, 0, rbx, 0, 0, rsi, rdi,
                                                r8,  r9,  r10, r11, r12, r13, r14, r15};

  ASSERT_EQ(g_trap.served, 1);
  const plat::TrapRegisters& seen = g_trap.seen.regs;
  for (int i = 0; i < plat::TRAP_GPR_COUNT; ++i) {
    if (i == plat::REG_RSP || i == plat::REG_RBP || i == plat::REG_RDX) continue;
    EXPECT_EQ(seen.gpr[i], pattern(i)) << "handler saw register " << i;
    const uint64_t expect_after = i == plat::REG_RAX ? 0x89ABCDEFull : pattern(i);
    EXPECT_EQ(after[i], expect_after) << "register " << i << " after resuming";
  }
  EXPECT_EQ(seen.gpr[plat::REG_RDX], reinterpret_cast<uintptr_t>(page));
  // The stack pointer is the faulting frame's: just below its frame address.
  const uintptr_t fp = reinterpret_cast<uintptr_t>(frame);
  EXPECT_LE(seen.gpr[plat::REG_RSP], fp);
  EXPECT_LT(fp - seen.gpr[plat::REG_RSP], 0x10000u);
  EXPECT_TRUE(code_is(seen.rip, {0x8B, 0x02}));
}

TEST_F(PlatformTrapTest, FaultsOnAnyThreadReachTheHandler) {
  uint8_t* hole = at(0x60000000);  // never mapped
  serve(hole, plat::page_size());
  g_trap.backing = 0xFACE;
  uint32_t result = 0;
  std::thread t([&] { result = load32(hole + 8); });
  t.join();
  EXPECT_EQ(result, 0xFACEu);
  EXPECT_EQ(g_trap.served, 1);
  EXPECT_EQ(g_trap.seen.address, reinterpret_cast<uintptr_t>(hole + 8));
  EXPECT_EQ(g_trap.seen.kind, plat::AccessKind::Read);
}

TEST(PlatformFaultTrap, InstallIsExclusive) {
  EXPECT_FALSE(plat::fault_trap_install(nullptr));
  ASSERT_TRUE(plat::fault_trap_install(emulating_handler));
  EXPECT_FALSE(plat::fault_trap_install(emulating_handler));
  plat::fault_trap_remove();
  plat::fault_trap_remove();  // harmless when nothing is installed
  EXPECT_TRUE(plat::fault_trap_install(emulating_handler));
  plat::fault_trap_remove();
}

// A fault the handler declines goes to the handler that was there before ours (POSIX) or to the
// next vectored handler (Windows). The other handler here unprotects the page, so the access runs
// again and reads the real memory.
#ifdef _WIN32
// The few declarations the test needs to register a second vectored handler.
extern "C" {
__declspec(dllimport) void* __stdcall AddVectoredExceptionHandler(unsigned long first,
                                                                   long(__stdcall* handler)(void*));
__declspec(dllimport) unsigned long __stdcall RemoveVectoredExceptionHandler(void* handle);
}
struct ExceptionRecordHead {
  uint32_t code;
  uint32_t flags;
  void* nested;
  void* address;
  uint32_t param_count;
  uintptr_t info[15];
};
struct ExceptionPointersHead {
  ExceptionRecordHead* record;
  void* context;
};
constexpr uint32_t kAccessViolation = 0xC0000005u;
#endif

std::atomic<uintptr_t> g_other_page{0};
std::atomic<uintptr_t> g_other_saw{0};

#ifdef _WIN32
long __stdcall other_handler(void* p) {
  const auto* ep = static_cast<const ExceptionPointersHead*>(p);
  if (ep->record->code != kAccessViolation || ep->record->param_count < 2) return 0;
  const uintptr_t addr = ep->record->info[1];
  const uintptr_t page = g_other_page.load();
  if (addr < page || addr >= page + plat::page_size()) return 0;  // continue search
  g_other_saw = addr;
  plat::protect(reinterpret_cast<void*>(page), plat::page_size(), plat::Prot::ReadWrite);
  return -1;  // continue execution
}
#else
struct sigaction g_saved_action;
void other_handler(int, siginfo_t* info, void*) {
  const uintptr_t addr = reinterpret_cast<uintptr_t>(info->si_addr);
  const uintptr_t page = g_other_page.load();
  if (addr < page || addr >= page + plat::page_size()) {
    sigaction(SIGSEGV, &g_saved_action, nullptr);  // not ours: die as we would have
    return;
  }
  g_other_saw = addr;
  plat::protect(reinterpret_cast<void*>(page), plat::page_size(), plat::Prot::ReadWrite);
}
#endif

TEST_F(PlatformWindowTest, DeclinedFaultsAreHandedOn) {
  const uint64_t priv = 0x10000000;
  ASSERT_TRUE(plat::window_map_private(w_, priv, kMB));
  uint8_t* page = at(priv);
  const uint32_t real = 0x0BADCAFE;
  std::memcpy(page + 0x40, &real, 4);
  ASSERT_TRUE(plat::protect(page, plat::page_size(), plat::Prot::None));
  g_other_page = reinterpret_cast<uintptr_t>(page);
  g_other_saw = 0;

#ifdef _WIN32
  void* other = AddVectoredExceptionHandler(0, other_handler);
  ASSERT_NE(other, nullptr);
#else
  struct sigaction act;
  std::memset(&act, 0, sizeof act);
  act.sa_sigaction = other_handler;
  act.sa_flags = SA_SIGINFO;
  sigemptyset(&act.sa_mask);
  ASSERT_EQ(sigaction(SIGSEGV, &act, &g_saved_action), 0);
#endif

  g_trap.lo = g_trap.hi = 0;  // our handler serves nothing
  g_trap.declined = 0;
  ASSERT_TRUE(plat::fault_trap_install(emulating_handler));
  const uint32_t result = load32(page + 0x40);
  plat::fault_trap_remove();

  EXPECT_EQ(g_trap.declined, 1);
  EXPECT_EQ(g_other_saw.load(), reinterpret_cast<uintptr_t>(page + 0x40));
  EXPECT_EQ(result, real);

#ifdef _WIN32
  RemoveVectoredExceptionHandler(other);
#else
  // Removing the trap put the earlier action back.
  struct sigaction now;
  ASSERT_EQ(sigaction(SIGSEGV, &g_saved_action, &now), 0);
  EXPECT_TRUE(now.sa_flags & SA_SIGINFO);
  EXPECT_EQ(now.sa_sigaction, &other_handler);
#endif
}

#ifndef _WIN32
// With nothing installed before us, a declined fault ends the process with the signal it would
// have died of without the trap.
TEST(PlatformFaultTrapDeathTest, DeclinedFaultWithNoEarlierHandlerKillsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        plat::AddressWindow* w = plat::window_reserve(kMB, nullptr);
        g_trap.lo = g_trap.hi = 0;
        plat::fault_trap_install(emulating_handler);
        load32(plat::window_base(w) + 0x100);
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGSEGV), "");
}
#endif

// ---------------------------------------------------------------- time and threads

TEST(PlatformClock, IsMonotonicAndWaitsLastAtLeastTheTimeAsked) {
  uint64_t prev = plat::clock_ns();
  for (int i = 0; i < 10000; ++i) {
    const uint64_t now = plat::clock_ns();
    ASSERT_GE(now, prev);
    prev = now;
  }

  for (uint64_t ns : {uint64_t{50000}, uint64_t{2000000}, uint64_t{20000000}}) {
    const uint64_t start = plat::clock_ns();
    plat::sleep_ns(ns);
    EXPECT_GE(plat::clock_ns() - start, ns) << "sleep_ns(" << ns << ")";
  }

  const uint64_t deadline = plat::clock_ns() + 3000000;
  plat::sleep_until_ns(deadline);
  EXPECT_GE(plat::clock_ns(), deadline);
  plat::sleep_until_ns(0);  // a deadline in the past returns at once
  plat::sleep_ns(0);
}

TEST(PlatformThreads, IdsDifferAndNamesAreKeptShort) {
  const uint32_t main_id = plat::current_thread_id();
  EXPECT_EQ(plat::current_thread_id(), main_id);
  uint32_t other_id = main_id;
  std::string comm;
  std::thread t([&] {
    other_id = plat::current_thread_id();
    plat::set_thread_name("vexlin-push-buffer-worker");
    plat::set_thread_name(nullptr);
#ifndef _WIN32
    std::ifstream f("/proc/self/task/" + std::to_string(other_id) + "/comm");
    std::getline(f, comm);
#endif
  });
  t.join();
  EXPECT_NE(other_id, main_id);
#ifndef _WIN32
  EXPECT_EQ(comm, "vexlin-push-buf");
#endif
}

#ifndef _WIN32
__attribute__((noinline)) int symbols_test_own_routine(int v) { return v * 3 + 1; }

// A frame of a system library is named by the library's own symbol, and the executable's own
// symbols name only its own code: the executable's last routine has no size, and it once named
// every library address above the program's image ("_fini+0x29f8431642c8 (libc.so.6)").
TEST(PlatformSymbols, FramesAreNamedByTheirOwnModule) {
  const uintptr_t own = reinterpret_cast<uintptr_t>(&symbols_test_own_routine) + 2;
  char text[512];
  ASSERT_TRUE(plat::symbolize(own, text, sizeof text));
  EXPECT_NE(std::string(text).find("symbols_test_own_routine"), std::string::npos) << text;
  EXPECT_NE(std::string(text).find("+0x2 ("), std::string::npos) << text;
  const struct {
    const char* what;
    uintptr_t pc;
  } library[] = {{"getpid", reinterpret_cast<uintptr_t>(&getpid) + 1},
                 {"fclose", reinterpret_cast<uintptr_t>(&std::fclose) + 7},
                 {"pthread_self", reinterpret_cast<uintptr_t>(&pthread_self) + 3}};
  for (const auto& c : library) {
    Dl_info info{};
    ASSERT_TRUE(dladdr(reinterpret_cast<void*>(c.pc), &info) && info.dli_sname && info.dli_fname) << c.what;
    const char* module = std::strrchr(info.dli_fname, '/');
    char expected[512];
    std::snprintf(expected, sizeof expected, "%s+0x%llx (%s)", info.dli_sname,
                  static_cast<unsigned long long>(c.pc - reinterpret_cast<uintptr_t>(info.dli_saddr)),
                  module ? module + 1 : info.dli_fname);
    for (const bool in_crash : {false, true}) {
      const bool named = in_crash ? plat::symbolize_in_crash(c.pc, text, sizeof text)
                                  : plat::symbolize(c.pc, text, sizeof text);
      EXPECT_TRUE(named) << c.what;
      EXPECT_STREQ(text, expected) << c.what << (in_crash ? " in a crash" : "");
    }
  }
}
#endif

// ---------------------------------------------------------------- messages and environment

TEST(PlatformMessages, FatalMessageWritesTheErrorLine) {
  ASSERT_TRUE(plat::env_set("VEXLIN_NO_MSGBOX", "1"));
  ::testing::internal::CaptureStderr();
  plat::fatal_message("Guest memory", "cannot reserve 4 GB");
  plat::fatal_message(nullptr, nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "[FATAL] Guest memory: cannot reserve 4 GB\n[FATAL] : \n");
}

TEST(PlatformEnvironment, SetGetUnsetRoundTrip) {
  const char* name = "VEXLIN_PLATFORM_TEST_VALUE";
  char buf[16];
  plat::env_unset(name);
  EXPECT_FALSE(plat::env_get(name, buf, sizeof buf));

  ASSERT_TRUE(plat::env_set(name, "hello"));
  ASSERT_TRUE(plat::env_get(name, buf, sizeof buf));
  EXPECT_STREQ(buf, "hello");
  const char* crt = std::getenv(name);  // the C runtime sees the same value
  ASSERT_NE(crt, nullptr);
  EXPECT_STREQ(crt, "hello");

  ASSERT_TRUE(plat::env_set(name, "0123456789abcdefXYZ"));  // overwrite, longer than buf
  ASSERT_TRUE(plat::env_get(name, buf, sizeof buf));
  EXPECT_STREQ(buf, "0123456789abcde");  // out_size-1 bytes kept
  char one[1] = {'x'};
  EXPECT_FALSE(plat::env_get(name, one, 0));
  ASSERT_TRUE(plat::env_get(name, one, 1));
  EXPECT_EQ(one[0], '\0');

  ASSERT_TRUE(plat::env_unset(name));
  EXPECT_FALSE(plat::env_get(name, buf, sizeof buf));
  EXPECT_EQ(std::getenv(name), nullptr);
  EXPECT_TRUE(plat::env_unset(name));  // unsetting twice is fine

  EXPECT_FALSE(plat::env_set("", "x"));
  EXPECT_FALSE(plat::env_set(nullptr, "x"));
  EXPECT_FALSE(plat::env_set("A=B", "x"));
  EXPECT_FALSE(plat::env_set(name, nullptr));
  EXPECT_FALSE(plat::env_get(nullptr, buf, sizeof buf));
  EXPECT_FALSE(plat::env_get(name, nullptr, 4));
}

// Start-up sets variables while the run log's thread reads others: adding variables moves the
// C library's environment array, which a read on another thread must never walk after it was
// freed (the AddressSanitizer build reports it; the release build could die of it). Reads keep
// finding a variable that is there the whole time.
TEST(PlatformEnvironment, ReadsOnOneThreadWhileAnotherAddsVariables) {
  constexpr int ADDED = 400;
  ASSERT_TRUE(plat::env_set("VEXLIN_PLATFORM_TEST_STEADY", "steady"));
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    char buf[16];
    while (!done.load())
      if (!plat::env_get("VEXLIN_PLATFORM_TEST_STEADY", buf, sizeof buf) || std::strcmp(buf, "steady") != 0) ++wrong;
  });
  for (int i = 0; i < ADDED; ++i) {
    const std::string name = "VEXLIN_PLATFORM_TEST_ADDED_" + std::to_string(i);
    EXPECT_TRUE(plat::env_set(name.c_str(), "1"));
  }
  done = true;
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
  for (int i = 0; i < ADDED; ++i) plat::env_unset(("VEXLIN_PLATFORM_TEST_ADDED_" + std::to_string(i)).c_str());
  plat::env_unset("VEXLIN_PLATFORM_TEST_STEADY");
}

}  // namespace
