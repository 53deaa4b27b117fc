#include "kernel/kernel_irq.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "kernel/kernel_log.h"
#include "kernel/kernel_slot_table.h"
#include "kernel/kernel_sync.h"
#include "kernel/kernel_timers.h"
#include "platform/platform.h"
#include "runtime/env_switches.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_thread_block.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/ports.h"
#include "runtime/ram_pages.h"

namespace {
constexpr int IRQ_SOURCES = 3;
const char* const kSourceNames[IRQ_SOURCES] = {"NV2A", "APU", "OHCI"};

constexpr uint32_t RAISED_ROWS = 64;
struct RaisedRow {
  uint32_t tid;
  uint8_t level;
};

struct IrqState {
  std::mutex irql_mutex;
  // Threads at DISPATCH_LEVEL or above with their IRQL, for the hold report: a fixed table, so
  // that raising and lowering (every DPC, every guest raise) allocates nothing.
  RaisedRow raised[RAISED_ROWS] = {};
  uint32_t raised_rows = 0;
  std::atomic<uint32_t> raised_count{0};
  std::atomic<uint32_t> above_dispatch{0};

  std::mutex gate_mutex;
  std::condition_variable gate_cv;
  std::atomic<uint32_t> gate_owner{0};  // host thread id, 0: free
  uint32_t gate_depth = 0;

  std::atomic<uint64_t> pending_since[IRQ_SOURCES] = {};  // clock ns, 0: not pending
  RateLimit ungated_log;

  std::atomic<uint64_t> vblank_posted_ns{0}, vblank_acked_ns{0};
  std::atomic<bool> vblank_unacked{false};

  std::mutex vector_mutex;
  uint32_t vectors[32] = {};

  std::mutex slot_mutex;
  uint32_t slot_area = 0;
  bool slot_used[INTERNAL_STACK_SLOTS] = {};
};
IrqState g_irq;
thread_local bool t_in_pending_run = false;

uint32_t my_tid() { return plat::current_thread_id(); }

// The hold report's row of a thread (under irql_mutex); a thread past the table's size is
// counted but not listed.
void raised_set(uint32_t tid, uint8_t level) {
  for (uint32_t i = 0; i < g_irq.raised_rows; ++i)
    if (g_irq.raised[i].tid == tid) {
      g_irq.raised[i].level = level;
      return;
    }
  if (g_irq.raised_rows < RAISED_ROWS) g_irq.raised[g_irq.raised_rows++] = {tid, level};
}
void raised_erase(uint32_t tid) {
  for (uint32_t i = 0; i < g_irq.raised_rows; ++i)
    if (g_irq.raised[i].tid == tid) {
      g_irq.raised[i] = g_irq.raised[--g_irq.raised_rows];
      return;
    }
}

void mirror_irql(uint8_t level) {
  GuestCpuBlock& cpu = guest_cpu();
  const uint32_t irql_at = cpu.regs.fs_base + offsetof(GuestTib, irql);
  if (cpu.tib_allocated && guest_mapped(irql_at, 1)) guest_write<uint8_t>(irql_at, level);
}

void set_irql(uint8_t level) {
  GuestCpuBlock& cpu = guest_cpu();
  const uint8_t old = cpu.irql;
  cpu.irql = level;
  mirror_irql(level);
  const bool was = old >= DISPATCH_LEVEL, now = level >= DISPATCH_LEVEL;
  if (was != now) {
    std::lock_guard<std::mutex> lock(g_irq.irql_mutex);
    if (now) {
      raised_set(my_tid(), level);
      g_irq.raised_count.fetch_add(1);
    } else {
      raised_erase(my_tid());
      if (g_irq.raised_count.load() > 0) g_irq.raised_count.fetch_sub(1);
    }
  } else if (now) {
    std::lock_guard<std::mutex> lock(g_irq.irql_mutex);
    raised_set(my_tid(), level);
  }
  const bool was_above = old > DISPATCH_LEVEL, now_above = level > DISPATCH_LEVEL;
  if (was_above != now_above) {
    if (now_above) g_irq.above_dispatch.fetch_add(1);
    else if (g_irq.above_dispatch.load() > 0) g_irq.above_dispatch.fetch_sub(1);
  }
}

// The routine that posts a held-back interrupt of `source` again (null: none in this build).
using IrqPoster = void (*)();
IrqPoster poster_of(int source) {
  const Ports& p = ports();
  if (source == 1 && p.audio) return p.audio->post_interrupt;
  if (source == 2 && p.input) return p.input->post_interrupt;
  return nullptr;
}

// Takes the pending mark of `source`: true for exactly one caller per marking, who then has the
// interrupt to deliver.
bool claim_pending(int source) { return g_irq.pending_since[source].exchange(0) != 0; }

// One pass over the sources: runs the poster of each pending one under the gate. True when it
// delivered any.
bool run_pending_interrupts() {
  bool ran = false;
  for (int s = 0; s < IRQ_SOURCES; ++s) {
    if (!g_irq.pending_since[s].load()) continue;
    const IrqPoster p = poster_of(s);
    if (!p || !irq_gate_try_enter()) continue;  // a thread holding the gate runs it when it leaves
    if (claim_pending(s)) {
      p();
      ran = true;
    }
    irq_gate_release();
  }
  return ran;
}

// Runs what waited for the gate: pending interrupt routines, then queued DPCs. A source marked
// pending while this thread held the gate for a routine or a DPC counted on this thread (its
// poster saw the gate taken), so passes repeat until one finds nothing to deliver.
void run_pending_work() {
  if (t_in_pending_run) return;
  t_in_pending_run = true;
  bool more = true;
  while (more) {
    while (run_pending_interrupts()) {
    }
    dpc_run_queued_here();
    more = run_pending_interrupts();  // marked while a DPC held the gate
  }
  t_in_pending_run = false;
}
}  // namespace

