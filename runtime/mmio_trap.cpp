/*
 * Finds the device that owns a guest address and passes it the access, either from the fault
 * handler or through the direct store and load calls. Claims live in g_mmio, where a non-null
 * handler marks a slot as taken; mmio_claim_range publishes a slot and find_range looks it up
 * without locks. A device that gives its pages back marks them as memory before releasing its
 * claim, so a fault still in flight is retried on the memory. Device calls are bracketed by a
 * per-thread host region depth.
 */
#include "runtime/mmio_trap.h"

#include <atomic>

#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"

namespace {
// Read from the fault handler, so a fixed table with no locks or allocation; claims are made at
// start-up before the devices' pages are made inaccessible.
struct MmioRange {
  std::atomic<uint32_t> lo{0};
  std::atomic<uint32_t> hi{0};
  std::atomic<MmioHandler> handler{nullptr};
  std::atomic<const MmioDirectOps*> direct{nullptr};
  void* ctx = nullptr;
  const char* name = nullptr;
};
// Ranges made plain memory again after being trapped (see mmio_mark_memory_again); an empty
// slot has hi < lo.
struct MemoryAgain {
  std::atomic<uint32_t> lo{1};
  std::atomic<uint32_t> hi{0};
};
struct MmioState {
  MmioRange ranges[MMIO_MAX_RANGES];
  MemoryAgain memory_again[MMIO_MAX_RANGES];
  std::atomic<uint32_t> trap_count{0};
};
MmioState g_mmio;

bool memory_again(uint32_t g) {
  for (const MemoryAgain& m : g_mmio.memory_again) {
    const uint32_t lo = m.lo.load(std::memory_order_acquire), hi = m.hi.load(std::memory_order_acquire);
    if (lo <= hi && g >= lo && g <= hi) return true;
  }
  return false;
}

void clear_memory_again(uint32_t lo, uint32_t hi) {
  for (MemoryAgain& m : g_mmio.memory_again) {
    // The first comparison skips empty slots. Sharing a single address is enough to clear the
    // whole mark, not just the common part.
    if (m.lo.load() <= m.hi.load() && lo <= m.hi.load() && hi >= m.lo.load()) {
      m.hi.store(0, std::memory_order_release);
      m.lo.store(1, std::memory_order_release);
    }
  }
}
thread_local uint32_t t_host_region_depth = 0;

const MmioRange* find_range(uint32_t g) {
  for (const MmioRange& r : g_mmio.ranges) {
    // This acquire load pairs with the release store in mmio_claim_range, so a thread that sees
    // the handler also sees the bounds stored before it. That is why the bounds can be read
    // relaxed.
    MmioHandler h = r.handler.load(std::memory_order_acquire);
    if (h && g >= r.lo.load(std::memory_order_relaxed) && g <= r.hi.load(std::memory_order_relaxed)) return &r;
  }
  return nullptr;
}
}  // namespace

bool mmio_claim_range(uint32_t lo, uint32_t hi, MmioHandler handler, void* ctx, const char* name,
                      const MmioDirectOps* direct) {
  if (!handler || hi < lo) return false;
  for (const MmioRange& r : g_mmio.ranges) {
    // Both ends are inclusive: with 0x1000..0x1FFF claimed, a range starting at 0x1FFF is refused
    // and one starting at 0x2000 is accepted.
    if (r.handler.load() && lo <= r.hi.load() && hi >= r.lo.load()) {
      log_line("[MMIO] %s: 0x%08X..0x%08X overlaps %s", name ? name : "?", lo, hi, r.name ? r.name : "?");
      return false;
    }
  }
  clear_memory_again(lo, hi);
  for (MmioRange& r : g_mmio.ranges) {
    if (!r.handler.load()) {
      r.lo.store(lo);
      r.hi.store(hi);
      r.ctx = ctx;
      r.name = name;
      r.direct.store(direct, std::memory_order_relaxed);
      // Stored last, because a null handler makes find_range skip the slot while its other fields
      // are being filled in.
      r.handler.store(handler, std::memory_order_release);
      return true;
    }
  }
  log_line("[MMIO] %s: no free trap range slot (%d in use)", name ? name : "?", MMIO_MAX_RANGES);
  return false;
}

