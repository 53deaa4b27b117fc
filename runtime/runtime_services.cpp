/*
 * Holds the run's shared records in one object, g_svc: exit notifiers, the shut-down request, pad
 * and step counters and the freeze watch. A requested end takes one of two roads:
 * runtime_request_exit may end the process on the spot, while runtime_request_shutdown only
 * records reason, time and code for others to act on. Finished steps add beats, which the watch
 * thread samples about every 250 ms; a count that stands still too long gives a report with thread
 * stacks. Display work goes through ports().window, which is tested for null before each use.
 */
#include "runtime/runtime_services.h"
#include "runtime/exit_request.h"
#include "runtime/game_pad_reads.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "runtime/env_switches.h"
#include "runtime/guest_window.h"
#include "runtime/log.h"
#include "runtime/owned_thread.h"
#include "runtime/ports.h"
#include "runtime/run_log.h"
#include "runtime/source_lines.h"

namespace {

// A row is free when `fn` is null. `name` is the caller's pointer, not a copy.
struct ExitNotifierRow {
  const char* name = nullptr;
  ExitNotifier fn = nullptr;
};

// The freeze watch's own state.
struct FreezeWatch {
  // Guards `stop` and the start of `thread`; the counters are atomic and need no lock.
  std::mutex lock;
  std::condition_variable wake;
  OwnedThread thread;
  bool stop = false;
  std::atomic<uint64_t> beats{0};
  std::atomic<uint32_t> reports{0};
};

// `lock` covers the notifier table and the recording of a shut-down request. The other records are
// atomics, so they can be read from any thread without waiting.
struct ServicesState {
  std::mutex lock;
  ExitNotifierRow notifiers[EXIT_NOTIFIER_SLOTS];
  std::atomic<bool> exit_logged{false};
  std::atomic<uint64_t> start_ns{0};
  std::atomic<uint32_t> scanout_address{0};
  std::atomic<uint32_t> scanout_pitch{0};
  std::atomic<uint32_t> results_fps{0};
  std::atomic<bool> results_screen{false};
  std::atomic<uint64_t> pad_reads[4] = {};
  std::atomic<uint32_t> pad_read_packet[4] = {};
  std::atomic<uint64_t> game_steps{0};
  // 0 means the window was not raised yet.
  std::atomic<uint64_t> last_raise_ns{0};
  std::atomic<bool> exit_requested{false};
  // Null while no request was made, otherwise it points at shutdown_text below.
  std::atomic<const char*> shutdown_reason{nullptr};
  std::atomic<uint64_t> shutdown_at{0};
  std::atomic<int> shutdown_code{0};
  // Room for 63 characters and the terminator; a longer reason is cut.
  char shutdown_text[64] = {};
  // Configuration, not state: see runtime_set_exit_ends_process.
  std::atomic<bool> exit_ends_process{true};
  FreezeWatch freeze;
};
ServicesState g_svc;

}  // namespace

// ---------------------------------------------------------------- clock
uint64_t host_time_us() { return plat::clock_ns(); }

void runtime_mark_start() { g_svc.start_ns.store(host_time_us()); }

// When nobody marked the start, the first caller does. The exchange succeeds only while the value
// is still 0, and the value is then read again, so threads racing here all return the winner's
// time.
uint64_t runtime_start_time() {
  uint64_t t = g_svc.start_ns.load();
  if (t == 0) {
    uint64_t expected = 0;
    g_svc.start_ns.compare_exchange_strong(expected, host_time_us());
    t = g_svc.start_ns.load();
  }
  return t;
}

// ---------------------------------------------------------------- exit
bool register_exit_notifier(const char* name, ExitNotifier fn) {
  // A null function would make the row look free, and a null name could not be compared.
  if (!name || !fn) return false;
  std::lock_guard<std::mutex> guard(g_svc.lock);
  // The whole table is searched for the name before a free row is taken. Removal leaves gaps: with
  // row 0 empty and the name in row 3, taking the first free row would enter the notifier twice.
  for (ExitNotifierRow& row : g_svc.notifiers)
    if (row.name && std::strcmp(row.name, name) == 0) {
      row.fn = fn;
      return true;
    }
  for (ExitNotifierRow& row : g_svc.notifiers)
    if (!row.fn) {
      row = {name, fn};
      return true;
    }
  log_line("[LOG] exit notifier table full (%d): '%s' not registered", EXIT_NOTIFIER_SLOTS, name);
  return false;
}

void unregister_exit_notifier(const char* name) {
  std::lock_guard<std::mutex> guard(g_svc.lock);
  for (ExitNotifierRow& row : g_svc.notifiers)
    if (row.name && std::strcmp(row.name, name) == 0) row = {};
}

