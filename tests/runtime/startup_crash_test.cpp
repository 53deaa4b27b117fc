// Crash handling: an unhandled fault writes "[CRASH]" lines and its report before the process
// ends (checked in a child process).
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include "platform/platform.h"
#ifdef _WIN32
#include "platform/win32/crash_dump.h"
#endif
#include "runtime//crash_handler.h"
#include "runtime/guest_cpu.h"
#include "runtime/run_log.h"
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
constexpr int kVictimLine = __LINE__ - 3;  // the faulting store's line

// The file's bytes; empty when it cannot be opened (on Windows also while a handle that shares
// nothing holds it open).
std::string file_text(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

std::string report_text(const fs::path& dir, const char* ext) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec))
    if (e.path().extension() == ext) return file_text(e.path());
  return "";
}

#ifdef _WIN32
// A dump writer that waits for the test to open its gate, then writes a few bytes into the dump
// file through the handle it was given and returns the result the test chose.
struct WriterGate {
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  bool result = true;
};
WriterGate g_gate;
constexpr char kSlowBytes[] = "slow writer";

void gate_set(bool open) {
  std::lock_guard<std::mutex> guard(g_gate.lock);
  g_gate.open = open;
  g_gate.changed.notify_all();
}

bool gated_writer(const plat::DumpTarget& target) {
  std::unique_lock<std::mutex> guard(g_gate.lock);
  g_gate.changed.wait(guard, [] { return g_gate.open; });
  const long n = plat::handle_write(reinterpret_cast<intptr_t>(target.file), kSlowBytes, sizeof kSlowBytes - 1);
  return n == static_cast<long>(sizeof kSlowBytes - 1) && g_gate.result;
}

bool quick_writer(const plat::DumpTarget& target) {
  return plat::handle_write(reinterpret_cast<intptr_t>(target.file), "quick", 5) == 5;
}

// The fault's exception record and context as the system lays them out (x64): the record starts
// with its code; the context is 1232 bytes, 16-aligned.
struct FakeRecord {
  uint32_t code, flags;
  void* next;
  void* address;
  uint32_t parameters;
  uint64_t information[15];
};
struct alignas(16) FakeContext {
  uint8_t bytes[1232];
};
struct FakePointers {
  FakeRecord* record;
  FakeContext* context;
};
std::atomic<uint32_t> g_code_seen{0};

// Waits at the gate, then reads the fault's code through the pointers it was given.
bool code_reading_writer(const plat::DumpTarget& target) {
  std::unique_lock<std::mutex> guard(g_gate.lock);
  g_gate.changed.wait(guard, [] { return g_gate.open; });
  if (target.exception_pointers)
    g_code_seen.store(static_cast<const FakePointers*>(target.exception_pointers)->record->code);
  return plat::handle_write(reinterpret_cast<intptr_t>(target.file), "late", 4) == 4;
}

// Starts a dump for a fault whose record lives in this call's frame, and returns before the
// writer reads it.
__attribute__((noinline)) bool dump_from_a_frame_that_ends(const char* path) {
  FakeRecord record{};
  record.code = 0xC0000005u;
  FakeContext context{};
  FakePointers pointers{&record, &context};
  plat::CrashInfo info{record.code, 0, 0, &pointers};
  return plat::write_crash_dump_with(path, &info, 20, code_reading_writer);
}
__attribute__((noinline)) void overwrite_the_stack() {
  volatile uint8_t junk[8192];
  for (size_t i = 0; i < sizeof junk; ++i) junk[i] = 0xEE;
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
  // The text report, on both platforms (the dump itself is checked below: wine's dump writer
  // fails on the death test's child): the fault and the stack with the victim's file and line.
  const std::string text = report_text(dir, ".txt");
#ifdef _WIN32
  EXPECT_NE(text.find("[CRASH] unhandled access violation"), std::string::npos) << text;
#else
  EXPECT_NE(text.find("[CRASH] unhandled SIGSEGV"), std::string::npos) << text;
#endif
#ifndef _WIN32
  // (Windows names frames through DbgHelp, which reads no line tables of this toolchain: the file
  // and line below are what name the fault there.)
  EXPECT_NE(text.find("crash_test_victim"), std::string::npos) << "stack not symbolised:\n" << text;
#endif
  EXPECT_NE(text.find("tests/runtime/startup_crash_test.cpp:" + std::to_string(kVictimLine)), std::string::npos)
      << "no file and line of the fault:\n" << text;
  EXPECT_EQ(text.find("no source lines"), std::string::npos) << text;
  EXPECT_NE(text.find("[CRASH] report written to "), std::string::npos) << text;
  fs::remove_all(dir, ec);
}

