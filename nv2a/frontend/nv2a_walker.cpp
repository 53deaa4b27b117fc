#include "nv2a/frontend/nv2a_walker.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "kernel/kernel_data_page.h"
#include "kernel/kernel_irq.h"
#include "kernel/kernel_video.h"
#include "nv2a/frontend/nv2a_flip.h"
#include "nv2a/frontend/nv2a_kick.h"
#include "nv2a/frontend/nv2a_protocol.h"
#include "nv2a/frontend/nv2a_report.h"
#include "nv2a/frontend/nv2a_state.h"
#include "nv2a/nv2a_backend.h"
#include "platform/platform.h"
#include "runtime/apu_register_map.h"
#include "runtime/env_switches.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/owned_thread.h"
#include "runtime/poke_holder.h"

bool HostEvent::wait_ns(uint64_t timeout_ns) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!signalled_) cv_.wait_for(lock, std::chrono::nanoseconds(timeout_ns), [this] { return signalled_; });
  const bool was = signalled_;
  signalled_ = false;
  return was;
}

namespace {

// The time limit of the kick being walked, read by the work inside one draw on any thread: the
// raster workers read `out` for every triangle they draw. On a cache line of its own, away from
// the walker's counters that the push-buffer thread bumps for every method word.
struct alignas(64) KickClock {
  std::atomic<uint64_t> deadline_ns{0};  // 0: no kick is being walked
  std::atomic<bool> out{false};          // a test found the kick out of time
};

// The walker's state: its switches, the walker, the kick's clock and the unrecognised words
// since the last header (for the limit of one walk call).
struct WalkerState {
  std::mutex config_mutex;
  std::atomic<bool> config_loaded{false};
  PbConfig config;
  PbWalker walker;
  KickClock kick_clock;
  uint32_t call_unrecognised = 0;
};
WalkerState g_walk;

// atol semantics: leading decimal digits, 0 when none; `missing` when the variable is unset.
long env_atol(const char* name, long missing) {
  auto v = env_value(name);
  return v ? std::atol(v->c_str()) : missing;
}

void load_config(PbConfig& c) {
  c = PbConfig{};
  c.exec = env_present("VEXLIN_PB_EXEC");
  c.scan = env_present("VEXLIN_PB_SCAN");
  c.swm5_pace = env_present("VEXLIN_SWM5_PACE_MS");
  auto walk = env_value("VEXLIN_PB_WALK");
  c.dma_mode = walk && *walk == "dma";
  c.getlog = env_present("VEXLIN_PB_GETLOG");
  c.pubcall = env_present("VEXLIN_PB_PUBCALL");
  c.desync = env_present("VEXLIN_PB_DESYNC");
  c.trace = env_present("VEXLIN_NV2A_TRACE");
  c.no_timeres = env_present("VEXLIN_NO_TIMERES");
  c.ack_lag_ms = static_cast<int32_t>(env_atol("VEXLIN_ACK_LAG_MS", 0));
  long report = env_atol("VEXLIN_PB_REPORT_MS", 10000);
  c.report_ms = report < 100 ? 100u : static_cast<uint32_t>(report > 86400000 ? 86400000 : report);
  long hot_us = env_atol("VEXLIN_HOT_US", 400);
  if (hot_us < 0) hot_us = 0;
  if (hot_us > 10000000) hot_us = 10000000;
  c.hot_ns = static_cast<uint64_t>(hot_us) * 1000u;
  if (c.hot_ns == 0) c.hot_ns = 1;
  if (auto dsp = env_value("VEXLIN_DSP_ACK")) {
    char buf[128];
    std::strncpy(buf, dsp->c_str(), sizeof buf - 1);
    buf[sizeof buf - 1] = '\0';
    char* p = buf;
    while (*p && c.dsp_ack_count < 8) {
      char* end = nullptr;
      unsigned long a = std::strtoul(p, &end, 0);
      if (end == p) break;
      c.dsp_ack[c.dsp_ack_count++] = static_cast<uint32_t>(a);
      p = end;
      while (*p == ',' || *p == ' ') ++p;
    }
  }
  const long words = env_atol("VEXLIN_PB_KICK_WORDS", 0x400000);
  c.kick_words = words < 1 ? 1u : static_cast<uint32_t>(words > 0x7FFFFFFF ? 0x7FFFFFFF : words);
  const long draws = env_atol("VEXLIN_PB_KICK_DRAWS", 65536);
  c.kick_draws = draws < 1 ? 1u : static_cast<uint32_t>(draws > 0x7FFFFFFF ? 0x7FFFFFFF : draws);
  long kick_ms = env_atol("VEXLIN_PB_KICK_MS", 5000);
  if (kick_ms < 1) kick_ms = 1;
  if (kick_ms > 86400000) kick_ms = 86400000;
  c.kick_ns = static_cast<uint64_t>(kick_ms) * 1000000u;
}

struct PbThreadState {
  OwnedThread thread;
  std::atomic<bool> stop{false};
  std::atomic<bool> running{false};
  HostEvent wake;
  ProgressSignal progress;
  std::atomic<uint64_t> hot_deadline{0};
  std::atomic<uint64_t> passes{0};
  std::atomic<uint64_t> idle_yields{0};
  std::atomic<uint64_t> wait_sleeps{0};
  uint32_t idle_passes = 0;
  uint32_t last_put_seen = 0;
  uint32_t last_unstick_ms = 0;
  uint32_t last_report_ms = 0;
  bool report_started = false;
  uint32_t last_pcrtc = 0;
  bool pcrtc_seen = false;
  std::mutex done_mutex;
  std::condition_variable done_cv;
  bool done = false;
};
PbThreadState g_thread;

uint32_t pb_read(uint32_t pos) { return guest_read<uint32_t>(GUEST_CONTIG_BASE | pos); }

void note_word(PbWalker& w, uint32_t pos, uint32_t word) {
  w.word_ring[w.word_ring_count & 7] = {pos, word};
  ++w.word_ring_count;
}
void note_flow(PbWalker& w, uint32_t from, uint32_t word, uint32_t to) {
  w.flow_ring[w.flow_ring_count & 7] = {from, word, to};
  ++w.flow_ring_count;
}

// Signals the title's software-method-5 event again when the pacing interval has passed.
void swm5_pace_check(uint64_t& last_ns) {
  if (!pb_config().swm5_pace) return;  // the kernel's interval is 0 without its switch
  const int32_t ms = swm5_pace_ms();
  if (ms <= 0) return;
  const uint64_t now = plat::clock_ns();
  if (last_ns == 0) {
    last_ns = now;
    return;
  }
  if (now - last_ns >= static_cast<uint64_t>(ms) * 1000000u) {
    last_ns = now;
    swm5_repeat_signal();
  }
}

bool first_then_pow2(uint32_t& counter) {
  const uint32_t n = ++counter;
  return n <= 8 || (n & (n - 1)) == 0;
}

// Reports a walk abandoned for a reason the bad-target report does not cover.
void report_stop(PbWalker& w, const char* why, uint32_t pos, uint32_t put) {
  if (first_then_pow2(w.stop_reports))
    log_line("  [PB] walk stopped at 0x%08X (%s); resync at PUT 0x%08X (stop #%u)", pos, why, put, w.stop_reports);
}

// A kick forced GET up to PUT while the walk was behind. The commands in between are still
// executed (state changes must not be lost): the walk goes on from its own position, and GET,
// which the game already sees at PUT, is not moved back meanwhile.
void begin_catch_up(PbWalker& w, uint32_t forced_get, uint32_t put) {
  const uint32_t n = ++w.catch_ups_walked;
  if (w.walk != PB_UNSET && (n <= 8 || (n & (n - 1)) == 0))
    log_line("[PB] forced catch-up to 0x%08X: walking on from 0x%08X (PUT 0x%08X) so no method is lost",
             forced_get, w.walk, put & PB_POS_MASK);
  w.catching_up = true;
  w.published_get = forced_get;
}


// Moves GET to `value` only while it still holds what this walker last published or resynced
// to. Another writer may move GET between the walker's read and its write (a new device sets
// GET and PUT to the front of its push buffer, a kick forces GET up to PUT): that GET is kept,
// since overwriting it with the walker's older position would make the next walk run from there
// through memory that is no push buffer. The next pass sees the moved GET and resyncs to it.
void publish_get(PbWalker& w, uint32_t value) {
  uint32_t* reg = nv2a_reg_ptr(NV2A_REG_DMA_GET);
  if (!reg) return;
  std::atomic_ref<uint32_t> get(*reg);
  uint32_t seen = get.load(std::memory_order_acquire);
  do {
    if ((seen & PB_POS_MASK) != (w.published_get & PB_POS_MASK)) return;
  } while (!get.compare_exchange_weak(seen, value, std::memory_order_acq_rel, std::memory_order_acquire));
  w.published_get = value;
}

}  // namespace

