/*
 * One host thread makes passes: each updates the kernel time data, fires due timers, runs queued
 * DPCs and counts vertical blanks, then sleeps until its interval ends or a kick comes.
 * KeSetTimerEx and KeInsertQueueDpc edit fixed tables in g_timers under its mutex and wake that
 * thread. The mutex is released before an object is signalled or guest code runs, so a DPC routine
 * can call back into these functions. Time comes from kernel_clock_ms, which a replacement clock
 * can drive.
 */
#include "kernel/kernel_timers.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "kernel/kernel_data_page.h"
#include "kernel/kernel_irq.h"
#include "kernel/kernel_log.h"
#include "kernel/kernel_slot_table.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_video.h"
#include "platform/platform.h"
#include "runtime/env_switches.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/owned_thread.h"
#include "runtime/ports.h"

namespace {
// `timer` and `dpc` are guest addresses, with 0 for no DPC. `due_ms` is in kernel_clock_ms time,
// and a period of 0 marks a timer that fires once.
struct TimerEntry {
  uint32_t timer;
  uint32_t dpc;
  uint64_t due_ms;
  int32_t period_ms;
};

// `mutex` guards the two tables, their counts and `kicked`; `pass_mutex` guards `passes`. The
// plain vblank fields have no lock: the timer thread uses them, and kernel_timers_reset touches
// them after joining it.
struct TimerState {
  std::mutex mutex;
  std::condition_variable cv;  // wakes the thread
  TimerEntry timers[TIMER_TABLE_SIZE] = {};
  uint32_t timer_count = 0;
  uint32_t dpcs[DPC_QUEUE_SIZE] = {};
  uint32_t dpc_count = 0;
  bool kicked = false;

  OwnedThread thread;
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> thread_id{0};

  std::mutex pass_mutex;
  std::condition_variable pass_cv;
  uint64_t passes = 0;

