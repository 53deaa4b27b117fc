#include "nv2a/frontend/nv2a_kick.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "nv2a/frontend/nv2a_protocol.h"
#include "nv2a/frontend/nv2a_walker.h"
#include "nv2a/nv2a_backend.h"
#include "platform/platform.h"
#include "runtime/dispatch.h"
#include "runtime/env_switches.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/runtime_services.h"

namespace {

struct KickConfig {
  int32_t force_ms;  // -1 unset, else >= 1
  int32_t stall_ms;  // >= 1
  bool fence_recheck;
  bool fence_legacy;
  bool fence_exec;
};

struct KickConfigState {
  std::mutex mutex;
  std::atomic<bool> loaded{false};
  KickConfig cfg;
};
KickConfigState g_kick_config;

const KickConfig& kcfg() {
  if (!g_kick_config.loaded.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(g_kick_config.mutex);
    if (!g_kick_config.loaded.load(std::memory_order_relaxed)) {
      KickConfig c{};
      auto force = env_value("VEXLIN_KICK_FORCE_MS");
      c.force_ms = force ? std::atoi(force->c_str()) : -1;
      if (force && c.force_ms == 0) c.force_ms = 1;
      auto stall = env_value("VEXLIN_KICK_STALL_MS");
      c.stall_ms = (!stall || stall->empty()) ? 500 : std::atoi(stall->c_str());
      if (c.stall_ms <= 0) c.stall_ms = 1;
      auto starts_zero = [](const char* name) {
        auto v = env_value(name);
        return v && !v->empty() && (*v)[0] == '0';
      };
      c.fence_recheck = !starts_zero("VEXLIN_FENCE_RECHECK");
      c.fence_legacy = env_present("VEXLIN_FENCE_LEGACY");
      auto exec = env_value("VEXLIN_FENCE_EXEC");
      c.fence_exec = exec && !exec->empty() && *exec != "0";
      g_kick_config.cfg = c;
      g_kick_config.loaded.store(true, std::memory_order_release);
    }
  }
  return g_kick_config.cfg;
}

struct FenceMirrorEntry {
  uint32_t device_ptr, counter_off, location_off;
  uint32_t snapshot;
  bool taken;
};

struct KickState {
  std::atomic<long> kicks{0};
  std::atomic<long> pfb_spins{0};
  RateLimit catch_up_log, stall_log, early_log, timeout_log, fallback_log;
  FenceMirrorEntry mirrors[4]{};
  std::atomic<int> mirror_count{0};
  // GET written by the last forced catch-up that the walker has not yet seen.
  std::atomic<uint32_t> forced_get{0};
  std::atomic<bool> forced_pending{false};
  std::atomic<GuestRoutine> replaced_block_on_fence{nullptr};
  std::atomic<uint32_t> recheck_limit_ms{FENCE_RECHECK_DEFAULT_MS};
};
KickState g_kick;

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

uint64_t now_ns() { return plat::clock_ns(); }

// Looks at a fence with a pause in between before its wait starts to sleep.
constexpr uint32_t FENCE_SPIN_LOOKS = 255;

uint32_t current_device() {
  uint32_t dev = 0;
  guest_word_read(D3D_DEVICE_POINTER, dev);
  return dev;
}

// Runs the translated routine at `addr` in place (it pops its own return address); without one
// the call is reported, its return address popped and eax set to 0.
void run_runtime_routine(uint32_t addr) {
  if (GuestRoutine fn = dispatch_lookup(addr)) {
    fn();
    return;
  }
  if (rate_first_then_pow2(g_kick.fallback_log, 4))
    log_line("[QVX] no translated routine at 0x%08X to defer to; call returns 0", addr);
  GuestRegisters& r = guest_regs();
  r.esp += 4;
  r.eax = 0;
}

void device_flags_or(uint32_t dev, uint32_t bits) {
  const uint32_t a = dev + DEV_FLAGS;
  if (!guest_mapped(a, 4) || (a & 3)) return;
  // Locked below the device windows, a plain read-modify-write inside them.
  if (a < NV2A_MIRROR_BASE) std::atomic_ref<uint32_t>(guest_ref<uint32_t>(a)).fetch_or(bits);
  else guest_ref<uint32_t>(a) |= bits;
}

bool read_fence(uint32_t dev, uint32_t& counter, uint32_t& value) {
  uint32_t loc = 0;
  return guest_word_read(dev + DEV_FENCE_COUNTER, counter) && guest_word_read(dev + DEV_FENCE_LOCATION, loc) &&
         guest_word_read(loc, value);
}

// A word of the device record or the fence location, read atomically: the game thread writes
// them while the push-buffer thread reads. False when it does not lie in guest RAM.
bool mirror_read(uint32_t addr, uint32_t& out) { return guest_range_ok(addr, 4) && guest_word_read(addr, out); }

// The counter word and the location of a mirror entry's device, all inside guest RAM; false when
// any is not.
bool mirror_words(const FenceMirrorEntry& e, uint32_t& counter, uint32_t& location) {
  uint32_t dev = 0;
  if (!mirror_read(e.device_ptr, dev) || !mirror_read(dev + e.counter_off, counter) ||
      !mirror_read(dev + e.location_off, location))
    return false;
  return (location & 3) == 0 && guest_range_ok(location, 4);
}

// Stores `value` at the fence location unless it holds it already; a fence wait then looks again.
void mirror_store(uint32_t location, uint32_t value) {
  uint32_t now = 0;
  if (guest_word_read(location, now) && now != value && guest_word_write(location, value))
    progress_notify(nv2a_progress());
}

}  // namespace