const PbConfig& pb_config() {
  if (!g_walk.config_loaded.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(g_walk.config_mutex);
    if (!g_walk.config_loaded.load(std::memory_order_relaxed)) {
      load_config(g_walk.config);
      g_walk.config_loaded.store(true, std::memory_order_release);
    }
  }
  return g_walk.config;
}

PbWalker& pb_walker() { return g_walk.walker; }

void pb_walker_reset() {
  g_walk.walker = PbWalker{};
  pb_kick_end();
  g_walk.call_unrecognised = 0;
  {
    std::lock_guard<std::mutex> lock(g_walk.config_mutex);
    g_walk.config_loaded.store(false, std::memory_order_release);
  }
  g_thread.idle_passes = 0;
  g_thread.last_put_seen = 0;
  g_thread.last_unstick_ms = 0;
  g_thread.last_report_ms = 0;
  g_thread.report_started = false;
  g_thread.pcrtc_seen = false;
  g_thread.last_pcrtc = 0;
  g_thread.hot_deadline = 0;
  g_thread.passes = 0;
  progress_set_working(g_thread.progress, false);
  g_thread.wake.reset();
}

bool pb_walk_enabled() { return pb_config().exec || pb_config().scan; }
bool pb_exec_enabled() { return pb_config().exec; }
bool pb_walk_dma_mode() { return pb_config().dma_mode; }
bool pb_in_call() { return g_walk.walker.in_call; }

