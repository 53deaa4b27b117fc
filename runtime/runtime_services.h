// Process-wide services of the runtime that other subsystems call: the host clock, the exit
// notifiers and the exit line, the scan-out record, the results-screen FPS cap, thread dumps, the
// freeze watch, the early raising of the game window, and the host
// overrides of selected game routines. What these ask of the display goes through the window-services
// port (runtime/ports.h).
#pragma once
#include <string>
#include <atomic>
#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------- clock
// The host monotonic clock in nanoseconds (1,000,000,000 per second), despite its name.
uint64_t host_time_us();
// When the run started (host_time_us); set by RuntimeMain, else on first use.
uint64_t runtime_start_time();
void runtime_mark_start();

// ---------------------------------------------------------------- exit
constexpr int EXIT_NOTIFIER_SLOTS = 16;
using ExitNotifier = void (*)(const char* reason);
// Adds a named exit notifier (the name must outlive the table: a string literal). False when the
// table is full; a name already present is replaced.
bool register_exit_notifier(const char* name, ExitNotifier fn);
void unregister_exit_notifier(const char* name);
// Calls every registered exit notifier in table order with the reason, skipping empty entries.
void run_named_callbacks(const char* reason);
// Prints the run's "[PERF]" summary line and "[LOG] exit (%s)" once per process.
void log_exit(const char* reason);
// Ends the process for a kernel-requested exit (or the window's close): runs the exit notifiers
// with the reason, writes the exit line, closes the run log and ends with code 0 at once
// (threads still running are not joined; static objects are not destroyed).
[[noreturn]] void runtime_exit_process(const char* reason);
// A kernel-requested end of the run: runtime_exit_process, unless the exit switch says that
// requested exits only log (test programs), when one "[LOG] exit request (%s) only logged" line
// is written and the call returns.
void runtime_request_exit(const char* reason);
// The orderly end of the run (a stop signal, the window's close, QUIT GAME in the overlay, the
// loss of the window's display): sets the exit request, which the game's outer flow sees and ends
// on; the entry point then returns and RuntimeMain stops every subsystem in reverse (saves and
// settings flushed) and returns `exit_code` (0 for an end the player asked for, non-zero for a
// run that cannot go on). The first request logs "[LOG] shut-down requested (%s)" and its reason
// is the exit line's; later ones change nothing. Returns at once, on any thread.
void runtime_request_shutdown(const char* reason, int exit_code = 0);
// A message the player must see (a game file missing or damaged, a level that cannot be loaded):
// each of its lines is logged as "[NOTICE] ..." and, with a window, the whole is shown over the
// game until the player closes it. Any thread.
void runtime_notice(const std::string& text);
// The reason of the run's shut-down request (null while none was made), when it was made
// (host_time_us; 0 while none was) and the exit code it asked for.
const char* runtime_shutdown_reason();
uint64_t runtime_shutdown_requested_at();
int runtime_shutdown_exit_code();
// The exit switch: true (the default) lets requested exits end the process. Not part of the
// runtime's state: a reset leaves it as the program (or the test program) set it.
void runtime_set_exit_ends_process(bool ends);
// The "[PERF]" line's summary text comes from the window-services port's perf_summary; without the
// port the line gives the run time only.

// ---------------------------------------------------------------- display records
// The framebuffer address and pitch given to the display-mode call.
struct ScanoutInfo {
  uint32_t address;
  uint32_t pitch;
};
void av_set_scanout(uint32_t address, uint32_t pitch);
ScanoutInfo av_scanout();

// Frames per second while the game's results screens run (0: no cap). Set by
// override_frame_pause, read by the FPS limit and the frame interpolation.
uint32_t results_fps_cap();
void set_results_fps_cap(uint32_t fps);

// Whether the game's results screen (the after-level screen) is up: set by the game's outer flow
// from the screen's creation until its screen loop returns, answered to the frame pause through
// the presentation's results_screen_active.
bool results_screen_running();
void set_results_screen_running(bool running);

// During the first 120 s of the run raises the game window (window-services port) every 3 s.
void raise_window_early();

// ---------------------------------------------------------------- thread dumps, freeze watch
// Logs "[FREEZE] dump %d: all threads (symbols %s, err %lu) exe base %p" and each thread's
// symbolised host stack as "[FREEZE] tid %lu: %s%s" lines.
void dump_all_threads(int dump_number);

// Whether the settings overlay holds the game now (the window-services port's answer; false without
// one): the GPU's flips wait on purpose meanwhile, so the freeze watch counts no time and the
// graphics runtime's bounded waits for the GPU do not run out.
bool runtime_overlay_holds_game();

// The freeze watch asks the window-services port whether the settings overlay is open (time then does
// not count as frozen) and for the video-settings line of a report.
// Progress of the game (a presented frame, a finished step): the watch arms itself at the first
// beat and reports when no beat comes for its limit.
void freeze_watch_heartbeat();
// The beats so far: the frame loop's steps (note_game_step) and the graphics runtime's presented
// frames each give one.
uint64_t freeze_watch_beats();
// One check of the watch: given the beat count, whether the overlay is open and the time since
// the previous check, says whether a freeze report is due (once per stall; a stall ends with the
// next beat). Nothing counts before the first beat.
struct FreezeWatchState {
  uint64_t last_beats = 0;
  uint64_t stalled_ms = 0;
  bool reported = false;
};
bool freeze_watch_check(FreezeWatchState& s, uint64_t beats, bool overlay_open, uint32_t elapsed_ms,
                        uint64_t limit_ms);
// The watch thread's body: every 250 ms it checks the beat; after `VEXLIN_FREEZE_SECS` (default
// 10, 2..600) without one it writes the freeze report once per stall. Returns when stopped.
void freeze_watch_thread();
void write_freeze_report(uint64_t stalled_ms);
// Starts and stops the watch on its own thread (owned by the runtime subsystem).
bool freeze_watch_start();
void freeze_watch_stop();

// Calls the window-services port's present hook, if there is a port.
void present_hook();

// Stops the freeze watch and forgets notifiers, records and the exit-line state (tests).
void runtime_services_reset();