void nv2a_kick_reset() {
  std::lock_guard<std::mutex> lock(g_kick_config.mutex);
  g_kick_config.loaded.store(false);
  g_kick.kicks = 0;
  g_kick.pfb_spins = 0;
  g_kick.catch_up_log.reset();
  g_kick.stall_log.reset();
  g_kick.early_log.reset();
  g_kick.timeout_log.reset();
  g_kick.fallback_log.reset();
  g_kick.mirror_count = 0;
  g_kick.forced_pending = false;
  g_kick.forced_get = 0;
  g_kick.recheck_limit_ms = FENCE_RECHECK_DEFAULT_MS;
}

void fence_recheck_limit_set_ms(uint32_t ms) { g_kick.recheck_limit_ms.store(ms, std::memory_order_relaxed); }
uint32_t fence_recheck_limit_ms() { return g_kick.recheck_limit_ms.load(std::memory_order_relaxed); }

bool nv2a_take_forced_catch_up(uint32_t get) {
  if (!g_kick.forced_pending.load(std::memory_order_acquire)) return false;
  if (g_kick.forced_get.load(std::memory_order_relaxed) != get) return false;
  g_kick.forced_pending.store(false, std::memory_order_release);
  return true;
}

// ---------------------------------------------------------------- KickOff

void kickoff_pfb_handshake(uint32_t register_base) {
  const uint32_t a = register_base + NV2A_REG_PFB_HANDSHAKE;
  nv2a_wake();
  if (!guest_mapped(a, 4) || (a & 3)) return;
  std::atomic_ref<uint32_t> word(guest_ref<uint32_t>(a));
  word.fetch_or(NV2A_PFB_FLUSH_BIT);
  for (int i = 0; word.load() & NV2A_PFB_FLUSH_BIT; ++i) {
    nv2a_wake();
    if (i >= 15) {
      nv2a_ack_busy();
      break;
    }
    cpu_pause();
  }
  if (word.load() & NV2A_PFB_FLUSH_BIT) nv2a_ack_busy();
}