  std::atomic<uint64_t> vblanks{0};
  int vblank_mode = 2;  // read when the thread starts
  bool vblank_started = false;
  uint64_t vblank_base_us = 0;
  uint64_t vblank_index = 0;
  RateLimit full_timer_log;
  std::atomic<KernelClockMs> clock{nullptr};  // a test's clock, or null for the host's
};
TimerState g_timers;
// Stops a DPC routine that reaches dpc_run_queued_here from starting a second drain inside the
// first. It is per thread, so other threads may still drain.
thread_local bool t_draining = false;

void set_timer_inserted(uint32_t timer, uint8_t inserted) {
  guest_write<uint8_t>(timer + offsetof(GuestTimer, header) + offsetof(DispatcherHeader, inserted), inserted);
}

uint64_t host_clock_ms() { return plat::clock_ns() / 1000000ull; }

// Runs one guest DPC routine at DISPATCH_LEVEL under the gate.
void run_dpc(uint32_t dpc, uint32_t argument1, uint32_t argument2) {
  // Works on a copy, so the routine may reuse its record while it runs. The arguments are passed
  // in because a timer's DPC gets the time instead of stored values.
  const GuestDpc d = guest_read<GuestDpc>(dpc);
  if (!d.routine) return;
  irq_gate_enter();
  const uint8_t prev = irql_raise(DISPATCH_LEVEL);
  guest_call<void>(d.routine, guest_conv_stdcall, dpc, d.context, argument1, argument2);
  irql_lower(prev);
  irq_gate_release();
}

void drain_dpcs() {
  if (t_draining) return;
  t_draining = true;
  for (;;) {
    uint32_t dpc;
    uint32_t a1, a2;
    {
      std::lock_guard<std::mutex> lock(g_timers.mutex);
      if (g_timers.dpc_count == 0) break;
      dpc = g_timers.dpcs[0];
      std::memmove(g_timers.dpcs, g_timers.dpcs + 1, (g_timers.dpc_count - 1) * sizeof(uint32_t));
      --g_timers.dpc_count;
      GuestDpc& d = guest_ref<GuestDpc>(dpc);
      // Cleared, and the arguments copied, before the lock goes, so the routine can queue this
      // same DPC again with new arguments.
      d.inserted = 0;
      a1 = d.argument1;
      a2 = d.argument2;
    }
    run_dpc(dpc, a1, a2);
  }
  t_draining = false;
}

// An unset variable gives 2, and text that is none of "paced", "0" or "off" gives 1.
int vblank_mode() {  // 0 off, 1 free-running (catches up), 2 paced (never bursts)
  auto v = env_value("VEXLIN_VBLANK");
  int mode = 1;
  if (!v || *v == "paced") mode = 2;
  else if (*v == "0" || *v == "off") mode = 0;
  // Flip pacing holds flips until the next vertical blank; with the blank off its clock never
  // moves and the pacer holds nothing, which the player should know about.
  const GpuPort* gpu = ports().gpu;
  if (mode == 0 && gpu && gpu->flip_pacing_mode() != 0)
    log_line("  [KERNEL] vertical blank off (VEXLIN_VBLANK): flip pacing has no clock to follow and holds no flip");
  return mode;
}

void one_pass() {
  const uint64_t now = kernel_clock_ms();
  kernel_data_update_times(now);
  // At most the whole table fires in one pass: a fixed array, nothing allocated per pass.
  TimerEntry fired[TIMER_TABLE_SIZE];
  uint32_t fired_count = 0;
  {
    // Due entries are copied out under the lock and fired after it: std::mutex is not recursive,
    // so a DPC that sets a timer would otherwise deadlock.
    std::lock_guard<std::mutex> lock(g_timers.mutex);
    for (uint32_t i = 0; i < g_timers.timer_count;) {
      TimerEntry& e = g_timers.timers[i];
      if (e.due_ms > now) {
        ++i;
        continue;
      }
      fired[fired_count++] = e;
      if (e.period_ms > 0) {
        // Counted from this pass, not from the old due time: period 10, due at 100 and fired at
        // 104 gives 114. Missed periods are not made up.
        e.due_ms = now + static_cast<uint64_t>(e.period_ms);
        ++i;
      } else {
        set_timer_inserted(e.timer, 0);
        // The last entry fills the gap, and `i` stays put so that the moved entry is tested too.
        e = g_timers.timers[--g_timers.timer_count];
      }
    }
  }
  // Milliseconds to 100 ns units, given to the DPC as low and high halves: 500000 ms is
  // 5000000000, so low 0x2A05F200 and high 1.
  const uint64_t itime = now * 10000;
  for (uint32_t i = 0; i < fired_count; ++i) {
    const TimerEntry& e = fired[i];
    dispatcher_signal(e.timer, 1);
    if (e.dpc) run_dpc(e.dpc, static_cast<uint32_t>(itime), static_cast<uint32_t>(itime >> 32));
  }
  drain_dpcs();
  const int mode = g_timers.vblank_mode;
  if (mode) {
    // Blank n is due at base + n * 1/60 s (exact, without a rounded period piling up).
    const uint64_t now_us = now * 1000;
    auto due_us = [](uint64_t n) { return g_timers.vblank_base_us + n * 1000000ull / 60; };
    if (!g_timers.vblank_started) {
      g_timers.vblank_started = true;
      g_timers.vblank_base_us = now_us;
      g_timers.vblank_index = 1;
    }
    // With base 0 and index 1, blanks fall due at 16666, 33333 and 50000 us. At 50000, mode 1
    // counts three; mode 2 counts one, sees the second overdue, moves the base to 50000 and next
    // counts at 66666.
    while (now_us >= due_us(g_timers.vblank_index)) {
      g_timers.vblanks.fetch_add(1);
      ++g_timers.vblank_index;
      if (mode == 2 && now_us >= due_us(g_timers.vblank_index)) {
        // Paced: after a stall the next blank comes one period from now, never in a burst.
        g_timers.vblank_base_us = now_us;
        g_timers.vblank_index = 1;
      }
    }
  }
}

void thread_main() {
  plat::set_thread_name("timer/DPC");
  g_timers.thread_id.store(plat::current_thread_id());
  // The switches are read once, here: the environment is not read while guest code runs.
  g_timers.vblank_mode = vblank_mode();
  const bool attached = guest_thread_attach();
  if (!attached) log_line("  [KERNEL] timer/DPC thread has no guest stack: DPCs and timer routines cannot run");
  const int64_t pass_ms = env_int("VEXLIN_TIMER_DPC_MS", 3, 1, 1000);
  while (!g_timers.stop.load()) {
    if (attached) one_pass();
    {
      std::lock_guard<std::mutex> lock(g_timers.pass_mutex);
      // Counted even without a guest stack, so kernel_timer_wait_passes still sees progress.
      ++g_timers.passes;
    }
    g_timers.pass_cv.notify_all();
    std::unique_lock<std::mutex> lock(g_timers.mutex);
    // A kick that arrived during the pass left `kicked` set, so the wait ends at once and the kick
    // is not lost.
    g_timers.cv.wait_for(lock, std::chrono::milliseconds(pass_ms),
                         [] { return g_timers.kicked || g_timers.stop.load(); });
    g_timers.kicked = false;
  }
  if (attached) guest_thread_detach();
  g_timers.thread_id.store(0);
}

void wake() {
  {
    std::lock_guard<std::mutex> lock(g_timers.mutex);
    g_timers.kicked = true;
  }
  g_timers.cv.notify_all();
}
}  // namespace

