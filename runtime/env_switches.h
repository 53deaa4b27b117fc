// The VEXLIN_ environment switches: each is read once, then served from a cache.
// Two kinds: default-on switches ("0" turns them off) and presence switches (set turns them on),
// plus numbers that fall back to their default when missing, malformed or out of range.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// The raw value, or nothing when the variable is not set.
std::optional<std::string> env_value(const char* name);
// Default-on switch: on unless the value begins with "0".
bool env_default_on(const char* name);
// Presence switch: on when the variable is set at all (any value, even empty).
bool env_present(const char* name);
// On when set to a value that does not begin with "0" (the empty value included).
bool env_set_not_zero(const char* name);
// A decimal (or 0x-prefixed hexadecimal) integer in [lo, hi]; `fallback` otherwise.
int64_t env_int(const char* name, int64_t fallback, int64_t lo, int64_t hi);
// A decimal number in [lo, hi]; `fallback` otherwise.
double env_double(const char* name, double fallback, double lo, double hi);

// Sets a variable in the process environment where it is unset (start-up defaults), and drops
// a cached read of it.
void env_set_default(const char* name, const char* value);
// Forgets every cached value, so that tests can change the environment between cases.
void env_switches_reset();
// How many times the cache has been reset or a default set (1 before the first). What a module
// works out from switches and keeps is worked out again when this changes (SwitchSettings).
uint64_t env_switches_generation();

// Settings a module works out from its switches: read at their first use, and again at the first
// use after the switch cache is reset (a test changed the environment), never in between. Reads
// from several threads are safe; the program reads its switches before its threads start.
template <class T>
class SwitchSettings {
 public:
  using Load = T (*)();
  explicit SwitchSettings(Load load) : load_(load) {}
  const T& get() {
    const uint64_t generation = env_switches_generation();
    if (read_.load(std::memory_order_acquire) != generation) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (read_.load(std::memory_order_relaxed) != generation) {
        value_ = load_();
        read_.store(generation, std::memory_order_release);
      }
    }
    return value_;
  }

 private:
  Load load_;
  std::mutex mutex_;
  std::atomic<uint64_t> read_{0};
  T value_{};
};
