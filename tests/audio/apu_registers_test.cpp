// The register file behind the trap: guest loads and stores in 0xFE800000-0xFE82FFFF fault and
// are performed on 32-bit slots, the method port and the interrupt line.
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#include "audio/apu.h"
#include "tests/audio/apu_fixture.h"

namespace {

TEST_F(ApuTrapTest, LoadsAndStoresActOnOneSlotPerOffset) {
  const uint32_t before = s->counters.trapped_accesses.load();
  *at<uint32_t>(apureg::FECTL) = 0x12345678u;
  EXPECT_EQ(*at<uint16_t>(apureg::FECTL), 0x5678u);  // a 16-bit read cuts the slot
  *at<uint8_t>(apureg::FECTL + 1) = 0xAB;            // its own slot, not byte 1 of FECTL
  EXPECT_EQ(*at<uint32_t>(apureg::FECTL), 0x12345678u);
  EXPECT_EQ(read(apureg::FECTL + 1), 0xABu);
  EXPECT_GE(s->counters.trapped_accesses.load() - before, 4u);

  // A 64-bit store is two 32-bit writes: INTSTATUS (clears) and INTENABLE (stores).
  s->regs[apureg::INTSTATUS] = 0x18;
  *at<uint64_t>(apureg::INTSTATUS) = 0x0000000900000008ull;
  EXPECT_EQ(read(apureg::INTSTATUS), 0x10u);
  EXPECT_EQ(read(apureg::INTENABLE), 9u);

  // The sample counter reads the processor's counter and a write sets it.
  s->sample_counter = 0x100000020ull;
  EXPECT_EQ(*at<uint32_t>(apureg::SECOUNT), 0x20u);
  *at<uint32_t>(apureg::SECOUNT) = 5;
  EXPECT_EQ(s->sample_counter.load(), 5u);

  // The method port: free space reads 128; a store runs the method and records it.
  EXPECT_EQ(*at<uint32_t>(apureg::METHOD_FREE), 128u);
  EXPECT_EQ(*at<uint32_t>(apureg::METHOD_PORT + 0x20), 0u);
  *at<uint32_t>(apureg::METHOD_FREE) = 0xCAFE;
  EXPECT_EQ(read(apureg::FEMETHOD), 0x10u);
  EXPECT_EQ(read(apureg::FEARG), 0xCAFEu);
}

// What the processor holds that a register access can change: the register slots, the sample
// counter, the interrupt line, the start request and the test area's guest memory (voice records,
// the data window's target).
struct ApuSnapshot {
  std::vector<uint32_t> regs;
  uint64_t sample_counter;
  bool irq_line, idle_request;
  std::vector<uint8_t> area;
  bool operator==(const ApuSnapshot&) const = default;
};

// Host code's direct road has the trapped store's and load's effects: each sequence of 32-bit
// stores is made once through the trapped window and once by the direct road from the same
// starting state, and the processor ends the same, changed by it; loads read the same values.
TEST_F(ApuTrapTest, TheDirectRoadActsAsTheTrappedAccess) {
  using namespace apumethod;
  auto snapshot = [&] {
    ApuSnapshot a;
    a.regs.resize(APU_REG_SLOTS);
    for (uint32_t i = 0; i < APU_REG_SLOTS; ++i) a.regs[i] = s->regs[i].load();
    a.sample_counter = s->sample_counter.load();
    a.irq_line = s->irq_line.load();
    a.idle_request = s->idle_request.load();
    a.area.assign(g2h(base), g2h(base) + (AREA_PAGES << 12));
    return a;
  };
  auto restore = [&](const ApuSnapshot& a) {
    for (uint32_t i = 0; i < APU_REG_SLOTS; ++i) s->regs[i].store(a.regs[i]);
    s->sample_counter.store(a.sample_counter);
    s->irq_line.store(a.irq_line);
    s->idle_request.store(a.idle_request);
    std::memcpy(g2h(base), a.area.data(), a.area.size());
  };
  struct Store {
    uint32_t offset, value;
  };
  struct Case {
    const char* what;
    std::vector<Store> stores;
  };
  const uint32_t data_at = base + SAMPLES + 0x40;
  const Case cases[] = {
      {"a plain slot", {{apureg::FEAV, 0x12345678u}}},
      {"the interrupt status clears what is written and moves the line",
       {{apureg::INTENABLE, 0x19u}, {apureg::INTSTATUS, 0x08u}}},
      {"the sample counter", {{apureg::SECOUNT, 77u}}},
      {"the data window writes guest memory", {{apureg::FEWRADDR, data_at}, {apureg::FEWRDATA, 0xCAFEBABEu}}},
      {"the title starts the processor", {{apureg::FECTL, 0x80u}, {apureg::SECTL, apureg::SECTL_RUN}}},
      {"methods program a voice",
       {{apureg::METHOD_PORT + SET_CURRENT, 5u}, {apureg::METHOD_PORT + PITCH, 0x1234u},
        {apureg::METHOD_PORT + CFG_FORMAT, 0x00010000u}}},
  };
  s->regs[apureg::INTSTATUS].store(0x18u);
  const ApuSnapshot start = snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restore(start);
    for (const Store& st : c.stores) *at<uint32_t>(st.offset) = st.value;
    const ApuSnapshot trapped = snapshot();
    EXPECT_FALSE(trapped == start);  // the case changes something
    restore(start);
    const uint32_t traps = s->counters.trapped_accesses.load();
    for (const Store& st : c.stores) ASSERT_TRUE(mmio_direct_store(MCPX_APERTURE_BASE + st.offset, st.value));
    EXPECT_EQ(s->counters.trapped_accesses.load(), traps);  // nothing faulted
    EXPECT_TRUE(snapshot() == trapped);
  }