uint32_t nv2a_tick_ms() { return static_cast<uint32_t>(plat::clock_ns() / 1000000u); }

uint32_t pb_phys_limit() {
  // The contiguous window is as large as guest RAM; walking past it would leave mapped memory.
  const uint32_t ram = xbox_ram_size();
  if (!g_guest_base || ram == 0 || !guest_mapped(GUEST_CONTIG_BASE, 4)) return 0;
  return ram < PB_PHYS_LIMIT ? ram : PB_PHYS_LIMIT;
}

void pb_walk_resync(uint32_t get) {
  if (!pb_walk_enabled()) return;
  PbWalker& w = g_walk.walker;
  pb_segment_clear_carry();
  get &= PB_POS_MASK;
  if (pb_config().getlog)
    log_line("[PBGET] resync walk=%08X -> %08X pend=%u call=%d", w.walk, get, w.pending, w.in_call ? 1 : 0);
  note_flow(w, w.walk, 0xFFFFFFFFu, get);
  w.walk = get;
  w.in_call = false;
  w.pending = 0;
  w.published_get = get;
}

void pb_kick_begin() {
  PbWalker& w = g_walk.walker;
  w.kick_start_ns = plat::clock_ns();
  w.kick_begins = nv2a_state().begin_count;
  w.kick_words = 0;
  w.kick_draws_seen = 0;
  w.kick_unclocked = 0;
  w.kick_over = false;
  g_walk.kick_clock.out.store(false, std::memory_order_relaxed);
  g_walk.kick_clock.deadline_ns.store(w.kick_start_ns + pb_config().kick_ns, std::memory_order_relaxed);
}

void pb_kick_end() {
  g_walk.kick_clock.deadline_ns.store(0, std::memory_order_relaxed);
  g_walk.kick_clock.out.store(false, std::memory_order_relaxed);
}

bool pb_kick_out_of_time() {
  KickClock& k = g_walk.kick_clock;
  if (k.out.load(std::memory_order_relaxed)) return true;
  const uint64_t deadline = k.deadline_ns.load(std::memory_order_relaxed);
  if (deadline == 0) return false;
  if (!g_thread.stop.load(std::memory_order_relaxed) && plat::clock_ns() < deadline) return false;
  k.out.store(true, std::memory_order_relaxed);
  return true;
}

