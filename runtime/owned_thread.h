// The program's host threads and their owners, in one place. Every thread a subsystem starts is an
// `OwnedThread`: it is listed while it runs (name and owning subsystem), and its owner's `stop`
// joins it. Tests check that no listed thread outlives its suite.
#pragma once
#include <functional>
#include <string>
#include <thread>
#include <vector>

struct RunningThread {
  std::string name;
  std::string owner;
};

class OwnedThread {
 public:
  OwnedThread() = default;
  // Starts `body` on a new thread listed as `name` of `owner` (both string literals).
  OwnedThread(const char* name, const char* owner, std::function<void()> body);
  OwnedThread(OwnedThread&& other) noexcept;
  OwnedThread& operator=(OwnedThread&& other) noexcept;
  OwnedThread(const OwnedThread&) = delete;
  OwnedThread& operator=(const OwnedThread&) = delete;
  // A thread still running when its handle goes is a fault of its owner: it is joined here.
  ~OwnedThread();

  bool joinable() const { return thread_.joinable(); }
  void join();
  // Gives up on a thread that does not end (a guest thread at shut-down): it stays listed until
  // it ends, so the thread check still names it.
  void detach();
  std::thread::id get_id() const { return thread_.get_id(); }

 private:
  std::thread thread_;
};

// The listed threads that have not ended yet.
std::vector<RunningThread> running_threads();
