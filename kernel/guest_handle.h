// Guest handles: 0x48000000 | (index + 1) names an entry of the bridge's handle table (16383
// entries). An entry holds a guest object (events, semaphores, threads: their dispatcher
// records live in guest memory) and/or a host object (an open file or directory).
#pragma once
#include <cstdint>
#include <memory>

constexpr uint32_t GUEST_HANDLE_TAG = 0x48000000u;
constexpr uint32_t GUEST_HANDLE_CAPACITY = 16383;

enum class HandleKind : uint8_t { None = 0, File, Directory, Event, Semaphore, Mutant, Timer, Thread, Device };

struct KernelFile;    // kernel_files.h
struct KernelThread;  // kernel_threads.h

struct HandleEntry {
  HandleKind kind = HandleKind::None;
  uint32_t object = 0;  // guest object address (0 for host-only objects)
  std::shared_ptr<KernelFile> file;
  std::shared_ptr<KernelThread> thread;
};

inline bool is_guest_handle(uint32_t h) {
  return (h & 0xFFFF0000u) == GUEST_HANDLE_TAG && (h & 0xFFFFu) != 0 && (h & 0xFFFFu) <= GUEST_HANDLE_CAPACITY;
}

// A new handle for `entry`, 0 (with one log line) when the table is full.
uint32_t guest_handle_insert(HandleEntry entry);
// A copy of the entry, or false when `handle` names no open entry.
bool guest_handle_lookup(uint32_t handle, HandleEntry& out);
// Closes the handle; false when it names no open entry.
bool guest_handle_close(uint32_t handle);
uint32_t guest_handle_open_count();
// Closes every handle (kernel shutdown, tests).
void guest_handle_reset();