// ---------------------------------------------------------------- IRQL
uint8_t irql_current() { return guest_cpu().irql; }

uint8_t irql_raise(uint8_t level) {
  const uint8_t prev = guest_cpu().irql;
  set_irql(level);
  return prev;
}

void irql_lower(uint8_t previous) {
  set_irql(previous);
  if (previous < DISPATCH_LEVEL && !irq_gate_held_by_me()) run_pending_work();
}

bool irql_any_raised() { return g_irq.raised_count.load(std::memory_order_relaxed) != 0; }
uint32_t irql_raised_depth() { return g_irq.raised_count.load(std::memory_order_relaxed); }
bool irq_pending_any() { return g_irq.above_dispatch.load(std::memory_order_relaxed) != 0; }

int irql_unstick() {
  if (!env_present("VEXLIN_IRQL_UNSTICK")) return 0;
  {
    std::lock_guard<std::mutex> lock(g_irq.irql_mutex);
    g_irq.raised_rows = 0;
    g_irq.raised_count.store(0);
    g_irq.above_dispatch.store(0);
  }
  log_line("[IRQL] UNSTICK");
  return 1;
}

void irql_hold_report() {
  std::lock_guard<std::mutex> lock(g_irq.irql_mutex);
  log_line("[IRQLHOLD] %u thread(s) hold a raised IRQL", g_irq.raised_count.load());
  for (uint32_t i = 0; i < g_irq.raised_rows; ++i)
    log_line("[IRQLHOLD]   tid %u at IRQL %u", g_irq.raised[i].tid, g_irq.raised[i].level);
}

// ---------------------------------------------------------------- the gate
bool irq_gate_enabled() { return env_set_not_zero("VEXLIN_DISPATCH_GATE"); }
bool irq_safe_points_enabled() { return env_present("VEXLIN_IRQ_SAFE_POINTS"); }
bool irq_gate_held_by_me() { return g_irq.gate_owner.load() == my_tid(); }

bool irq_gate_try_enter() {
  if (!irq_gate_enabled()) return true;
  const uint32_t me = my_tid();
  std::lock_guard<std::mutex> lock(g_irq.gate_mutex);
  const uint32_t owner = g_irq.gate_owner.load();
  if (owner != 0 && owner != me) return false;
  g_irq.gate_owner.store(me);
  ++g_irq.gate_depth;
  return true;
}

