/*
 * Holds the one record, g_frame, through which the renderer and the window thread tell each other
 * about the shared frame. The handle, its size and the generation are published under the
 * exclusive lock and read together under the shared one. Serial, source size and status flags are
 * atomics, so they can be polled without waiting for a publish.
 */
#include "present/window/shared_frame.h"

#include <atomic>
#include <mutex>
#include <shared_mutex>

namespace {

struct SharedFrameState {
  std::shared_mutex lock;
  void* handle = nullptr;
  uint32_t width = 0, height = 0;
  std::atomic<int32_t> generation{0};
  std::atomic<int32_t> serial{0};
  std::atomic<uint32_t> source_width{0}, source_height{0};
  std::atomic<bool> abandoned{false};
  std::atomic<bool> shows_shared{false}, fast_poll{false};
};
SharedFrameState g_frame;

}  // namespace

// The generation moves inside the exclusive lock, so a reader holding the shared lock gets the
// number that belongs to the handle it sees. The call waits while a present_with_published
// callback is running.
void present_publish_handle(void* handle, uint32_t width, uint32_t height) {
  std::unique_lock<std::shared_mutex> hold(g_frame.lock);
  g_frame.handle = handle;
  g_frame.width = width;
  g_frame.height = height;
  g_frame.generation.fetch_add(1);
}

void present_bump_serial() { g_frame.serial.fetch_add(1); }

void present_set_source(uint32_t width, uint32_t height) {
  g_frame.source_width.store(width);
  g_frame.source_height.store(height);
}

SharedFrameHandle present_published() {
  std::shared_lock<std::shared_mutex> hold(g_frame.lock);
  return {g_frame.handle, g_frame.width, g_frame.height, g_frame.generation.load()};
}

// The callback must not publish or reset: both take the same mutex exclusively, and this thread
// already holds it.
void present_with_published(void (*use)(void* user, const SharedFrameHandle& published), void* user) {
  std::shared_lock<std::shared_mutex> hold(g_frame.lock);
  use(user, {g_frame.handle, g_frame.width, g_frame.height, g_frame.generation.load()});
}

int32_t present_generation() { return g_frame.generation.load(); }
int32_t present_serial() { return g_frame.serial.load(); }

void present_source(uint32_t* width, uint32_t* height) {
  *width = g_frame.source_width.load();
  *height = g_frame.source_height.load();
}

bool present_shows_shared_frame() { return g_frame.shows_shared.load(); }
// Reading clears the flag in one step, so several notes before a take yield a single true.
bool present_take_keyed_mutex_abandoned() { return g_frame.abandoned.exchange(false); }
void present_note_keyed_mutex_abandoned() { g_frame.abandoned.store(true); }

void present_note_shown(bool shared, bool vsync) {
  g_frame.shows_shared.store(shared);
  g_frame.fast_poll.store(shared && !vsync);
}

uint32_t present_idle_sleep_ms() { return g_frame.fast_poll.load() ? 1 : 16; }

void shared_frame_reset() {
  std::unique_lock<std::shared_mutex> hold(g_frame.lock);
  g_frame.handle = nullptr;
  g_frame.width = g_frame.height = 0;
  g_frame.generation.store(0);
  g_frame.serial.store(0);
  g_frame.source_width.store(0);
  g_frame.source_height.store(0);
  g_frame.abandoned.store(false);
  g_frame.shows_shared.store(false);
  g_frame.fast_poll.store(false);
}
