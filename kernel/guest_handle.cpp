/*
 * Hands out numbered handles for kernel objects from one fixed, mutex-guarded table shared by all
 * threads. Inserting claims a free entry and encodes its index, lookup copies the entry out, and
 * closing or resetting empties entries. Entries are moved out under the lock and destroyed after
 * it, so a host object's destructor may use the table again.
 */
#include "kernel/guest_handle.h"

#include <mutex>
#include <vector>

#include "kernel/kernel_files.h"
#include "kernel/kernel_threads.h"
#include "runtime/log.h"

namespace {
struct HandleTable {
  std::mutex mutex;
  std::vector<HandleEntry> entries = std::vector<HandleEntry>(GUEST_HANDLE_CAPACITY);
  uint32_t next = 0;  // where the search for a free entry starts
  uint32_t open = 0;
  RateLimit full_log;
};
HandleTable& table() {
  static HandleTable t;
  return t;
}
}  // namespace

// The search resumes after the last entry given out, so a closed number is not reused at once.
// With indexes 0 to 2 handed out and 1 closed, the next insert takes index 3 and returns
// 0x48000004.
uint32_t guest_handle_insert(HandleEntry entry) {
  HandleTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  for (uint32_t n = 0; n < GUEST_HANDLE_CAPACITY; ++n) {
    const uint32_t i = (t.next + n) % GUEST_HANDLE_CAPACITY;
    if (t.entries[i].kind == HandleKind::None) {
      t.entries[i] = std::move(entry);
      t.next = (i + 1) % GUEST_HANDLE_CAPACITY;
      ++t.open;
      return GUEST_HANDLE_TAG | (i + 1);
    }
  }
  if (rate_first(t.full_log, 1)) log_line("  [KERNEL] handle table full (%u entries): further handles refused", GUEST_HANDLE_CAPACITY);
  return 0;
}

bool guest_handle_lookup(uint32_t handle, HandleEntry& out) {
  if (!is_guest_handle(handle)) return false;
  HandleTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  const HandleEntry& e = t.entries[(handle & 0xFFFFu) - 1];
  if (e.kind == HandleKind::None) return false;
  // The copy shares ownership of the file or thread, which therefore outlives a close by another
  // thread.
  out = e;
  return true;
}

bool guest_handle_close(uint32_t handle) {
  if (!is_guest_handle(handle)) return false;
  HandleEntry gone;
  {
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    HandleEntry& e = t.entries[(handle & 0xFFFFu) - 1];
    if (e.kind == HandleKind::None) return false;
    gone = std::move(e);
    // Moving leaves `kind` unchanged, so this assignment is what frees the entry.
    e = HandleEntry{};
    --t.open;
  }
  // The host objects are released outside the table lock.
  return true;
}

uint32_t guest_handle_open_count() {
  HandleTable& t = table();
  std::lock_guard<std::mutex> lock(t.mutex);
  return t.open;
}

void guest_handle_reset() {
  std::vector<HandleEntry> gone(GUEST_HANDLE_CAPACITY);
  {
    HandleTable& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    gone.swap(t.entries);
    t.next = 0;
    t.open = 0;
    t.full_log.reset();
  }
}