void irq_gate_enter() {
  if (!irq_gate_enabled()) return;
  const uint32_t me = my_tid();
  std::unique_lock<std::mutex> lock(g_irq.gate_mutex);
  g_irq.gate_cv.wait(lock, [&] {
    const uint32_t o = g_irq.gate_owner.load();
    return o == 0 || o == me;
  });
  g_irq.gate_owner.store(me);
  ++g_irq.gate_depth;
}

void irq_gate_release() {
  if (!irq_gate_enabled()) return;
  bool left = false;
  {
    std::lock_guard<std::mutex> lock(g_irq.gate_mutex);
    if (g_irq.gate_owner.load() != my_tid() || g_irq.gate_depth == 0) return;
    if (--g_irq.gate_depth == 0) {
      g_irq.gate_owner.store(0);
      left = true;
    }
  }
  if (!left) return;
  g_irq.gate_cv.notify_all();
  if (guest_cpu().irql <= DISPATCH_LEVEL) run_pending_work();
}

int irq_post(int source) {
  if (!irq_gate_enabled()) return 2;
  if (irq_gate_try_enter()) return 1;
  if (!irq_safe_points_enabled() || source < 0 || source >= IRQ_SOURCES) return 2;
  const uint64_t now = plat::clock_ns();
  uint64_t expected = 0;
  g_irq.pending_since[source].compare_exchange_strong(expected, now);
  const uint64_t since = expected ? expected : now;
  const uint64_t limit_ms = static_cast<uint64_t>(env_int("VEXLIN_IRQ_SAFE_MS", 50, 1, 60000));
  if (now - since > limit_ms * 1000000ull) {
    g_irq.pending_since[source].store(0);
    return 2;  // waited too long for a safe point: deliver beside the holder
  }
  // The holder may have left between the failed entry above and the marking, seeing nothing
  // pending: take the gate again. Whoever claims the mark delivers; if the leaving holder (or
  // another thread) claimed it first, the interrupt is theirs and this post is done.
  if (!irq_gate_try_enter()) return 0;
  if (claim_pending(source)) return 1;
  irq_gate_release();
  return 0;
}

void irq_safe_point() {
  if (!irq_gate_held_by_me()) return;
  for (int s = 0; s < IRQ_SOURCES; ++s) {
    const IrqPoster p = poster_of(s);
    if (claim_pending(s) && p) p();
  }
}

void irq_note_ungated(int source) {
  const uint32_t owner = g_irq.gate_owner.load();
  if (!owner) return;
  if (rate_first(g_irq.ungated_log, 20))
    log_line("  [IRQ] %s ISR runs ungated beside gate holder tid %lu (from tid %lu)\n",
             source >= 0 && source < IRQ_SOURCES ? kSourceNames[source] : "?", static_cast<unsigned long>(owner),
             static_cast<unsigned long>(my_tid()));
}

void nv2a_vblank_irq_note_posted() {
  g_irq.vblank_posted_ns.store(plat::clock_ns());
  g_irq.vblank_unacked.store(true);
}
void nv2a_vblank_irq_note_acked() {
  g_irq.vblank_acked_ns.store(plat::clock_ns());
  g_irq.vblank_unacked.store(false);
}
bool nv2a_vblank_irq_managed() {
  if (g_irq.vblank_unacked.load()) return true;
  const uint64_t acked = g_irq.vblank_acked_ns.load();
  return acked && plat::clock_ns() - acked < 1000000000ull;
}

// ---------------------------------------------------------------- interrupt objects
uint32_t irq_vector_object(uint32_t vector) {
  if (vector >= 32) return 0;
  std::lock_guard<std::mutex> lock(g_irq.vector_mutex);
  return g_irq.vectors[vector];
}