void kickoff_force_catch_up(uint32_t dev) {
  uint32_t channel = 0, kicked = 0;
  if (guest_word_read(dev + DEV_CHANNEL, channel) && channel && guest_word_read(dev + DEV_KICKED_PUT, kicked))
    guest_word_write(channel + 0x44, kicked & 0x0FFFFFFFu);
  ++nv2a_stats().forced_catch_ups;
  const uint32_t put = nv2a_reg_read(NV2A_REG_DMA_PUT);
  g_kick.forced_get.store(put, std::memory_order_relaxed);
  g_kick.forced_pending.store(true, std::memory_order_release);
  nv2a_reg_write(NV2A_REG_DMA_GET, put);
  if (rate_first(g_kick.catch_up_log, 8)) log_line("[QVX] KickOff GET catch-up put=0x%08X (forced)", put);
}

void kickoff_wait_for_get(uint32_t dev) {
  const KickConfig& c = kcfg();
  const bool forced = c.force_ms > 0;
  const uint64_t limit_ns = static_cast<uint64_t>(forced ? c.force_ms : c.stall_ms) * 1000000u;
  if (!kick_pending(dev)) return;
  uint32_t channel = 0, get = 0;
  guest_word_read(dev + DEV_CHANNEL, channel);
  guest_word_read(channel + 0x44, get);
  get &= 0x0FFFFFFFu;
  const uint64_t start = now_ns();
  uint64_t last_progress = start;
  // Sleeps on the push-buffer thread's progress between looks (read before each look, so that a
  // pass ending in between is not slept through), through a walk or a frame-limit sleep at once;
  // a sleep that saw nothing move wakes the thread again.
  ProgressSignal& progress = nv2a_progress();
  nv2a_wake();
  for (uint64_t seen = progress_count(progress); kick_pending(dev); seen = progress_count(progress)) {
    if (!nv2a_wait_progress(seen)) nv2a_wake();
    const uint64_t now = now_ns();
    uint32_t g = 0;
    guest_word_read(channel + 0x44, g);
    g &= 0x0FFFFFFFu;
    if (!forced && (g != get || progress_working(progress)) && now - start < 3000000000ull) {
      get = g;
      last_progress = now;  // GET moved, or a walk is in flight
      continue;
    }
    if (runtime_shutdown_reason()) break;  // the run is ending: nothing to catch up for
    if (now - last_progress >= limit_ns) {
      if (!forced && rate_first(g_kick.stall_log, 8))
        log_line("[QVX] KickOff: pushbuffer walk made no progress for %d ms (GET=%08X); forcing catch-up", c.stall_ms, g);
      kickoff_force_catch_up(dev);
      break;
    }
  }
}

void kickoff_yield() {
  GuestRegisters& r = guest_regs();
  const uint32_t dev = r.ecx;
  const long n = ++g_kick.kicks;
  // A game kicks many times a frame: its kicks are told at their start and then at powers of two,
  // so a long run's log does not fill with them at any frame rate.
  const bool pow2 = (n & (n - 1)) == 0;
  if (n <= 8 || (n >= 512 && pow2)) log_line("[QVX] KickOff enter #%ld ecx=0x%08X", n, dev);
  const bool report = n == 1 || (n >= 256 && pow2);
  uint32_t flags = 0, put = 0;
  if (!guest_word_read(dev + DEV_FLAGS, flags)) {
    run_runtime_routine(GUEST_KICKOFF);
    return;
  }
  guest_word_read(dev + ((flags & DEV_FLAG_ALT_PUT) ? DEV_ALT_PUT : DEV_PUT), put);
  guest_word_write(dev + DEV_KICKED_PUT, put);
  const uint32_t global_dev = current_device();
  uint32_t reg_base = 0;
  if (global_dev) guest_word_read(global_dev + DEV_REGISTER_BASE, reg_base);
  if ((flags & DEV_FLAG_WAITED) || global_dev == 0 || reg_base == 0) {
    run_runtime_routine(GUEST_KICKOFF);
    return;
  }
  kickoff_pfb_handshake(reg_base);
  uint32_t channel = 0;
  guest_word_read(dev + DEV_CHANNEL, channel);
  if (channel) guest_word_write(channel + 0x40, put & 0x0FFFFFFFu);
  nv2a_wake();
  uint32_t gate = 0;
  guest_word_read(D3D_KICK_GATE, gate);
  if (gate) {
    uint32_t get0 = 0;
    if (channel) guest_word_read(channel + 0x44, get0);
    get0 &= 0x0FFFFFFFu;
    const bool busy0 = kick_pending(dev);
    kickoff_wait_for_get(dev);
    if (report) {
      uint32_t get1 = 0;
      if (channel) guest_word_read(channel + 0x44, get1);
      log_line("[QVX] KickOff #%ld put=0x%08X get0=0x%08X get1=0x%08X busy0=%d gate=0x%08X", n, put, get0,
               get1 & 0x0FFFFFFFu, busy0 ? 1 : 0, gate);
    }
    device_flags_or(dev, DEV_FLAG_WAITED);
  } else if (report) {
    log_line("[QVX] KickOff gate 0x166B4C=0 (no GET wait) put=0x%08X", put);
  }
  r.esp += 4;
}

