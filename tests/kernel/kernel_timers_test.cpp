// DPCs, timers and the timer/DPC thread, driven by a fake clock; IRQL and the interrupt gate.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "kernel/kernel_data_page.h"
#include "kernel/kernel_irq.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_timers.h"
#include "platform/platform.h"
#include "runtime/guest_abi.h"
#include "tests/kernel/kernel_fixture.h"
#include "tests/support/fake_ports.h"

namespace {

std::atomic<uint64_t> g_fake_ms{1000};
uint64_t fake_clock() { return g_fake_ms.load(); }

struct DpcRun {
  uint32_t dpc, context, a1, a2;
  uint32_t tid;
  uint8_t irql;
  bool gate_held;
};
std::mutex g_runs_mutex;
std::vector<DpcRun> g_runs;

void record_dpc(uint32_t dpc, uint32_t context, uint32_t a1, uint32_t a2) {
  std::lock_guard<std::mutex> lock(g_runs_mutex);
  g_runs.push_back({dpc, context, a1, a2, plat::current_thread_id(), guest_cpu().irql, irq_gate_held_by_me()});
}
GUEST_ROUTINE_SYNTHETIC(record_dpc, stdcall);

std::vector<DpcRun> runs() {
  std::lock_guard<std::mutex> lock(g_runs_mutex);
  return g_runs;
}

class KernelTimersTest : public KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    {
      std::lock_guard<std::mutex> lock(g_runs_mutex);
      g_runs.clear();
    }
    g_fake_ms = 1000;
    kernel_set_clock(&fake_clock);
  }
  // Lets the timer thread complete two whole passes at the current fake time.
  static void settle() { ASSERT_TRUE(kernel_timer_wait_passes(2, 10000)); }
  uint32_t make_dpc(uint32_t context) {
    const uint32_t dpc = guest_alloc(32);
    KeInitializeDpc(dpc, record_dpc_routine_word(), context);
    return dpc;
  }
  // Publishes `post` as the interrupt posting routine of the audio (APU) and input (OHCI) ports.
  void use_posters(void (*post)()) {
    audio_ = quiet_audio();
    audio_.post_interrupt = post;
    input_.start_controllers = [] { return true; };
    input_.post_interrupt = post;
    Ports fakes;
    fakes.audio = &audio_;
    fakes.input = &input_;
    use_ports(fakes);
  }
  ScopedEnv gate_{"VEXLIN_DISPATCH_GATE", "1"};
  AudioPort audio_{};
  InputPort input_{};
};

TEST_F(KernelTimersTest, TimersFireTheirDpcAtTheDueTimeOnTheTimerThreadUnderTheGate) {
  ASSERT_TRUE(kernel_timer_thread_start());
  const uint32_t timer = guest_alloc(KTIMER_SIZE), dpc = make_dpc(0xC0);
  KeInitializeTimerEx(timer, 1);
  EXPECT_EQ(guest_read<uint8_t>(timer), 9);  // type | 8
  EXPECT_EQ(guest_read<uint8_t>(timer + 2), KTIMER_SIZE);
  EXPECT_EQ(KeSetTimer(timer, -10 * 10000, dpc), 0u);  // 10 ms from now
  settle();
  g_fake_ms = 1009;
  settle();
  EXPECT_TRUE(runs().empty());
  EXPECT_EQ(guest_read<int32_t>(timer + 4), 0);
  g_fake_ms = 1010;
  settle();
  const auto r = runs();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].dpc, dpc);
  EXPECT_EQ(r[0].context, 0xC0u);
  EXPECT_EQ(r[0].tid, kernel_timer_thread_id());
  EXPECT_EQ(r[0].irql, DISPATCH_LEVEL);
  EXPECT_TRUE(r[0].gate_held);
  EXPECT_EQ(guest_read<int32_t>(timer + 4), 1);  // the timer object is signalled
  EXPECT_EQ(KeCancelTimer(timer), 0u);           // no longer pending
  // The tick count in the kernel data page follows the clock.
  g_fake_ms = 4321;
  settle();
  EXPECT_EQ(guest_read<uint32_t>(kernel_tick_count_address()), 4321u);
}

