// The NV2A register-window hook: trapped instructions performed on the register model (directly
// on a register record, and through a real fault on the trapped PVIDEO page), the counters and
// decode-failure lines, and the frame window's two overlay accessors.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/altgfx/altgfx_fixture.h"
#include "altgfx/nv2a/nv2a_hook.h"
#include "altgfx/nv2a/nv2a_model.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/mmio_trap.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/trapped_access.h"

#ifdef __linux__
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

constexpr uint64_t CF = 1u << 0, PF = 1u << 2, ZF = 1u << 6, SF = 1u << 7, OF = 1u << 11;

class Nv2aHookDecode : public AltgfxTest {
 protected:
  void SetUp() override {
    AltgfxTest::SetUp();
    memory.assign(1u << 16, 0);
    gpu = nv2a_model_create(memory.data(), 1u << 15, memory.data() + (1u << 15), 1u << 15);
    ASSERT_NE(gpu, nullptr);
  }
  // Runs the instruction `code` against PVIDEO offset `reg`; the registers after it.
  bool run(std::initializer_list<uint8_t> bytes, uint32_t reg, plat::TrapRegisters& regs) {
    code.assign(bytes);
    code.resize(code.size() + 16, 0x90);
    regs.rip = reinterpret_cast<uint64_t>(code.data());
    return nv2a_mmio_access(regs, 0, NV2A_PVIDEO_PAGE + reg, false);
  }
  uint64_t length(const plat::TrapRegisters& regs) const { return regs.rip - reinterpret_cast<uint64_t>(code.data()); }
  std::vector<uint8_t> memory, code;
  StandaloneGpu* gpu = nullptr;
};

TEST_F(Nv2aHookDecode, LoadsReplaceTheBitsTheirSizeNames) {
  gpu->pvideo_regs[0x100] = 0xABCD5679u;  // odd: the size masks keep bit 0
  plat::TrapRegisters r{};
  r.gpr[plat::REG_RAX] = 0x1111222233334444ull;
  ASSERT_TRUE(run({0x66, 0x8B, 0x02}, 0x100, r));  // mov ax, [rdx]
  EXPECT_EQ(r.gpr[plat::REG_RAX], 0x1111222233335679ull);
  EXPECT_EQ(length(r), 3u);
  r.gpr[plat::REG_RAX] = 0x1111222233334444ull;
  ASSERT_TRUE(run({0x8B, 0x02}, 0x100, r));  // mov eax, [rdx]: zero-extended
  EXPECT_EQ(r.gpr[plat::REG_RAX], 0xABCD5679ull);
  r.gpr[plat::REG_RCX] = ~0ull;
  ASSERT_TRUE(run({0x48, 0x8B, 0x0A}, 0x100, r));  // mov rcx, [rdx]: two words, offset + 4 above
  EXPECT_EQ(r.gpr[plat::REG_RCX], 0xABCD5679ull);
  r.gpr[plat::REG_RBX] = ~0ull;
  ASSERT_TRUE(run({0x0F, 0xB6, 0x1A}, 0x100, r));  // movzx ebx, byte [rdx]
  EXPECT_EQ(r.gpr[plat::REG_RBX], 0x79ull);
  EXPECT_EQ(nv2a_hook_counters().reads, 4u);
  EXPECT_EQ(nv2a_hook_counters().writes, 0u);
}

TEST_F(Nv2aHookDecode, StoresAndImmediates) {
  plat::TrapRegisters r{};
  // 66 C7 with a 32-bit displacement: a 2-byte immediate, nine bytes in all.
  ASSERT_TRUE(run({0x66, 0xC7, 0x82, 0x00, 0x01, 0x00, 0x00, 0x34, 0x12}, 0x200, r));
  EXPECT_EQ(gpu->pvideo_regs[0x200], 0x1234u);
  EXPECT_EQ(length(r), 9u);
  // 88 with reg 4 and no REX prefix stores AH; with a REX prefix, SPL.
  r.gpr[plat::REG_RAX] = 0xBEEF;
  r.gpr[plat::REG_RSP] = 0x77;
  ASSERT_TRUE(run({0x88, 0x22}, 0x204, r));
  EXPECT_EQ(gpu->pvideo_regs[0x204], 0xBEu);
  ASSERT_TRUE(run({0x40, 0x88, 0x22}, 0x208, r));
  EXPECT_EQ(gpu->pvideo_regs[0x208], 0x77u);
  // A REX prefix before 66 counts like one after it.
  r.gpr[plat::REG_R9] = 0xCAFEF00D;
  ASSERT_TRUE(run({0x44, 0x66, 0x89, 0x0A}, 0x20C, r));  // mov [rdx], r9w
  EXPECT_EQ(gpu->pvideo_regs[0x20C], 0xF00Du);
  EXPECT_EQ(nv2a_hook_counters().writes, 4u);
}