bool pb_kick_cut() { return g_walk.kick_clock.out.load(std::memory_order_relaxed); }

bool pb_kick_over() {
  PbWalker& w = g_walk.walker;
  if (w.kick_over) return true;
  if (g_thread.stop.load(std::memory_order_relaxed)) {
    w.kick_over = true;
    ++w.shutdown_stops;
    log_line("  [PB] kick abandoned at 0x%08X: the push-buffer thread is stopping", w.walk);
    return true;
  }
  const PbConfig& cfg = pb_config();
  const uint32_t draws = nv2a_state().begin_count - w.kick_begins;
  // A draw cut short inside (pb_kick_out_of_time) ends the kick at once.
  const bool cut = pb_kick_cut();
  bool over = ++w.kick_words > cfg.kick_words || draws > cfg.kick_draws || cut;
  // The clock is read after each draw (draws are the slow methods) and every 256 other words.
  if (!over && (draws != w.kick_draws_seen || ++w.kick_unclocked >= 256)) {
    w.kick_draws_seen = draws;
    w.kick_unclocked = 0;
    over = plat::clock_ns() - w.kick_start_ns >= cfg.kick_ns;
  }
  if (!over) return false;
  w.kick_over = true;
  if (first_then_pow2(w.budget_stops))
    log_line("  [PB] kick ran its work budget at 0x%08X (%u words, %u draws begun, %llu ms; the budget is %u words, "
             "%u draws or %llu ms): the rest up to PUT is abandoned%s (budget stop #%u)",
             w.walk, w.kick_words, draws,
             static_cast<unsigned long long>((plat::clock_ns() - w.kick_start_ns) / 1000000u), cfg.kick_words,
             cfg.kick_draws, static_cast<unsigned long long>(cfg.kick_ns / 1000000u),
             cut ? ", with the rest of the draw that ran out of time" : "", w.budget_stops);
  return true;
}

bool pb_kick_note_late_cut() {
  if (g_walk.walker.kick_over || !pb_kick_cut()) return false;
  return pb_kick_over();
}

void pb_execute_words(uint32_t put) {
  PbWalker& w = g_walk.walker;
  const bool exec = pb_config().exec;
  const uint32_t limit = pb_phys_limit();
  while (w.pending > 0 && w.walk < limit && w.walk != put && !pb_kick_over()) {
    const uint32_t target = w.non_increasing ? w.method : w.method + 4 * w.index;
    const uint32_t param = pb_read(w.walk);
    pb_inventory_note(w.subchannel, target);
    if (exec) nv2a_method(w.subchannel, target, param);
    --w.pending;
    ++w.words;
    w.walk = (w.walk + 4) & PB_POS_MASK;
    ++w.index;
    if (exec && w.index % 64 == 0) swm5_pace_check(w.pace_ns_exec);
  }
}