TEST_F(KernelTimersTest, ReArmingReplacesTheDueTimeAndCancelStopsTheDpc) {
  ASSERT_TRUE(kernel_timer_thread_start());
  const uint32_t timer = guest_alloc(KTIMER_SIZE), dpc = make_dpc(1);
  KeInitializeTimerEx(timer, 0);
  EXPECT_EQ(KeSetTimer(timer, -5 * 10000, dpc), 0u);
  EXPECT_EQ(KeSetTimer(timer, -50 * 10000, dpc), 1u);  // was set: the due time is replaced
  g_fake_ms = 1010;
  settle();
  EXPECT_TRUE(runs().empty());
  EXPECT_EQ(KeCancelTimer(timer), 1u);
  g_fake_ms = 2000;
  settle();
  EXPECT_TRUE(runs().empty());
  // An absolute due time is due at once.
  EXPECT_EQ(KeSetTimer(timer, 5, dpc), 0u);
  settle();
  EXPECT_EQ(runs().size(), 1u);
}

TEST_F(KernelTimersTest, AFullTimerTableArmsNothingMore) {
  std::vector<uint32_t> timers;
  for (uint32_t i = 0; i < TIMER_TABLE_SIZE; ++i) {
    timers.push_back(guest_alloc(KTIMER_SIZE));
    KeInitializeTimerEx(timers.back(), 0);
    EXPECT_EQ(KeSetTimer(timers.back(), -10000, 0), 0u);
  }
  LogCapture log;
  const uint32_t extra = guest_alloc(KTIMER_SIZE);
  KeInitializeTimerEx(extra, 0);
  EXPECT_EQ(KeSetTimer(extra, -10000, 0), 0u);
  EXPECT_EQ(KeCancelTimer(extra), 0u);  // it was never armed
  EXPECT_EQ(log.count("timer table full"), 1u);
  EXPECT_EQ(KeCancelTimer(timers[3]), 1u);
}

TEST_F(KernelTimersTest, ADpcQueuedTwiceRunsOnce) {
  const uint32_t dpc = make_dpc(7);
  EXPECT_EQ(guest_read<uint16_t>(dpc), 19);
  EXPECT_EQ(KeInsertQueueDpc(dpc, 0x11, 0x22), 1u);
  EXPECT_EQ(KeInsertQueueDpc(dpc, 0x33, 0x44), 0u);  // already queued
  EXPECT_EQ(dpc_queue_length(), 1u);
  ASSERT_TRUE(kernel_timer_thread_start());
  settle();
  const auto r = runs();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].a1, 0x11u);
  EXPECT_EQ(r[0].a2, 0x22u);
  EXPECT_EQ(r[0].tid, kernel_timer_thread_id());
  EXPECT_TRUE(r[0].gate_held);
  // Once it ran it can be queued again.
  EXPECT_EQ(KeInsertQueueDpc(dpc, 1, 2), 1u);
  settle();
  EXPECT_EQ(runs().size(), 2u);
}

TEST_F(KernelTimersTest, AFullDpcQueueLogsAndRefuses) {
  for (uint32_t i = 0; i < DPC_QUEUE_SIZE; ++i) ASSERT_EQ(KeInsertQueueDpc(make_dpc(i), 0, 0), 1u);
  LogCapture log;
  const uint32_t extra = make_dpc(99);
  EXPECT_EQ(KeInsertQueueDpc(extra, 0, 0), 0u);
  char line[64];
  std::snprintf(line, sizeof line, "[KERNEL] DPC queue full, dropping 0x%08X", extra);
  EXPECT_EQ(log.count(line), 1u);
  EXPECT_EQ(KeRemoveQueueDpc(extra), 0u);
  ASSERT_TRUE(kernel_timer_thread_start());
  settle();
  EXPECT_EQ(runs().size(), DPC_QUEUE_SIZE);
}

TEST_F(KernelTimersTest, InitializingADpcLeavesTheWordBehindItAlone) {
  const uint32_t block = guest_alloc(36);
  plant<uint32_t>(block + 28, 0xABCD1234u);
  KeInitializeDpc(block, 0x1000, 0x2000);
  EXPECT_EQ(guest_read<uint32_t>(block + 0x0C), 0x1000u);
  EXPECT_EQ(guest_read<uint32_t>(block + 0x10), 0x2000u);
  EXPECT_EQ(guest_read<uint32_t>(block + 28), 0xABCD1234u);
}

TEST_F(KernelTimersTest, VerticalBlanksCountAtSixtyHertz) {
  ScopedEnv vb("VEXLIN_VBLANK", "1");
  ASSERT_TRUE(kernel_timer_thread_start());
  settle();
  EXPECT_EQ(vblank_count(), 0u);
  g_fake_ms = 1000 + 1000;  // one second later: 60 blanks, caught up in one pass
  settle();
  EXPECT_EQ(vblank_count(), 60u);
  kernel_timer_thread_stop();  // before the switch is restored
}

