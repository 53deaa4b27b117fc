// The push-buffer thread and its two walkers: the DMA walker that follows the stream from GET to
// PUT (jumps, one level of calls), and the segment walker that decodes the words between two
// PUT values of a ring.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "runtime/progress_signal.h"

// An auto-reset event on portable primitives.
class HostEvent {
 public:
  void signal() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      signalled_ = true;
    }
    cv_.notify_one();
  }
  // Waits up to timeout_ns; true when the event was signalled (and is now reset).
  bool wait_ns(uint64_t timeout_ns);
  void reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signalled_ = false;
};

// Switches read once for the walker and the thread (cached until pb_walker_reset).
struct PbConfig {
  bool exec;        // VEXLIN_PB_EXEC present
  bool scan;        // VEXLIN_PB_SCAN present
  bool dma_mode;    // VEXLIN_PB_WALK == "dma"
  bool getlog;      // VEXLIN_PB_GETLOG
  bool pubcall;     // VEXLIN_PB_PUBCALL
  bool desync;      // VEXLIN_PB_DESYNC
  bool trace;       // VEXLIN_NV2A_TRACE
  bool no_timeres;  // VEXLIN_NO_TIMERES
  bool swm5_pace;   // VEXLIN_SWM5_PACE_MS present (the kernel's pacing interval is asked for only then)
  int32_t ack_lag_ms;     // VEXLIN_ACK_LAG_MS
  uint32_t report_ms;     // VEXLIN_PB_REPORT_MS (>= 100)
  uint64_t hot_ns;        // VEXLIN_HOT_US in nanoseconds (>= 1)
  uint32_t dsp_ack[8];    // VEXLIN_DSP_ACK
  int dsp_ack_count;
  uint32_t kick_words;    // VEXLIN_PB_KICK_WORDS: words one kick may walk (>= 1)
  uint32_t kick_draws;    // VEXLIN_PB_KICK_DRAWS: draws one kick may start (>= 1)
  uint64_t kick_ns;       // VEXLIN_PB_KICK_MS in nanoseconds: time one kick may walk (>= 1 ms)
};
const PbConfig& pb_config();

constexpr uint32_t PB_UNSET = 0xFFFFFFFFu;

struct PbWordRingEntry {
  uint32_t position, word;
};
struct PbFlowRingEntry {
  uint32_t from, word, to;
};

struct PbWalker {
  uint32_t walk = PB_UNSET;
  uint32_t published_get = PB_UNSET;
  uint32_t pending = 0;
  uint32_t method = 0;
  uint32_t subchannel = 0;
  uint32_t index = 0;
  bool non_increasing = false;
  bool in_call = false;
  bool catching_up = false;  // GET was forced to PUT: walk on to PUT without publishing GET
  uint32_t return_to = 0;
  uint32_t thread_get = PB_UNSET;
  uint32_t last_put = 0;
  uint32_t last_walk_tick = 0;

  PbWordRingEntry word_ring[8] = {};
  uint32_t word_ring_count = 0;
  PbFlowRingEntry flow_ring[8] = {};
  uint32_t flow_ring_count = 0;

  // Statistics.
  uint64_t words = 0, unrecognised = 0, jumps = 0, segments = 0, calls_followed = 0;
  uint32_t midwalk_resyncs = 0, forced_stops = 0, bad_targets = 0, catch_ups_walked = 0;
  uint32_t budget_stops = 0, shutdown_stops = 0;  // kicks abandoned by pb_kick_over
  uint64_t pace_ns_walk = 0, pace_ns_exec = 0;  // last SWM5 pace times of the two loops

  // Segment walker.
  uint32_t put_lo = 0, put_hi = 0, jump_target = 0;
  bool carry = false;
  uint32_t carry_count = 0, carry_method = 0, carry_subchannel = 0, carry_index = 0;
  bool carry_non_increasing = false;
  uint32_t trunc_lines = 0, wrap_lines = 0, desync_dumps = 0;
  uint32_t stop_reports = 0, cut_reports = 0;  // rate limits of the walk-stop and cut-method lines

  // The work of the current kick (pb_kick_begin, pb_kick_over).
  uint64_t kick_start_ns = 0;
  uint32_t kick_words = 0;        // words of the kick so far
  uint32_t kick_begins = 0;       // the state's begin count when the kick started
  uint32_t kick_draws_seen = 0;   // draws of the kick at the last clock reading
  uint32_t kick_unclocked = 0;    // words since the last clock reading
  bool kick_over = false;
};
PbWalker& pb_walker();
// Back to the start-of-process state; also drops the cached switches.
void pb_walker_reset();

bool pb_walk_enabled();
bool pb_exec_enabled();
bool pb_walk_dma_mode();
bool pb_in_call();