// The notifiers run with the lock released, since the mutex is not recursive and a notifier that
// registers would otherwise block itself. One removed by an earlier notifier during the same pass
// is still called, from the copy.
void run_named_callbacks(const char* reason) {
  ExitNotifierRow rows[EXIT_NOTIFIER_SLOTS];
  {
    // A copy: a notifier may register or remove notifiers.
    std::lock_guard<std::mutex> guard(g_svc.lock);
    std::copy(std::begin(g_svc.notifiers), std::end(g_svc.notifiers), rows);
  }
  for (const ExitNotifierRow& row : rows)
    if (row.fn) row.fn(reason ? reason : "");
}

void log_exit(const char* reason) {
  // The exchange lets only the first caller through, so two exit paths meeting here write one set
  // of lines.
  if (g_svc.exit_logged.exchange(true)) return;
  // The clock counts nanoseconds: a difference of 2,500,000,000 prints as 2.5 s.
  const double secs = static_cast<double>(host_time_us() - runtime_start_time()) / 1e9;
  char summary[512] = {};
  if (const WindowServicesPort* video = ports().window) {
    video->perf_summary(summary, sizeof summary);
    log_line("[PERF] run %.1f s: %s", secs, summary);
  } else {
    log_line("[PERF] run %.1f s (no frame statistics in this build)", secs);
  }
  log_line("[LOG] exit (%s)", reason ? reason : "");
}

// The notifiers come first, so what they log stands before the exit line. The streams are flushed
// by hand because std::_Exit need not do it, and the run log is closed only after the last line
// was written.
void runtime_exit_process(const char* reason) {
  run_named_callbacks(reason);
  log_exit(reason);
  std::fflush(stdout);
  std::fflush(stderr);
  run_log_close();
  // Other threads (push-buffer, timer, window) are still running: ending here, without static
  // destructors, keeps them from running into objects that are being torn down.
  std::_Exit(0);
}

bool runtime_exit_requested() { return g_svc.exit_requested.load(); }
void runtime_forget_exit_request() {
  g_svc.exit_requested.store(false);
  g_svc.shutdown_reason.store(nullptr);
  g_svc.shutdown_at.store(0);
  g_svc.shutdown_code.store(0);
}

void runtime_set_exit_ends_process(bool ends) { g_svc.exit_ends_process.store(ends); }

// The lock makes the test for an earlier request and the recording of this one a single step, so
// the first reason, time and code stay together. Callers may pass a temporary string, because the
// text is copied.
void runtime_request_shutdown(const char* reason, int exit_code) {
  {
    std::lock_guard<std::mutex> guard(g_svc.lock);
    if (g_svc.shutdown_reason.load()) return;
    std::snprintf(g_svc.shutdown_text, sizeof g_svc.shutdown_text, "%s", reason ? reason : "");
    g_svc.shutdown_at.store(host_time_us());
    g_svc.shutdown_code.store(exit_code);
    // Stored after the text, time and code: a thread that sees a non-null reason finds the other
    // three already filled in.
    g_svc.shutdown_reason.store(g_svc.shutdown_text);
  }
  g_svc.exit_requested.store(true);
  log_line("[LOG] shut-down requested (%s)", g_svc.shutdown_text);
}

void runtime_notice(const std::string& text) {
  // Splits at line breaks. "ab\ncd" logs "ab" (from 0, end 2), then "cd" (from 3, end 5), and
  // stops at from 6. An empty text still logs one empty notice, because 0 <= 0 holds.
  size_t from = 0;
  while (from <= text.size()) {
    const size_t end = std::min(text.find('\n', from), text.size());
    log_line("[NOTICE] %.*s", static_cast<int>(end - from), text.c_str() + from);
    from = end + 1;
  }
  if (const WindowServicesPort* window = ports().window) window->show_notice(text.c_str());
}

const char* runtime_shutdown_reason() { return g_svc.shutdown_reason.load(); }
uint64_t runtime_shutdown_requested_at() { return g_svc.shutdown_at.load(); }
int runtime_shutdown_exit_code() { return g_svc.shutdown_code.load(); }

void runtime_request_exit(const char* reason) {
  g_svc.exit_requested.store(true);
  // runtime_exit_process does not return, so the line below is reached only with the switch off.
  if (g_svc.exit_ends_process.load()) runtime_exit_process(reason);
  log_line("[LOG] exit request (%s) only logged", reason ? reason : "");
}

// ---------------------------------------------------------------- display records
void av_set_scanout(uint32_t address, uint32_t pitch) {
  g_svc.scanout_address.store(address);
  g_svc.scanout_pitch.store(pitch);
}
ScanoutInfo av_scanout() { return {g_svc.scanout_address.load(), g_svc.scanout_pitch.load()}; }