void kickoff_poke_and_wait() {
  nv2a_wake();
  kickoff_wait_for_get(current_device());
}

void pfb_spin_yield() {
  const long n = ++g_kick.pfb_spins;
  nv2a_wake();
  nv2a_ack_busy();
  if ((n - 1) % 4096 == 0) log_line("[QVX] PFB spin yield #%ld", n);
  std::this_thread::yield();
}

void override_d3d_is_busy() {
  const bool pending = kick_pending(current_device());
  if (pending) {
    nv2a_wake();
    std::this_thread::yield();
  }
  GuestRegisters& after = guest_regs();
  after.eax = pending ? 1 : 0;
  after.esp += 4;
}

void override_pfb_flush() {
  const uint32_t dev = current_device();
  uint32_t reg_base = 0;
  if (dev) guest_word_read(dev + DEV_REGISTER_BASE, reg_base);
  if (!reg_base) {
    run_runtime_routine(GUEST_PFB_FLUSH);
    return;
  }
  kickoff_pfb_handshake(reg_base);
  guest_regs().esp += 4;
}

// ---------------------------------------------------------------- BlockOnFence

void override_block_on_fence() {
  GuestRegisters& r = guest_regs();
  uint32_t target = 0;
  guest_word_read(r.esp + 4, target);
  // The guest runtime's own BlockOnFence: the translation its dispatch row held before this routine.
  const GuestRoutine runtime = g_kick.replaced_block_on_fence.load(std::memory_order_acquire);
  if (runtime) {
    runtime();
  } else {
    guest_regs().esp += 4;  // cdecl: the caller removes the fence argument
  }
  const KickConfig& c = kcfg();
  const uint32_t dev = current_device();
  uint32_t counter = 0, value = 0;
  ProgressSignal& progress = nv2a_progress();
  uint64_t seen = progress_count(progress);  // before the first look at the fence
  if (!c.fence_recheck || dev == 0 || !read_fence(dev, counter, value)) return;
  if (fence_reached(counter, value, target)) return;
  const uint64_t t0 = now_ns();
  ++nv2a_stats().early_fence_wakes;
  const uint64_t n = g_kick.early_log.count.load() + 1;
  if (rate_first_then_pow2(g_kick.early_log, 4))
    log_line("[QVX] BlockOnFence woke early: fence=%08X target=%08X counter=%08X (#%ld)", value, target, counter,
             static_cast<long>(n));
  const uint64_t limit_ns = uint64_t{fence_recheck_limit_ms()} * 1000000u;
  // A short spin for a fence about to complete, then sleeps on the push-buffer thread's progress
  // (which a completed fence or a released semaphore advances) until the fence is reached, through
  // a walk or a frame-limit sleep at once. The
  // limit counts time in which the thread walked nothing (a walk in flight is bounded by its
  // kick's work budget, however slow a loaded machine makes it); a shut-down request ends it.
  nv2a_wake();
  uint64_t idle_since = t0;
  for (uint32_t i = 0;; ++i) {
    if (i < FENCE_SPIN_LOOKS) {
      cpu_pause();
    } else if (!nv2a_wait_progress(seen)) {
      nv2a_wake();  // nothing moved for a while: wake the thread again
    }
    seen = progress_count(progress);
    if (!read_fence(dev, counter, value) || fence_reached(counter, value, target)) break;
    if (runtime_shutdown_reason()) break;
    const uint64_t now = now_ns();
    if (progress_working(progress)) idle_since = now;
    if (now - idle_since > limit_ns) {
      ++nv2a_stats().fence_recheck_timeouts;
      if (rate_first(g_kick.timeout_log, 8))
        log_line("[QVX] BlockOnFence recheck timeout fence=%08X target=%08X", value, target);
      break;
    }
  }
  nv2a_stats().fence_wait_us += (now_ns() - t0) / 1000u;
}

