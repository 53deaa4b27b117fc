#include "runtime/crash_handler.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/platform.h"
#include "runtime/guest_cpu.h"

namespace {

struct CrashState {
  char dir[1024] = {};
  char last_report[1200] = {};
};
CrashState g_crash;

// Lines go to standard error and to the text report (when there is one), without the log
// module's lock: the crash may have happened while it was held.
void emit(std::FILE* report, const char* line) {
  std::fputs(line, stderr);
  std::fflush(stderr);
  if (report) std::fputs(line, report);
}

const char* crash_name(uint32_t code) {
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

void on_crash(const plat::CrashInfo& info) {
  const std::time_t now = std::time(nullptr);
  const std::tm local = plat::local_time(now);
  std::error_code ec;
  std::filesystem::create_directories(g_crash.dir, ec);
  const std::string stem = (std::filesystem::path(g_crash.dir) / crash_report_stem(local)).string();
  char line[1400];
  char sym[512];

#ifdef _WIN32
  // The dump is written after the lines below: a failing dump writer must not lose them.
  std::FILE* report = nullptr;
  const std::string dump = stem + ".dmp";
#else
  const std::string text = stem + ".txt";
  std::FILE* report = std::fopen(text.c_str(), "w");
#endif

  plat::symbolize(info.pc, sym, sizeof sym);
  std::snprintf(line, sizeof line, "[CRASH] unhandled %s (code 0x%X) at %s, address %p, host thread %u\n",
                crash_name(info.code), info.code, sym, reinterpret_cast<void*>(info.address),
                plat::current_thread_id());
  emit(report, line);
  if (const GuestCpuBlock* cpu = t_guest_cpu) {
    const GuestRegisters& r = cpu->regs;
    std::snprintf(line, sizeof line,
                  "[CRASH] guest registers: eax=%08X ecx=%08X edx=%08X ebx=%08X esp=%08X ebp=%08X esi=%08X "
                  "edi=%08X fs=%08X\n",
                  r.eax, r.ecx, r.edx, r.ebx, r.esp, r.ebp, r.esi, r.edi, r.fs_base);
    emit(report, line);
  }
  uintptr_t pcs[64];
  const size_t n = plat::capture_stack(pcs, 64, 0);
  for (size_t i = 0; i < n; ++i) {
    plat::symbolize(pcs[i], sym, sizeof sym);
    std::snprintf(line, sizeof line, "[CRASH]   #%02zu %s\n", i, sym);
    emit(report, line);
  }
#ifdef _WIN32
  const bool dumped = plat::write_crash_dump(dump.c_str(), &info);
  std::snprintf(g_crash.last_report, sizeof g_crash.last_report, "%s", dump.c_str());
  std::snprintf(line, sizeof line, dumped ? "[CRASH] dump written to %s\n" : "[CRASH] could not write the dump %s\n",
                dump.c_str());
#else
  std::snprintf(g_crash.last_report, sizeof g_crash.last_report, "%s", text.c_str());
  std::snprintf(line, sizeof line, report ? "[CRASH] report written to %s\n" : "[CRASH] could not write %s\n",
                text.c_str());
#endif
  emit(report, line);
  if (report) std::fclose(report);
  // Let the run log's pipe reader take the lines before the process ends.
  plat::sleep_ns(200'000'000);
}

}  // namespace

std::string crash_report_stem(const std::tm& t) {
  char name[64];
  std::snprintf(name, sizeof name, "VanTorelKF_%04u%02u%02u_%02u%02u%02u", static_cast<unsigned>(t.tm_year + 1900),
                static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday), static_cast<unsigned>(t.tm_hour),
                static_cast<unsigned>(t.tm_min), static_cast<unsigned>(t.tm_sec));
  return name;
}

bool crash_handlers_install(const std::string& dir) {
  std::snprintf(g_crash.dir, sizeof g_crash.dir, "%s", dir.c_str());
  g_crash.last_report[0] = '\0';
  return plat::crash_handler_install(&on_crash);
}

void crash_handlers_remove() { plat::crash_handler_remove(); }

std::string crash_last_report() { return g_crash.last_report; }
