// Crash handling: an unhandled fault writes "[CRASH]" lines and its report before the process
// ends (checked in a child process).
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/platform.h"
#include "runtime/crash_handler.h"
#include "tests/support/guest_fixture.h"

namespace fs = std::filesystem;

namespace {

// The same folder in the death test's child process (which runs this file again).
fs::path crash_dir() { return fs::temp_directory_path() / "vexlin_crash_report_test"; }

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

#ifdef _WIN32
TEST(CrashReportTest, DumpOfTheRunningProcessIsWritten) {
  const fs::path path = fs::temp_directory_path() / "vexlin_dump_test.dmp";
  std::error_code ec;
  fs::remove(path, ec);
  ASSERT_TRUE(plat::write_crash_dump(path.string().c_str(), nullptr));
  EXPECT_GT(fs::file_size(path, ec), 1000u);
  fs::remove(path, ec);
}
#endif
