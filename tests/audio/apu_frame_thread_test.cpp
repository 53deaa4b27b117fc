// The frame thread on a test clock (its waits advance the clock instead of sleeping): pacing to
// 48000 samples a second, the engine states, the sample counter's limit and the interrupt
// delivered to the guest's service routine.
#include <atomic>
#include <thread>

#include "kernel/kernel_irq.h"
#include "kernel/kernel_subsystem.h"
#include "runtime/dispatch.h"
#include "runtime/guest_cpu.h"
#include "tests/audio/apu_fixture.h"

namespace {

// The kernel is named too: the guest's interrupt connections go with its reset.
class ApuThread : public ApuTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return {&kernel_subsystem(), &audio_subsystem()}; }
  ApuOptions options() const override {
    ApuOptions o;
    o.fake_clock = true;
    o.output = null_output(const_cast<NullOutput&>(sink));
    return o;
  }
  // Lets the thread run until the test clock has passed `seconds` after the start.
  void run_for(double seconds, uint32_t fectl, uint32_t sectl) {
    {
      std::lock_guard<std::mutex> g(s->lock);
      s->fake_limit_us = s->fake_now_us.load() + static_cast<int64_t>(seconds * 1e6);
    }
    write(apureg::FECTL, fectl);
    write(apureg::SECTL, sectl);
    for (int i = 0; i < 60000 && !s->thread_done.load(); ++i) plat::sleep_ns(1'000'000);
    ASSERT_TRUE(s->thread_done.load());
  }
  NullOutput sink;
};

TEST_F(ApuThread, TenSecondsOfHeadlessAudioAreFourHundredEightyThousandFrames) {
  EXPECT_EQ(s->sample_counter.load(), 0u);  // parked until the title starts it
  run_for(10.0, 0, 0x18);
  EXPECT_NEAR(static_cast<double>(sink.frames.load()), 480000.0, 256.0);
  EXPECT_EQ(s->sample_counter.load(), sink.frames.load());
  EXPECT_EQ(s->counters.frames_rendered.load() * 32, sink.frames.load());
}

// Starting a processor whose frame thread runs already changes nothing: the one thread goes on.
TEST_F(ApuThread, AProcessorStartedAgainKeepsItsOneThread) {
  apu_start_thread(s);
  run_for(1.0, 0, 0x18);
  EXPECT_NEAR(static_cast<double>(sink.frames.load()), 48000.0, 256.0);
}

// Engine states: running renders frames; a trapped front end freezes the output but not the
// sample counter; a stopped engine still hands silent periods to the output.
TEST_F(ApuThread, EngineStatesDecideWhatEachPassProduces) {
  struct Case {
    const char* name;
    uint32_t fectl, sectl_after;
    bool renders, outputs;
  };
  const Case cases[] = {{"trapped", 0x20, 0x18, false, false}, {"stopped", 0x00, 0x00, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    apu_shutdown(s);
    sink.frames = 0;
    s = apu_init_with(xbox_ram_view(), xbox_ram_size(), options());
    {
      std::lock_guard<std::mutex> g(s->lock);
      s->fake_limit_us = s->fake_now_us.load() + 100000;
    }
    {
      // Holding the APU lock keeps the thread from running a pass between the writes.
      std::lock_guard<std::mutex> g(s->lock);
      write(apureg::FECTL, c.fectl);
      write(apureg::SECTL, 0x18);
      write(apureg::SECTL, c.sectl_after);
    }
    for (int i = 0; i < 60000 && !s->thread_done.load(); ++i) plat::sleep_ns(1'000'000);
    ASSERT_TRUE(s->thread_done.load());
    EXPECT_EQ(s->counters.frames_rendered.load() > 0, c.renders);
    EXPECT_EQ(sink.frames.load() > 0, c.outputs);
    EXPECT_EQ(s->counters.trapped_frames.load() > 0, !c.renders && !c.outputs);
    EXPECT_GT(s->sample_counter.load(), 0u);
  }
}

struct IsrSeen {
  std::atomic<int> calls{0};
  std::atomic<uint32_t> object{0}, context{0}, fs{0};
  std::atomic<bool> tib{false};
} g_isr;

// The guest's service routine: acknowledges the counter-limit bit and claims the interrupt.
void apu_isr() {
  GuestRegisters& r = guest_regs();
  g_isr.object = guest_read<uint32_t>(r.esp + 4);
  g_isr.context = guest_read<uint32_t>(r.esp + 8);
  g_isr.fs = r.fs_base;
  g_isr.tib = guest_cpu().tib_allocated != 0;
  ++g_isr.calls;
  apu_write_trapped(*apu_published(), apureg::INTSTATUS, 0x08, 4);
  r.eax = 1;
  r.esp += 12;
}

TEST_F(ApuThread, CounterLimitRaisesTheInterruptAndTheGuestRoutineRuns) {
  constexpr uint32_t ROUTINE = 0x00012340;
  const uint32_t object = base + 0xF000;
  dispatch_register(ROUTINE, &apu_isr, "apu_isr");
  KeInitializeInterrupt(object, ROUTINE, 0x77, 5, 5, 0, 0);
  ASSERT_EQ(KeConnectInterrupt(object), 1u);
  g_isr.calls = 0;
  write(apureg::SELIMIT, 320);  // every 10 passes
  write(apureg::INTENABLE, 0x09);
  LogCapture log;
  run_for(0.05, 0, 0x18);
  EXPECT_GE(g_isr.calls.load(), 5);
  EXPECT_EQ(g_isr.object.load(), object);
  EXPECT_EQ(g_isr.context.load(), 0x77u);
  EXPECT_TRUE(g_isr.tib.load());  // the frame thread runs guest code with a TIB of its own
  EXPECT_NE(g_isr.fs.load(), 0u);
  EXPECT_EQ(read(apureg::INTSTATUS) & 0x08, 0u);
  EXPECT_LT(s->sample_counter.load(), 320u);
  EXPECT_TRUE(log.contains("-> claimed"));
}

TEST_F(ApuThread, WithNoRoutineConnectedTheLineStaysUpAndFramesGoOn) {
  write(apureg::SELIMIT, 320);
  write(apureg::INTENABLE, 0x09);
  run_for(0.05, 0, 0x18);
  EXPECT_TRUE(s->irq_line.load());
  EXPECT_EQ(s->counters.interrupts_delivered.load(), 0u);
  EXPECT_GT(sink.frames.load(), 0u);
}

}  // namespace