bool pb_bad_target(uint32_t word, uint32_t position, uint32_t target, uint32_t put) {
  const uint32_t limit = pb_phys_limit();
  if (target < limit) return false;
  PbWalker& w = g_walk.walker;
  if (pb_config().desync && position >= 0x100 && position <= 0x3FFFFBF && position + 0x40 <= limit &&
      w.desync_dumps < 6) {
    ++w.desync_dumps;
    const uint32_t from = position - 0xC0;
    uint32_t copy[64];
    for (int i = 0; i < 64; ++i) copy[i] = pb_read(from + 4 * i);
    log_line("[PBDS] desync at %08X put=%08X get_reg=%08X", position, put, nv2a_reg_read(NV2A_REG_DMA_GET));
    uint32_t dev = 0;
    if (guest_word_read(D3D_DEVICE_POINTER, dev) && dev != 0 && dev < PB_PHYS_LIMIT && guest_mapped(dev, 0x360)) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "[PBDS] dev %08X:", dev);
      std::string line = buf;
      for (int i = 0; i < 16; ++i) {
        std::snprintf(buf, sizeof buf, " %08X", guest_read<uint32_t>(dev + 4 * i));
        line += buf;
      }
      uint32_t loc = guest_read<uint32_t>(dev + DEV_FENCE_LOCATION), fence = 0xDEAD;
      if (loc >= 0x80000000u && loc <= 0x83FFFFFCu) guest_word_read(loc, fence);
      char tail[128];
      std::snprintf(tail, sizeof tail, " | 35C=%08X fence=%08X walked_sem=%08X latch=%08X",
                    guest_read<uint32_t>(dev + DEV_ALT_PUT), fence, nv2a_state().last_semaphore,
                    nv2a_reg_read(NV2A_REG_SEMAPHORE_LATCH));
      line += tail;
      log_line("%s", line.c_str());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int i = 0; i < 64; ++i) {
      const uint32_t now = pb_read(from + 4 * i);
      log_line("[PBDS]   %08X: %08X%s%08X", from + 4 * i, copy[i], now == copy[i] ? "    " : " -> ", now);
    }
  }
  const uint32_t n = ++w.bad_targets;
  if (n <= 16 || n % 100 == 0) {
    log_line("  [PB] bad target #%u 0x%08X from word 0x%08X at 0x%08X (PUT 0x%08X); resync", n, target, word,
             position, put);
    if (n <= 4) {
      const uint32_t wc = w.word_ring_count < 8 ? w.word_ring_count : 8;
      for (uint32_t i = 0; i < wc; ++i) {
        const PbWordRingEntry& e = w.word_ring[(w.word_ring_count - 1 - i) & 7];
        log_line("  [PB]   earlier header 0x%08X at 0x%08X", e.word, e.position);
      }
      const uint32_t fc = w.flow_ring_count < 8 ? w.flow_ring_count : 8;
      for (uint32_t i = 0; i < fc; ++i) {
        const PbFlowRingEntry& e = w.flow_ring[(w.flow_ring_count - 1 - i) & 7];
        log_line("  [PB]   earlier flow 0x%08X at 0x%08X -> 0x%08X", e.word, e.from, e.to);
      }
    }
  }
  return true;
}

