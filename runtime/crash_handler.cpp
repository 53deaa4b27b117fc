#include "runtime/crash_handler.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>

#include "platform/platform.h"
#include "runtime/guest_cpu.h"
#include "runtime/run_log.h"
#include "runtime/source_lines.h"

#if defined(__SANITIZE_ADDRESS__)
#define VEXLIN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define VEXLIN_SANITIZED 1
#endif
#endif
#ifndef VEXLIN_SANITIZED
#define VEXLIN_SANITIZED 0
#endif
#if VEXLIN_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

// The report is written from the fault's own thread, whatever it held at the fault (the heap's
// lock, a stdio lock): the path below uses only memory set aside before the crash, formats its
// lines itself and writes them with plain handle writes.
namespace {

#ifdef _WIN32
constexpr char PATH_SEPARATOR = '\\';
#else
constexpr char PATH_SEPARATOR = '/';
#endif

// A line under construction in a fixed buffer, cut at its end.
struct Text {
  char buf[1400];
  size_t len;
};

void put(Text& t, const char* s) {
  while (*s && t.len + 1 < sizeof t.buf) t.buf[t.len++] = *s++;
  t.buf[t.len] = '\0';
}

// `v` in base 10 or 16 (upper or lower case digits), at least `width` digits.
void put_number(Text& t, uint64_t v, unsigned base, int width, bool upper = true) {
  const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char rev[24];
  int n = 0;
  do {
    rev[n++] = digits[v % base];
    v /= base;
  } while (v);
  while (n < width && n < static_cast<int>(sizeof rev)) rev[n++] = '0';
  char text[25];
  for (int i = 0; i < n; ++i) text[i] = rev[n - 1 - i];
  text[n] = '\0';
  put(t, text);
}
void put_dec(Text& t, uint64_t v, int width = 1) { put_number(t, v, 10, width); }
void put_hex(Text& t, uint64_t v, int width = 1) { put_number(t, v, 16, width); }

// A host address as the C library prints a pointer.
void put_pointer(Text& t, uintptr_t v) {
#ifdef _WIN32
  put_number(t, v, 16, 16);
#else
  if (v == 0) {
    put(t, "(nil)");
    return;
  }
  put(t, "0x");
  put_number(t, v, 16, 1, false);
#endif
}

void put_stem(Text& t, const std::tm& tm) {
  put(t, "VanTorelKF_");
  put_dec(t, static_cast<unsigned>(tm.tm_year + 1900), 4);
  put_dec(t, static_cast<unsigned>(tm.tm_mon + 1), 2);
  put_dec(t, static_cast<unsigned>(tm.tm_mday), 2);
  put(t, "_");
  put_dec(t, static_cast<unsigned>(tm.tm_hour), 2);
  put_dec(t, static_cast<unsigned>(tm.tm_min), 2);
  put_dec(t, static_cast<unsigned>(tm.tm_sec), 2);
}

// The civil date and time of seconds since 1970-01-01 (proleptic Gregorian calendar).
std::tm civil_from_seconds(int64_t secs) {
  int64_t days = secs / 86400;
  int64_t rem = secs % 86400;
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  std::tm tm = {};
  tm.tm_year = static_cast<int>(yoe + era * 400 + (m <= 2)) - 1900;
  tm.tm_mon = static_cast<int>(m) - 1;
  tm.tm_mday = static_cast<int>(d);
  tm.tm_hour = static_cast<int>(rem / 3600);
  tm.tm_min = static_cast<int>(rem / 60 % 60);
  tm.tm_sec = static_cast<int>(rem % 60);
  return tm;
}

// Everything the crash path needs, set aside when the handlers are installed.
struct CrashState {
  char dir[1024] = {};
  char last_report[1200] = {};
  int64_t utc_offset = 0;  // local time minus UTC at install, in seconds (the local clock
                           // cannot be asked safely during a crash)
  Text line = {};
  Text path = {};
  // Every line of the report, for the run log and standard error once the report is written.
  char all[32768] = {};
  size_t all_len = 0;
  char tail[RUN_LOG_TAIL_BYTES] = {};
  std::atomic<bool> sanitizer_death{false};
  char sym[512] = {};
  char source[512] = {};
  uintptr_t pcs[64] = {};
};
CrashState g_crash;

void copy_text(char* out, size_t size, const char* s) {
  const size_t n = std::min(std::strlen(s), size - 1);
  std::memcpy(out, s, n);
  out[n] = '\0';
}

// Text goes into the report at once (when there is one) and is kept for the run log, which
// takes it after the report: standard error may be a pipe that nobody reads any more (its
// reader may be the thread that failed), and the report must not wait for it.
void emit_text(intptr_t report, const char* text, size_t size) {
  if (report != -1) plat::handle_write(report, text, size);
  const size_t room = sizeof g_crash.all - g_crash.all_len;
  const size_t n = size < room ? size : room;
  std::memcpy(g_crash.all + g_crash.all_len, text, n);
  g_crash.all_len += n;
}
void emit(intptr_t report, const Text& t) { emit_text(report, t.buf, t.len); }

// The code of a death a sanitizer reported (it ends the process without a signal).
constexpr uint32_t SANITIZER_DEATH = 0xFFFFFFFFu;

const char* crash_name(uint32_t code) {
  if (code == SANITIZER_DEATH) return "sanitizer error";
#ifdef _WIN32
  switch (code) {
    case 0xC0000005u: return "access violation";
    case 0xC000001Du: return "illegal instruction";
    case 0xC0000094u: return "integer divide by zero";
    case 0xC00000FDu: return "stack overflow";
    case 0xC0000409u: return "stack buffer overrun";
    case 22: return "abort";
    default: return "exception";
  }
#else
  switch (code) {
    case 11: return "SIGSEGV";
    case 7: return "SIGBUS";
    case 4: return "SIGILL";
    case 8: return "SIGFPE";
    case 6: return "SIGABRT";
    default: return "signal";
  }
#endif
}

// The report's path: the folder, the stem of the local time now, and `ext`.
void report_path(Text& path, const char* ext) {
  path.len = 0;
  put(path, g_crash.dir);
  if (path.len && path.buf[path.len - 1] != '/' && path.buf[path.len - 1] != PATH_SEPARATOR) {
    const char sep[2] = {PATH_SEPARATOR, '\0'};
    put(path, sep);
  }
  put_stem(path, civil_from_seconds(static_cast<int64_t>(std::time(nullptr)) + g_crash.utc_offset));
  put(path, ext);
}

// " (file:line)" of a code address, when the line tables know it.
void put_source(Text& t, uintptr_t pc) {
  if (!source_line_of(pc, g_crash.source, sizeof g_crash.source)) return;
  put(t, " (");
  put(t, g_crash.source);
  put(t, ")");
}

void on_crash(const plat::CrashInfo& info) {
  CrashState& c = g_crash;
  Text& line = c.line;
  c.all_len = 0;
  if (c.dir[0]) plat::make_dirs(c.dir);
  // The text report first, on every platform: whatever happens to the dump (on Windows, written
  // after the lines), the lines are in a file.
  report_path(c.path, ".txt");
  const intptr_t report = plat::file_create(c.path.buf);

  // What failed goes into the report before anything that could fail in turn (the symbol and
  // line lookups read tables the failure may have damaged): a report is never empty.
  line.len = 0;
  put(line, "[CRASH] unhandled ");
  put(line, crash_name(info.code));
  put(line, " (code 0x");
  put_hex(line, info.code);
  put(line, ") at ");
  emit(report, line);
  plat::symbolize_in_crash(info.pc, c.sym, sizeof c.sym);
  line.len = 0;
  put(line, c.sym);
  put_source(line, info.pc);
  put(line, ", address ");
  put_pointer(line, info.address);
  put(line, ", host thread ");
  put_dec(line, plat::current_thread_id());
  put(line, "\n");
  emit(report, line);
  if (const GuestCpuBlock* cpu = t_guest_cpu) {
    const GuestRegisters& r = cpu->regs;
    const struct {
      const char* name;
      uint32_t value;
    } regs[] = {{"eax", r.eax}, {"ecx", r.ecx}, {"edx", r.edx}, {"ebx", r.ebx}, {"esp", r.esp},
                {"ebp", r.ebp}, {"esi", r.esi}, {"edi", r.edi}, {"fs", r.fs_base}};
    line.len = 0;
    put(line, "[CRASH] guest registers:");
    for (const auto& reg : regs) {
      put(line, " ");
      put(line, reg.name);
      put(line, "=");
      put_hex(line, reg.value, 8);
    }
    put(line, "\n");
    emit(report, line);
  }
  const size_t n = plat::capture_stack(c.pcs, 64, 0);
  for (size_t i = 0; i < n; ++i) {
    plat::symbolize_in_crash(c.pcs[i], c.sym, sizeof c.sym);
    line.len = 0;
    put(line, "[CRASH]   #");
    put_dec(line, i, 2);
    put(line, " ");
    put(line, c.sym);
    put_source(line, c.pcs[i] - 1);  // a return address: the call is the byte before it
    put(line, "\n");
    emit(report, line);
  }
  if (!source_lines_loaded()) {
    line.len = 0;
    put(line, "[CRASH] no source lines: the program's line tables could not be read\n");
    emit(report, line);
  }
  copy_text(c.last_report, sizeof c.last_report, c.path.buf);
  line.len = 0;
  put(line, report != -1 ? "[CRASH] report written to " : "[CRASH] could not write ");
  put(line, c.path.buf);
  put(line, "\n");
  emit(report, line);
#ifdef _WIN32
  report_path(c.path, ".dmp");
  const bool dumped = plat::write_crash_dump(c.path.buf, &info);
  line.len = 0;
  put(line, dumped ? "[CRASH] dump written to " : "[CRASH] no dump written to ");
  put(line, c.path.buf);
  put(line, "\n");
  emit(report, line);
#endif
  // The run log takes what its pipe still holds and the report's lines; the report ends with the
  // log's last lines, the crash's own among them.
  run_log_fatal(c.all, c.all_len);
  if (report != -1) {
    const size_t n = run_log_tail(c.tail, sizeof c.tail);
    if (n) {
      line.len = 0;
      put(line, "[CRASH] the run log's last lines:\n");
      plat::handle_write(report, line.buf, line.len);
      plat::handle_write(report, c.tail, n);
    }
    plat::handle_close(report);
  }
  run_log_fatal_echo(c.all, c.all_len);
}

#if VEXLIN_SANITIZED
// A sanitizer's report ends the process through its own exit, not a signal: its text is on
// standard error (so in the run log's pipe), and the crash report and the log's tail are
// written here.
void on_sanitizer_death() {
  if (g_crash.sanitizer_death.exchange(true)) return;
  plat::CrashInfo info{};
  info.code = SANITIZER_DEATH;
  on_crash(info);
}
#endif

}  // namespace