void nv2a_register_overrides() {
  // The dispatch row of BlockOnFence becomes the host routine; a translation registered there
  // before is kept as the runtime's own routine that the host routine runs first.
  const GuestRoutine previous = dispatch_lookup(GUEST_BLOCK_ON_FENCE);
  if (previous && previous != &override_block_on_fence)
    g_kick.replaced_block_on_fence.store(previous, std::memory_order_release);
  host_override_register(GUEST_KICKOFF, &kickoff_yield, "kickoff_yield");
  host_override_register(GUEST_D3D_IS_BUSY, &override_d3d_is_busy, "override_d3d_is_busy");
  host_override_register(GUEST_PFB_FLUSH, &override_pfb_flush, "override_pfb_flush");
  dispatch_register(GUEST_BLOCK_ON_FENCE, &override_block_on_fence, "override_block_on_fence");
}

// ---------------------------------------------------------------- fence mirror

bool fence_exec_enabled() { return kcfg().fence_exec; }

int fence_mirror_add(uint32_t device_ptr_addr, uint32_t counter_off, uint32_t location_off) {
  const int n = g_kick.mirror_count.load();
  if (n >= 4) return -1;
  g_kick.mirrors[n] = {device_ptr_addr, counter_off, location_off, 0, false};
  g_kick.mirror_count.store(n + 1, std::memory_order_release);
  log_line("  NV2A fence mirror: device at 0x%08X, PUT +0x%X -> *(GET +0x%X)", device_ptr_addr, counter_off,
           location_off);
  return n;
}

namespace {
// Walks the fence mirrors around a kick. In legacy mode every mirror copies its counter to the
// location at once; otherwise `step` sees each mirror with its counter and location addresses.
template <class Step>
void each_fence_mirror(Step step) {
  const KickConfig& c = kcfg();
  if (c.fence_exec) return;
  const int n = g_kick.mirror_count.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i) {
    FenceMirrorEntry& e = g_kick.mirrors[i];
    uint32_t counter = 0, location = 0;
    if (!mirror_words(e, counter, location)) continue;
    if (c.fence_legacy) {
      mirror_store(location, counter);
      continue;
    }
    step(e, counter, location);
  }
}
}  // namespace

void fence_mirror_snapshot() {
  each_fence_mirror([](FenceMirrorEntry& e, uint32_t counter, uint32_t) {
    e.snapshot = counter;
    e.taken = true;
  });
}

void fence_mirror_complete() {
  each_fence_mirror([](FenceMirrorEntry& e, uint32_t, uint32_t location) {
    if (!e.taken) return;
    mirror_store(location, e.snapshot);
    e.taken = false;
  });
}

uint32_t find_fence_semaphore() {
  const int n = g_kick.mirror_count.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i) {
    const FenceMirrorEntry& e = g_kick.mirrors[i];
    uint32_t dev = 0, loc = 0;
    if (!mirror_read(e.device_ptr, dev) || !guest_range_ok(dev, 4) || !mirror_read(dev + e.location_off, loc)) continue;
    if (loc >= 0x80000000u && loc <= 0x83FFFFFCu && (loc & 3) == 0 && guest_range_ok(loc, 4)) return loc;
  }
  return 0;
}