// A fault just after lines went to standard error while the run log's pipe still holds them:
// the report is whole and ends with the log's last lines, and the run log has the lines before
// the fault followed by the crash's own.
TEST(CrashReportTest, AFaultLeavesTheLogsTailInTheLogAndInTheReport) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path top = temp_path("vexlin_crash_tail_test");
  std::error_code ec;
  fs::remove_all(top, ec);
  EXPECT_DEATH(
      {
        crash_handlers_install((top / "crashes").string());
        RunLogConfig config;
        config.dir = (top / "logs").string();
        config.echo = false;
        if (!run_log_open(config)) std::_Exit(4);
        for (int i = 0; i < 200; ++i) std::fprintf(stderr, "[TEST] line %d before the fault\n", i);
        std::fflush(stderr);
        crash_test_victim();
      },
      "");
  const std::string report = report_text(top / "crashes", ".txt");
  EXPECT_EQ(report.rfind("[CRASH] unhandled ", 0), 0u) << report;
  EXPECT_NE(report.find("tests/runtime/startup_crash_test.cpp:" + std::to_string(kVictimLine)), std::string::npos)
      << report;
  const size_t tail = report.find("[CRASH] the run log's last lines:\n");
  ASSERT_NE(tail, std::string::npos) << report;
  EXPECT_NE(report.find("[TEST] line 199 before the fault\n", tail), std::string::npos) << report;
  // The crash's lines are the tail's last ones.
  EXPECT_NE(report.find("[CRASH] report written to ", report.find("[TEST] line 199", tail)), std::string::npos);

  std::string log;
  for (const auto& e : fs::directory_iterator(top / "logs", ec)) log = file_text(e.path());
  for (int i = 0; i < 200; ++i)
    EXPECT_NE(log.find("[TEST] line " + std::to_string(i) + " before the fault\n"), std::string::npos) << i;
  const size_t crash_line = log.find("[CRASH] unhandled ");
  ASSERT_NE(crash_line, std::string::npos) << log;
  EXPECT_GT(crash_line, log.find("[TEST] line 199 before the fault"));
  EXPECT_NE(log.find("[CRASH] report written to ", crash_line), std::string::npos) << log;
  fs::remove_all(top, ec);
}

#ifndef _WIN32
// The pipe's reader stuck (on its echo to an original standard error that is full and never
// read) when the fault comes: what the pipe holds is read by the fault's own path into the log
// and the report's tail, and the path does not wait on the stuck standard error.
TEST(CrashReportTest, AFaultWhileThePipesReaderIsStuckDrainsThePipeItself) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const fs::path top = temp_path("vexlin_crash_drain_test");
  std::error_code ec;
  fs::remove_all(top, ec);
  EXPECT_EXIT(
      {
        std::thread([] {
          plat::sleep_ns(20'000'000'000);
          std::_Exit(3);  // a hang is not the fault's end
        }).detach();
        int full[2];
        if (pipe(full) != 0) std::_Exit(4);
        dup2(full[1], 2);
        fcntl(full[1], F_SETFL, O_NONBLOCK);
        static const char block[4096] = {};
        while (write(full[1], block, sizeof block) > 0) {
        }
        fcntl(full[1], F_SETFL, 0);
        crash_handlers_install((top / "crashes").string());
        RunLogConfig config;
        config.dir = (top / "logs").string();
        config.echo = true;  // the reader writes each line to the full pipe first, and stays there
        if (!run_log_open(config)) std::_Exit(5);
        std::fprintf(stderr, "[TEST] the line the reader is stuck on\n");
        std::fflush(stderr);
        plat::sleep_ns(300'000'000);
        for (int i = 0; i < 50; ++i) std::fprintf(stderr, "[TEST] drained line %d\n", i);
        std::fflush(stderr);
        crash_test_victim();
      },
      testing::KilledBySignal(SIGSEGV), "");
  const std::string report = report_text(top / "crashes", ".txt");
  const size_t tail = report.find("[CRASH] the run log's last lines:\n");
  ASSERT_NE(tail, std::string::npos) << report;
  EXPECT_NE(report.find("[TEST] drained line 49\n", tail), std::string::npos) << report;
  std::string log;
  for (const auto& e : fs::directory_iterator(top / "logs", ec)) log = file_text(e.path());
  for (int i = 0; i < 50; ++i)
    EXPECT_NE(log.find("[TEST] drained line " + std::to_string(i) + "\n"), std::string::npos) << i << "\n" << log;
  EXPECT_GT(log.find("[CRASH] unhandled SIGSEGV"), log.find("[TEST] drained line 49")) << log;
  fs::remove_all(top, ec);
}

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
  // On a loaded machine wine's dump writer can outlast the call's wait: the call then says no
  // dump was written yet, and the writer's thread finishes the file (kept when the dump was
  // written, deleted when it failed). Either way the dump must end up in the file.
  if (!plat::write_crash_dump(path.string().c_str(), nullptr)) {
    ASSERT_TRUE(plat::crash_dump_writer_running()) << "the call failed without a writer still running";
    // Bounded only so that a writer that never ends fails the test instead of hanging it.
    for (int i = 0; i < 2000 && plat::crash_dump_writer_running(); ++i) plat::sleep_ns(100'000'000);
    ASSERT_FALSE(plat::crash_dump_writer_running());
  }
  EXPECT_GT(fs::file_size(path, ec), 1000u);
  fs::remove(path, ec);
}

