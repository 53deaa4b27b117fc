/*
 * Runs a background thread that turns stop signals into shut-down requests. All state sits in one
 * global, g_watch: stop_watch_start fills it before the thread exists, watch_body loops on it, and
 * stop_watch_stop sets the flag, wakes the wait and joins. A joinable thread is the mark of a
 * running watch, so a repeated start or stop does nothing.
 */
#include "runtime/stop_watch.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"
#include "runtime/owned_thread.h"
#include "runtime/run_log.h"
#include "runtime/runtime_services.h"

namespace {

constexpr int kPollMs = 100;

struct StopWatchState {
  OwnedThread thread;
  std::atomic<bool> stop{false};
  // Needs no atomic: it is written before the thread starts and again only after the join.
  bool signals = false;
};
StopWatchState g_watch;

void watch_body(uint32_t limit_s) {
  while (!g_watch.stop.load()) {
    if (const char* name = plat::stop_signal_wait(kPollMs)) {
      char reason[48];
      std::snprintf(reason, sizeof reason, "signal %s", name);
      runtime_request_shutdown(reason);
    } else if (!g_watch.signals) {
      // Without signals there is no wait above to pace the loop, so it sleeps instead of spinning.
      plat::sleep_ns(uint64_t{kPollMs} * 1000000u);
    }
    if (shutdown_overdue(runtime_shutdown_requested_at(), host_time_us(), limit_s)) {
      const char* reason = runtime_shutdown_reason();
      log_line("[LOG] the shut-down (%s) did not finish within %u s: the process ends now", reason ? reason : "",
               limit_s);
      log_exit("shut-down overdue");
      std::fflush(stdout);
      std::fflush(stderr);
      run_log_close();
      plat::terminate_process(1);
    }
  }
}

}  // namespace

// The second test keeps the unsigned difference from wrapping when now_ns is the earlier time.
// With a limit of 10, a difference of 10000000000 is overdue and 9999999999 is not.
bool shutdown_overdue(uint64_t requested_ns, uint64_t now_ns, uint32_t limit_s) {
  return requested_ns != 0 && now_ns > requested_ns && now_ns - requested_ns >= uint64_t{limit_s} * 1000000000ull;
}

void stop_watch_start(bool signals) {
  if (g_watch.thread.joinable()) return;
  g_watch.stop.store(false);
  g_watch.signals = signals && plat::stop_signals_install();
  if (signals && !g_watch.signals) log_line("[BOOT] stop signals could not be taken; SIGINT and SIGTERM end the process as before");
  const uint32_t limit_s = static_cast<uint32_t>(env_int("VEXLIN_SHUTDOWN_SECS", 10, 2, 600));
  g_watch.thread = OwnedThread("stop_watch", "runtime", [limit_s] { watch_body(limit_s); });
}

void stop_watch_stop() {
  if (!g_watch.thread.joinable()) return;
  // Set before the wake, so that the woken thread finds it at the loop's test.
  g_watch.stop.store(true);
  plat::stop_signal_wake();
  g_watch.thread.join();
  if (g_watch.signals) plat::stop_signals_remove();
  g_watch.signals = false;
}
