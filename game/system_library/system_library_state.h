// The console system library's host-side state: the process start-up's record of the title's TLS
// size and main thread, the performance counter's test stand-in and the log limits, in one struct.
// The last-error word is per thread (last_error.cpp); the heap, files and saves keep their own
// records in guest memory and in their modules.
#pragma once
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "game/system_library/memory_units.h"
#include "game/system_library/process_startup.h"
#include "game/system_library/save_games.h"
#include "game/system_library/system_upper_calls.h"
#include "platform/platform_storage.h"
#include "runtime/log.h"

struct SystemLibraryState {
  ProcessStartupState startup;
  // A test's counter in place of the host clock (read on any thread); null: the host clock.
  std::atomic<uint64_t (*)()> counter_stand_in{nullptr};
  RateLimit save_meta_log;
  std::mutex gmtime_mutex;       // the host's gmtime result is shared
  std::mutex save_create_mutex;  // a save's creation and its place in the order are one step
  // The routines of the folder above, registered once at start-up; the guest window's release
  // keeps them, as it keeps the dispatch rows.
  SystemUpperCalls system_upper_calls;
};

SystemLibraryState& system_library_state();

// The file layer's open modes and its worker's queue. Made once and never destroyed: the worker
// may outlive static destruction order.
struct OpenMode {
  bool overlapped = false;
  std::filesystem::path replace_temp, replace_final;  // both set for a replacing write
};
struct IoRequest {
  uint32_t handle, buffer, count, overlapped;
  bool write;
};
struct FileIoState {
  std::mutex mutex;
  std::condition_variable cv;
  std::unordered_map<uint32_t, OpenMode> modes;
  std::deque<IoRequest> queue;
  // The requests being served, one entry each: the worker and a waiting caller can each serve one
  // at once, so a handle (or a record) is free only when no entry names it.
  std::vector<IoRequest> in_flight;
  std::function<void(uint32_t)> serve_hook;  // tests: runs after a request is taken, before it runs
  std::thread worker;
  bool stop = false;
  uint32_t cache_size = 0;
};
FileIoState& file_io_state();

// The memory units' names by drive letter, the launch request and the idle timer.
constexpr int UNIT_LETTERS = 8;  // four ports, two slots each
struct MemoryUnitsState {
  std::mutex mutex;
  std::array<std::u16string, UNIT_LETTERS> names;
  LaunchRequest launch;
  uint32_t idle_timer = 0;
};
MemoryUnitsState& memory_units_state();

// The save finds open at once, by their find word's serial.
struct SaveListing {
  std::vector<SaveGameFindData> records;
  size_t next = 0;
};
struct SaveFindState {
  std::mutex mutex;
  std::map<uint32_t, SaveListing> open;
  uint32_t serial = 0;
};
SaveFindState& save_find_state();

// The save signatures being computed, by context slot.
constexpr uint32_t MAX_CONTEXTS = 16;
struct SaveSignatureHashFree {
  void operator()(plat::Sha1Hash* h) const { plat::sha1_discard(h); }
};
using SaveSignatureHash = std::unique_ptr<plat::Sha1Hash, SaveSignatureHashFree>;
struct SaveSignatureContexts {
  std::mutex mutex;
  SaveSignatureHash slots[MAX_CONTEXTS];
};
SaveSignatureContexts& save_signature_contexts();
