// What the window thread reads of the renderer's shared frame: the published handle and size
// with their generation (under a reader/writer lock), the serial of the last frame written and
// the guest-visible size of the picture. The renderer writes it through the three setters (the
// video port); the window thread opens the texture when the generation moves.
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

// Window side.
SharedFrameHandle present_published();
int32_t present_generation();
int32_t present_serial();
void present_source(uint32_t* width, uint32_t* height);

void shared_frame_reset();