// A writer that outlasts the wait: the call returns false and leaves the open file to the writer,
// which still writes through its handle; calls made meanwhile return false without touching a
// file. When the writer ends its thread closes the file (kept when the late writer succeeded,
// deleted when it failed), and the next call writes a dump again.
TEST(CrashReportTest, WriterOutlastingTheWaitKeepsItsFileUntilItEnds) {
  const fs::path slow = temp_path("vexlin_dump_slow").string() + ".dmp";
  const fs::path next = temp_path("vexlin_dump_next").string() + ".dmp";
  for (const bool late_result : {true, false}) {
    SCOPED_TRACE(late_result ? "the late writer succeeds" : "the late writer fails");
    std::error_code ec;
    fs::remove(slow, ec);
    fs::remove(next, ec);
    g_gate.result = late_result;
    gate_set(false);
    struct OpenGateAtExit {
      ~OpenGateAtExit() { gate_set(true); }
    } open_at_exit;

    EXPECT_FALSE(plat::write_crash_dump_with(slow.string().c_str(), nullptr, 20, gated_writer));
    EXPECT_TRUE(plat::crash_dump_writer_running());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(plat::write_crash_dump_with(next.string().c_str(), nullptr, plat::kDumpWaitMs, quick_writer));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the writer of an earlier dump is still running"), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(next, ec));

    gate_set(true);
    // Bounded only so that a writer that never ends fails the test instead of hanging it.
    for (int i = 0; i < 3000 && plat::crash_dump_writer_running(); ++i) plat::sleep_ns(10'000'000);
    ASSERT_FALSE(plat::crash_dump_writer_running());
    if (late_result) {
      EXPECT_EQ(file_text(slow), kSlowBytes);  // readable: the writer's handle is closed
      EXPECT_TRUE(fs::remove(slow, ec)) << ec.message();
    } else {
      EXPECT_FALSE(fs::exists(slow, ec));
    }

    EXPECT_TRUE(plat::write_crash_dump_with(next.string().c_str(), nullptr, plat::kDumpWaitMs, quick_writer));
    EXPECT_EQ(file_text(next), "quick");
    fs::remove(next, ec);
  }
}

// A writer that outlasts the wait reads the fault's record after the call that was given it has
// returned and its frame is reused: it reads the job's own copy.
TEST(CrashReportTest, ALateWriterReadsItsOwnCopyOfTheFault) {
  const fs::path path = temp_path("vexlin_dump_copy").string() + ".dmp";
  std::error_code ec;
  fs::remove(path, ec);
  g_gate.result = true;
  gate_set(false);
  struct OpenGateAtExit {
    ~OpenGateAtExit() { gate_set(true); }
  } open_at_exit;
  g_code_seen.store(0);
  EXPECT_FALSE(dump_from_a_frame_that_ends(path.string().c_str()));
  overwrite_the_stack();
  gate_set(true);
  for (int i = 0; i < 3000 && plat::crash_dump_writer_running(); ++i) plat::sleep_ns(10'000'000);
  ASSERT_FALSE(plat::crash_dump_writer_running());
  EXPECT_EQ(g_code_seen.load(), 0xC0000005u);
  EXPECT_EQ(file_text(path), "late");  // renamed into place once whole
  EXPECT_FALSE(fs::exists(path.string() + ".part", ec));
  fs::remove(path, ec);
}
#endif