void pb_walk_dma(uint32_t put) {
  if (!pb_walk_enabled()) return;
  PbWalker& w = g_walk.walker;
  const PbConfig& cfg = pb_config();
  put &= PB_POS_MASK;
  if (w.walk == PB_UNSET) {
    w.walk = put;
    w.pending = 0;
    return;
  }
  const bool exec = cfg.exec;
  const bool get_reg = exec && nv2a_reg_ptr(NV2A_REG_DMA_GET) != nullptr;
  const uint32_t limit = pb_phys_limit();
  g_walk.call_unrecognised = 0;
  pb_kick_begin();
  pb_execute_words(put);
  uint32_t iterations = 0;
  bool stop = false;
  while (w.walk != put) {
    if (pb_kick_over()) {
      stop = true;
      break;
    }
    if (get_reg) {
      const uint32_t g_now = nv2a_reg_read(NV2A_REG_DMA_GET);
      if (g_now != w.published_get && nv2a_take_forced_catch_up(g_now)) {
        begin_catch_up(w, g_now, put);
        continue;
      }
      if (g_now != w.published_get) {
        ++w.midwalk_resyncs;
        const uint32_t g = g_now & PB_POS_MASK;
        if (cfg.getlog)
          log_line("[PBGET] midwalk walk=%08X pub=%08X -> %08X put=%08X pend=%u call=%d", w.walk, w.published_get,
                   g, put, w.pending, w.in_call ? 1 : 0);
        note_flow(w, w.walk, 0xFFFFFFFFu, g);
        w.walk = g;
        w.in_call = false;
        w.pending = 0;
        w.published_get = g;
        continue;
      }
      if ((!w.in_call || cfg.pubcall) && !w.catching_up) {
        publish_get(w, w.walk);
      }
    }
    if (exec) {
      if ((++iterations & 255) == 0) nv2a_ack_busy();
      swm5_pace_check(w.pace_ns_walk);
    }
    if (w.walk >= limit) {
      report_stop(w, "position outside guest memory", w.walk, put);
      stop = true;
      break;
    }
    ++w.words;
    const uint32_t pos = w.walk;
    const uint32_t word = pb_read(pos);
    note_word(w, pos, word);
    if (g_walk.call_unrecognised > 64) {
      report_stop(w, "more than 64 unrecognised words", pos, put);
      stop = true;
      break;
    }
    w.walk = (w.walk + 4) & PB_POS_MASK;
    const PbWordKind kind = pb_classify(word);
    switch (kind) {
      case PbWordKind::OldJump:
      case PbWordKind::Jump: {
        const uint32_t target = pb_target(word);
        if (pb_bad_target(word, pos, target, put)) {
          stop = true;
          break;
        }
        note_flow(w, pos, word, target);
        w.walk = target;
        ++w.jumps;
        break;
      }
      case PbWordKind::Call: {
        const uint32_t target = pb_target(word);
        if (pb_bad_target(word, pos, target, put)) {
          stop = true;
          break;
        }
        if (w.in_call) {
          report_stop(w, "call inside a called buffer", pos, put);
          w.in_call = false;
          stop = true;
          break;
        }
        ++w.calls_followed;
        w.return_to = w.walk;
        w.in_call = true;
        note_flow(w, pos, word, target);
        w.walk = target;
        break;
      }
      case PbWordKind::Return:
        if (w.in_call) {
          note_flow(w, pos, word, w.return_to);
          w.walk = w.return_to;
          w.in_call = false;
        }
        break;
      case PbWordKind::Unrecognised:
        ++g_walk.call_unrecognised;
        ++w.unrecognised;
        break;
      case PbWordKind::Method: {
        const PushBufferMethodHeader h = pb_header(word);
        w.index = 0;
        w.pending = h.count;
        w.method = h.method;
        w.subchannel = h.subchannel;
        w.non_increasing = h.non_increasing;
        pb_execute_words(put);
        g_walk.call_unrecognised = 0;
        break;
      }
    }
    if (stop) break;
  }
  if (stop) {
    // Everything up to PUT is abandoned, including an active call (its return position belongs
    // to the abandoned stream).
    w.pending = 0;
    w.walk = put;
    w.in_call = false;
    ++w.forced_stops;
  }
  // GET at PUT tells the title the GPU is idle: everything queued is drawn first (still timed
  // as the kick's work).
  nv2a_backend().cpu->flush();
  // A draw the clock cut once the walk had reached PUT (in the kick's last words, or in the
  // flush above) ends the kick as a budget stop too: nothing of it carries to the next kick.
  if (pb_kick_note_late_cut()) w.pending = 0;
  pb_kick_end();
  if (get_reg) {
    publish_get(w, w.walk);
  }
  // A method whose data runs past PUT continues at the next kick; the runtime normally kicks
  // whole methods, so it is noted.
  if (w.pending > 0 && first_then_pow2(w.cut_reports))
    log_line("  [PB] method 0x%04X cut at PUT 0x%08X: %u data word(s) carried to the next kick", w.method, put,
             w.pending);
  w.catching_up = false;
  ++w.segments;
}

// ---------------------------------------------------------------- busy bits and wake

void nv2a_clear_busy_bits(bool hold) {
  if (!nv2a_reg_ptr(0)) return;
  struct Row {
    uint32_t offset, mask;
  };
  static const Row rows[6] = {{NV2A_REG_PFB_HANDSHAKE, NV2A_PFB_FLUSH_BIT},
                              {0x000100, 0xFFFFFFFFu},
                              {0x001100, 0xFFFFFFFFu},
                              {0x002100, 0xFFFFFFFFu},
                              {0x400100, 0xFFFFFFFFu},
                              {0x600100, 0xFFFFFFFFu}};
  const bool vblank_managed = nv2a_vblank_irq_managed();
  for (const Row& r : rows) {
    if (hold && r.offset == NV2A_REG_PFB_HANDSHAKE) continue;
    uint32_t mask = r.mask;
    if (vblank_managed && r.offset == 0x000100) mask &= ~(1u << 24);
    if (vblank_managed && r.offset == 0x600100) mask &= ~1u;
    if (nv2a_reg_read(r.offset) & mask) nv2a_reg_and(r.offset, ~mask);
  }
}

void nv2a_ack_busy() { nv2a_clear_busy_bits(false); }

void nv2a_wake() {
  g_thread.hot_deadline.store(plat::clock_ns() + pb_config().hot_ns, std::memory_order_relaxed);
  g_thread.wake.signal();
}

ProgressSignal& nv2a_progress() { return g_thread.progress; }