// Takes the exact lower bound given to the claim; an address inside the range matches nothing.
// Bounds and ctx stay in the slot until it is claimed again.
void mmio_release_range(uint32_t lo) {
  for (MmioRange& r : g_mmio.ranges)
    if (r.handler.load() && r.lo.load() == lo) r.handler.store(nullptr, std::memory_order_release);
}

void mmio_mark_memory_again(uint32_t lo, uint32_t hi) {
  if (hi < lo) return;
  // Dropping overlapping marks first means that marking the same range repeatedly does not use up
  // the slots.
  clear_memory_again(lo, hi);
  for (MemoryAgain& m : g_mmio.memory_again) {
    if (m.lo.load() > m.hi.load()) {
      m.lo.store(lo, std::memory_order_release);
      m.hi.store(hi, std::memory_order_release);
      return;
    }
  }
  log_line("[MMIO] 0x%08X..0x%08X: no free slot to note it as memory again", lo, hi);
}

bool mmio_claims_address(uint32_t guest_addr) { return find_range(guest_addr) != nullptr; }

namespace {
// The direct road of the claimer of `g`, or null.
const MmioDirectOps* direct_ops(uint32_t g, void*& ctx) {
  const MmioRange* r = find_range(g);
  const MmioDirectOps* ops = r ? r->direct.load(std::memory_order_relaxed) : nullptr;
  if (ops) ctx = r->ctx;
  return ops;
}
}  // namespace

bool mmio_direct_store(uint32_t guest_addr, uint32_t value) {
  void* ctx = nullptr;
  const MmioDirectOps* ops = direct_ops(guest_addr, ctx);
  // Checked before the region is entered, so a false return has touched neither the device nor the
  // depth.
  if (!ops || !ops->store) return false;
  host_region_enter();
  ops->store(guest_addr, value, ctx);
  host_region_leave();
  return true;
}

bool mmio_direct_load(uint32_t guest_addr, uint32_t& value) {
  void* ctx = nullptr;
  const MmioDirectOps* ops = direct_ops(guest_addr, ctx);
  if (!ops || !ops->load) return false;
  host_region_enter();
  value = ops->load(guest_addr, ctx);
  host_region_leave();
  return true;
}

int mmio_trap_dispatch(plat::FaultInfo& info) {
  if (!g_guest_base) return 0;
  const uint8_t* host = reinterpret_cast<const uint8_t*>(info.address);
  if (host < g_guest_base || host >= g_guest_base + GUEST_WINDOW_SIZE) return 0;
  const uint32_t g = static_cast<uint32_t>(host - g_guest_base);
  // Null when nobody claims the address, for example because the claim was released after the
  // fault; then only the memory_again check below can still report success.
  const MmioRange* r = find_range(g);
  bool handled = false;
  if (r) {
    host_region_enter();
    handled = r->handler.load(std::memory_order_acquire)(info.regs, info.address, g,
                                                         info.kind == plat::AccessKind::Write, r->ctx);
    host_region_leave();
  }
  // The device let go of the range after this access faulted: the pages are memory now, so the
  // instruction runs again on them.
  if (!handled && memory_again(g)) return 1;
  return handled ? 1 : 0;
}

bool access_violation_handler(plat::FaultInfo& info) {
  if (!mmio_trap_dispatch(info)) return false;
  // Accesses that are simply run again on plain memory count too, since dispatch returns 1 for
  // them as well.
  g_mmio.trap_count.fetch_add(1, std::memory_order_relaxed);
  return true;
}

bool mmio_trap_install() { return plat::fault_trap_install(&access_violation_handler); }

uint32_t mmio_trap_count() { return g_mmio.trap_count.load(std::memory_order_relaxed); }

void host_region_enter() { ++t_host_region_depth; }
// A leave without a matching enter stays at 0 instead of wrapping to 0xFFFFFFFF.
void host_region_leave() {
  if (t_host_region_depth) --t_host_region_depth;
}
uint32_t host_region_depth() { return t_host_region_depth; }

// Puts back the empty markers: a null handler for a claim, lo 1 above hi 0 for a mark. The region
// depth of the threads is left alone.
void mmio_reset() {
  for (MmioRange& r : g_mmio.ranges) r.handler.store(nullptr);
  for (MemoryAgain& m : g_mmio.memory_again) {
    m.hi.store(0);
    m.lo.store(1);
  }
  g_mmio.trap_count.store(0);
}
