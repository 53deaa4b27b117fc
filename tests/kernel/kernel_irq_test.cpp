// The interrupt gate under contention, and the IRQL bridges taking and leaving it whichever
// way a call moves the level.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "kernel/kernel_irq.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_timers.h"
#include "platform/platform.h"
#include "runtime/guest_abi.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/fake_ports.h"

namespace {

std::atomic<int> g_delivered{0};
std::atomic<int> g_delivered_ungated{0};
// The input port's poster: the pending interrupt is delivered now, by the thread holding the gate.
void deliver_pending() {
  if (irq_gate_held_by_me()) ++g_delivered;
  else ++g_delivered_ungated;
}

// Waits for a round's hand-over: spinning first, so that the two threads stay close in time,
// then yielding, so that a busy machine does not starve the other thread.
void wait_for(const std::atomic<int>& flag, int round) {
  for (int tries = 0; flag.load() != round; ++tries)
    if (tries > 20000) std::this_thread::yield();
}

void spin(int n) {
  for (; n > 0; --n) std::atomic_signal_fence(std::memory_order_seq_cst);
}

class KernelIrqTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    g_delivered = 0;
    g_delivered_ungated = 0;
    input_.start_controllers = [] { return true; };
    input_.post_interrupt = &deliver_pending;
    Ports fakes;
    fakes.input = &input_;
    use_ports(fakes);
  }
  ScopedEnv gate_{"VEXLIN_DISPATCH_GATE", "1"};
  InputPort input_{};
};

// One thread enters and leaves the gate while another posts an interrupt, round after round.
// Whatever the interleaving, each posted interrupt is delivered exactly once by the end of its
// round: by the poster (it got the gate) or by the leaving holder (it was left pending). The
// holder leaves a swept while after the poster starts, so some posts find the gate taken and
// meet it being left before they mark the interrupt pending. The rounds hand over by spinning,
// so that they are short and many.
TEST_F(KernelIrqTest, EveryPostedInterruptIsDeliveredExactlyOnceUnderContention) {
  ScopedEnv safe("VEXLIN_IRQ_SAFE_POINTS", "1");
  ScopedEnv limit("VEXLIN_IRQ_SAFE_MS", "60000");  // nothing is forced: only hand-offs count
  constexpr int kRounds = 20000;
  std::atomic<int> round{-1}, held_in{-1}, left_in{-1};
  std::thread holder([&] {
    for (int i = 0; i < kRounds; ++i) {
      wait_for(round, i);
      irq_gate_enter();
      held_in.store(i);
      spin((i * 7) % 1024);
      irq_gate_release();
      left_in.store(i);
    }
  });
  int lost = 0, doubled = 0, forced = 0;
  for (int i = 0; i < kRounds; ++i) {
    const int before = g_delivered.load();
    round.store(i);
    wait_for(held_in, i);
    const int r = irq_post(2);
    if (r == 1) {  // the caller holds the gate and delivers
      deliver_pending();
      irq_gate_release();
    }
    forced += r == 2;
    wait_for(left_in, i);
    const int delivered = g_delivered.load() - before;
    lost += delivered < 1;
    doubled += delivered > 1;
  }
  holder.join();
  EXPECT_EQ(lost, 0) << "rounds whose interrupt nobody delivered";
  EXPECT_EQ(doubled, 0) << "rounds that delivered an interrupt twice";
  EXPECT_EQ(forced, 0);
  EXPECT_EQ(g_delivered_ungated.load(), 0);
  EXPECT_FALSE(irq_gate_held_by_me());
}

std::atomic<int> g_dpc_runs{0};
void count_dpc(uint32_t, uint32_t, uint32_t, uint32_t) { ++g_dpc_runs; }
GUEST_ROUTINE_SYNTHETIC(count_dpc, stdcall);

// KfRaiseIrql misused to go down from DISPATCH_LEVEL leaves the gate (a DPC that waited for it
// runs); KfLowerIrql misused to go up to DISPATCH_LEVEL takes it. Whether the gate is held is
// seen from a second thread, as a DPC or interrupt would see it.
TEST_F(KernelIrqTest, BothBridgesFollowTheLevelAcrossDispatchEitherWay) {
  ASSERT_TRUE(bind({KORD_KfRaiseIrql, KORD_KfLowerIrql}));
  const uint32_t raise = slot_word(0), lower = slot_word(1);
  auto call = [](uint32_t routine, uint8_t level) {
    guest_call(routine, guest_conv_fastcall, static_cast<uint32_t>(level));
  };
  struct Case {
    uint32_t routine;
    uint8_t from, to;
    bool holds_after;
  };
  const Case cases[] = {
      {raise, DISPATCH_LEVEL, PASSIVE_LEVEL, false},  // raise used to lower
      {lower, PASSIVE_LEVEL, DISPATCH_LEVEL, true},   // lower used to raise
      {lower, DISPATCH_LEVEL, APC_LEVEL, false},
      {raise, APC_LEVEL, SYNCH_LEVEL, true},
      {lower, SYNCH_LEVEL, DISPATCH_LEVEL, true},  // stays raised: keeps the gate
      {lower, DISPATCH_LEVEL, PASSIVE_LEVEL, false},
  };
  call(raise, DISPATCH_LEVEL);
  ASSERT_TRUE(irq_gate_held_by_me());
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from " << int{c.from} << " to " << int{c.to});
    ASSERT_EQ(irql_current(), c.from);
    call(c.routine, c.to);
    EXPECT_EQ(irql_current(), c.to);
    ASSERT_EQ(irq_gate_held_by_me(), c.holds_after);
    bool other_entered = false;
    std::thread([&] {
      other_entered = irq_gate_try_enter();
      if (other_entered) irq_gate_release();
    }).join();
    EXPECT_EQ(other_entered, !c.holds_after);
  }

  // A DPC queued while guest code sits at DISPATCH_LEVEL runs once the raise bridge takes the
  // level back down.
  ASSERT_TRUE(kernel_timer_thread_start());
  ASSERT_TRUE(kernel_timer_wait_passes(2, 10000));
  g_dpc_runs = 0;
  const uint32_t dpc = guest_alloc(64);
  KeInitializeDpc(dpc, count_dpc_routine_word(), 0);
  call(raise, DISPATCH_LEVEL);
  EXPECT_EQ(KeInsertQueueDpc(dpc, 0, 0), 1u);
  plat::sleep_ns(20'000'000);  // the timer thread now waits for the gate with the DPC
  EXPECT_EQ(g_dpc_runs.load(), 0);
  call(raise, PASSIVE_LEVEL);
  ASSERT_TRUE(kernel_timer_wait_passes(2, 10000));
  EXPECT_EQ(g_dpc_runs.load(), 1);
  kernel_timer_thread_stop();
}

}  // namespace
