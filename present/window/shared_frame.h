// What the window thread reads of the renderer's shared frame: the published handle and size
// with their generation (under a reader/writer lock), the serial of the last frame written and
// the guest-visible size of the picture. The renderer writes it through the three setters (the
// present port); the window thread opens the texture when the generation moves.
#pragma once
#include <cstdint>

struct SharedFrameHandle {
  void* handle;  // none: the window shows its own pixels
  uint32_t width, height;
  int32_t generation;
};

// Renderer side: stores the handle and size and moves the generation (none withdraws the frame).
void present_publish_handle(void* handle, uint32_t width, uint32_t height);
// Renderer side: one more frame was written into the shared texture.
void present_bump_serial();
// Renderer side: the guest-visible size of the published picture.
void present_set_source(uint32_t width, uint32_t height);

// Renderer side: whether the window draws the published frame (it then needs no copy of guest
// memory at every flip), and whether it found the keyed mutex abandoned since the last call (the
// renderer then withdraws the frame and builds a new one).
bool present_shows_shared_frame();
bool present_take_keyed_mutex_abandoned();

// Window side.
SharedFrameHandle present_published();
// Runs `use` with the published handle, size and generation while holding the lock in shared
// mode: the renderer cannot replace (and so release) the texture before `use` has opened it.
void present_with_published(void (*use)(void* user, const SharedFrameHandle& published), void* user);
int32_t present_generation();
int32_t present_serial();
void present_source(uint32_t* width, uint32_t* height);
// The window's acquire of the shared texture reported an abandoned mutex.
void present_note_keyed_mutex_abandoned();
// What the window's last pass drew: the shared frame or its own pixels, and with vsync or not.
void present_note_shown(bool shared, bool vsync);
// The window's sleep between passes that presented nothing: 1 ms while it shows published
// frames without vsync (new ones may come at any time), else 16 ms.
uint32_t present_idle_sleep_ms();

void shared_frame_reset();