  s->sample_counter = 0x100000020ull;
  write(apureg::FEAV, 0xA5A5u);
  for (uint32_t offset : {apureg::SECOUNT, apureg::FEAV, apureg::METHOD_FREE, apureg::METHOD_PORT + 0x20}) {
    uint32_t direct = 0xDEADu;
    ASSERT_TRUE(mmio_direct_load(MCPX_APERTURE_BASE + offset, direct));
    EXPECT_EQ(direct, *at<uint32_t>(offset)) << std::hex << offset;
  }
}

TEST_F(ApuTrapTest, ReadModifyWriteSetsTheFlagsOfTheInstruction) {
  write(0x1234, 0xFFFFFFFFu);
  uint8_t zero = 0, carry = 0;
  volatile uint32_t* p = at<uint32_t>(0x1234);
  asm volatile("addl $1, (%2)\n setz %0\n setc %1" : "=r"(zero), "=r"(carry) : "r"(p) : "memory", "cc");
  EXPECT_EQ(read(0x1234), 0u);
  EXPECT_EQ(zero, 1);
  EXPECT_EQ(carry, 1);
}

TEST_F(ApuTest, InterruptLineFollowsStatusAndEnable) {
  write(apureg::INTENABLE, 0x09);
  s->regs[apureg::INTSTATUS] |= 0x10;  // not enabled: no line
  apu_update_interrupt_line(*s);
  EXPECT_FALSE(s->irq_line.load());
  s->regs[apureg::INTSTATUS] |= 0x08;
  apu_update_interrupt_line(*s);
  EXPECT_TRUE(s->irq_line.load());
  EXPECT_EQ(read(apureg::INTSTATUS), 0x19u);  // summary bit 0 kept by the line
  write(apureg::INTSTATUS, 0xFFFFFFFFu);
  EXPECT_EQ(read(apureg::INTSTATUS), 0u);
  EXPECT_FALSE(s->irq_line.load());
}

TEST_F(ApuTest, TheTitleStartsTheProcessorOnlyWithTheFrontEndStarted) {
  LogCapture log;
  write(apureg::FECTL, 0x80);
  write(apureg::SECTL, 0x18);
  EXPECT_TRUE(s->idle_request.load());
  write(apureg::FECTL, 0x00);
  EXPECT_FALSE(s->idle_request.load());
  EXPECT_TRUE(log.contains("[APU] started by the title (SECTL=00000018 FECTL=00000000)"));
}

TEST_F(ApuTest, DataWindowWritesGuestMemory) {
  write(apureg::FEWRADDR, base + 0x40);
  write(apureg::FEWRDATA, 0x11223344u);
  EXPECT_EQ(guest_read<uint32_t>(base + 0x40), 0x11223344u);
  // An address whose word would run past the end of guest RAM is refused, not written past it.
  const uint32_t last = xbox_ram_size() - 4;
  guest_write<uint32_t>(last, 0x55555555u);
  write(apureg::FEWRADDR, xbox_ram_size() - 2);
  write(apureg::FEWRDATA, 1);
  EXPECT_EQ(guest_read<uint32_t>(last), 0x55555555u);
}