// ---------------------------------------------------------------- clock and thread
void kernel_set_clock(KernelClockMs clock) { g_timers.clock.store(clock); }
uint64_t kernel_clock_ms() {
  KernelClockMs c = g_timers.clock.load();
  return c ? c() : host_clock_ms();
}
bool kernel_clock_replaced() { return g_timers.clock.load() != nullptr; }
uint64_t vblank_count() { return g_timers.vblanks.load(std::memory_order_acquire); }
uint32_t kernel_timer_thread_id() { return g_timers.thread_id.load(); }

bool kernel_timer_thread_start() {
  if (g_timers.thread.joinable()) return true;
  g_timers.stop.store(false);
  g_timers.thread = OwnedThread("timer_dpc", "kernel", &thread_main);
  return true;
}

void kernel_timer_thread_stop() {
  if (!g_timers.thread.joinable()) return;
  g_timers.stop.store(true);
  // Lets the thread see `stop` before its interval ends. Call from another thread, as a thread
  // cannot join itself.
  wake();
  g_timers.thread.join();
}

void kernel_timer_kick() { wake(); }

uint64_t kernel_timer_pass_count() {
  std::lock_guard<std::mutex> lock(g_timers.pass_mutex);
  return g_timers.passes;
}

bool kernel_timer_wait_passes(uint64_t passes, uint32_t timeout_ms) {
  // A pass already under way counts when it ends, so ask for two to be sure that one began after
  // the call.
  const uint64_t target = kernel_timer_pass_count() + passes;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    wake();
    std::unique_lock<std::mutex> lock(g_timers.pass_mutex);
    if (g_timers.pass_cv.wait_for(lock, std::chrono::milliseconds(5), [&] { return g_timers.passes >= target; }))
      return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
  }
}

void dpc_run_queued_here() {
  if (guest_cpu().stack_base == 0) return;  // only threads with a guest stack run guest DPCs
  drain_dpcs();
}

uint32_t dpc_queue_length() {
  std::lock_guard<std::mutex> lock(g_timers.mutex);
  return g_timers.dpc_count;
}

void kernel_timers_reset() {
  // Must come before the lock: the timer thread takes the same mutex, so joining it with the lock
  // held could hang. `passes` is not cleared and goes on counting.
  kernel_timer_thread_stop();
  std::lock_guard<std::mutex> lock(g_timers.mutex);
  g_timers.timer_count = 0;
  g_timers.dpc_count = 0;
  g_timers.kicked = false;
  g_timers.vblanks.store(0);
  g_timers.vblank_started = false;
  g_timers.full_timer_log.reset();
  g_timers.clock.store(nullptr);
}

// ---------------------------------------------------------------- DPCs
void KeInitializeDpc(uint32_t dpc, uint32_t routine, uint32_t context) {
  if (!dpc || !guest_mapped(dpc, sizeof(GuestDpc))) return;
  // Only the DPC record itself is cleared: the caller may keep its own data right behind it.
  std::memset(g2h(dpc), 0, sizeof(GuestDpc));
  GuestDpc& d = guest_ref<GuestDpc>(dpc);
  d.type = 19;
  d.routine = routine;
  d.context = context;
}

uint32_t KeInsertQueueDpc(uint32_t dpc, uint32_t argument1, uint32_t argument2) {
  if (!dpc || !guest_mapped(dpc, sizeof(GuestDpc))) return 0;
  {
    std::lock_guard<std::mutex> lock(g_timers.mutex);
    GuestDpc& d = guest_ref<GuestDpc>(dpc);
    // A duplicate is refused and the first call's arguments stand.
    for (uint32_t i = 0; i < g_timers.dpc_count; ++i)
      if (g_timers.dpcs[i] == dpc) return 0;  // already queued
    if (g_timers.dpc_count >= DPC_QUEUE_SIZE) {
      log_line("  [KERNEL] DPC queue full, dropping 0x%08X", dpc);
      return 0;
    }
    d.argument1 = argument1;
    d.argument2 = argument2;
    d.inserted = 1;
    g_timers.dpcs[g_timers.dpc_count++] = dpc;
  }
  wake();
  return 1;
}