TEST_F(KernelTimersTest, PacedVerticalBlankNeverBursts) {
  ScopedEnv vb("VEXLIN_VBLANK", "paced");
  ASSERT_TRUE(kernel_timer_thread_start());
  settle();
  g_fake_ms = 3000;
  settle();
  EXPECT_EQ(vblank_count(), 1u);
  kernel_timer_thread_stop();
}

// ---------------------------------------------------------------- IRQL and the gate
TEST_F(KernelTimersTest, IrqlIsPerThreadAndCounted) {
  EXPECT_FALSE(irql_any_raised());
  const uint8_t prev = irql_raise(DISPATCH_LEVEL);
  EXPECT_EQ(prev, PASSIVE_LEVEL);
  EXPECT_TRUE(irql_any_raised());
  EXPECT_EQ(irql_raised_depth(), 1u);
  EXPECT_EQ(guest_read<uint8_t>(guest_regs().fs_base + 0x24), DISPATCH_LEVEL);  // mirrored
  std::thread other([] { EXPECT_EQ(irql_current(), PASSIVE_LEVEL); });
  other.join();
  EXPECT_FALSE(irq_pending_any());
  irql_raise(DISPATCH_LEVEL + 3);
  EXPECT_TRUE(irq_pending_any());
  irql_lower(prev);
  EXPECT_FALSE(irql_any_raised());
  EXPECT_FALSE(irq_pending_any());
  EXPECT_EQ(irql_unstick(), 0);
  ScopedEnv unstick("VEXLIN_IRQL_UNSTICK", "1");
  LogCapture log;
  irql_raise(DISPATCH_LEVEL);
  EXPECT_EQ(irql_unstick(), 1);
  EXPECT_FALSE(irql_any_raised());
  EXPECT_TRUE(log.contains("[IRQL] UNSTICK"));
  guest_cpu().irql = 0;
}

std::atomic<int> g_poster_runs{0};
void poster() { ++g_poster_runs; }

TEST_F(KernelTimersTest, TheGateSerialisesInterruptDelivery) {
  EXPECT_TRUE(irq_gate_enabled());
  EXPECT_TRUE(irq_gate_try_enter());
  EXPECT_TRUE(irq_gate_try_enter());  // recursive
  int from_other = -1;
  bool other_entered = true;
  std::thread t([&] {
    other_entered = irq_gate_try_enter();
    from_other = irq_post(2);  // no safe points: delivered beside the holder
  });
  t.join();
  EXPECT_FALSE(other_entered);
  EXPECT_EQ(from_other, 2);
  {
    ScopedEnv safe("VEXLIN_IRQ_SAFE_POINTS", "1");
    g_poster_runs = 0;
    use_posters(&poster);
    std::thread t2([&] { from_other = irq_post(2); });
    t2.join();
    EXPECT_EQ(from_other, 0);  // left pending for the holder
    irq_safe_point();
    EXPECT_EQ(g_poster_runs.load(), 1);
  }
  LogCapture log;
  std::thread t3([] { irq_note_ungated(2); });
  t3.join();
  EXPECT_TRUE(log.contains("[IRQ] OHCI ISR runs ungated beside gate holder"));
  irq_gate_release();
  irq_gate_release();
  EXPECT_EQ(irq_post(2), 1);  // free: the caller takes it
  irq_gate_release();
  ScopedEnv off("VEXLIN_DISPATCH_GATE", "0");
  EXPECT_EQ(irq_post(2), 2);
  EXPECT_TRUE(irq_gate_try_enter());
}

TEST_F(KernelTimersTest, InterruptObjectsConnectByVector) {
  const uint32_t obj = guest_alloc(48);
  plant<uint32_t>(obj + 40, 0xFFFFFFFFu);
  KeInitializeInterrupt(obj, 0x1234, 0x5678, 1, 5, 0, 0);
  EXPECT_EQ(guest_read<uint32_t>(obj + 40), 0u);  // 44 bytes cleared
  EXPECT_EQ(guest_read<uint8_t>(obj + 0x0C), 0);  // IRQL is not kept
  EXPECT_EQ(irq_vector_object(1), 0u);
  LogCapture log;
  EXPECT_EQ(KeConnectInterrupt(obj), 1u);
  EXPECT_EQ(irq_vector_object(1), obj);
  EXPECT_TRUE(log.contains("KeConnectInterrupt: vector 1 -> routine 0x00001234 context 0x00005678"));
  EXPECT_EQ(irq_vector_object(40), 0u);
  const uint32_t irql_byte = guest_alloc(4);
  EXPECT_EQ(HalGetInterruptVector(1, irql_byte), 1u);
  EXPECT_EQ(guest_read<uint8_t>(irql_byte), 1);
}

