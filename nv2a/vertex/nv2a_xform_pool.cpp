// Transform worker pool. Only the push-buffer thread posts jobs; workers touch nothing but the
// job word (compare-exchange), the remaining count, the failed flag and their sleeping flag.
// Lost wake-ups are closed by order: a worker publishes sleeping, then re-reads the generation;
// the caller publishes the generation before it reads the sleeping flags. All four are
// sequentially consistent, so one of the two sides always sees the other's write. A worker
// that still misses its signal wakes within its idle wait (100 ms): the caller claims every chunk
// no worker took, so no job waits for it, and idle workers do not wake a thousand times a
// second for nothing. Idle workers sleep at once unless
// VEXLIN_XF_SPIN_US asks them to spin first, and a caller whose chunks are done while a worker
// still runs one sleeps until the worker that finishes the job wakes it (same order: the caller
// publishes waiting, then re-reads the remaining count, both sequentially consistent, as the
// finisher's count and its read of waiting are).
#include "nv2a/vertex/nv2a_xform_pool.h"

#include <atomic>
#include <cstdlib>
#include <thread>

#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/frontend/nv2a_walker.h"
#include "nv2a/vertex/nv2a_vsh.h"
#include "nv2a/vertex/nv2a_vsh_exec.h"
#include "platform/platform.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"
#include "runtime/owned_thread.h"

namespace {

constexpr uint64_t BLOCKED_CURSOR = 0x10000;  // at or beyond every job count: nothing to claim
constexpr uint64_t SLEEP_WAIT_NS = 1000000;   // the caller's wait for a worker's last chunk
constexpr uint64_t IDLE_WAIT_NS = 100000000;  // an idle worker's, between jobs
constexpr int CALLER_SPINS = 256;  // pauses the caller spends before it sleeps on the job's end

struct Pool {
  std::atomic<int> count{-1};
  uint64_t spin_ns = 0;
  // Each hot word on its own cache line: claimers change the job word, finishers the remaining
  // count, idle workers poll the generation, and the caller polls remaining.
  alignas(64) std::atomic<uint64_t> job_word{0};
  std::atomic<uint32_t> job_count{0};
  std::atomic<const uint32_t*> job_list{nullptr};
  alignas(64) std::atomic<uint32_t> generation{0};
  alignas(64) std::atomic<int32_t> remaining{0};
  std::atomic<int32_t> caller_waiting{0};
  HostEvent job_done;
  alignas(64) std::atomic<int32_t> failed{0};
  std::atomic<int32_t> sleeping[XF_MAX_WORKERS] = {};
  HostEvent events[XF_MAX_WORKERS];
  OwnedThread threads[XF_MAX_WORKERS];
  std::atomic<bool> stop{false};
  std::atomic<uint32_t> jobs_posted{0};
  std::atomic<uint32_t> wakes{0};
};
// Made once and never destroyed: the NV2A's stop joins the workers.
Pool& pool() {
  static Pool* p = new Pool;
  return *p;
}

inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void run_entries(Pool& p, const uint32_t* list, uint32_t from, uint32_t to) {
  const Nv2aState& s = nv2a_state();
  VshOutput* slots = vsh_vertex_slots();
  for (uint32_t k = from; k < to; ++k) {
    const uint32_t pos = list[k];
    if (!vsh_execute(s.indices[pos], slots[pos])) p.failed.store(1, std::memory_order_relaxed);
  }
}

void worker_thread(int i) {
  Pool& p = pool();
  plat::set_thread_name("vexlin-xf");
  uint32_t last = 0;
  for (;;) {
    uint64_t t0 = plat::clock_ns();
    uint8_t spins = 0;
    while (p.generation.load(std::memory_order_acquire) == last) {
      if (p.stop.load(std::memory_order_relaxed)) return;
      if (++spins != 0) {
        cpu_pause();
        continue;
      }
      if (plat::clock_ns() - t0 < p.spin_ns) continue;
      p.sleeping[i].store(1);
      if (p.generation.load() == last && !p.stop.load()) p.events[i].wait_ns(IDLE_WAIT_NS);
      p.sleeping[i].store(0);
      t0 = plat::clock_ns();
      spins = 0;
    }
    last = p.generation.load(std::memory_order_acquire);
    xf_claim_chunks(last);
  }
}

}  // namespace

int xf_worker_count_wanted() {
  if (env_present("VEXLIN_VSH_DUMP") || env_present("VEXLIN_VSH_VERIFY") || env_present("VEXLIN_VSH_NODECODE"))
    return 0;
  const auto v = env_value("VEXLIN_XF_THREADS");
  int n = std::thread::hardware_concurrency() >= 4 ? 1 : 0;
  if (v) n = std::atoi(v->c_str());
  if (n > XF_MAX_WORKERS) n = XF_MAX_WORKERS;
  if (n < 0) n = 0;
  return n;
}