uint32_t HalGetInterruptVector(uint32_t level, uint32_t irql_out) {
  if (irql_out && guest_mapped(irql_out, 1)) guest_write<uint8_t>(irql_out, static_cast<uint8_t>(level));
  return level;
}

void KeInitializeInterrupt(uint32_t object, uint32_t routine, uint32_t context, uint32_t vector, uint32_t, uint32_t,
                           uint32_t) {
  if (!object || !guest_mapped(object, sizeof(GuestInterrupt))) return;
  GuestInterrupt i{};
  i.service_routine = routine;
  i.service_context = context;
  i.vector = vector;
  guest_write(object, i);
}

uint32_t KeConnectInterrupt(uint32_t object) {
  if (!object || !guest_mapped(object, offsetof(GuestInterrupt, reserved))) return 0;
  const uint32_t vector = guest_read<uint32_t>(object + offsetof(GuestInterrupt, vector));
  if (vector < 32) {
    std::lock_guard<std::mutex> lock(g_irq.vector_mutex);
    g_irq.vectors[vector] = object;
  }
  log_line("  [KERNEL] KeConnectInterrupt: vector %u -> routine 0x%08X context 0x%08X", vector,
           guest_read<uint32_t>(object + offsetof(GuestInterrupt, service_routine)),
           guest_read<uint32_t>(object + offsetof(GuestInterrupt, service_context)));
  return 1;
}

uint32_t KeDisconnectInterrupt(uint32_t object) {
  std::lock_guard<std::mutex> lock(g_irq.vector_mutex);
  for (uint32_t& v : g_irq.vectors)
    if (v == object && object) {
      v = 0;
      return 1;
    }
  return 0;
}

uint32_t irq_deliver_vector(uint32_t vector) {
  const uint32_t object = irq_vector_object(vector);
  if (!object) return 0;
  irq_gate_enter();
  const uint8_t prev = irql_raise(static_cast<uint8_t>(DISPATCH_LEVEL + 1));
  const uint32_t handled =
      guest_call<uint32_t>(guest_read<uint32_t>(object + offsetof(GuestInterrupt, service_routine)), guest_conv_stdcall,
                           object, guest_read<uint32_t>(object + offsetof(GuestInterrupt, service_context)));
  irql_lower(prev);
  irq_gate_release();
  return handled & 0xFF;
}

// ---------------------------------------------------------------- internal stack slots
int claim_internal_stack_slot() {
  std::lock_guard<std::mutex> lock(g_irq.slot_mutex);
  if (!g_irq.slot_area) {
    const uint32_t pages = INTERNAL_STACK_SLOTS * INTERNAL_STACK_SLOT_SIZE / 0x1000;
    const uint32_t first = ram_pages_count() ? ram_pages_alloc(pages, 16, RamOwner::Reserved, true) : RAM_PAGES_NONE;
    if (first == RAM_PAGES_NONE) {
      log_line("  [KERNEL] no guest RAM for the internal stack area");
      return -1;
    }
    g_irq.slot_area = first << 12;
  }
  for (int s = 0; s < INTERNAL_STACK_SLOTS; ++s)
    if (!g_irq.slot_used[s]) {
      g_irq.slot_used[s] = true;
      return s;
    }
  return -1;
}

void release_internal_stack_slot(int slot) {
  if (slot < 0 || slot >= INTERNAL_STACK_SLOTS) return;
  std::lock_guard<std::mutex> lock(g_irq.slot_mutex);
  g_irq.slot_used[slot] = false;
}

uint32_t internal_stack_area_base() {
  std::lock_guard<std::mutex> lock(g_irq.slot_mutex);
  return g_irq.slot_area;
}

uint32_t internal_stack_slot_top(int slot) {
  const uint32_t base = internal_stack_area_base();
  return base ? base + static_cast<uint32_t>(slot) * INTERNAL_STACK_SLOT_SIZE + 0x3FFF0 : 0;
}

