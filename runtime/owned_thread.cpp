/*
 * Keeps a process-wide list of running host threads beside the handles that join them. The
 * constructor adds an entry, the new thread removes it after its body returns, and running_threads
 * copies the list out under the same mutex. Handle and entry are independent, so a detached thread
 * stays listed until its body ends.
 */
#include "runtime/owned_thread.h"

#include <mutex>

namespace {
struct Entry {
  const char* name;
  const char* owner;
  // Tells apart threads that share a name and an owner, so that leave erases the right entry.
  uint64_t serial;
};
struct Registry {
  std::mutex mutex;
  std::vector<Entry> entries;
  uint64_t next = 1;
};
Registry& registry() {
  static Registry r;
  return r;
}
uint64_t enter(const char* name, const char* owner) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  const uint64_t serial = r.next++;
  r.entries.push_back({name, owner, serial});
  return serial;
}
void leave(uint64_t serial) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  for (auto it = r.entries.begin(); it != r.entries.end(); ++it) {
    if (it->serial == serial) {
      r.entries.erase(it);
      return;
    }
  }
}
}  // namespace

OwnedThread::OwnedThread(const char* name, const char* owner, std::function<void()> body) {
  // Listed before the thread exists, so a stop that follows at once still finds it.
  const uint64_t serial = enter(name, owner);
  thread_ = std::thread([serial, body = std::move(body)] {
    body();
    leave(serial);
  });
}

OwnedThread::OwnedThread(OwnedThread&& other) noexcept : thread_(std::move(other.thread_)) {}

OwnedThread& OwnedThread::operator=(OwnedThread&& other) noexcept {
  if (this != &other) {
    // Assigning over a joinable std::thread would call std::terminate, so the thread held until
    // now is waited for first.
    join();
    thread_ = std::move(other.thread_);
  }
  return *this;
}

OwnedThread::~OwnedThread() { join(); }

void OwnedThread::join() {
  if (!thread_.joinable()) return;
  if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();  // a thread cannot join itself
  else thread_.join();
}

void OwnedThread::detach() {
  if (thread_.joinable()) thread_.detach();
}

std::vector<RunningThread> running_threads() {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  std::vector<RunningThread> out;
  out.reserve(r.entries.size());
  for (const Entry& e : r.entries) out.push_back({e.name, e.owner});
  return out;
}