int xf_workers_start() {
  Pool& p = pool();
  const int known = p.count.load(std::memory_order_acquire);
  if (known >= 0) return known;
  const int wanted = xf_worker_count_wanted();
  const auto spin = env_value("VEXLIN_XF_SPIN_US");
  const int64_t spin_us = spin ? std::atoll(spin->c_str()) : 0;
  p.spin_ns = spin_us > 0 ? static_cast<uint64_t>(spin_us) * 1000u : 0;
  p.stop = false;
  p.job_done.reset();
  int started = 0;
  for (int i = 0; i < wanted; ++i) {
    p.events[i].reset();
    p.sleeping[i] = 0;
    try {
      p.threads[i] = OwnedThread("xf-worker", "nv2a", [i] { worker_thread(i); });
    } catch (...) {
      break;
    }
    ++started;
  }
  log_line("[QVX XF] %d vertex-transform worker thread(s)", started);
  p.count.store(started, std::memory_order_release);
  return started;
}

void xf_claim_chunks(uint32_t g) {
  Pool& p = pool();
  for (;;) {
    uint64_t w = p.job_word.load();
    const uint32_t cursor = static_cast<uint32_t>(w);
    const uint32_t count = p.job_count.load(std::memory_order_relaxed);
    if ((w >> 32) != g || cursor >= count) return;
    if (!p.job_word.compare_exchange_weak(w, w + XF_CHUNK)) continue;
    const uint32_t end = cursor + XF_CHUNK < count ? cursor + XF_CHUNK : count;
    run_entries(p, p.job_list.load(std::memory_order_relaxed), cursor, end);
    const int32_t done = static_cast<int32_t>(end - cursor);
    if (p.remaining.fetch_sub(done) == done && p.caller_waiting.load()) p.job_done.signal();
  }
}

int xf_transform_parallel(const uint32_t* list, uint32_t count) {
  Pool& p = pool();
  const int workers = p.count.load(std::memory_order_acquire);
  // A program that may write constant memory changes it for every later vertex: such batches
  // keep their vertex order on this thread.
  const bool writes_constants = nv2a_state().transform_word_1e98 != 0 || vsh_machine().cwrite_enable != 0;
  const uint32_t full_chunks = writes_constants ? 0 : count >> 4;
  const uint32_t n = workers > 0 ? (static_cast<uint32_t>(workers) < full_chunks ? workers : full_chunks) : 0;
  if (n == 0) {
    const Nv2aState& s = nv2a_state();
    VshOutput* slots = vsh_vertex_slots();
    for (uint32_t k = 0; k < count; ++k)
      if (!vsh_execute(s.indices[list[k]], slots[list[k]])) return 0;
    return 1;
  }
  // Workers read the decoded program; it is brought up to date here, before any of them runs.
  vsh_decode_if_stale();
  const uint32_t g = p.generation.load();
  p.job_word.exchange(uint64_t{g} << 32 | BLOCKED_CURSOR);
  p.job_count.store(count, std::memory_order_relaxed);
  p.job_list.store(list, std::memory_order_relaxed);
  p.failed.store(0, std::memory_order_relaxed);
  p.remaining.store(static_cast<int32_t>(count), std::memory_order_relaxed);
  p.job_word.exchange(uint64_t{g + 1} << 32);
  p.generation.exchange(g + 1);
  p.jobs_posted.fetch_add(1, std::memory_order_relaxed);
  for (uint32_t i = 0; i < n; ++i)
    if (p.sleeping[i].load()) {
      p.events[i].signal();
      p.wakes.fetch_add(1, std::memory_order_relaxed);
    }
  xf_claim_chunks(g + 1);
  // The last chunks are another thread's: a short spin, then sleep until its finisher signals
  // (a signal left over from an earlier job only makes the loop look again).
  for (int i = 0; i < CALLER_SPINS && p.remaining.load(std::memory_order_acquire) != 0; ++i) cpu_pause();
  if (p.remaining.load(std::memory_order_acquire) != 0) {
    p.caller_waiting.store(1);
    while (p.remaining.load() != 0) p.job_done.wait_ns(SLEEP_WAIT_NS);
    p.caller_waiting.store(0);
  }
  return p.failed.load(std::memory_order_relaxed) == 0 ? 1 : 0;
}

XfPoolStats xf_pool_stats() { return {pool().jobs_posted.load(), pool().wakes.load()}; }

void xf_workers_shutdown() {
  Pool& p = pool();
  const int n = p.count.load();
  if (n < 0) return;
  p.stop.store(true);
  for (int i = 0; i < n; ++i) {
    p.events[i].signal();
    if (p.threads[i].joinable()) p.threads[i].join();
  }
  p.count.store(-1);
  p.stop.store(false);
  p.jobs_posted = 0;
  p.wakes = 0;
}