TEST_F(KernelTimersTest, InternalStackSlots) {
  std::vector<int> slots;
  for (int i = 0; i < INTERNAL_STACK_SLOTS; ++i) slots.push_back(claim_internal_stack_slot());
  for (int i = 0; i < INTERNAL_STACK_SLOTS; ++i) EXPECT_EQ(slots[i], i);
  EXPECT_EQ(claim_internal_stack_slot(), -1);
  const uint32_t base = internal_stack_area_base();
  EXPECT_NE(base, 0u);
  EXPECT_EQ(internal_stack_slot_top(3), base + 3 * 0x40000 + 0x3FFF0);
  release_internal_stack_slot(5);
  EXPECT_EQ(claim_internal_stack_slot(), 5);
}

}  // namespace

namespace {
// Guest code that raises its IRQL through the kernel holds the interrupt gate: a DPC queued
// meanwhile waits until the thread lowers again, and then runs once.
TEST_F(KernelTimersTest, GuestCodeAtDispatchLevelHoldsDpcsBack) {
  ASSERT_TRUE(bind({KORD_KeRaiseIrqlToDpcLevel, KORD_KfLowerIrql, KORD_KfRaiseIrql}));
  ASSERT_TRUE(kernel_timer_thread_start());
  settle();
  const uint32_t dpc = make_dpc(0xD0);

  guest_regs().eax = 0x11223300u;
  EXPECT_EQ(guest_call(slot_word(0), guest_conv_stdcall) & 0xFFu, PASSIVE_LEVEL);
  EXPECT_EQ(guest_regs().eax & 0xFFFFFF00u, 0x11223300u);  // only al carries the result
  EXPECT_TRUE(irq_gate_held_by_me());
  // Raising further and back inside DISPATCH_LEVEL keeps the gate.
  EXPECT_EQ(guest_call(slot_word(2), guest_conv_fastcall, 5u) & 0xFFu, DISPATCH_LEVEL);
  guest_call<void>(slot_word(1), guest_conv_fastcall, static_cast<uint32_t>(DISPATCH_LEVEL));
  EXPECT_TRUE(irq_gate_held_by_me());

  EXPECT_EQ(KeInsertQueueDpc(dpc, 1, 2), 1u);
  plat::sleep_ns(30'000'000);  // ten timer periods
  EXPECT_TRUE(runs().empty()) << "a DPC ran beside guest code at DISPATCH_LEVEL";

  guest_call<void>(slot_word(1), guest_conv_fastcall, static_cast<uint32_t>(PASSIVE_LEVEL));
  EXPECT_FALSE(irq_gate_held_by_me());
  settle();
  const std::vector<DpcRun> r = runs();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].context, 0xD0u);
  EXPECT_EQ(r[0].a1, 1u);
  EXPECT_EQ(r[0].irql, DISPATCH_LEVEL);
  EXPECT_TRUE(r[0].gate_held);
  EXPECT_FALSE(irql_any_raised());
  kernel_timer_thread_stop();
}
}  // namespace