uint32_t results_fps_cap() { return g_svc.results_fps.load(std::memory_order_relaxed); }
void set_results_fps_cap(uint32_t fps) { g_svc.results_fps.store(fps, std::memory_order_relaxed); }
bool results_screen_running() { return g_svc.results_screen.load(std::memory_order_relaxed); }
void set_results_screen_running(bool running) { g_svc.results_screen.store(running, std::memory_order_relaxed); }

// Counts a read only when the packet number differs from the port's last one: 5, 5, 6 adds two.
// Ports from 4 up are ignored before they can index the arrays.
void note_game_pad_read(uint32_t port, uint32_t packet_number) {
  if (port >= 4 || g_svc.pad_read_packet[port].exchange(packet_number, std::memory_order_relaxed) == packet_number)
    return;
  // The release pairs with the acquire in game_pad_reads: whoever sees the new count also sees
  // what this thread wrote before it.
  g_svc.pad_reads[port].fetch_add(1, std::memory_order_release);
}
uint64_t game_pad_reads(uint32_t port) { return port < 4 ? g_svc.pad_reads[port].load(std::memory_order_acquire) : 0; }
void note_game_step() {
  g_svc.game_steps.fetch_add(1, std::memory_order_release);
  freeze_watch_heartbeat();  // a finished step is the game's progress
}
uint64_t game_steps_run() { return g_svc.game_steps.load(std::memory_order_acquire); }

void raise_window_early() {
  constexpr uint64_t WINDOW_NS = 120ull * 1000000000ull;
  constexpr uint64_t EVERY_NS = 3ull * 1000000000ull;
  const uint64_t now = host_time_us();
  if (now - runtime_start_time() >= WINDOW_NS) return;
  uint64_t last = g_svc.last_raise_ns.load();
  if (last != 0 && now - last < EVERY_NS) return;
  // When several threads get this far with the same `last`, one exchange succeeds and only that
  // thread raises the window.
  if (!g_svc.last_raise_ns.compare_exchange_strong(last, now)) return;
  if (const WindowServicesPort* video = ports().window) video->raise_window();
}

// ---------------------------------------------------------------- thread dumps
void dump_all_threads(int dump_number) {
  unsigned long sym_error = 0;
  const bool symbols = plat::symbols_available(&sym_error);
  log_line("[FREEZE] dump %d: all threads (symbols %s, err %lu) exe base %p\n", dump_number, symbols ? "yes" : "no",
           sym_error, reinterpret_cast<void*>(plat::exe_base()));
  // At most 256 threads and 32 frames of each are written.
  uint32_t tids[256];
  const size_t count = plat::list_threads(tids, 256);
  const uint32_t self = plat::current_thread_id();
  for (size_t t = 0; t < count; ++t) {
    uintptr_t pcs[32];
    const size_t n = plat::capture_thread_stack(tids[t], pcs, 32);
    std::string stack;
    char sym[256], where[256];
    // Frames are joined innermost first, so "a <- b" reads as a, called from b.
    for (size_t i = 0; i < n; ++i) {
      plat::symbolize(pcs[i], sym, sizeof sym);
      if (!stack.empty()) stack += " <- ";
      stack += sym;
      // The file and line from the program's line tables, as a crash report has them: a build
      // whose symbols the system cannot read (Windows without a symbol file) still says where
      // each thread is. A return address's call is the byte before it; only another thread's
      // innermost frame is where it stopped.
      const bool stopped_at = i == 0 && tids[t] != self;
      if (source_line_of(stopped_at ? pcs[i] : pcs[i] - 1, where, sizeof where)) {
        stack += " (";
        stack += where;
        stack += ")";
      }
    }
    if (n == 0) stack = "(stack not readable)";
    log_line("[FREEZE] tid %lu: %s%s\n", static_cast<unsigned long>(tids[t]), stack.c_str(),
             tids[t] == self ? " (this thread)" : "");
  }
}

// ---------------------------------------------------------------- freeze watch
void freeze_watch_heartbeat() { g_svc.freeze.beats.fetch_add(1, std::memory_order_relaxed); }
uint64_t freeze_watch_beats() { return g_svc.freeze.beats.load(std::memory_order_relaxed); }

void write_freeze_report(uint64_t stalled_ms) {
  // Counted before the dump, so the first report and its dump carry number 1.
  g_svc.freeze.reports.fetch_add(1);
  log_line("[FREEZE] no progress for %llu ms: report %u", static_cast<unsigned long long>(stalled_ms),
           g_svc.freeze.reports.load());
  if (const WindowServicesPort* video = ports().window) video->log_video_settings("freeze");
  dump_all_threads(static_cast<int>(g_svc.freeze.reports.load()));
}

