/*
 * Formats a message before taking the lock, then hands the finished line to the installed sink or
 * to stderr under g_sink.mutex, so lines from different threads do not mix. The rate helpers take
 * no lock; each bumps the counter and decides from its value.
 */
#include "runtime/log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace {
struct LogSinkState {
  std::mutex mutex;
  LogSink sink = nullptr;
  void* ctx = nullptr;
};
LogSinkState g_sink;
}  // namespace

void log_set_sink(LogSink sink, void* ctx) {
  std::lock_guard<std::mutex> lock(g_sink.mutex);
  g_sink.sink = sink;
  g_sink.ctx = ctx;
}

void log_line(const char* fmt, ...) {
  char stack_buf[1024];
  va_list ap;
  va_start(ap, fmt);
  int n = vsnprintf(stack_buf, sizeof stack_buf - 1, fmt, ap);
  va_end(ap);
  if (n < 0) return;
  std::string big;
  char* line = stack_buf;
  size_t len = static_cast<size_t>(n);
  // One byte was held back for the newline, so up to 1022 characters fit; longer text is formatted
  // again with a restarted va_list.
  if (len >= sizeof stack_buf - 1) {
    big.resize(len + 2);
    va_start(ap, fmt);
    vsnprintf(big.data(), len + 1, fmt, ap);
    va_end(ap);
    line = big.data();
  }
  if (len == 0 || line[len - 1] != '\n') line[len++] = '\n';
  line[len] = '\0';
  // The sink runs under this lock and must not call log_line or log_set_sink.
  std::lock_guard<std::mutex> lock(g_sink.mutex);
  if (g_sink.sink) {
    g_sink.sink(line, len, g_sink.ctx);
  } else {
    fwrite(line, 1, len, stderr);
    fflush(stderr);
  }
}

bool rate_first(RateLimit& rl, uint64_t n) {
  return rl.count.fetch_add(1, std::memory_order_relaxed) < n;
}

bool rate_pow2(RateLimit& rl) {
  uint64_t c = rl.count.fetch_add(1, std::memory_order_relaxed) + 1;
  // A power of two has a single bit set: 4 & 3 is 0, but 6 & 5 is 4.
  return (c & (c - 1)) == 0;
}

bool rate_first_then_pow2(RateLimit& rl, uint64_t n) {
  uint64_t c = rl.count.fetch_add(1, std::memory_order_relaxed) + 1;
  return c <= n || (c & (c - 1)) == 0;
}

bool rate_every(RateLimit& rl, uint64_t n) {
  uint64_t c = rl.count.fetch_add(1, std::memory_order_relaxed);
  // Zero n passes every event and never reaches the division.
  return n == 0 || c % n == 0;
}
