// Test support: the kernel's clock running a number of times faster than real time, for tests
// whose code waits on it (kernel timers, wait time-outs and delays, the emulated USB
// controller's hot-plug timing): what takes seconds of guest time passes in a fraction of that.
#pragma once
#include <atomic>
#include <cstdint>

#include "kernel/kernel_timers.h"
#include "platform/platform.h"

class ScopedFastKernelClock {
 public:
  explicit ScopedFastKernelClock(uint32_t factor) {
    origin_ns().store(plat::clock_ns());
    speed().store(factor);
    kernel_set_clock(&now_ms);
  }
  ~ScopedFastKernelClock() { kernel_set_clock(nullptr); }
  ScopedFastKernelClock(const ScopedFastKernelClock&) = delete;
  ScopedFastKernelClock& operator=(const ScopedFastKernelClock&) = delete;

 private:
  // From the host's monotonic time at the start, so that it never runs back.
  static uint64_t now_ms() {
    const uint64_t origin = origin_ns().load();
    return (origin + (plat::clock_ns() - origin) * speed().load()) / 1000000ull;
  }
  static std::atomic<uint64_t>& origin_ns() {
    static std::atomic<uint64_t> v{0};
    return v;
  }
  static std::atomic<uint32_t>& speed() {
    static std::atomic<uint32_t> v{1};
    return v;
  }
};