// Adds up the time without a new beat and returns true once, when the sum reaches the limit. With
// a limit of 10000 ms and checks of 250 ms, the 40th unchanged check reports; later ones return
// false through `reported` until the state is cleared. An open overlay clears the stall too, but
// without the "progress again" line, as no beat came.
bool freeze_watch_check(FreezeWatchState& s, uint64_t beats, bool overlay_open, uint32_t elapsed_ms,
                        uint64_t limit_ms) {
  if (beats != s.last_beats || beats == 0 || overlay_open) {
    // Not armed yet, progressing, or the player is in the overlay.
    if (s.reported && beats != s.last_beats)
      log_line("[FREEZE] progress again after %llu ms", static_cast<unsigned long long>(s.stalled_ms));
    s.last_beats = beats;
    s.stalled_ms = 0;
    s.reported = false;
    return false;
  }
  // Added before the comparison, so the interval just ended counts towards the limit.
  s.stalled_ms += elapsed_ms;
  if (s.reported || s.stalled_ms < limit_ms) return false;
  s.reported = true;
  return true;
}

bool runtime_overlay_holds_game() {
  const WindowServicesPort* video = ports().window;
  return video && video->overlay_is_open();
}

// `state` is local, so a watch started again begins with no stall on record.
void freeze_watch_thread() {
  plat::set_thread_name("freeze_watch");
  const uint64_t limit_ms = static_cast<uint64_t>(env_int("VEXLIN_FREEZE_SECS", 10, 2, 600)) * 1000;
  FreezeWatchState state;
  std::unique_lock<std::mutex> lk(g_svc.freeze.lock);
  while (!g_svc.freeze.stop) {
    // The lock is given up while waiting, which lets freeze_watch_stop set its flag and wake the
    // thread early.
    g_svc.freeze.wake.wait_for(lk, std::chrono::milliseconds(250));
    if (g_svc.freeze.stop) break;
    const bool overlay = runtime_overlay_holds_game();
    if (freeze_watch_check(state, freeze_watch_beats(), overlay, 250, limit_ms)) {
      // A dump of all threads can take long; the lock is free meanwhile so a stop can be
      // requested. The loop condition then sees it.
      lk.unlock();
      write_freeze_report(state.stalled_ms);
      lk.lock();
    }
  }
}

// A second start while the thread exists changes nothing. The new thread first needs the lock held
// here, so its loop begins only after `thread` has been assigned.
bool freeze_watch_start() {
  std::lock_guard<std::mutex> guard(g_svc.freeze.lock);
  if (g_svc.freeze.thread.joinable()) return true;
  // A previous stop leaves the flag true, which would end the new thread at once.
  g_svc.freeze.stop = false;
  g_svc.freeze.thread = OwnedThread("freeze_watch", "runtime", &freeze_watch_thread);
  return true;
}

void freeze_watch_stop() {
  {
    // Setting the flag under the lock keeps the wake-up from falling between the thread's test and
    // its wait.
    std::lock_guard<std::mutex> guard(g_svc.freeze.lock);
    g_svc.freeze.stop = true;
  }
  g_svc.freeze.wake.notify_all();
  // Joined with the lock released, as the thread must take it again to leave its wait. A report
  // being written is finished first.
  if (g_svc.freeze.thread.joinable()) g_svc.freeze.thread.join();
}

// ---------------------------------------------------------------- present hook
void present_hook() {
  if (const WindowServicesPort* video = ports().window) video->present_hook();
}

void runtime_services_reset() {
  // The thread has to be gone before its counters are set to zero below. exit_ends_process is left
  // alone on purpose.
  freeze_watch_stop();
  {
    std::lock_guard<std::mutex> guard(g_svc.lock);
    for (ExitNotifierRow& row : g_svc.notifiers) row = {};
  }
  g_svc.exit_logged.store(false);
  g_svc.start_ns.store(0);
  g_svc.scanout_address.store(0);
  g_svc.scanout_pitch.store(0);
  g_svc.results_fps.store(0);
  for (auto& reads : g_svc.pad_reads) reads.store(0);
  for (auto& packet : g_svc.pad_read_packet) packet.store(0);
  g_svc.game_steps.store(0);
  g_svc.last_raise_ns.store(0);
  g_svc.exit_requested.store(false);
  g_svc.shutdown_reason.store(nullptr);
  g_svc.shutdown_at.store(0);
  g_svc.shutdown_code.store(0);
  g_svc.freeze.beats.store(0);
  g_svc.freeze.reports.store(0);
}
