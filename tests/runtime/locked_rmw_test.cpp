// The locked read-modify-write family: old values, widths, and no lost update across threads
// below the device window.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "runtime/guest_window.h"
#include "runtime/locked_rmw.h"
#include "tests/support/guest_fixture.h"

namespace {

class LockedRmwTest : public GuestTest {};

TEST_F(LockedRmwTest, ReturnOldValuesAndApplyEachOperation) {
  const uint32_t a = 0x00300000;
  guest_ref<uint32_t>(a) = 0xF0F0F0F0;
  EXPECT_EQ(locked_or32(a, 0x0F), 0xF0F0F0F0u);
  EXPECT_EQ(locked_and32(a, 0xFFFF00FF), 0xF0F0F0FFu);
  EXPECT_EQ(locked_xor32(a, 0xFFFFFFFF), 0xF0F000FFu);
  EXPECT_EQ(locked_xadd32(a, 1), 0x0F0FFF00u);
  EXPECT_EQ(locked_sub32(a, 2), 0x0F0FFF01u);
  EXPECT_EQ(locked_xchg32(a, 7), 0x0F0FFEFFu);
  EXPECT_EQ(locked_cmpxchg32(a, 6, 9), 7u);  // no match: unchanged
  EXPECT_EQ(guest_ref<uint32_t>(a), 7u);
  EXPECT_EQ(locked_cmpxchg32(a, 7, 9), 7u);
  EXPECT_EQ(guest_ref<uint32_t>(a), 9u);

  // 8- and 16-bit forms touch only their own bytes and wrap at their width.
  guest_ref<uint32_t>(a) = 0x11223344;
  EXPECT_EQ(locked_xadd8(a + 1, 0xCD), 0x33);
  EXPECT_EQ(guest_ref<uint32_t>(a), 0x11220044u);
  EXPECT_EQ(locked_and16(a + 2, 0x00FF), 0x1122);
  EXPECT_EQ(guest_ref<uint32_t>(a), 0x00220044u);
  EXPECT_EQ(locked_dec16(a + 2), 0x0022);
  EXPECT_EQ(locked_inc8(a), 0x44);
  EXPECT_EQ(guest_ref<uint32_t>(a), 0x00210045u);
}

TEST_F(LockedRmwTest, DeviceWindowTakesThePlainPath) {
  // The MCPX aperture is plain memory here; the result is the same, done without a lock.
  const uint32_t dev = OHCI0_BASE + 0x10;
  guest_ref<uint32_t>(dev) = 5;
  EXPECT_EQ(locked_or32(dev, 0x100), 5u);
  EXPECT_EQ(locked_xadd32(dev, 3), 0x105u);
  EXPECT_EQ(locked_cmpxchg16(dev, 0x108, 1), 0x108);
  EXPECT_EQ(guest_ref<uint32_t>(dev), 1u);
}

TEST_F(LockedRmwTest, NoUpdateIsLostAcrossThreads) {
  constexpr int kThreads = 4, kRounds = 200000;
  const uint32_t counter = 0x00300100, bits = 0x00300104, small = 0x00300108;
  guest_ref<uint32_t>(counter) = 0;
  guest_ref<uint32_t>(bits) = 0;
  guest_ref<uint16_t>(small) = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([=] {
      for (int i = 0; i < kRounds; ++i) {
        locked_xadd32(counter, 1);
        locked_xadd16(small, 1);
        if (i % 1000 == 0) locked_or32(bits, 1u << (t * 8 + (i / 1000) % 8));
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(guest_ref<uint32_t>(counter), uint32_t{kThreads} * kRounds);
  EXPECT_EQ(guest_ref<uint16_t>(small), static_cast<uint16_t>(kThreads * kRounds));
  EXPECT_EQ(guest_ref<uint32_t>(bits), 0xFFFFFFFFu);
}

}  // namespace
