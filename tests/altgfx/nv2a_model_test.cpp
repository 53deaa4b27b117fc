// The stand-alone NV2A register model: the block table, each block's registers, the interrupt
// summary, the core clock and timer, and the DMA objects in RAMIN.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/altgfx/altgfx_fixture.h"
#include "altgfx/nv2a/nv2a_model.h"
#include "tests/support/guest_fixture.h"

namespace {

class Nv2aModel : public AltgfxTest {
 protected:
  void SetUp() override {
    AltgfxTest::SetUp();
    memory.assign(kVram + kRamin, 0);
    gpu = nv2a_model_create(memory.data(), kVram, memory.data() + kVram, kRamin);
    ASSERT_NE(gpu, nullptr);
  }
  uint64_t read(uint32_t offset, uint32_t size = 4) { return nv2a_model_reg_read(*gpu, offset, size); }
  void write(uint32_t offset, uint64_t value, uint32_t size = 4) { nv2a_model_reg_write(*gpu, offset, value, size); }
  // A smaller VRAM than the hook's keeps the test light; the size is what the model answers.
  static constexpr uint32_t kVram = 1u << 20, kRamin = 1u << 16;
  std::vector<uint8_t> memory;
  StandaloneGpu* gpu = nullptr;
};

TEST_F(Nv2aModel, CreationIsOnceAndLogsTheSizes) {
  EXPECT_EQ(nv2a_model_get(), gpu);
  LogCapture log;
  uint8_t other[16];
  EXPECT_EQ(nv2a_model_create(other, 16, other, 16), gpu);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(gpu->vram_size, kVram);
  reset_subsystem_set();
  EXPECT_EQ(nv2a_model_get(), nullptr);
  std::vector<uint8_t> big(1);
  StandaloneGpu* again = nv2a_model_create(big.data(), 64ull << 20, big.data(), 1u << 20);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(log.contains("[NV2A] Standalone GPU initialized: VRAM=64MB RAMIN=1024KB"));
  gpu = again;
}

TEST_F(Nv2aModel, OffsetsOutsideEveryBlockReadZeroAndDropWrites) {
  for (uint32_t off : {0x5000u, 0x402000u, 0x5FFFFCu}) {
    write(off, 0xDEADBEEF);
    EXPECT_EQ(read(off), 0u) << std::hex << off;
  }
  // The USER block answers nothing, also for the DMA PUT and GET words.
  write(0x800040, 7);
  EXPECT_EQ(read(0x800040), 0u);
  EXPECT_EQ(read(0x800044), 0u);
  // The first row whose range holds the offset owns it.
  EXPECT_STREQ(Nv2aRegisterBlockTable[0].name, "PMC");
  EXPECT_STREQ(Nv2aRegisterBlockTable[18].name, "USER");
}

TEST_F(Nv2aModel, ABlocksFirstWordIsItsOwnNotThePreviousBlocksEnd) {
  // PFIFO starts where PBUS ends and PVIDEO where PRMA ends: the word at a block's base belongs to
  // that block, in reads and in writes.
  struct Case {
    uint32_t offset;
    uint32_t value;
    const uint32_t* reg;
  };
  const Case cases[] = {{0x002000, 0x5A5A0001, &gpu->pfifo_regs[0]}, {0x008000, 0x00C0FFEE, &gpu->pvideo_regs[0]}};
  for (const Case& c : cases) {
    write(c.offset, c.value);
    EXPECT_EQ(*c.reg, c.value) << std::hex << c.offset;
    EXPECT_EQ(read(c.offset), c.value) << std::hex << c.offset;
  }
}

TEST_F(Nv2aModel, IdentityAndBusRegisters) {
  EXPECT_EQ(read(0x000000), 0x02A000A3u);
  EXPECT_EQ(read(0x001800), 0x02A010DEu);
  EXPECT_EQ(read(0x001808), 0x030000A1u);
  write(0x001804, 0x00100007);
  EXPECT_EQ(read(0x001804), 0x00100007u);
  write(0x001800, 1);  // read-only
  EXPECT_EQ(read(0x001800), 0x02A010DEu);
}

TEST_F(Nv2aModel, EveryByteOffsetOfAnArrayBlockOwnsAWholeWord) {
  write(0x002200, 0x11223344);
  EXPECT_EQ(read(0x002201, 1), 0u);
  EXPECT_EQ(read(0x002200, 1), 0x11223344u);  // the caller keeps the bits its size asks for
  write(0x002200, 0x1'0000'0005ull, 8);      // only the low 32 bits are kept
  EXPECT_EQ(read(0x002200), 5u);
  write(0x400010, 9);
  EXPECT_EQ(gpu->pgraph_regs[0x10], 9u);
  write(0x100100, 0xABCD);
  EXPECT_EQ(read(0x100100), 0xABCDu);
}

TEST_F(Nv2aModel, InterruptSummary) {
  gpu->pfifo_intr = 0;
  write(0x002140, 0x10);  // PFIFO enable
  gpu->pfifo_intr = 0x10;
  write(0x002100, 0);     // any status write brings the summary up to date
  EXPECT_EQ(read(0x000100) & 0x100, 0x100u);
  write(0x000100, 0x100);  // write-one-to-clear is undone while the source stays set
  EXPECT_EQ(read(0x000100) & 0x100, 0x100u);
  write(0x002100, 0x10);  // clear the source
  EXPECT_EQ(read(0x000100) & 0x100, 0u);
  gpu->pcrtc_intr = 1;
  write(0x600140, 1);
  EXPECT_EQ(read(0x000100), 1u << 24);
  write(0x600100, 1);
  EXPECT_EQ(read(0x000100), 0u);
  // The timer takes no part in the summary.
  gpu->ptimer_intr = 1;
  write(0x009140, 1);
  EXPECT_EQ(read(0x000100), 0u);
}

TEST_F(Nv2aModel, VideoOverlayStopWord) {
  write(0x008700, 0x11);
  write(0x008704, 1);
  EXPECT_EQ(read(0x008700), 0u);
  EXPECT_EQ(read(0x008704), 0u);
  write(0x008700, 0x10);
  write(0x008704, 0);
  EXPECT_EQ(read(0x008704), 0u);
  EXPECT_EQ(read(0x008700), 0x10u);
}

TEST_F(Nv2aModel, ScanOutStartAndRasterCounter) {
  EXPECT_EQ(read(0x600808), 0u);
  EXPECT_EQ(read(0x600808), 1u);
  EXPECT_EQ(read(0x600808), 2u);
  write(0x600800, 0xFFFFFFFF);
  EXPECT_EQ(read(0x600800), 0x7FFFFFFu);
  // A PMC word without a register reads 0, also after a write.
  write(0x000200, 0x66);
  EXPECT_EQ(read(0x000200), 0u);
  // A PCRTC word without a register reads 0, also after a write.
  write(0x600804, 0x55);
  EXPECT_EQ(read(0x600804), 0u);
  EXPECT_EQ(read(0x600000), 0u);
}

TEST_F(Nv2aModel, CoreClockTimerAndLanes) {
  EXPECT_EQ(gpu->core_clock_hz, 466666648u);  // the initial value is twice the formula's
  write(0x680500, 0x00011C01);
  EXPECT_EQ(gpu->core_clock_hz, 233333324u);
  EXPECT_EQ(read(0x680500, 1), 0x00u);  // the byte at offset & 3 = 0 is bits 24 and up
  EXPECT_EQ(read(0x680503, 1) & 0xFF, 0x01u);
  EXPECT_EQ(read(0x680502, 2) & 0xFFFF, 0x1C01u);
  EXPECT_EQ(read(0x680501, 1) & 0xFF, 0x01u);  // bits 16-23
  EXPECT_EQ(read(0x680514) & 0xFFFFFFFFu, 0xE8000000u);
  write(0x680514, 5);  // not writable
  EXPECT_EQ(read(0x680514) & 0xFFFFFFFFu, 0xE8000000u);
  // Each of the ten stored PRAMDAC words keeps its own value, the first (+0x504) and the last included.
  const uint32_t words[] = {0x504, 0x508, 0x600, 0x800, 0x808, 0x810, 0x818, 0x820, 0x828, 0x838};
  for (uint32_t i = 0; i < 10; ++i) write(0x680000 + words[i], 0x40 + i);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(read(0x680000 + words[i]), 0x40u + i) << std::hex << words[i];
  // A PRAMDAC word that is none of them reads 0, also after a write.
  write(0x680830, 0x77);
  EXPECT_EQ(read(0x680830), 0u);
  // A new model's timer divisor and multiplier are both 1.
  EXPECT_EQ(gpu->ptimer_divisor, 1u);
  EXPECT_EQ(gpu->ptimer_multiplier, 1u);
  // The timer counts with the clock; without a divisor or a clock it reads 0.
  const uint64_t t0 = nv2a_ptimer_now(*gpu);
  EXPECT_GT(t0, 0u);
  write(0x680500, 0x00001C00);  // M = 0
  EXPECT_EQ(gpu->core_clock_hz, 0u);
  EXPECT_EQ(nv2a_ptimer_now(*gpu), 0u);
  write(0x680500, 0x00011C01);
  write(0x009200, 0);
  EXPECT_EQ(read(0x009400), 0u);
  EXPECT_EQ(read(0x009410), 0u);
  write(0x009420, 77);
  EXPECT_EQ(read(0x009420), 0u);  // write-only
  EXPECT_EQ(gpu->ptimer_alarm, 77u);
}

TEST_F(Nv2aModel, FrameBufferRegisters) {
  EXPECT_EQ(read(0x10020C), kVram);
  write(0x100410, 3);
  EXPECT_EQ(read(0x100410), 0u);
  EXPECT_EQ(gpu->pfb_regs[0x410], 3u);
}

// Each block's interrupt status and enable words read back the block's own values: a status word
// clears only the bits written as ones, and an enable word takes the whole value.
TEST_F(Nv2aModel, InterruptWordsReadBackPerBlock) {
  struct Block {
    uint32_t base;
    uint32_t StandaloneGpu::*intr;
  };
  const Block blocks[] = {{0x000000, &StandaloneGpu::pmc_intr},
                          {0x002000, &StandaloneGpu::pfifo_intr},
                          {0x009000, &StandaloneGpu::ptimer_intr},
                          {0x600000, &StandaloneGpu::pcrtc_intr}};
  uint32_t enable = 0x00000013;
  for (const Block& b : blocks) {
    SCOPED_TRACE(b.base);
    write(b.base + 0x140, enable);
    EXPECT_EQ(read(b.base + 0x140), enable);
    gpu->*b.intr = 0x0000A00Du;  // clear of the summary bits 8, 12 and 24
    EXPECT_EQ(read(b.base + 0x100) & 0xFFFF, 0xA00Du);
    write(b.base + 0x100, 0x0000000Cu);
    EXPECT_EQ(read(b.base + 0x100) & 0xFFFF, 0xA001u);
    write(b.base + 0x140, 0);
    EXPECT_EQ(read(b.base + 0x140), 0u);
    enable <<= 1;
  }
  // The timer's divisor and multiplier read back; an unknown bus word reads 0.
  write(0x009200, 0x0F);
  write(0x009210, 0x1C);
  EXPECT_EQ(read(0x009200), 0x0Fu);
  EXPECT_EQ(read(0x009210), 0x1Cu);
  write(0x001810, 0x55);
  EXPECT_EQ(read(0x001810), 0u);
}

TEST_F(Nv2aModel, MulDiv) {
  EXPECT_EQ(mul_div_u64(1000000000ull, 466666648u, 1000000000u), 466666648u);
  EXPECT_EQ(mul_div_u64(~0ull, 2, 2), ~0ull);  // through double precision, saturated
  EXPECT_EQ(mul_div_u64(10, 3, 0), 0u);
  EXPECT_EQ(mul_div_u64(7, 3, 2), 10u);
}

TEST_F(Nv2aModel, DmaObjectsMapIntoVram) {
  const uint32_t words[3] = {0x12300002u | 0x20000u, 0xFFFF, 0x00012000u};
  std::memcpy(gpu->ramin + 0x40, words, sizeof words);
  const Nv2aDmaObject o = nv2a_dma_object_read(*gpu, 0x40);
  EXPECT_EQ(o.class_id, 2u);
  EXPECT_EQ(o.target, 2u);
  EXPECT_EQ(o.address, 0x12000u | 0x123u);
  EXPECT_EQ(o.limit, 0xFFFFu);
  uint64_t limit = 0;
  EXPECT_EQ(nv2a_dma_map(*gpu, 0x40, &limit), gpu->vram + 0x12123);
  EXPECT_EQ(limit, 0xFFFFu);
  // An address at or beyond VRAM is refused with its line.
  LogCapture log;
  const uint32_t far[3] = {0, 1, kVram};
  std::memcpy(gpu->ramin + 0x80, far, sizeof far);
  EXPECT_EQ(nv2a_dma_map(*gpu, 0x80, &limit), nullptr);
  EXPECT_EQ(limit, 0u);
  EXPECT_TRUE(log.contains("[NV2A] DMA map address 0x100000 out of VRAM range"));
  // An object whose three words end exactly at the end of RAMIN still reads.
  const uint32_t last[3] = {0x00000003u, 0x77, 0x00001000u};
  std::memcpy(gpu->ramin + kRamin - 12, last, sizeof last);
  EXPECT_EQ(nv2a_dma_object_read(*gpu, kRamin - 12).class_id, 3u);
  EXPECT_EQ(nv2a_dma_object_read(*gpu, kRamin - 12).limit, 0x77u);
  // An object whose words would run past RAMIN reads as empty.
  EXPECT_EQ(nv2a_dma_object_read(*gpu, kRamin - 8).limit, 0u);
  EXPECT_TRUE(log.contains("lies outside RAMIN"));
  EXPECT_EQ(nv2a_lowest_set_bit(0x30000u), 16u);
}

}  // namespace