uint32_t KeRemoveQueueDpc(uint32_t dpc) {
  std::lock_guard<std::mutex> lock(g_timers.mutex);
  for (uint32_t i = 0; i < g_timers.dpc_count; ++i) {
    if (g_timers.dpcs[i] != dpc) continue;
    // Closes the gap and keeps the order: with four queued and i = 1, two entries move down. A DPC
    // already taken off to run is not found and gives 0.
    std::memmove(g_timers.dpcs + i, g_timers.dpcs + i + 1, (g_timers.dpc_count - i - 1) * sizeof(uint32_t));
    --g_timers.dpc_count;
    guest_ref<GuestDpc>(dpc).inserted = 0;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- timers
void KeInitializeTimerEx(uint32_t timer, uint32_t type) {
  if (!timer || !guest_mapped(timer, sizeof(GuestTimer))) return;
  std::memset(g2h(timer), 0, sizeof(GuestTimer));
  DispatcherHeader h{};
  // Type 0 gives 8 and type 1 gives 9, the two timer kinds; higher bits are dropped.
  h.type = static_cast<uint8_t>((type & 1) | DISPATCH_TIMER_NOTIFICATION);
  h.size = sizeof(GuestTimer);
  h.wait_list_flink = h.wait_list_blink = timer + offsetof(DispatcherHeader, wait_list_flink);  // empty
  guest_write(timer, h);
}

uint32_t KeSetTimerEx(uint32_t timer, int64_t due, int32_t period, uint32_t dpc) {
  if (!timer || !guest_mapped(timer, sizeof(GuestTimer))) return 0;
  // `due` is in 100 ns units and is divided before it is negated, so the lowest int64 cannot
  // overflow. -25000 gives now + 2; -9999 to -1 truncate to 0 and are due at once.
  const uint64_t now = kernel_clock_ms();
  // A relative (negative) due time counts from now; an absolute one is already due.
  const uint64_t due_ms = due < 0 ? now + static_cast<uint64_t>(-(due / 10000)) : now;
  uint32_t was_set = 0;
  {
    std::lock_guard<std::mutex> lock(g_timers.mutex);
    TimerEntry* slot = nullptr;
    // Setting an armed timer replaces its entry in place, so a timer holds one slot at most and
    // the call returns 1.
    for (uint32_t i = 0; i < g_timers.timer_count; ++i)
      if (g_timers.timers[i].timer == timer) slot = &g_timers.timers[i];
    if (slot) {
      was_set = 1;
    } else if (g_timers.timer_count < TIMER_TABLE_SIZE) {
      slot = &g_timers.timers[g_timers.timer_count++];
    } else {
      if (rate_first(g_timers.full_timer_log, 8))
        log_line("  [KERNEL] timer table full (%u), timer 0x%08X not armed", TIMER_TABLE_SIZE, timer);
      return 0;
    }
    *slot = TimerEntry{timer, dpc, due_ms, period > 0 ? period : 0};
    guest_write<int64_t>(timer + offsetof(GuestTimer, due_time), due);
    guest_write<uint32_t>(timer + offsetof(GuestTimer, dpc), dpc);
    guest_write<int32_t>(timer + offsetof(GuestTimer, period), period);
    set_timer_inserted(timer, 1);
  }
  dispatcher_signal(timer, 0);
  wake();
  return was_set;
}

uint32_t KeSetTimer(uint32_t timer, int64_t due, uint32_t dpc) { return KeSetTimerEx(timer, due, 0, dpc); }

uint32_t KeCancelTimer(uint32_t timer) {
  std::lock_guard<std::mutex> lock(g_timers.mutex);
  for (uint32_t i = 0; i < g_timers.timer_count; ++i) {
    if (g_timers.timers[i].timer != timer) continue;
    // Table order has no meaning, so the last entry takes the freed slot. A timer that is not
    // armed, such as a one-shot that has fired, gives 0.
    g_timers.timers[i] = g_timers.timers[--g_timers.timer_count];
    set_timer_inserted(timer, 0);
    return 1;
  }
  return 0;
}

KERNEL_EXPORT(KeInitializeDpc);
KERNEL_EXPORT(KeInsertQueueDpc);
KERNEL_EXPORT(KeRemoveQueueDpc);
KERNEL_EXPORT(KeInitializeTimerEx);
KERNEL_EXPORT(KeSetTimer);
KERNEL_EXPORT(KeSetTimerEx);
KERNEL_EXPORT(KeCancelTimer);
