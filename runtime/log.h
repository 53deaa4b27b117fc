// Logging: one line per event on standard error, prefixed by the caller with its bracketed tag
// ("[BOOT] ...", "[ICALL] ..."), and the rate limits frequent lines use.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

// Formats one line and writes it in a single write (a trailing newline is added when missing).
void log_line(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Where lines go: standard error by default. Tests install a sink to read them; passing null
// restores standard error.
using LogSink = void (*)(const char* line, size_t len, void* ctx);
void log_set_sink(LogSink sink, void* ctx);

// Counts the events of one kind; each helper counts the event and says whether to print it.
struct RateLimit {
  std::atomic<uint64_t> count{0};
  void reset() { count.store(0, std::memory_order_relaxed); }
};
// The first n events.
bool rate_first(RateLimit& rl, uint64_t n);
// Events 1, 2, 4, 8, ... (powers of two).
bool rate_pow2(RateLimit& rl);
// The first n events, then every power of two after them.
bool rate_first_then_pow2(RateLimit& rl, uint64_t n);
// Events 1, n+1, 2n+1, ... (every n-th, starting with the first).
bool rate_every(RateLimit& rl, uint64_t n);