bool nv2a_wait_progress(uint64_t seen) {
  ProgressSignal& p = g_thread.progress;
  g_thread.wait_sleeps.fetch_add(1, std::memory_order_relaxed);
  const bool ends_in_notify = progress_working(p) || progress_pausing(p);
  return progress_wait(p, seen, ends_in_notify ? NV2A_PAUSE_WAIT_NS : NV2A_WAIT_STEP_NS);
}

uint64_t nv2a_wait_sleep_count() { return g_thread.wait_sleeps.load(std::memory_order_relaxed); }

uint64_t nv2a_pass_count() { return g_thread.passes.load(std::memory_order_acquire); }

uint64_t nv2a_idle_yield_count() { return g_thread.idle_yields.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------- one pass

void nv2a_pb_pass() {
  PbWalker& w = g_walk.walker;
  const PbConfig& cfg = pb_config();
  const uint32_t hold = flip_pacing_poll();
  nv2a_clear_busy_bits(hold != 0);
  for (uint32_t reg : {NV2A_REG_STATUS_A, NV2A_REG_STATUS_B})
    if (!(nv2a_reg_read(reg) & 0x10)) nv2a_reg_or(reg, 0x10);
  fence_mirror_snapshot();
  if (cfg.ack_lag_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(cfg.ack_lag_ms));
  for (int i = 0; i < cfg.dsp_ack_count; ++i) {
    uint32_t v = 0;
    if (guest_word_read(cfg.dsp_ack[i], v) && v != 0) guest_word_write(cfg.dsp_ack[i], 0);
  }
  poke_apply();
  nv2a_counter_mirror_step();
  uint32_t now = nv2a_tick_ms();
  nv2a_frame_counter_thread_step(now);
  fb_checksum_report(now);
  const uint32_t put = nv2a_reg_read(NV2A_REG_DMA_PUT);
  if (hold == 0 && (put != w.last_put || now - w.last_walk_tick > 2000)) {
    const uint64_t t0 = plat::clock_ns();
    // The runtime's waits on the GPU count no time of a walk in flight: its kick's own work budget
    // bounds it, and on a loaded machine it may take far longer than on a quiet one.
    progress_set_working(g_thread.progress, true);
    if (cfg.dma_mode) {
      const uint32_t get = nv2a_reg_read(NV2A_REG_DMA_GET);
      if (w.thread_get != PB_UNSET && get != w.thread_get && nv2a_take_forced_catch_up(get))
        begin_catch_up(w, get, put);
      else if (w.thread_get == PB_UNSET || get != w.thread_get)
        pb_walk_resync(get);
      if (put != w.last_put) pb_walk_dma(put);
      w.catching_up = false;
    } else {
      pb_segment_steps(put);
    }
    if (nv2a_report_flag()) {
      if (!g_thread.report_started) {
        g_thread.report_started = true;
        g_thread.last_report_ms = now;
      } else if (now - g_thread.last_report_ms >= cfg.report_ms) {
        g_thread.last_report_ms = now;
        pb_scan_report();
      }
    }
    nv2a_backend().cpu->flush();  // before GET reaches PUT and the fences complete
    if (cfg.dma_mode)
      publish_get(w, put);
    else
      nv2a_reg_write(NV2A_REG_DMA_GET, put);
    w.thread_get = put;
    fence_mirror_complete();
    swm5_repeat_signal();
    progress_set_working(g_thread.progress, false);
    progress_notify(g_thread.progress);
    w.last_put = put;
    w.last_walk_tick = now;
    nv2a_stats().walk_ns += plat::clock_ns() - t0;
    ++nv2a_stats().walk_passes;
    if (cfg.trace) {
      const uint32_t get = nv2a_reg_read(NV2A_REG_DMA_GET);
      log_line("  [NV2A] DMA_PUT = 0x%08X  DMA_GET = 0x%08X%s", put, get, get != put ? "  (GPU behind)" : "");
    }
  }
  if (nv2a_report_flag()) {
    const uint32_t pcrtc = nv2a_reg_read(NV2A_REG_PCRTC_START);
    if (!g_thread.pcrtc_seen || pcrtc != g_thread.last_pcrtc) {
      if (g_thread.pcrtc_seen || pcrtc != 0) log_line("  [NV2A] PCRTC_START = 0x%08X", pcrtc);
      g_thread.pcrtc_seen = true;
      g_thread.last_pcrtc = pcrtc;
    }
  }
  apu_range_word_bump_untrapped(MCPX_APERTURE_BASE + apureg::METHOD_FREE);
  if (const uint32_t a = kernel_tick_count_address()) guest_word_write(a, nv2a_tick_ms());
  if (nv2a_reg_read(NV2A_REG_DMA_GET) == nv2a_reg_read(NV2A_REG_DMA_PUT)) {
    fence_mirror_complete();
    swm5_repeat_signal();
  }
  g_thread.passes.fetch_add(1, std::memory_order_release);
}

namespace {

void idle_yield() {
  g_thread.idle_yields.fetch_add(1, std::memory_order_relaxed);
  std::this_thread::yield();
}

// Sleep(0), Sleep(1) or a 1 ms wait on the wake event after a pass.
void idle_decision(bool holding) {
  PbThreadState& t = g_thread;
  const uint32_t put = nv2a_reg_read(NV2A_REG_DMA_PUT);
  if (put != t.last_put_seen) {
    t.last_put_seen = put;
    t.idle_passes = 0;
  }
  if (!holding && plat::clock_ns() < t.hot_deadline.load(std::memory_order_relaxed)) t.idle_passes = 0;
  if (nv2a_reg_read(NV2A_REG_PFB_HANDSHAKE) & NV2A_PFB_FLUSH_BIT) {
    t.idle_passes = 0;
    const uint32_t now = nv2a_tick_ms();
    if (irql_raised_depth() > 0 && now - t.last_unstick_ms >= 100 && irql_unstick() != 0)
      t.last_unstick_ms = now;
    idle_yield();
  } else if (holding) {
    plat::sleep_ns(1000000);
  } else if (++t.idle_passes > 32) {
    t.wake.wait_ns(1000000);
  } else {
    idle_yield();
  }
}

void nv2a_pb_thread() {
  plat::set_thread_name("nv2a-pushbuf");
  while (!g_thread.stop.load(std::memory_order_acquire)) {
    nv2a_pb_pass();
    if (g_thread.stop.load(std::memory_order_acquire)) break;
    idle_decision(flip_pacer().holding != 0);
  }
  std::lock_guard<std::mutex> lock(g_thread.done_mutex);
  g_thread.done = true;
  g_thread.done_cv.notify_all();
}

}  // namespace

void start_nv2a_thread() {
  if (g_thread.running.load()) return;
  if (!nv2a_reg_ptr(0)) {
    log_line("[NV2A] push-buffer thread not started: no register mirror");
    return;
  }
  const PbConfig& cfg = pb_config();
  // The host timer resolution is already fine-grained where the platform layer runs; there is
  // no platform call for raising it, so VEXLIN_NO_TIMERES has nothing to switch off here.
  (void)cfg.no_timeres;
  if (cfg.dsp_ack_count > 0) log_line("  DSP ack: %d command word(s) will be completed immediately", cfg.dsp_ack_count);
  g_thread.stop.store(false);
  {
    std::lock_guard<std::mutex> lock(g_thread.done_mutex);
    g_thread.done = false;
  }
  g_thread.thread = OwnedThread("nv2a-pushbuf", "nv2a", nv2a_pb_thread);
  g_thread.running.store(true);
  log_line("  NV2A busy-bit ack: %u register(s) acknowledged", 6u);
}

bool stop_nv2a_thread(uint32_t timeout_ms) {
  if (!g_thread.running.load()) return true;
  g_thread.stop.store(true, std::memory_order_release);
  g_thread.wake.signal();
  bool in_time;
  {
    std::unique_lock<std::mutex> lock(g_thread.done_mutex);
    in_time = g_thread.done_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [] { return g_thread.done; });
  }
  // The window is released after this returns, so the thread is joined even when it is late:
  // every pass is bounded (the walkers abandon a kick once the stop flag is set, holds last
  // 100 ms), so the join ends.
  if (g_thread.thread.joinable()) g_thread.thread.join();
  g_thread.running.store(false);
  // Walks run on other threads afterwards (tests) are not abandoned.
  g_thread.stop.store(false, std::memory_order_release);
  return in_time;
}

bool nv2a_thread_running() { return g_thread.running.load(); }
