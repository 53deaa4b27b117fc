// The watch over the end of a run, owned by RuntimeMain for the whole run (it outlives every
// subsystem's stop): the first stop signal (SIGINT, SIGTERM; on Windows Ctrl+C, Ctrl+Break, the
// console's close) becomes the orderly shut-down request (runtime_request_shutdown); a second
// one ends the process at once (platform/). A shut-down that has not finished
// VEXLIN_SHUTDOWN_SECS (default 10, 2..600) after it was requested, by whatever asked for it, ends
// the process with one "[LOG]" line and exit code 1: a program that can always be stopped.
#pragma once
#include <cstdint>

// Starts the watch on its own thread; with `signals` it also takes the stop signals.
void stop_watch_start(bool signals);
// Stops the watch (joined) and gives the stop signals back.
void stop_watch_stop();

// One check of the deadline: whether a shut-down requested at `requested_ns` (0: none) is overdue
// at `now_ns` with a limit of `limit_s` seconds.
bool shutdown_overdue(uint64_t requested_ns, uint64_t now_ns, uint32_t limit_s);
