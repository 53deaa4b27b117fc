// The AC97 page with the audio subsystem in place: the codec-ready bit after start-up and the
// write trap that completes channel resets.
#include "audio/ac97.h"
#include "audio/audio_subsystem.h"
#include "runtime/guest_window.h"
#include "runtime/mmio_trap.h"
#include "runtime/ports.h"
#include "tests/support/guest_fixture.h"

namespace {

class Ac97Test : public GuestTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return {&audio_subsystem()}; }
  void SetUp() override {
    GuestTest::SetUp();
    ASSERT_TRUE(mmio_trap_install());
  }
  void TearDown() override {
    plat::fault_trap_remove();
    GuestTest::TearDown();
  }
  static volatile uint8_t* byte_at(uint32_t offset) { return reinterpret_cast<volatile uint8_t*>(g2h(AC97_BASE + offset)); }
  ScopedEnv ready{"VEXLIN_AC97_READY", "1"};
};

TEST_F(Ac97Test, ChannelResetsCompleteOnTheWriteThatRequestsThem) {
  ASSERT_NE(ports().audio, nullptr);
  ASSERT_TRUE(ac97_armed());
  EXPECT_EQ(guest_read<uint32_t>(AC97_CODEC_READY_WORD) & 0x100, 0x100u);
  *byte_at(0x11B) = 0x02;
  EXPECT_EQ(*byte_at(0x11B), 0x00);
  *byte_at(0x11B) = 0x03;
  EXPECT_EQ(*byte_at(0x11B), 0x01);

  // A reset bit standing in another channel is completed by any write to the page, which
  // itself stays as written.
  ASSERT_TRUE(plat::protect(g2h(AC97_BASE), 0x1000, plat::Prot::ReadWrite));
  *byte_at(0x17B) = 0x06;
  ASSERT_TRUE(plat::protect(g2h(AC97_BASE), 0x1000, plat::Prot::Read));
  *reinterpret_cast<volatile uint32_t*>(g2h(AC97_BASE)) = 0x12345678u;
  EXPECT_EQ(guest_read<uint32_t>(AC97_BASE), 0x12345678u);
  EXPECT_EQ(*byte_at(0x17B), 0x04);
}

}  // namespace
