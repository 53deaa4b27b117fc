// The run log: standard error goes through a pipe into a file in `logs` named by the start
// date and time; the newest 20 run logs are kept. Lines are written with the user's home folder
// and user names in paths replaced, and once the file reaches 64 MB only the lines of a few tags
// are kept, so a runaway log cannot fill the disk.
#pragma once
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

constexpr uint32_t RUN_LOG_KEEP = 20;
constexpr uint64_t RUN_LOG_CAP_BYTES = 64ull << 20;
// The log's last bytes kept in memory for a crash report, and how long the fatal path waits for
// the pipe's reader to take what the pipe still holds.
constexpr size_t RUN_LOG_TAIL_BYTES = 16384;
constexpr int RUN_LOG_FATAL_WAIT_MS = 1000;

struct RunLogConfig {
  std::string dir = "logs";
  uint32_t keep = RUN_LOG_KEEP;
  uint64_t cap_bytes = RUN_LOG_CAP_BYTES;
  bool echo = true;  // also write every line to the original standard error
};

// "run_%04u%02u%02u_%02u%02u%02u.log" for a local time.
std::string run_log_file_name(const std::tm& local);
// Deletes the oldest run logs of `dir` (files named like run_*.log) so that at most `keep`
// remain. Other files are left alone.
void prune_run_logs(const std::string& dir, uint32_t keep);

// The user's home folder and user name in a line are replaced by "<user>".
std::string redact_user_paths(std::string_view line);
// Whether a line is kept once the log has reached its cap.
bool run_log_keeps_after_cap(std::string_view line);

// Opens the log (creating the folder), redirects standard error into it through a pipe and
// starts log_pipe_thread. False (standard error unchanged) when the file or pipe cannot be made.
bool run_log_open(const RunLogConfig& config);
// Puts standard error back, lets the pipe thread write what is left and closes the file.
void run_log_close();
bool run_log_is_open();
std::string run_log_path();

// The pipe reader: reads standard error's pipe until its end and writes each line to the file.
void log_pipe_thread();

// The fatal path of a crash handler (allocates nothing, waits for no lock but a bounded wait for
// the pipe's reader): standard error is moved off the pipe straight into the log's file; what the
// pipe still holds follows what the file has (taken by the pipe's reader when it ends within
// RUN_LOG_FATAL_WAIT_MS, else read here, as when the reader is the failing thread); then `text`
// (the crash's lines) is added, redacted. Without an open log, and on a second call, `text` goes
// to standard error.
void run_log_fatal(const char* text, size_t size);
// Then, last (the original standard error may be a pipe nobody reads): `text` to the original
// standard error when the log echoes there and the pipe's reader had ended (a reader that had
// not may be stuck writing there); nothing without an open log.
void run_log_fatal_echo(const char* text, size_t size);
// The open log's last bytes (at most RUN_LOG_TAIL_BYTES, in order): bytes copied, 0 without a log.
size_t run_log_tail(char* out, size_t size);

// The line writer behind the pipe thread, usable on its own (tests feed it directly).
struct RunLogWriter;
RunLogWriter* run_log_writer_create(const std::string& path, uint64_t cap_bytes, intptr_t echo_handle);
// Feeds raw bytes; complete lines are redacted, filtered and written.
void run_log_writer_feed(RunLogWriter* w, const char* data, size_t size);
// Writes a pending partial line, closes the file and frees the writer.
void run_log_writer_close(RunLogWriter* w);
uint64_t run_log_writer_bytes(const RunLogWriter* w);
// The writer's last bytes written (at most RUN_LOG_TAIL_BYTES and `size`), in order.
size_t run_log_writer_tail(const RunLogWriter* w, char* out, size_t size);
