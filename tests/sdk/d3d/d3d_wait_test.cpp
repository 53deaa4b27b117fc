// The graphics runtime's waits for the GPU while the settings overlay holds the game: the GPU
// stands at its flip on purpose, so a wait does not run out (and go on as if the GPU were gone);
// it ends when the GPU moves again. The same while the GPU walks a long kick; and a shut-down
// request ends every wait at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "nv2a/frontend/nv2a_walker.h"
#include "runtime/contig_arena.h"
#include "runtime/dispatch.h"
#include "runtime/exit_request.h"
#include "runtime/gpu_runtime_entries.h"
#include "runtime/guest_abi.h"
#include "runtime/nv2a_registers.h"
#include "runtime/runtime_services.h"
#include "sdk/d3d/d3d_runtime_state.h"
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

namespace {

// The push-buffer thread on a loaded machine: one walk in flight that lasts longer than a wait's
// limit (2 s) of a GPU standing still, at whose end what the wait waits for has happened.
class LongWalk {
 public:
  explicit LongWalk(std::function<void()> complete)
      : thread_([complete = std::move(complete)] {
          progress_set_working(nv2a_progress(), true);
          plat::sleep_ns(2'500'000'000);
          complete();
          progress_set_working(nv2a_progress(), false);
          progress_notify(nv2a_progress());
        }) {}
  ~LongWalk() { thread_.join(); }

 private:
  std::thread thread_;
};

// Each of the runtime's waits on the GPU: the fence wait, the kick's wait for GET to catch up and
// the push buffer's wrap (GET follows to the end of the lap, then to the front). `gpu_done` is
// what the GPU does by the end of its walk.
struct GpuWait {
  const char* what;
  std::function<void()> gpu_done;
  std::function<void()> wait;
};
std::vector<GpuWait> gpu_waits(D3dDevice& d, uint32_t channel) {
  const uint32_t get = channel + NV2A_CHANNEL_GET;
  return {
      {"the fence wait",
       [&d] { std::atomic_ref<uint32_t>(guest_ref<uint32_t>(d.fence_location)).store(d.fence_counter); },
       [&d] { d3d_block_on_fence(d.fence_counter); }},
      {"the kick's wait for GET",
       [&d, get] { std::atomic_ref<uint32_t>(guest_ref<uint32_t>(get)).store(d.put & 0x0FFFFFFFu); },
       [] {
         guest_write<uint32_t>(D3D_KICK_GATE, 1);
         d3d_kickoff(d3d_device_address());
         guest_write<uint32_t>(D3D_KICK_GATE, 0);
       }},
      {"the wrap's waits for GET",
       [&d, channel, get] {
         std::atomic_ref<uint32_t>(guest_ref<uint32_t>(get)).store(d.pb_end - 8 - GUEST_CONTIG_BASE);
         // Then the jump to the front is kicked, and GET follows it there.
         const uint32_t front = d.pb_base - GUEST_CONTIG_BASE;
         std::atomic_ref<uint32_t> put(guest_ref<uint32_t>(channel + NV2A_CHANNEL_PUT));
         for (int i = 0; i < 10000 && (put.load() & 0x0FFFFFFFu) != front; ++i) plat::sleep_ns(1'000'000);
         std::atomic_ref<uint32_t>(guest_ref<uint32_t>(get)).store(front);
       },
       [&d] {
         d.put = d.pb_end - 8;
         d.kicked_put = d.put;
         d3d_begin_push(4);
       }},
  };
}

class D3dWaitsOnTheGpu : public D3dWaitsAsleep {
 protected:
  void SetUp() override {
    D3dWaitsAsleep::SetUp();
    fence_ = contig_alloc_any(4, 4);
    ASSERT_NE(fence_, 0u);
    dev().fence_location = fence_;
    dev().fence_counter = 9;
    guest_write<uint32_t>(fence_, 8);
    dev().kicked_put = dev().put;
  }
  void TearDown() override {
    guest_write<uint32_t>(D3D_KICK_GATE, 0);
    runtime_forget_exit_request();
    dev().fence_location = 0;
    D3dWaitsAsleep::TearDown();
  }
  uint32_t fence_ = 0;
};

// A walk in flight is a GPU at work, however long a loaded machine makes it take: no wait gives up
// on it (and goes on to read a frame not drawn yet, or write over what the GPU has still to read).
TEST_F(D3dWaitsOnTheGpu, NoWaitRunsOutWhileTheGpuWalksAKick) {
  for (const GpuWait& w : gpu_waits(dev(), channel_)) {
    SCOPED_TRACE(w.what);
    LogCapture log;
    {
      LongWalk walk(w.gpu_done);
      w.wait();
    }
    EXPECT_EQ(log.count("[D3D]"), 0u) << "the wait ran out of time";
  }
  EXPECT_TRUE(d3d_fence_reached(9));
}

// A shut-down request ends every wait at once, one that was already asleep too: the GPU here never
// gets there, and no wait sits out its limit.
TEST_F(D3dWaitsOnTheGpu, AShutDownRequestEndsEveryWaitAtOnce) {
  for (const GpuWait& w : gpu_waits(dev(), channel_)) {
    SCOPED_TRACE(w.what);
    d3d_rt().log_stall.reset();
    LogCapture log;
    {
      SleepingWaitPartner stop(nv2a_progress(), [] { runtime_request_shutdown("test"); });
      w.wait();
      EXPECT_TRUE(stop.saw_sleeper());
    }
    EXPECT_GE(log.count("; the run is shutting down"), 1u);
    EXPECT_EQ(log.count("going on") + log.count("writing on"), 0u);
    runtime_forget_exit_request();
  }
  EXPECT_FALSE(d3d_fence_reached(9));
}

}  // namespace

namespace {

// Each question the runtime asks the GPU side whether it is busy (the guest routine a wait calls
// to let the push-buffer thread run), counted on its way to the runtime's own answer.
std::atomic<int> g_busy_asks{0};
uint32_t counting_is_busy() {
  ++g_busy_asks;
  return d3d_is_busy();
}

// The push-buffer thread sleeping in the middle of its walk (`sleep_ns`, once a waiter is asleep):
// marked pausing, it holds a flip to the frame limit; unmarked, it is slow. At the walk's end what
// the wait waits for has happened and the pass notifies.
class WalkWithASleep {
 public:
  WalkWithASleep(uint64_t sleep_ns, bool pausing, std::function<void()> complete) {
    // Marked before the wait begins, as the thread is while it sleeps in a walk.
    ProgressSignal& p = nv2a_progress();
    progress_set_working(p, true);
    progress_set_pausing(p, pausing);
    thread_ = std::thread([&p, sleep_ns, complete = std::move(complete)] {
      for (int i = 0; i < 10000 && p.waiters.load() == 0; ++i) plat::sleep_ns(1'000'000);
      plat::sleep_ns(sleep_ns);
      progress_set_pausing(p, false);
      complete();
      progress_set_working(p, false);
      progress_notify(p);
    });
  }
  ~WalkWithASleep() { thread_.join(); }

