// The console system library's host-side state: the process start-up's record of the title's TLS
// size and main thread, the performance counter's test stand-in and the log limits, in one struct.
// The last-error word is per thread (last_error.cpp); the heap, files and saves keep their own
// records in guest memory and in their modules.
#pragma once
#include <atomic>
#include <cstdint>

#include "game/system_library/process_startup.h"
#include "runtime/log.h"

struct SystemLibraryState {
  ProcessStartupState startup;
  // A test's counter in place of the host clock (read on any thread); null: the host clock.
  std::atomic<uint64_t (*)()> counter_stand_in{nullptr};
  RateLimit save_meta_log;
};

SystemLibraryState& system_library_state();