// Highest walk position + 1 that guest memory serves (64 MB or the RAM size when smaller).
uint32_t pb_phys_limit();

void pb_walk_resync(uint32_t get);
void pb_walk_dma(uint32_t put);
void pb_execute_words(uint32_t put);
bool pb_bad_target(uint32_t word, uint32_t position, uint32_t target, uint32_t put);

// The work of one kick is bounded, not only its words: a loop of jumps around a draw repeats the
// draw without end, each pass a handful of words. Both walkers call pb_kick_begin when a kick's
// walk starts and pb_kick_over before every method word; once it is true the rest of the kick up
// to PUT is abandoned, the game sees GET at PUT as after a forced catch-up, and the thread goes on.
// It turns true when the push-buffer thread is asked to stop (shut-down does not wait for the
// kick) or when the kick has walked more words, started more draws or taken longer than the
// budget in pb_config() (0x400000 words, 65536 draws, 5 s: far above any real frame); a kick over
// its budget logs one line.
void pb_kick_begin();
bool pb_kick_over();
// The kick's time is tested inside one draw as well, so that a single huge draw (65,536 indices
// of screen-filling triangles) cannot hold a kick far past its budget: the batch tests it between
// its triangles (PbDrawCheck) and the CPU rasteriser between the triangles of each tile it draws
// (bands of at most RASTER_TILE x RASTER_TILE pixels) and before each flat-rasterised band of rows. Once it is
// true the draw's remaining triangles and tiles are dropped and the walker abandons the kick
// at its next word. True from any thread once the kick in progress has run past its time or the
// push-buffer thread is asked to stop; false outside a kick (pb_kick_begin to pb_kick_end).
bool pb_kick_out_of_time();
// The same without reading the clock: whether a test has already found the kick out of time.
bool pb_kick_cut();
// At the end of a kick: when the clock cut a draw after the walk's last budget test, the kick is
// marked over and counted as a budget stop (pb_kick_over); true when it was marked here.
bool pb_kick_note_late_cut();
// The kick's walk is over (its last drain done): draws outside a kick are not timed.
void pb_kick_end();
// The test between the triangles of one draw: the clock at every (mask + 1)-th triangle (mask + 1 a
// power of two), the flag between.
struct PbDrawCheck {
  uint32_t mask = 63;
  uint32_t triangles = 0;
  bool stop() { return (triangles++ & mask) == 0 ? pb_kick_out_of_time() : pb_kick_cut(); }
};

// Segment walker.
void pb_walk_segment(uint32_t from, uint32_t to);
uint32_t pb_decode_range(uint32_t from, uint32_t end, bool in_call, uint64_t& jumps, uint64_t& unrecognised);
void pb_segment_clear_carry();
void pb_segment_steps(uint32_t put);

// ---------------------------------------------------------------- the thread
void start_nv2a_thread();
bool stop_nv2a_thread(uint32_t timeout_ms);
bool nv2a_thread_running();
// One pass of the thread body (the thread runs it in a loop; tests may run it directly).
void nv2a_pb_pass();
void nv2a_wake();
// The push-buffer thread's progress: advanced after every pass that walked (GET published and the
// fences before it completed), at every fence location the mirror writes and at every semaphore
// release. The runtime's waits on the GPU sleep on it instead of spinning. It is marked working
// while a pass walks what was kicked: a wait's clock stands still then; and pausing while a flip
// sleeps out the frame limit.
ProgressSignal& nv2a_progress();
// How long one sleep of such a wait lasts at most (the waits look again and wake the thread then).
constexpr uint64_t NV2A_WAIT_STEP_NS = 1000000;
// The same while the thread is pausing: longer than a frame of the usual limit, so that a wait
// wakes about once for the sleep, at the notify that ends the pass.
constexpr uint64_t NV2A_PAUSE_WAIT_NS = 20000000;
// One sleep of a wait on the push-buffer thread: until its progress moves past `seen`. While the
// thread walks a kick or sleeps out the frame limit its pass ends in a notify, so the sleep lasts
// until then (at most NV2A_PAUSE_WAIT_NS); otherwise at most NV2A_WAIT_STEP_NS, after which the
// caller wakes the thread again. True when the progress moved.
bool nv2a_wait_progress(uint64_t seen);
// Sleeps of nv2a_wait_progress so far (tests count a wait's looks with it).
uint64_t nv2a_wait_sleep_count();
void nv2a_clear_busy_bits(bool hold);
void nv2a_ack_busy();
// Passes the thread has completed (tests wait on it).
uint64_t nv2a_pass_count();
// Yields of the thread between passes so far (its short spins after a PUT or a handshake).
uint64_t nv2a_idle_yield_count();
// Guest RAM milliseconds clock (GetTickCount form).
uint32_t nv2a_tick_ms();