 private:
  std::thread thread_;
};

// While the push-buffer thread sleeps out the frame limit nothing can move and nothing wakes it:
// a fence wait neither asks it again and again nor looks a step at a time, it sleeps until the
// pass's notify. Once the thread works on it asks as before (each step of a GPU that is slow).
TEST_F(D3dWaitsOnTheGpu, AFenceWaitSleepsThroughTheFrameLimitWithoutAskingTheGpu) {
  host_override_register(guest_addr::d3d_is_busy, &guest_adapter<&counting_is_busy, guest_conv_cdecl>,
                         "d3d_is_busy (counting)");
  const std::function<void()> fence_done = [this] { std::atomic_ref<uint32_t>(guest_ref<uint32_t>(fence_)).store(9); };
  g_busy_asks = 0;
  {
    WalkWithASleep limit(12'000'000, true, fence_done);
    d3d_block_on_fence(9);
  }
  EXPECT_TRUE(d3d_fence_reached(9));
  EXPECT_EQ(g_busy_asks.load(), 0);

  guest_write<uint32_t>(fence_, 8);
  g_busy_asks = 0;
  {
    // The same walk without the pause: the wait asks at each of its steps (about one a
    // millisecond; a few are enough to tell the two apart). The walk is longer than the paused
    // one so that even a loaded machine's oversleeping steps leave several of them.
    WalkWithASleep slow(40'000'000, false, fence_done);
    d3d_block_on_fence(9);
  }
  EXPECT_TRUE(d3d_fence_reached(9));
  EXPECT_GE(g_busy_asks.load(), 3);
  host_override_unregister(guest_addr::d3d_is_busy);
}

}  // namespace
