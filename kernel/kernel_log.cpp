/*
 * Filters, formats and appends kernel log lines, with one mutex guarding the shared file handle. A
 * call to klog first asks level_now for the cached level, then builds the whole line on its own
 * stack and takes the mutex only to write it. Lines logged while no file is open are dropped, so
 * kernel_log_open has to come first. The level is read from the environment on first use and again
 * after a reset or a change of the switch generation.
 */
#include "kernel/kernel_log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "platform/platform.h"
#include "runtime/env_switches.h"
#include "runtime/log.h"

namespace {
// The mutex covers `file` only; the two level fields are read and written with atomics, so a
// disabled klog call takes no lock here.
struct KernelLogState {
  std::mutex mutex;
  FILE* file = nullptr;
  int level = -1;  // -1: not read yet
  // The switch cache's generation the level was read in: a test's change of XBOX_LOG_LEVEL is
  // read again.
  uint64_t level_generation = 0;
};
KernelLogState g_klog;

// Both name tables are indexed by the enum's numeric value, so their order must match KLogLevel
// and KLogCat.
const char* const kLevelNames[] = {"ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
const char* const kCatNames[] = {"THUNK", "HAL", "SYNC", "THREAD", "IO", "FILE",
                                 "XBOX",  "PATH", "RTL",  "CRYPTO", "OB", "MEM"};

// XBOX_LOG_LEVEL: ERROR, WARN, INFO, DEBUG, TRACE (any case) or 0-4; INFO otherwise.
int read_level() {
  auto v = env_value("XBOX_LOG_LEVEL");
  if (!v || v->empty()) return static_cast<int>(KLogLevel::Info);
  std::string s = *v;
  // Upper-cases ASCII letters only: "warn" becomes "WARN" and gives 1, "3" gives 3, and "7" falls
  // through to Info.
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  for (int i = 0; i < 5; ++i)
    if (s == kLevelNames[i]) return i;
  if (s.size() == 1 && s[0] >= '0' && s[0] <= '4') return s[0] - '0';
  return static_cast<int>(KLogLevel::Info);
}

int level_now() {
  int l = __atomic_load_n(&g_klog.level, __ATOMIC_ACQUIRE);
  const uint64_t generation = env_switches_generation();
  if (l < 0 || __atomic_load_n(&g_klog.level_generation, __ATOMIC_ACQUIRE) != generation) {
    l = read_level();
    __atomic_store_n(&g_klog.level, l, __ATOMIC_RELEASE);
    // The generation was fetched before the read, so if it moves on meanwhile the stored number no
    // longer matches and the next call reads again.
    __atomic_store_n(&g_klog.level_generation, generation, __ATOMIC_RELEASE);
  }
  return l;
}
}  // namespace

std::string klog_prefix(const char* time_text, KLogLevel level, KLogCat cat) {
  char buf[96];
  // Time "12:00:00.000" with Warn and MEM gives "[12:00:00.000] WARN [MEM   ] "; the category is
  // padded to six characters, the level is not.
  std::snprintf(buf, sizeof buf, "[%s] %s [%-6s] ", time_text, kLevelNames[static_cast<int>(level)],
                kCatNames[static_cast<int>(cat)]);
  return buf;
}

bool kernel_log_open(const std::string& path) {
  std::lock_guard<std::mutex> lock(g_klog.mutex);
  // An already open log is closed first, so reopening switches files; if the new open fails, no
  // log remains open.
  if (g_klog.file) std::fclose(g_klog.file);
  g_klog.file = std::fopen(path.c_str(), "a");
  if (!g_klog.file) {
    log_line("  [KERNEL] cannot open the kernel log %s", path.c_str());
    return false;
  }
  return true;
}

void kernel_log_close() {
  std::lock_guard<std::mutex> lock(g_klog.mutex);
  if (g_klog.file) std::fclose(g_klog.file);
  g_klog.file = nullptr;
}

void kernel_log_reset() { __atomic_store_n(&g_klog.level, -1, __ATOMIC_RELEASE); }

bool klog_enabled(KLogLevel level) { return static_cast<int>(level) <= level_now(); }

void klog(KLogLevel level, KLogCat cat, const char* fmt, ...) {
  if (!klog_enabled(level)) return;
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  // Text beyond 1023 characters is cut off, not wrapped.
  std::vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  const std::tm tm = plat::local_time(t);
  char time_text[32];
  std::snprintf(time_text, sizeof time_text, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec, ms);
  const std::string prefix = klog_prefix(time_text, level, cat);
  std::lock_guard<std::mutex> lock(g_klog.mutex);
  // Tested under the mutex, because another thread may close the log while this one is formatting.
  if (!g_klog.file) return;
  std::fputs(prefix.c_str(), g_klog.file);
  std::fputs(text, g_klog.file);
  const size_t n = std::char_traits<char>::length(text);
  // A message that brings its own newline gets no second one; an empty message still ends its
  // line.
  if (n == 0 || text[n - 1] != '\n') std::fputc('\n', g_klog.file);
  std::fflush(g_klog.file);
}