namespace {

// An output with a device queue that stands above the high mark until `drains_from_us`, then
// drains; with `untrap_at_us` set it clears the front end's trap from then on, as the guest's
// service routine would.
struct StuckQueue {
  ApuState* s = nullptr;
  int64_t drains_from_us = 0;
  int64_t untrap_at_us = 0;  // > 0: from then on the queue clears the front end's trap
  std::atomic<uint64_t> submitted{0};
  static bool submit(void* ctx, const int16_t*, int count) {
    static_cast<StuckQueue*>(ctx)->submitted += static_cast<uint64_t>(count);
    return true;
  }
  static int queued(void* ctx) {
    auto* q = static_cast<StuckQueue*>(ctx);
    if (!q->s) return 5000;
    const int64_t now = q->s->fake_now_us.load();
    if (q->untrap_at_us && now >= q->untrap_at_us) apu_reg_set(*q->s, apureg::FECTL, 0);
    return now >= q->drains_from_us ? 100 : 5000;
  }
  static void close(void*) {}
};
const AudioOutputOps kStuckOps{"stuck", &StuckQueue::submit, &StuckQueue::queued, &StuckQueue::close, nullptr, nullptr};

class ApuPacing : public ApuThread {
 protected:
  ApuOptions options() const override {
    ApuOptions o = ApuThread::options();
    o.output = AudioOutput{&kStuckOps, const_cast<StuckQueue*>(&queue), 4096};
    return o;
  }
  StuckQueue queue;
};

TEST_F(ApuPacing, AStalledDeviceHandsPacingToTheHostClockUntilItConsumesAgain) {
  EXPECT_EQ(s->pace_low_bytes, 2048 * 4);
  EXPECT_EQ(s->pace_high_bytes, 4096 * 4);
  queue.s = s;
  queue.drains_from_us = s->fake_now_us.load() + 300000;
  LogCapture log;
  run_for(0.6, 0, 0x18);
  EXPECT_EQ(log.count("audio device stopped consuming (5000 samples queued for 200 ms)"), 1u);
  EXPECT_EQ(log.count("audio device consuming again"), 1u);
  // Nothing is rendered while the full queue paces (200 ms), periods are dropped while the host
  // clock paces (about 100 ms), and submitted once the queue drains.
  const uint64_t rendered = s->counters.frames_rendered.load() * 32;
  EXPECT_GT(queue.submitted.load(), 0u);
  EXPECT_LT(queue.submitted.load(), rendered);
  EXPECT_NEAR(static_cast<double>(rendered - queue.submitted.load()), 0.1 * 48000, 2 * 256.0);
}

// A device that takes periods faster than it could play them (a null sound device consumes as
// fast as it is fed): the queue never fills, and the host clock holds the audio to real time,
// with at most the queue's length made ahead of it.
struct FastDevice {
  ApuState* s = nullptr;
  int64_t start_us = 0;
  double speed = 1.5;  // real-time seconds of audio consumed per second
  std::atomic<uint64_t> submitted{0};
  static bool submit(void* ctx, const int16_t*, int count) {
    static_cast<FastDevice*>(ctx)->submitted += static_cast<uint64_t>(count);
    return true;
  }
  static int queued(void* ctx) {
    auto* d = static_cast<FastDevice*>(ctx);
    if (!d->s) return 0;
    const double played = static_cast<double>(d->s->fake_now_us.load() - d->start_us) * 48000.0 * d->speed / 1e6;
    const double left = static_cast<double>(d->submitted.load()) - played;
    return left > 0 ? static_cast<int>(left) : 0;
  }
  static void close(void*) {}
};
const AudioOutputOps kFastOps{"fast", &FastDevice::submit, &FastDevice::queued, &FastDevice::close, nullptr, nullptr};

class ApuFastDevice : public ApuThread {
 protected:
  ApuOptions options() const override {
    ApuOptions o = ApuThread::options();
    o.output = AudioOutput{&kFastOps, const_cast<FastDevice*>(&device), 4096};
    return o;
  }
  FastDevice device;
};

TEST_F(ApuFastDevice, AFastDeviceIsHeldToRealTime) {
  device.s = s;
  device.start_us = s->fake_now_us.load();
  run_for(5.0, 0, 0x18);
  const double audio_s = static_cast<double>(device.submitted.load()) / 48000.0;
  EXPECT_GT(audio_s, 4.9);
  EXPECT_LT(audio_s, 5.0 * 1.006 + 4096.0 / 48000.0);
}

using ApuHostStats = ApuPacing;

// The frame thread times how long the front end keeps frames trapped: one spell from the first
// trapped pass to the first free one, logged when longer than 20 ms and reported each second.
TEST_F(ApuHostStats, TheFrameThreadTimesATrapSpell) {
  ScopedEnv on("VEXLIN_AUDIO_HOST", "1");
  reset_subsystem_set();
  queue.s = s;
  queue.untrap_at_us = s->fake_now_us.load() + 50000;
  LogCapture log;
  run_for(1.2, 0x20, 0x18);
  ASSERT_EQ(log.count("[AUDIO-HOST] trap spell "), 1u);
  double ms = 0;
  for (const std::string& l : log.lines())
    if (l.find("trap spell ") != std::string::npos) ms = std::stod(l.substr(l.find("spell ") + 6));
  EXPECT_NEAR(ms, 50.0, 2.0);
  EXPECT_TRUE(log.contains("trap_spells=1 trap_long=1"));
}

}  // namespace

