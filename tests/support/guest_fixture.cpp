#include "tests/support/guest_fixture.h"

#include "platform/platform.h"
#include "runtime/dispatch.h"
#include "runtime/env_switches.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "runtime/owned_thread.h"
#include "runtime/routine_table.h"
#include "runtime/runtime_services.h"
#include "runtime/x87.h"
#include "runtime/exit_request.h"
#include "tests/support/test_layout.h"

MemoryLayoutConfig GuestTest::layout() const { return test_memory_layout(); }

void GuestTest::SetUp() {
  // Again at each test: the setting's own static initialisation may run after the one below (the
  // Windows build's order), and an exit request that ended the process would end the test run
  // with success.
  runtime_set_exit_ends_process(false);
  // Guest arithmetic leaves the host x87 at the guest's precision and rounding; a test's own
  // `long double` arithmetic and the host library expect the host's extended setting.
  x87_host_load_control_word(X87_HOST_CW_EXTENDED);
  SubsystemSetOptions options;
  options.layout = layout();
  options.start = start_subsystems();
  const std::vector<const Subsystem*> named = subsystems();
  set_ = std::make_unique<SubsystemSet>(named, options);
  ASSERT_TRUE(set_->ok());
  if (pattern_low_page() && guest_mapped(0, LOW_PAGE_SIZE)) fill_low_guest_page();
}

void fill_low_guest_page() { std::memset(g2h(0), LOW_PAGE_PATTERN_BYTE, LOW_PAGE_SIZE); }

bool low_guest_page_kept(uint32_t bytes) {
  const uint8_t* low = g2h(0);
  for (uint32_t i = 0; i < bytes; ++i)
    if (low[i] != LOW_PAGE_PATTERN_BYTE) return false;
  return true;
}

void GuestTest::TearDown() {
  set_.reset();
  x87_host_load_control_word(X87_HOST_CW_EXTENDED);  // given back to the tests after this one
}

void GuestTest::use_ports(const Ports& fakes) { set_->publish(fakes); }

void GuestTest::reset_subsystem_set(std::span<const Subsystem* const> only) { ASSERT_TRUE(set_->reset(only)); }

void GuestTest::use_presentation(const PresentationFakes& presentation) {
  presentation_ = presentation;
  Ports fakes;
  fakes.scanout = &presentation_.scanout;
  fakes.movies = &presentation_.movies;
  fakes.window = &presentation_.window;
  fakes.present = &presentation_.present;
  use_ports(fakes);
}

namespace {
// The innermost live capture and the chain of those around it. The chain's lock is taken inside
// the log's own (a line being written) and never around it, so the two cannot deadlock.
LogCapture* g_innermost_capture = nullptr;
std::mutex g_capture_chain;
}  // namespace

LogCapture::LogCapture() {
  {
    std::lock_guard<std::mutex> chain(g_capture_chain);
    outer_ = g_innermost_capture;
    g_innermost_capture = this;
  }
  log_set_sink(&LogCapture::sink, this);
}

LogCapture::~LogCapture() {
  LogCapture* innermost = nullptr;
  {
    std::lock_guard<std::mutex> chain(g_capture_chain);
    if (g_innermost_capture == this) g_innermost_capture = outer_;
    else  // ended out of order: it drops out of the chain, the innermost stays
      for (LogCapture* c = g_innermost_capture; c; c = c->outer_)
        if (c->outer_ == this) c->outer_ = outer_;
    innermost = g_innermost_capture;
  }
  if (innermost) log_set_sink(&LogCapture::sink, innermost);
  else log_set_sink(nullptr, nullptr);
}

void LogCapture::sink(const char* line, size_t len, void* ctx) {
  std::lock_guard<std::mutex> chain(g_capture_chain);
  for (auto* c = static_cast<LogCapture*>(ctx); c; c = c->outer_) {
    std::lock_guard<std::mutex> lock(c->mutex_);
    c->lines_.emplace_back(line, len);
  }
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

size_t LogCapture::count(const std::string& needle) const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (const auto& l : lines_) n += l.find(needle) != std::string::npos;
  return n;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  char buf[4096];
  had_ = plat::env_get(name, buf, sizeof buf);
  if (had_) old_ = buf;
  if (value) plat::env_set(name, value);
  else plat::env_unset(name);
  env_switches_reset();
}

ScopedEnv::~ScopedEnv() {
  if (had_) plat::env_set(name_.c_str(), old_.c_str());
  else plat::env_unset(name_.c_str());
  env_switches_reset();
}

// ---------------------------------------------------------------- thread check
// After each test suite no thread a subsystem started may still run: the listener names any
// that does. Registered for the test program from a static initialiser, which also makes
// kernel-requested exits only log in the test program.
namespace {

class ThreadCheck : public ::testing::EmptyTestEventListener {
  // An exit one test requested (only logged here) must not end the next test's game loops.
  void OnTestStart(const ::testing::TestInfo&) override { runtime_forget_exit_request(); }
  // Set again once every static object is made: the runtime's services may be constructed after
  // this file's registration below (the order across files is not fixed, and the Windows build
  // made them later), which put back the default that ends the process at the first request.
  void OnTestProgramStart(const ::testing::UnitTest&) override { runtime_set_exit_ends_process(false); }
  void OnTestSuiteEnd(const ::testing::TestSuite& suite) override {
    // A thread may be finishing its body right now: give it a moment to leave the list.
    std::vector<RunningThread> left = running_threads();
    for (int i = 0; i < 200 && !left.empty(); ++i) {
      plat::sleep_ns(1'000'000);
      left = running_threads();
    }
    if (left.empty()) return;
    std::string names;
    for (const RunningThread& t : left) names += " " + t.name + " (" + t.owner + ")";
    ADD_FAILURE() << "threads still running after test suite " << suite.name() << ":" << names;
  }
};

// A test's stand-in for a routine that is no longer pending would stand in for nothing: the
// routine has been written and the test should drive it (or stand in for what it calls).
void fail_refused_stand_in(const char* name) {
  ADD_FAILURE() << "stand-in for " << name << ": no pending routine has that name (written since?)";
}

const bool g_thread_check_registered = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new ThreadCheck);
  pending_stand_in_refused_hook(&fail_refused_stand_in);
  runtime_set_exit_ends_process(false);
  return true;
}();

}  // namespace
