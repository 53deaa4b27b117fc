// Trapped device pages: a guest load or store to a claimed, inaccessible range reaches the
// claiming device with the right address, access kind and registers, and the thread resumes
// with what the device did.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "runtime/guest_window.h"
#include "runtime/mmio_trap.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/trapped_access.h"

namespace {

struct FakeDevice {
  uint32_t reg_value = 0;  // what a load returns
  uint32_t last_guest = 0;
  bool last_write = false;
  uint32_t stored = 0;
  uint32_t region_depth = 0;
  int calls = 0;
};

// Serves the two instructions the test issues: 8B 02 (mov eax,[rdx]) and 89 0A (mov [rdx],ecx).
bool fake_device(plat::TrapRegisters& regs, uintptr_t, uint32_t guest, bool is_write, void* ctx) {
  auto* dev = static_cast<FakeDevice*>(ctx);
  const uint8_t* ip = reinterpret_cast<const uint8_t*>(regs.rip);
  ++dev->calls;
  dev->last_guest = guest;
  dev->last_write = is_write;
  dev->region_depth = host_region_depth();
  if (ip[0] == 0x8B && ip[1] == 0x02) {
    regs.gpr[plat::REG_RAX] = dev->reg_value;  // a 32-bit load zero-extends into rax
  } else if (ip[0] == 0x89 && ip[1] == 0x0A) {
    dev->stored = static_cast<uint32_t>(regs.gpr[plat::REG_RCX]);
  } else {
    return false;
  }
  regs.rip += 2;
  return true;
}

class MmioTrapTest : public GuestTest {
 protected:
  static constexpr uint32_t kBase = OHCI1_BASE;  // one page of the MCPX aperture
  void SetUp() override {
    GuestTest::SetUp();
    ASSERT_TRUE(mmio_claim_range(kBase, kBase + 0xFFF, &fake_device, &dev, "test device"));
    ASSERT_TRUE(plat::protect(g2h(kBase), 0x1000, plat::Prot::None));
    ASSERT_TRUE(mmio_trap_install());
  }
  void TearDown() override {
    plat::fault_trap_remove();
    plat::protect(g2h(kBase), 0x1000, plat::Prot::ReadWrite);
    GuestTest::TearDown();
  }
  FakeDevice dev;
};

TEST_F(MmioTrapTest, LoadAndStoreReachTheClaimingDevice) {
  dev.reg_value = 0xCAFEF00D;
  EXPECT_EQ(guest_load(kBase + 0x44), 0xCAFEF00Du);
  EXPECT_EQ(dev.last_guest, kBase + 0x44);
  EXPECT_FALSE(dev.last_write);
  EXPECT_EQ(dev.region_depth, 1u);  // served inside a host region
  EXPECT_EQ(host_region_depth(), 0u);

  guest_store(kBase + 0x80, 0x12345678);
  EXPECT_EQ(dev.stored, 0x12345678u);
  EXPECT_EQ(dev.last_guest, kBase + 0x80);
  EXPECT_TRUE(dev.last_write);
  EXPECT_EQ(dev.calls, 2);
  EXPECT_EQ(mmio_trap_count(), 2u);
}

// Host code's direct road: a claimer that offers one serves 32-bit stores and loads inside a host
// region, without a fault; an address claimed without one, or by no one, is left to the caller.
uint32_t direct_load(uint32_t guest, void* ctx) {
  auto* dev = static_cast<FakeDevice*>(ctx);
  ++dev->calls;
  dev->last_guest = guest;
  dev->last_write = false;
  dev->region_depth = host_region_depth();
  return dev->reg_value;
}
void direct_store(uint32_t guest, uint32_t value, void* ctx) {
  auto* dev = static_cast<FakeDevice*>(ctx);
  ++dev->calls;
  dev->last_guest = guest;
  dev->last_write = true;
  dev->stored = value;
  dev->region_depth = host_region_depth();
}

TEST_F(MmioTrapTest, TheDirectRoadServesOnlyAClaimerThatOffersIt) {
  uint32_t value = 7;
  EXPECT_FALSE(mmio_direct_store(kBase + 0x10, 1));  // claimed without a direct road
  EXPECT_FALSE(mmio_direct_load(kBase + 0x10, value));
  EXPECT_FALSE(mmio_direct_store(kBase + 0x1010, 1));  // claimed by no one
  EXPECT_FALSE(mmio_direct_load(kBase + 0x1010, value));
  EXPECT_EQ(value, 7u);
  EXPECT_EQ(dev.calls, 0);

  static constexpr MmioDirectOps road{&direct_load, &direct_store};
  FakeDevice other;
  ASSERT_TRUE(mmio_claim_range(kBase + 0x1000, kBase + 0x1FFF, &fake_device, &other, "direct device", &road));
  EXPECT_TRUE(mmio_direct_store(kBase + 0x1040, 0xABCD1234u));
  EXPECT_EQ(other.stored, 0xABCD1234u);
  EXPECT_EQ(other.last_guest, kBase + 0x1040);
  EXPECT_TRUE(other.last_write);
  EXPECT_EQ(other.region_depth, 1u);
  other.reg_value = 0x600DF00Du;
  EXPECT_TRUE(mmio_direct_load(kBase + 0x1044, value));
  EXPECT_EQ(value, 0x600DF00Du);
  EXPECT_EQ(other.last_guest, kBase + 0x1044);
  EXPECT_FALSE(other.last_write);
  EXPECT_EQ(other.calls, 2);
  EXPECT_EQ(host_region_depth(), 0u);
  EXPECT_EQ(mmio_trap_count(), 0u);  // nothing faulted
  EXPECT_EQ(dev.calls, 0);
}

TEST_F(MmioTrapTest, ClaimsMustNotOverlapAndUnclaimedFaultsAreNotOurs) {
  LogCapture log;
  EXPECT_FALSE(mmio_claim_range(kBase + 0x800, kBase + 0x1800, &fake_device, &dev, "overlap"));
  EXPECT_EQ(log.count("overlaps test device"), 1u);
  EXPECT_TRUE(mmio_claims_address(kBase + 0xFFF));
  EXPECT_FALSE(mmio_claims_address(kBase + 0x1000));

  // A fault that no device claims (or outside the window) is handed on, and not counted.
  plat::FaultInfo info{};
  info.address = reinterpret_cast<uintptr_t>(g2h(kBase + 0x1000));
  EXPECT_FALSE(access_violation_handler(info));
  int local = 0;
  info.address = reinterpret_cast<uintptr_t>(&local);
  EXPECT_FALSE(access_violation_handler(info));
  EXPECT_EQ(mmio_trap_count(), 0u);
  EXPECT_EQ(dev.calls, 0);
}

// A device that lets go of its range while an access is on its way to it: by the time the
// handler runs, the page is memory again (holding what the device last left there) and the
// device no longer serves it. The faulting instruction then runs on the memory; a later claim
// makes the range the device's again.
bool device_letting_go(plat::TrapRegisters&, uintptr_t, uint32_t, bool, void* ctx) {
  auto* dev = static_cast<FakeDevice*>(ctx);
  ++dev->calls;
  uint32_t* word = reinterpret_cast<uint32_t*>(g2h(OHCI1_BASE + 0x20));
  if (!plat::protect(g2h(OHCI1_BASE), 0x1000, plat::Prot::ReadWrite)) return false;
  *word = dev->reg_value;
  mmio_mark_memory_again(OHCI1_BASE, OHCI1_BASE + 0xFFF);
  mmio_release_range(OHCI1_BASE);
  return false;
}

TEST_F(MmioTrapTest, AnAccessThatFaultedBeforeTheDeviceLetGoRunsOnTheMemory) {
  mmio_release_range(kBase);
  ASSERT_TRUE(mmio_claim_range(kBase, kBase + 0xFFF, &device_letting_go, &dev, "leaving device"));
  dev.reg_value = 0x5EED1234;
  EXPECT_EQ(guest_load(kBase + 0x20), 0x5EED1234u);
  guest_store(kBase + 0x24, 0xABCD);
  EXPECT_EQ(*reinterpret_cast<uint32_t*>(g2h(kBase + 0x24)), 0xABCDu);
  EXPECT_EQ(dev.calls, 1);

  // Claimed and trapped again, the range is the device's once more: an access that the device
  // declines is not ours.
  ASSERT_TRUE(mmio_claim_range(kBase, kBase + 0xFFF, &fake_device, &dev, "test device"));
  ASSERT_TRUE(plat::protect(g2h(kBase), 0x1000, plat::Prot::None));
  plat::FaultInfo info{};
  info.address = reinterpret_cast<uintptr_t>(g2h(kBase + 0x20));
  static const uint8_t kUnknown[2] = {0x0F, 0x0B};  // an instruction the fake device does not serve
  info.regs.rip = reinterpret_cast<uintptr_t>(kUnknown);
  EXPECT_FALSE(access_violation_handler(info));
}

}  // namespace
