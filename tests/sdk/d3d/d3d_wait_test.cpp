// The graphics runtime's waits for the GPU while the settings overlay holds the game: the GPU
// stands at its flip on purpose, so a wait does not run out (and go on as if the GPU were gone);
// it ends when the GPU moves again.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "nv2a/frontend/nv2a_walker.h"
#include "runtime/contig_arena.h"
#include "runtime/gpu_runtime_entries.h"
#include "runtime/nv2a_registers.h"
#include "tests/sdk/d3d/d3d_fixture.h"
#include "tests/support/fake_ports.h"
#include "tests/support/sleeping_wait.h"

namespace {

// The overlay stays open; every kHeldAnswers-th question the GPU moves on by one step (as a flip
// the overlay held would go on), so each wait sees kHeldAnswers questions.
constexpr int kHeldAnswers = 20;
std::atomic<int> g_asked{0};
void (*g_gpu_moves)() = nullptr;

class D3dWaitsWhileHeld : public D3dTest {
 protected:
  void SetUp() override {
    D3dTest::SetUp();
    g_asked = 0;
    PresentationFakes video = quiet_presentation();
    video.window.overlay_is_open = [] {
      if (++g_asked % kHeldAnswers == 0) g_gpu_moves();
      return true;
    };
    use_presentation(video);
  }
};

// A device on a GPU channel of its own (in the contiguous arena); given back before the fixture
// releases the device, whose release would wait for the GPU.
template <class Base>
class OnAChannel : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    channel_ = contig_alloc_any(0x48, 16);
    ASSERT_NE(channel_, 0u);
    std::memset(g2h(channel_), 0, 0x48);
    this->dev().channel = channel_;
  }
  void TearDown() override {
    this->dev().channel = 0;
    Base::TearDown();
  }
  uint32_t channel_ = 0;
};
using D3dWaitsOnAChannel = OnAChannel<D3dWaitsWhileHeld>;
// Nothing holds the game: the waits sleep on the push-buffer thread's progress.
using D3dWaitsAsleep = OnAChannel<D3dTest>;

uint32_t g_fence_word = 0, g_channel = 0, g_put = 0, g_base = 0;

// The fence wait and the kick's wait for GET sleep until the push-buffer thread makes progress
// (here a partner thread that does what the thread would: the fence completes, GET catches up).
TEST_F(D3dWaitsAsleep, AFenceWaitAndAKickWaitSleepUntilTheGpuMoves) {
  D3dDevice& d = dev();
  const uint32_t fence = contig_alloc_any(4, 4);
  ASSERT_NE(fence, 0u);
  d.fence_location = fence;
  d.fence_counter = 9;
  guest_write<uint32_t>(fence, 8);
  d.kicked_put = d.put;
  LogCapture log;
  {
    SleepingWaitPartner gpu(nv2a_progress(), [fence] { std::atomic_ref<uint32_t>(guest_ref<uint32_t>(fence)).store(9); });
    d3d_block_on_fence(9);
    EXPECT_TRUE(gpu.saw_sleeper());
  }
  EXPECT_TRUE(d3d_fence_reached(9));

  guest_write<uint32_t>(D3D_KICK_GATE, 1);
  const uint32_t get = channel_ + NV2A_CHANNEL_GET, put = d.put & 0x0FFFFFFFu;
  {
    SleepingWaitPartner gpu(nv2a_progress(), [get, put] { std::atomic_ref<uint32_t>(guest_ref<uint32_t>(get)).store(put); });
    d3d_kickoff(d3d_device_address());
    EXPECT_TRUE(gpu.saw_sleeper());
  }
  guest_write<uint32_t>(D3D_KICK_GATE, 0);
  EXPECT_EQ(log.count("going on"), 0u);
  d.fence_location = 0;
}

TEST_F(D3dWaitsOnAChannel, AFenceWaitLastsUntilTheGpuMovesAgain) {
  D3dDevice& d = dev();
  g_fence_word = contig_alloc_any(4, 4);
  ASSERT_NE(g_fence_word, 0u);
  d.fence_location = g_fence_word;
  d.fence_counter = 5;
  guest_write<uint32_t>(g_fence_word, 4);
  d.kicked_put = d.put;
  g_gpu_moves = [] { guest_write<uint32_t>(g_fence_word, 5); };
  LogCapture log;
  d3d_block_on_fence(5);
  EXPECT_EQ(g_asked.load(), kHeldAnswers);
  EXPECT_EQ(log.count("not reached; going on"), 0u);
  d.fence_location = 0;
}

TEST_F(D3dWaitsOnAChannel, AKickWaitingForTheGpuToCatchUpLastsUntilItMovesAgain) {
  guest_write<uint32_t>(D3D_KICK_GATE, 1);
  g_channel = channel_;
  g_put = dev().put & 0x0FFFFFFFu;
  g_gpu_moves = [] { guest_write<uint32_t>(g_channel + NV2A_CHANNEL_GET, g_put); };
  LogCapture log;
  d3d_kickoff(d3d_device_address());
  EXPECT_EQ(g_asked.load(), kHeldAnswers);
  EXPECT_EQ(log.count("did not catch up; going on"), 0u);
  guest_write<uint32_t>(D3D_KICK_GATE, 0);
}

// A lap of the push buffer ends once the GPU read all of it, and the front is written again once
// the GPU followed the jump there: two waits.
TEST_F(D3dWaitsOnAChannel, AWrapOfThePushBufferWaitsForTheGpuBothTimes) {
  D3dDevice& d = dev();
  d.put = d.pb_end - 8;
  d.kicked_put = d.put;
  g_channel = channel_;
  g_put = d.put - GUEST_CONTIG_BASE;
  g_base = d.pb_base - GUEST_CONTIG_BASE;
  g_gpu_moves = [] {
    const uint32_t get = guest_read<uint32_t>(g_channel + NV2A_CHANNEL_GET);
    guest_write<uint32_t>(g_channel + NV2A_CHANNEL_GET, get == g_put ? g_base : g_put);
  };
  LogCapture log;
  EXPECT_EQ(d3d_begin_push(4), d.pb_base);
  EXPECT_EQ(g_asked.load(), 2 * kHeldAnswers);
  EXPECT_EQ(log.count("writing on"), 0u);
}

}  // namespace