TEST_F(Nv2aHookDecode, ComparesTestsAndLogicalWritesSetTheFlags) {
  plat::TrapRegisters r{};
  gpu->pvideo_regs[0x300] = 0x80000000u;
  r.gpr[plat::REG_RCX] = 1;
  ASSERT_TRUE(run({0x39, 0x0A}, 0x300, r));  // cmp [rdx], ecx
  EXPECT_EQ(r.eflags & (CF | ZF | SF | OF), OF);
  gpu->pvideo_regs[0x300] = 1;
  ASSERT_TRUE(run({0x39, 0x0A}, 0x300, r));
  EXPECT_EQ(r.eflags & (CF | ZF | SF | OF), ZF);
  gpu->pvideo_regs[0x300] = 2;
  ASSERT_TRUE(run({0x3B, 0x0A}, 0x300, r));  // cmp ecx, [rdx]: 1 - 2
  EXPECT_EQ(r.eflags & (CF | ZF | SF | OF), CF | SF);
  r.eflags = CF | SF | OF;
  gpu->pvideo_regs[0x300] = 0xF0;
  r.gpr[plat::REG_RCX] = 0x0F;
  ASSERT_TRUE(run({0x85, 0x0A}, 0x300, r));  // test [rdx], ecx
  EXPECT_EQ(r.eflags & (CF | ZF | SF | OF), ZF);
  EXPECT_EQ(r.eflags & PF, PF);  // the processor's parity of a zero result
  EXPECT_EQ(gpu->pvideo_regs[0x300], 0xF0u);
  r.gpr[plat::REG_RCX] = 0x0F0F0F0F;
  gpu->pvideo_regs[0x300] = 0xF0F0F0F0u;
  ASSERT_TRUE(run({0x21, 0x0A}, 0x300, r));  // and [rdx], ecx
  EXPECT_EQ(gpu->pvideo_regs[0x300], 0u);
  EXPECT_EQ(r.eflags & ZF, ZF);
  EXPECT_EQ(nv2a_hook_counters().writes, 1u);
  EXPECT_EQ(nv2a_hook_counters().reads, 4u);
}

TEST_F(Nv2aHookDecode, UnknownFormsAreRefusedAndOnlyTheFirstTwentyLogged) {
  LogCapture log;
  plat::TrapRegisters r{};
  r.gpr[plat::REG_RAX] = 5;
  EXPECT_FALSE(run({0x11, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55}, 0x100, r));  // adc [rdx], eax
  EXPECT_EQ(length(r), 0u);
  EXPECT_TRUE(log.contains("[NV2A] MMIO decode fail at RIP="));
  EXPECT_TRUE(log.contains(": 11 02 11 22 33 44"));  // the first six bytes, and not the seventh
  EXPECT_FALSE(log.contains("44 55"));
  EXPECT_FALSE(run({0x0F, 0xAF, 0x02}, 0x100, r));  // imul: a 0F opcode the decoder does not take
  for (int i = 0; i < 18; ++i) EXPECT_FALSE(run({0x11, 0x02}, 0x100, r));
  EXPECT_EQ(log.count("MMIO decode fail"), 20u);
  EXPECT_FALSE(run({0x11, 0x02}, 0x100, r));
  EXPECT_EQ(log.count("MMIO decode fail"), 20u);
  EXPECT_EQ(nv2a_hook_counters().decode_failures, 21u);
  EXPECT_EQ(gpu->pvideo_regs[0x100], 0u);
}

TEST_F(Nv2aHookDecode, WithoutTheModelNothingIsPerformed) {
  reset_subsystem_set();
  plat::TrapRegisters r{};
  EXPECT_FALSE(run({0x8B, 0x02}, 0x100, r));
  uint32_t buffer[NV2A_PVIDEO_WORDS];
  std::memset(buffer, 0x5A, sizeof buffer);
  EXPECT_FALSE(nv2a_hook_read_pvideo(buffer));
  EXPECT_EQ(buffer[0], 0x5A5A5A5Au);
  nv2a_hook_release_overlay_buffer(0);  // nothing to do
}

