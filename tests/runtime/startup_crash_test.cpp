// Crash handling: an unhandled fault writes "[CRASH]" lines and its report before the process
// ends (checked in a child process).
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/platform.h"
#include "runtime//crash_handler.h"
#include "runtime/guest_cpu.h"
#include "tests/support/guest_fixture.h"

namespace fs = std::filesystem;

namespace {

// A name of this build's own (test programs of other build trees may run at the same time), the
// same in the death test's child process (which runs this file again from the same folder).
fs::path temp_path(const std::string& name) {
  return fs::temp_directory_path() / (name + "_" + std::to_string(std::hash<std::string>{}(fs::current_path().string())));
}
fs::path crash_dir() { return temp_path("vexlin_crash_report_test"); }

// An address in the never-mapped first page (not null, so the undefined-behaviour checker lets
// the store reach the hardware and fault).
volatile uintptr_t g_bad_address = 0x10;

__attribute__((noinline)) void crash_test_victim() {
  *reinterpret_cast<volatile int*>(g_bad_address) = 1;  // an unhandled access violation
  std::abort();        // not reached
}

#ifndef _WIN32
std::string report_text(const fs::path& dir, const char* ext) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    if (e.path().extension() != ext) continue;
    std::ifstream f(e.path(), std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
  }
  return "";
}
#endif

}  // namespace

TEST(CrashReportTest, ReportStemCarriesTheTime) {
  std::tm t = {};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 31;
  t.tm_hour = 23;
  t.tm_min = 59;
  t.tm_sec = 58;
  EXPECT_EQ(crash_report_stem(t), "VanTorelKF_20261231_235958");
}

TEST(CrashReportTest, UnhandledFaultWritesTheReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path dir = crash_dir();
  std::error_code ec;
  fs::remove_all(dir, ec);
  EXPECT_DEATH(
      {
        crash_handlers_install(dir.string());
        crash_test_victim();
      },
      "\\[CRASH\\] unhandled");
#ifdef _WIN32
  // The dump itself is checked below: wine's dump writer fails on the death test's child.
#else
  const std::string text = report_text(dir, ".txt");
  EXPECT_NE(text.find("[CRASH] unhandled SIGSEGV"), std::string::npos) << text;
  EXPECT_NE(text.find("crash_test_victim"), std::string::npos) << "stack not symbolised:\n" << text;
#endif
  fs::remove_all(dir, ec);
}

#ifndef _WIN32
// A fault while another thread holds standard error's stdio lock (which a report written through
// stdio would wait for forever): the report still reaches standard error and its file, named
// after the local time of the crash, with the faulting thread's guest registers. A watchdog ends
// a child that hangs instead, without the lines.
TEST(CrashReportTest, ReportIsWrittenWhileAnotherThreadHoldsTheStdioLock) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Its own folder (made by the report path, parent included): other tests may run alongside.
  const fs::path top = temp_path("vexlin_crash_lock_test");
  const fs::path dir = top / "nested";
  std::error_code ec;
  fs::remove_all(top, ec);
  const std::time_t before = std::time(nullptr);
  EXPECT_DEATH(
      {
        crash_handlers_install(dir.string());
        std::thread([] {
          plat::sleep_ns(10'000'000'000);
          std::_Exit(3);
        }).detach();
        std::atomic<bool> locked{false};
        std::thread([&locked] {
          flockfile(stderr);
          locked = true;
          for (;;) plat::sleep_ns(1'000'000'000);
        }).detach();
        while (!locked) plat::sleep_ns(1'000'000);
        guest_regs().eax = 0x12345678;
        guest_regs().fs_base = 0xCAFE0000;
        crash_test_victim();
      },
      "\\[CRASH\\] unhandled SIGSEGV[^\n]*\n\\[CRASH\\] guest registers: eax=12345678 ecx=00000000 ");
  const std::time_t after = std::time(nullptr);
  const std::string text = report_text(dir, ".txt");
  EXPECT_NE(text.find("[CRASH] unhandled SIGSEGV (code 0xB) at "), std::string::npos) << text;
  EXPECT_NE(text.find(", address 0x10, host thread "), std::string::npos) << text;
  EXPECT_NE(text.find("edi=00000000 fs=CAFE0000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("crash_test_victim"), std::string::npos) << "stack not symbolised:\n" << text;
  EXPECT_NE(text.find("[CRASH] report written to " + dir.string() + "/VanTorelKF_"), std::string::npos) << text;
  // The name carries the local time of the crash.
  bool named_by_time = false;
  for (const auto& e : fs::directory_iterator(dir, ec))
    for (std::time_t t = before; t <= after; ++t)
      named_by_time |= e.path().filename() == crash_report_stem(plat::local_time(t)) + ".txt";
  EXPECT_TRUE(named_by_time);
  fs::remove_all(top, ec);
}
#endif

#ifdef _WIN32
TEST(CrashReportTest, DumpOfTheRunningProcessIsWritten) {
  const fs::path path = temp_path("vexlin_dump_test").string() + ".dmp";
  std::error_code ec;
  fs::remove(path, ec);
  ASSERT_TRUE(plat::write_crash_dump(path.string().c_str(), nullptr));
  EXPECT_GT(fs::file_size(path, ec), 1000u);
  fs::remove(path, ec);
}
#endif