void kernel_irq_reset() {
  {
    std::lock_guard<std::mutex> lock(g_irq.irql_mutex);
    g_irq.raised_rows = 0;
    g_irq.raised_count.store(0);
    g_irq.above_dispatch.store(0);
  }
  {
    std::lock_guard<std::mutex> lock(g_irq.gate_mutex);
    g_irq.gate_owner.store(0);
    g_irq.gate_depth = 0;
  }
  for (int s = 0; s < IRQ_SOURCES; ++s) g_irq.pending_since[s].store(0);
  g_irq.ungated_log.reset();
  g_irq.vblank_unacked.store(false);
  g_irq.vblank_acked_ns.store(0);
  {
    std::lock_guard<std::mutex> lock(g_irq.vector_mutex);
    for (uint32_t& v : g_irq.vectors) v = 0;
  }
  {
    std::lock_guard<std::mutex> lock(g_irq.slot_mutex);
    g_irq.slot_area = 0;
    for (bool& u : g_irq.slot_used) u = false;
  }
  guest_cpu().irql = 0;
}

// ---------------------------------------------------------------- bridges
namespace {
// Guest code whose IRQL crosses into DISPATCH_LEVEL or above takes the interrupt gate, so that
// it never runs beside guest DPCs and interrupt routines; crossing back below DISPATCH_LEVEL
// leaves the gate again, and what waited for it (pending interrupts, queued DPCs) then runs.
// Either bridge may move the level either way (a misuse is logged and done anyway), so both
// follow the crossing, not the call's name. The gate is recursive, so a DPC routine that raises
// and lowers inside its own DISPATCH_LEVEL changes nothing.
uint8_t guest_set_level(uint8_t level) {
  const uint8_t current = irql_current();
  const bool was_raised = current >= DISPATCH_LEVEL, now_raised = level >= DISPATCH_LEVEL;
  if (now_raised && !was_raised) {
    irq_gate_enter();
    return irql_raise(level);
  }
  if (level < current) irql_lower(level);
  else irql_raise(level);
  if (was_raised && !now_raised) irq_gate_release();
  return current;
}

uint8_t guest_raise(uint8_t level) {
  const uint8_t current = irql_current();
  if (level < current)
    klog(KLogLevel::Warn, KLogCat::HAL, "IRQL raised to %u below the current %u", level, current);
  return guest_set_level(level);
}

void guest_lower(uint8_t level) {
  const uint8_t current = irql_current();
  if (level > current)
    klog(KLogLevel::Warn, KLogCat::HAL, "IRQL lowered to %u above the current %u", level, current);
  guest_set_level(level);
}

uint32_t KeGetCurrentIrql() { return irql_current(); }

void set_low_byte(uint8_t value) { guest_regs().eax = (guest_regs().eax & 0xFFFFFF00u) | value; }

void bridge_KfRaiseIrql(KernelCall& c) { set_low_byte(guest_raise(static_cast<uint8_t>(c.r.ecx & 0xFF))); }
void bridge_KfLowerIrql(KernelCall& c) { guest_lower(static_cast<uint8_t>(c.r.ecx & 0xFF)); }
void bridge_KeRaiseIrqlToDpcLevel(KernelCall&) { set_low_byte(guest_raise(DISPATCH_LEVEL)); }
void bridge_KeRaiseIrqlToSynchLevel(KernelCall&) { set_low_byte(guest_raise(SYNCH_LEVEL)); }
}  // namespace

KERNEL_EXPORT(KeGetCurrentIrql);
KERNEL_BRIDGE(KeRaiseIrqlToSynchLevel, bridge_KeRaiseIrqlToSynchLevel, 0);
KERNEL_BRIDGE(KeRaiseIrqlToDpcLevel, bridge_KeRaiseIrqlToDpcLevel, 0);
KERNEL_BRIDGE(KfRaiseIrql, bridge_KfRaiseIrql, 0);
KERNEL_BRIDGE(KfLowerIrql, bridge_KfLowerIrql, 0);
KERNEL_EXPORT(HalGetInterruptVector);
KERNEL_EXPORT(KeInitializeInterrupt);
KERNEL_EXPORT(KeConnectInterrupt);
KERNEL_EXPORT(KeDisconnectInterrupt);