TEST_F(Nv2aHookDecode, OverlayAccessors) {
  gpu->pvideo_regs[0x700] = 0x111;  // bit 8 is no buffer's: no release clears it
  gpu->pvideo_regs[0x904] = 0x1234;
  gpu->pvideo_regs[0x905] = 0x9999;  // not a word offset of the image
  gpu->pvideo_regs[0x000] = 0x5A5A;  // the first and the last word of the block are in the image
  gpu->pvideo_regs[0xFFC] = 0x0C0C;
  std::vector<uint32_t> image(NV2A_PVIDEO_WORDS, 0xFFFFFFFFu);
  ASSERT_TRUE(nv2a_hook_read_pvideo(image.data()));
  EXPECT_EQ(image[0], 0x5A5Au);
  EXPECT_EQ(image[NV2A_PVIDEO_WORDS - 1], 0x0C0Cu);
  EXPECT_EQ(image[0x700 / 4], 0x111u);
  EXPECT_EQ(image[0x904 / 4], 0x1234u);
  nv2a_hook_release_overlay_buffer(1);
  EXPECT_EQ(gpu->pvideo_regs[0x700], 0x101u);
  nv2a_hook_release_overlay_buffer(2);
  EXPECT_EQ(gpu->pvideo_regs[0x700], 0x101u);
  nv2a_hook_release_overlay_buffer(0);
  EXPECT_EQ(gpu->pvideo_regs[0x700], 0x100u);
}

// Through the guest window: the set-up traps the PVIDEO page of the register window and the
// runtime's access-violation path hands each access to the hook.
class Nv2aHookTrap : public AltgfxTest {
 protected:
  MemoryLayoutConfig layout() const override {
    MemoryLayoutConfig c = AltgfxTest::layout();
    c.nv2a_mirror = true;
    return c;
  }
  void SetUp() override {
    AltgfxTest::SetUp();
    ASSERT_TRUE(mmio_trap_install());
  }
  void TearDown() override {
    plat::fault_trap_remove();
    AltgfxTest::TearDown();
  }
};

TEST_F(Nv2aHookTrap, GuestAccessesToThePvideoPageReachTheModel) {
  LogCapture log;
  nv2a_hook_init(xbox_guest_base());
  ASSERT_NE(nv2a_model_get(), nullptr);
  EXPECT_TRUE(log.contains("[NV2A] Standalone GPU initialized: VRAM=64MB RAMIN=1024KB"));
  EXPECT_TRUE(log.contains("[NV2A] MMIO hook initialized: VRAM="));
  EXPECT_FALSE(log.contains("not trapped"));
  guest_store(0xFD008700, 0x11);
  EXPECT_EQ(nv2a_model_get()->pvideo_regs[0x700], 0x11u);
  EXPECT_EQ(guest_load(0xFD008700), 0x11u);
  guest_store(0xFD008704, 1);  // the stop word empties both buffers
  EXPECT_EQ(guest_load(0xFD008700), 0u);
  EXPECT_EQ(nv2a_hook_counters().writes, 2u);
  EXPECT_EQ(nv2a_hook_counters().reads, 2u);
  EXPECT_EQ(nv2a_model_get()->vram_size, uint64_t{NV2A_VRAM_BYTES});
  // RAMIN is the last megabyte of the hook's block, straight after VRAM (not outside the block).
  EXPECT_EQ(nv2a_model_get()->ramin, nv2a_model_get()->vram + NV2A_VRAM_BYTES);
  EXPECT_EQ(nv2a_model_get()->ramin_size, uint64_t{NV2A_RAMIN_BYTES});
  // Other pages of the window stay plain memory, and the hook claims only its own page: the
  // next page is free for another device's claim.
  guest_store(0xFD009100, 0x42);
  EXPECT_EQ(guest_load(0xFD009100), 0x42u);
  const MmioHandler refuse = [](plat::TrapRegisters&, uintptr_t, uint32_t, bool, void*) { return false; };
  EXPECT_FALSE(mmio_claim_range(NV2A_PVIDEO_PAGE + 0xFFF, NV2A_PVIDEO_PAGE + 0xFFF, refuse, nullptr, "probe"));
  ASSERT_TRUE(mmio_claim_range(NV2A_PVIDEO_PAGE + 0x1000, NV2A_PVIDEO_PAGE + 0x1FFF, refuse, nullptr, "probe"));
  mmio_release_range(NV2A_PVIDEO_PAGE + 0x1000);
  EXPECT_EQ(nv2a_model_get()->ptimer_intr, 0u);
  // A second set-up keeps the model and its memory.
  StandaloneGpu* gpu = nv2a_model_get();
  nv2a_hook_init(xbox_guest_base());
  EXPECT_EQ(nv2a_model_get(), gpu);
  EXPECT_EQ(guest_load(0xFD008700), 0u);
  // The page stays trapped once: the second set-up claims nothing again and logs no failure.
  EXPECT_FALSE(log.contains("not trapped"));
  guest_store(0xFD008700, 0x10);
  EXPECT_EQ(nv2a_model_get()->pvideo_regs[0x700], 0x10u);
}