namespace {
struct IsrRun {
  uint32_t object, context;
  uint8_t irql;
  bool gate_held;
  int runs;
} g_isr;
uint32_t record_isr(uint32_t object, uint32_t context) {
  g_isr = {object, context, guest_cpu().irql, irq_gate_held_by_me(), g_isr.runs + 1};
  return 0xABCD0101u;  // only the low byte is the answer
}
GUEST_ROUTINE_SYNTHETIC(record_isr, stdcall);

// A device interrupt runs the routine connected at its vector as routine(object, context) above
// DISPATCH_LEVEL under the gate, and answers with the routine's byte result.
TEST_F(KernelTimersTest, DeviceInterruptsRunTheConnectedRoutineUnderTheGate) {
  g_isr = {};
  EXPECT_EQ(irq_deliver_vector(1), 0u);  // nothing connected
  EXPECT_EQ(g_isr.runs, 0);
  const uint32_t obj = guest_alloc(48);
  KeInitializeInterrupt(obj, record_isr_routine_word(), 0x4242, 1, 1, 0, 0);
  KeConnectInterrupt(obj);
  const uint32_t esp0 = guest_regs().esp;
  EXPECT_EQ(irq_deliver_vector(1), 0x01u);
  EXPECT_EQ(g_isr.runs, 1);
  EXPECT_EQ(g_isr.object, obj);
  EXPECT_EQ(g_isr.context, 0x4242u);
  EXPECT_GT(g_isr.irql, DISPATCH_LEVEL);
  EXPECT_TRUE(g_isr.gate_held);
  EXPECT_EQ(guest_regs().esp, esp0);
  EXPECT_EQ(irql_current(), PASSIVE_LEVEL);
  EXPECT_FALSE(irq_gate_held_by_me());
  EXPECT_EQ(KeDisconnectInterrupt(obj), 1u);
  EXPECT_EQ(irq_deliver_vector(1), 0u);
}

// An interrupt left pending for the gate holder runs when the holder leaves the gate; one that
// waits past the forcing limit is delivered beside the holder.
TEST_F(KernelTimersTest, PendingInterruptsRunWhenTheGateIsLeftOrWhenForced) {
  ScopedEnv safe("VEXLIN_IRQ_SAFE_POINTS", "1");
  ScopedEnv limit("VEXLIN_IRQ_SAFE_MS", "20");
  EXPECT_TRUE(irq_safe_points_enabled());
  g_poster_runs = 0;
  use_posters(&poster);
  ASSERT_TRUE(irq_gate_try_enter());
  int first = -1, later = -1;
  std::thread([&] { first = irq_post(1); }).join();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(g_poster_runs.load(), 0);
  irq_gate_release();  // the holder leaves: the pending routine runs now, under the gate
  EXPECT_EQ(g_poster_runs.load(), 1);
  EXPECT_FALSE(irq_gate_held_by_me());

  ASSERT_TRUE(irq_gate_try_enter());
  std::thread([&] {
    first = irq_post(1);
    plat::sleep_ns(30'000'000);
    later = irq_post(1);  // still pending after the limit: forced
  }).join();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(later, 2);
  irq_gate_release();
  EXPECT_EQ(g_poster_runs.load(), 1);  // the forced one was the poster's to deliver, not pending
}

// The vertical-blank interrupt counts as managed while posted and unacknowledged, and for a
// second after its acknowledgement; the IRQL hold report lists raised threads.
TEST_F(KernelTimersTest, VerticalBlankInterruptStateAndIrqlHoldReport) {
  EXPECT_FALSE(nv2a_vblank_irq_managed());
  nv2a_vblank_irq_note_posted();
  EXPECT_TRUE(nv2a_vblank_irq_managed());
  nv2a_vblank_irq_note_acked();
  EXPECT_TRUE(nv2a_vblank_irq_managed());

  LogCapture log;
  const uint8_t prev = irql_raise(DISPATCH_LEVEL);
  irql_hold_report();
  EXPECT_TRUE(log.contains("[IRQLHOLD] 1 thread(s) hold a raised IRQL"));
  EXPECT_TRUE(log.contains("at IRQL 2"));
  irql_lower(prev);
}
}  // namespace

namespace {
// A game that ends at DISPATCH_LEVEL (holding the gate) while a DPC waits for the gate does not
// keep the kernel from shutting down; the waiting DPC still runs once.
TEST_F(KernelTimersTest, ShutdownLeavesAGateTheGameStillHolds) {
  ASSERT_TRUE(bind({KORD_KeRaiseIrqlToDpcLevel}));
  ASSERT_TRUE(kernel_timer_thread_start());
  settle();
  guest_call(slot_word(0), guest_conv_stdcall);
  ASSERT_TRUE(irq_gate_held_by_me());
  EXPECT_EQ(KeInsertQueueDpc(make_dpc(0xE0), 0, 0), 1u);
  plat::sleep_ns(20'000'000);  // the timer thread now waits for the gate with the DPC
  LogCapture log;
  kernel_shutdown();
  EXPECT_TRUE(log.contains("ended inside the interrupt gate"));
  EXPECT_FALSE(irq_gate_held_by_me());
  EXPECT_EQ(irql_current(), PASSIVE_LEVEL);
  EXPECT_EQ(runs().size(), 1u);
}
}  // namespace
