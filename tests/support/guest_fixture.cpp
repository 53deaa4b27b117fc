#include "tests/support/guest_fixture.h"

#include "platform/platform.h"
#include "runtime/dispatch.h"
#include "runtime/env_switches.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "tests/support/test_layout.h"

MemoryLayoutConfig GuestTest::layout() const { return test_memory_layout(); }

void GuestTest::SetUp() {
  env_switches_reset();
  dispatch_reset();
  ASSERT_TRUE(xbox_MemoryLayoutInit(layout()));
  ASSERT_TRUE(guest_thread_attach());
}

void GuestTest::TearDown() {
  guest_thread_detach();
  xbox_MemoryLayoutShutdown();
  dispatch_reset();
  env_switches_reset();
}

LogCapture::LogCapture() { log_set_sink(&LogCapture::sink, this); }
LogCapture::~LogCapture() { log_set_sink(nullptr, nullptr); }

void LogCapture::sink(const char* line, size_t len, void* ctx) {
  auto* self = static_cast<LogCapture*>(ctx);
  std::lock_guard<std::mutex> lock(self->mutex_);
  self->lines_.emplace_back(line, len);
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