// A device that takes longer to accept a period than the period lasts, so that the frame thread
// is always behind and runs its passes back to back, never waiting on its condition variable.
struct SlowDevice {
  std::atomic<int> periods{0};
  static bool submit(void* ctx, const int16_t*, int) {
    static_cast<SlowDevice*>(ctx)->periods.fetch_add(1);
    plat::sleep_ns(8'000'000);
    return true;
  }
  static int queued(void*) { return 0; }
  static void close(void*) {}
};
const AudioOutputOps kSlowOps{"slow", &SlowDevice::submit, &SlowDevice::queued, &SlowDevice::close, nullptr, nullptr};

class ApuSlowDevice : public ApuTest {
 protected:
  ApuOptions options() const override {
    ApuOptions o;
    o.output = AudioOutput{&kSlowOps, const_cast<SlowDevice*>(&device), 4096};
    return o;
  }
  SlowDevice device;
};

// A shut-down waiting for the APU lock gets it at the end of a pass even when the thread never
// waits (on the real clock): the thread hands the lock over only to a thread that waits for it.
TEST_F(ApuSlowDevice, AShutDownGetsTheLockFromAThreadThatNeverWaits) {
  write(apureg::SECTL, 0x18);
  for (int i = 0; i < 5000 && device.periods.load() < 4; ++i) plat::sleep_ns(1'000'000);
  ASSERT_GE(device.periods.load(), 4);
  std::atomic<bool> done{false};
  std::thread closer([&] {
    apu_shutdown(s);
    done.store(true);
  });
  for (int i = 0; i < 10000 && !done.load(); ++i) plat::sleep_ns(1'000'000);
  const bool handed_over = done.load();
  if (!handed_over) s->stop_request.store(true);  // frees the test: the pass loop ends without the lock
  closer.join();
  s = nullptr;
  EXPECT_TRUE(handed_over);
}
