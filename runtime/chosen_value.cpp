// The overrides of chosen values that tests put in place, newest last.
#include "runtime/chosen_value.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace chosen_value_detail {

std::atomic<int> g_override_count{0};

namespace {
struct Override {
  const void* key;
  unsigned char bytes[MAX_BYTES];
};
struct Overrides {
  std::mutex lock;
  std::vector<Override> list;
};
Overrides& overrides() {
  static Overrides o;
  return o;
}
}  // namespace

// Walks from the newest entry back, so when two scopes nest on one key, the inner one's bytes are
// copied out. `out` stays untouched when the key has no entry.
bool find(const void* key, void* out, size_t size) {
  Overrides& o = overrides();
  std::lock_guard<std::mutex> hold(o.lock);
  for (auto it = o.list.rbegin(); it != o.list.rend(); ++it)
    if (it->key == key) {
      std::memcpy(out, it->bytes, size);
      return true;
    }
  return false;
}

void push(const void* key, const void* value, size_t size) {
  Overrides& o = overrides();
  std::lock_guard<std::mutex> hold(o.lock);
  Override entry{key, {}};
  std::memcpy(entry.bytes, value, size);
  o.list.push_back(entry);
  // Relaxed is enough: the count only sends readers on to find, where the lock guards the list.
  g_override_count.fetch_add(1, std::memory_order_relaxed);
}

void pop(const void* key) {
  Overrides& o = overrides();
  std::lock_guard<std::mutex> hold(o.lock);
  for (auto it = o.list.rbegin(); it != o.list.rend(); ++it)
    if (it->key == key) {
      // A reverse iterator's base() lies one element further on, hence the step: for index 1 of 3,
      // it.base() is index 2 and std::next(it).base() is index 1.
      o.list.erase(std::next(it).base());
      g_override_count.fetch_sub(1, std::memory_order_relaxed);
      return;
    }
}

}  // namespace chosen_value_detail
