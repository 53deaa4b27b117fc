// Test support: a guest window with RAM, heap and arena for any test, a guest stack on the test
// thread, planted image constants, and a capture of log lines.
#pragma once
#include <atomic>
#include <type_traits>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/subsystem_set.h"
#include "runtime/guest_memory.h"
#include "runtime/guest_window.h"
#include "tests/support/fake_ports.h"

// Builds the guest window for one test (a SubsystemSet) and tears it down afterwards. The test
// thread gets a guest stack and TIB; the runtime core starts from its reset state (empty
// dispatch table, environment-switch cache, records).
class GuestTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Override to change the window a test gets (RAM size, image range, ...).
  virtual MemoryLayoutConfig layout() const;
  // Override to name the subsystems the test's set holds, and whether they start.
  virtual std::vector<const Subsystem*> subsystems() const { return {}; }
  virtual bool start_subsystems() const { return true; }
  // Whether the window's lowest page (guest addresses 0..0xFFF) is filled with the low-page
  // pattern before the test body runs. On the console that page is not mapped; zeros there would
  // let a stray read through a null pointer or a handle that names no record pass as "nothing".
  virtual bool pattern_low_page() const { return true; }
  // Publishes the set's ports again with `fakes` filling what its subsystems leave empty.
  void use_ports(const Ports& fakes);
  // Publishes a copy of `presentation` as the presentation's ports for the rest of the test.
  void use_presentation(const PresentationFakes& presentation);
  // The test's subsystems (or those of `only`) back in a fresh process's state
  // (SubsystemSet::reset).
  void reset_subsystem_set(std::span<const Subsystem* const> only = {});
  void reset_subsystem_set(std::initializer_list<const Subsystem*> only) {
    reset_subsystem_set(std::span<const Subsystem* const>(only.begin(), only.size()));
  }
  // The subsystems `base` names and `more` after them (a fixture adding to its base's set).
  static std::vector<const Subsystem*> adding(std::vector<const Subsystem*> base,
                                              std::initializer_list<const Subsystem*> more) {
    base.insert(base.end(), more);
    return base;
  }

 private:
  std::unique_ptr<SubsystemSet> set_;
  PresentationFakes presentation_{};
};

// A guest window whose set names the subsystems `Named...` (each a function that returns the
// descriptor, as &presentation_subsystem), not started: they are reset around each test, and
// again by reset_subsystem_set().
template <auto... Named>
class SubsystemsTest : public GuestTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return {&Named()...}; }
  bool start_subsystems() const override { return false; }
};

// The byte that fills guest page 0 in the tests' windows: as a word (0xC7C7C7C7) it is a count far
// past any table, a negative number, a set of flags with the top bit set, a pointer outside guest
// RAM and a float of about -1e5 (a rate, scale or distance no record holds), so code that reads
// through address 0 where it should not shows it.
constexpr uint8_t LOW_PAGE_PATTERN_BYTE = 0xC7;
constexpr uint32_t LOW_PAGE_SIZE = 0x1000;
// Fills guest addresses [0, LOW_PAGE_SIZE) with the low-page pattern (again after a test that
// planted values there on purpose).
void fill_low_guest_page();
// Whether guest addresses [0, bytes) still hold the low-page pattern: nothing was stored there.
bool low_guest_page_kept(uint32_t bytes = LOW_PAGE_SIZE);

// Writes a value at a guest address (an image constant, a record field). An aligned 32-bit word
// is stored atomically: tests plant device fields while the push-buffer thread reads them.
template <class T>
void plant(uint32_t addr, const T& value) {
  if constexpr (sizeof(T) == 4 && std::is_integral_v<T>) {
    if ((addr & 3) == 0) {
      std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(g2h(addr))).store(static_cast<uint32_t>(value));
      return;
    }
  }
  guest_write<T>(addr, value);
}
// Reads an aligned 32-bit guest word that another thread (the push-buffer thread) writes.
inline uint32_t read_shared(uint32_t addr) {
  return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(g2h(addr))).load();
}
inline void plant_bytes(uint32_t addr, const void* data, size_t size) { std::memcpy(g2h(addr), data, size); }

// Collects the log lines written while it lives. Captures nest: a line reaches the innermost
// capture and every capture around it, so a check on an outer capture still sees the lines
// written while a helper held a capture of its own.
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::string> lines() const;
  // Number of captured lines containing `needle`.
  size_t count(const std::string& needle) const;
  bool contains(const std::string& needle) const { return count(needle) > 0; }

 private:
  static void sink(const char* line, size_t len, void* ctx);
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  LogCapture* outer_ = nullptr;
};

// Sets an environment variable for the lifetime of the object (and clears the switch cache).
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);  // null value: unset
  ~ScopedEnv();

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};