std::string crash_report_stem(const std::tm& t) {
  Text stem = {};
  put_stem(stem, t);
  return stem.buf;
}

bool crash_handlers_install(const std::string& dir) {
  copy_text(g_crash.dir, sizeof g_crash.dir, dir.c_str());
  g_crash.last_report[0] = '\0';
  // The local clock's offset, from the local and UTC fields of one instant (a day apart at most).
  const std::time_t now = std::time(nullptr);
  const std::tm local = plat::local_time(now);
  const std::tm utc = civil_from_seconds(static_cast<int64_t>(now));
  const int64_t days = local.tm_year != utc.tm_year ? (local.tm_year > utc.tm_year ? 1 : -1)
                       : local.tm_mon != utc.tm_mon ? (local.tm_mon > utc.tm_mon ? 1 : -1)
                                                    : local.tm_mday - utc.tm_mday;
  g_crash.utc_offset = days * 86400 + (local.tm_hour - utc.tm_hour) * 3600 + (local.tm_min - utc.tm_min) * 60 +
                       (local.tm_sec - utc.tm_sec);
  // The line tables are read now: the crash path must not allocate.
  if (!source_lines_loaded()) source_lines_load();
#if VEXLIN_SANITIZED
  __sanitizer_set_death_callback(&on_sanitizer_death);
#endif
  return plat::crash_handler_install(&on_crash);
}

void crash_handlers_remove() {
#if VEXLIN_SANITIZED
  __sanitizer_set_death_callback(nullptr);
#endif
  plat::crash_handler_remove();
}

std::string crash_last_report() { return g_crash.last_report; }
