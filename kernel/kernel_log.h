// The kernel library's own levelled log, xbox_kernel.log: one line per event, prefixed
// "[local time] LEVEL [CATEGORY] ". The level comes from XBOX_LOG_LEVEL (a name or 0-4).
#pragma once
#include <cstdint>
#include <string>

enum class KLogLevel : uint8_t { Error = 0, Warn, Info, Debug, Trace };
enum class KLogCat : uint8_t { THUNK, HAL, SYNC, THREAD, IO, FILE, XBOX, PATH, RTL, CRYPTO, OB, MEM };

constexpr const char* KERNEL_LOG_FILE_NAME = "xbox_kernel.log";

// Opens (appends to) the kernel log at `path`; false with one standard-error line when it cannot.
bool kernel_log_open(const std::string& path);
void kernel_log_close();
// Whether lines of `level` are written (the configured level is read once; see kernel_log_reset).
bool klog_enabled(KLogLevel level);
// Writes one line at `level` in `cat` when the level allows and the log is open.
void klog(KLogLevel level, KLogCat cat, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
// Formats the prefix of one line (exposed for tests): "[time] LEVEL [CAT   ] ".
std::string klog_prefix(const char* time_text, KLogLevel level, KLogCat cat);
// Forgets the cached level (tests change XBOX_LOG_LEVEL between cases).
void kernel_log_reset();