// The processor's translation: ranges inside the RAM view (through the contiguous window's high
// bits, and past RAM wrapped at 64 MB) give their host address; ranges that run past its end, or
// are longer than RAM, give null, also where a 32-bit end would wrap round.
struct TranslationCase {
  uint32_t addr, bytes;
  int64_t at;  // offset in the RAM view, -1: null
};
void expect_translations(const ApuState& s, std::initializer_list<TranslationCase> cases) {
  for (const TranslationCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.addr << " + " << c.bytes);
    const uint8_t* p = apu_dma_pointer(s, c.addr, c.bytes);
    if (c.at < 0) EXPECT_EQ(p, nullptr);
    else EXPECT_EQ(p, s.ram + c.at);
  }
}
constexpr uint32_t kWrap = 64u << 20;

TEST_F(ApuTest, TranslationFindsRangesInsideTheRamViewOnly) {
  const uint32_t size = xbox_ram_size();
  ASSERT_LT(size, kWrap);  // (the cases between the end of RAM and 64 MB)
  expect_translations(*s, {
      {0x40, 4, 0x40},
      {size - 4, 4, size - 4},
      {size - 2, 4, -1},
      {0, size, 0},
      {0, size + 1, -1},
      {1, size, -1},
      {size + 0x40, 4, -1},                 // past RAM, below the wrap
      {0x80000040u, 4, 0x40},               // the contiguous window
      {kWrap + 0x40, 4, 0x40},              // wraps at 64 MB
      {0x80000000u + kWrap + size - 4, 4, size - 4},
      {kWrap + size - 4, 8, -1},            // wrapped to the last word of RAM, 4 bytes too long
      {0x40, 0xFFFFFFF0u, -1},              // a 32-bit end would wrap to 0x30
      {size - 4, 0xFFFFFFFFu, -1},
  });
}

// A processor made without RAM translates nothing, whatever size it is given.
using ApuNoRam = SubsystemsTest<&audio_subsystem>;

TEST_F(ApuNoRam, TranslatesNoAddress) {
  ApuOptions o;
  o.start_thread = false;
  ApuState* s = apu_init_with(nullptr, 64u << 20, o);
  ASSERT_NE(s, nullptr);
  for (const uint32_t addr : {0u, 4u, 0x80000000u, 0x03FFFFFCu}) {
    SCOPED_TRACE(addr);
    EXPECT_EQ(apu_dma_pointer(*s, addr, 4), nullptr);
    EXPECT_EQ(apu_dma_read32(*s, addr), 0u);
    apu_dma_write32(*s, addr, 1);  // ignored (no crash)
  }
  EXPECT_EQ(apu_dma_pointer(*s, 0, 0), nullptr);
  apu_shutdown(s);
}

// Over a RAM view larger than 64 MB, a range inside RAM is one run across 64 MB, and a range
// above RAM wraps at 64 MB only while it ends by the next 64 MB (past it the guest's bytes wrap
// to the start of RAM, not to what follows in the view).
using ApuBigRam = SubsystemsTest<&audio_subsystem>;

TEST_F(ApuBigRam, AWrappedRangeEndsByTheNext64Mb) {
  ApuOptions o;
  o.start_thread = false;
  constexpr uint32_t kSize = 2 * kWrap;
  std::unique_ptr<uint8_t[]> ram(new uint8_t[kSize]);  // (never read: only addresses are made)
  ApuState* s = apu_init_with(ram.get(), kSize, o);
  ASSERT_NE(s, nullptr);
  expect_translations(*s, {
      {kWrap - 8, 16, kWrap - 8},              // inside RAM, across 64 MB
      {0x80000000u + kWrap + 0x40, 4, kWrap + 0x40},
      {kSize + 0x40, 4, 0x40},                 // above RAM: wraps at 64 MB
      {kSize + kWrap - 8, 8, kWrap - 8},       // wrapped, ending at the next 64 MB
      {kSize + kWrap - 8, 16, -1},             // wrapped, past it
      {kSize - 4, 8, -1},                      // past the end of RAM
  });
  apu_shutdown(s);
}

}  // namespace