// The frame window's thread reads the PVIDEO image and gives overlay buffers back while a guest
// thread's trapped accesses write the same registers: the hook's lock keeps them apart.
TEST_F(Nv2aHookTrap, TheWindowThreadAndTrappedAccessesShareThePvideoBlock) {
  nv2a_hook_init(xbox_guest_base());
  ASSERT_NE(nv2a_model_get(), nullptr);
  std::atomic<bool> done{false};
  uint32_t seen = 0;
  std::thread window([&] {
    std::vector<uint32_t> image(NV2A_PVIDEO_WORDS);
    while (!done.load()) {
      if (nv2a_hook_read_pvideo(image.data())) seen |= image[0x700 / 4];
      nv2a_hook_release_overlay_buffer(1);
    }
  });
  for (uint32_t i = 0; i < 2000; ++i) {
    guest_store(0xFD008700, 0x11);
    guest_store(0xFD008920, i);
  }
  done.store(true);
  window.join();
  EXPECT_EQ(guest_load(0xFD008920), 1999u);
  EXPECT_EQ(nv2a_hook_counters().writes, 4000u);
  EXPECT_EQ(seen & ~0x11u, 0u);  // only the bits the stores set ever showed
}

#ifdef __linux__
// Without memory for the 65 MB block the set-up says so, with the size in megabytes, and the
// hook stays without a model.
// The set-up in a child process whose address space is capped just above what it uses; the
// child's exit code: 0 when the line was written and no model made.
int init_with_capped_memory() {
  unsigned long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (!statm || std::fscanf(statm, "%lu", &pages) != 1) return 2;
  std::fclose(statm);
  LogCapture log;
  const unsigned long bytes = pages * static_cast<unsigned long>(sysconf(_SC_PAGESIZE)) + (16ul << 20);
  const rlimit cap{bytes, bytes};
  if (setrlimit(RLIMIT_AS, &cap) != 0) return 3;
  // Free heap memory that earlier tests of the same process left would serve the block with no
  // new address space: take every megabyte the cap still allows, then give two back for the log.
  static void* taken[4096];
  size_t n = 0;
  while (n < 4096 && (taken[n] = std::malloc(1u << 20))) ++n;
  for (int k = 0; k < 2 && n > 0; ++k) std::free(taken[--n]);
  nv2a_hook_init(nullptr);
  if (nv2a_model_get()) return 4;
  return log.contains("[NV2A] Failed to allocate 65 MB for VRAM!") ? 0 : 5;
}

TEST_F(Nv2aHookDecode, ASetUpWithoutMemoryForTheBlockLogsItsSizeAndMakesNoModel) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's allocator stops the process on a refused allocation";
#endif
  reset_subsystem_set();
  EXPECT_EXIT(std::_Exit(init_with_capped_memory()), ::testing::ExitedWithCode(0), "");
}
#endif

TEST_F(Nv2aHookDecode, CommittingABlockGivesReadWriteMemory) {
  std::vector<uint8_t> reserve(0x30000);
  uint8_t* inside = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(reserve.data()) + 0x1FFFF) & ~uintptr_t{0xFFFF});
  EXPECT_TRUE(nv2a_commit_block(inside + 0x1234));  // memory already there is committed as it is
  inside[0x1234] = 7;
  EXPECT_EQ(inside[0x1234], 7);
}

}  // namespace
