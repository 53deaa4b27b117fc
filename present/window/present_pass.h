// One pass of the frame window's GPU present, decided here and carried out by the window's own
// device through `PresentDeviceOps` (Direct3D 11 on Windows). When the renderer publishes its
// frames, the pass opens the published shared texture on the present device (a new generation
// opens, a generation without a handle closes) and draws it; otherwise it uploads and draws the
// window's own 640 x 480 guest frame. It never waits for the renderer: the shared texture is
// taken with a zero timeout, and a pass that cannot take it presents nothing.
// Window thread only.
#pragma once
#include <cstdint>

#include "present/window/letterbox.h"

struct PresentDeviceOps {
  void* user;
  // Opens the shared handle on the present device: the texture, its keyed mutex and a
  // shader-resource view. False on any failure, with whatever was opened released again.
  bool (*open_shared)(void* user, void* handle);
  // Releases the opened shared texture, mutex and view (nothing when none is open).
  void (*close_shared)(void* user);
  // Resizes the swap chain's buffers to the client size and makes the back buffer's view again;
  // false when either fails.
  bool (*resize)(void* user, uint32_t width, uint32_t height);
  // Fills the frame texture from the window's pixels (0x00RRGGBB, frame width x 4 bytes a row).
  void (*upload)(void* user, const uint32_t* pixels);
  // Binds the back buffer and clears it to opaque black.
  void (*clear)(void* user);
  // AcquireSync(key 0, timeout 0) on the opened texture's keyed mutex: 0 when taken, 0x80 when
  // abandoned, else the wait's result.
  uint32_t (*acquire)(void* user);
  // Draws the shared texture (`shared`) or the frame texture into `viewport` with the area
  // filter's constants `src` (picture width, height, width / viewport width, height / viewport
  // height).
  void (*draw)(void* user, bool shared, const PresentViewport& viewport, const float src[4]);
  // Flush, then ReleaseSync(key 0).
  void (*release)(void* user);
  // Present shots of the drawn back buffer, taken before it is shown.
  void (*shots)(void* user);
  // Presents the swap chain (sync interval 1 with vsync); the result code.
  uint32_t (*present)(void* user, bool vsync);
};

struct PresentPass {
  bool active = false;  // the device may present; a failed resize ends it for the run
  bool trace = false;   // VEXLIN_QVX_PRESENT_TRACE
  uint32_t frame_width = 0, frame_height = 0;
  uint32_t client_width = 0, client_height = 0;
  // The shared frame open on the present device.
  bool opened = false;
  uint32_t opened_width = 0, opened_height = 0;
  int32_t opened_generation = 0;
  int64_t shown_serial = -1;  // serial of the last frame drawn from it; -1 after each opening
  // Rate limit of the letterbox line.
  int letterbox_logs = 0;
  uint32_t last_logged_width = 0, last_logged_aspect_width = 0, last_logged_client_width = 0;
};

// The pass's state for a device that was just made for a frame of frame_width x frame_height in a
// client of client_width x client_height. `trace_text` is VEXLIN_QVX_PRESENT_TRACE (null: unset).
void present_pass_start(PresentPass& p, uint32_t frame_width, uint32_t frame_height, uint32_t client_width,
                        uint32_t client_height, const char* trace_text);
// Follows the renderer's publications when the published generation moved: opens the new
// handle, or closes the opened texture when the frame was withdrawn.
void present_open_shared_frame(PresentPass& p, const PresentDeviceOps& ops);
// One present of the window's pixels or the shared frame into a client of client_width x
// client_height. True when a frame was presented with vsync on (the caller then does not sleep).
bool present_pass(PresentPass& p, const PresentDeviceOps& ops, const uint32_t* pixels, uint32_t client_width,
                  uint32_t client_height, bool vsync, bool stretch);
// Closes the shared frame and ends the pass (the device is going away).
void present_pass_end(PresentPass& p, const PresentDeviceOps& ops);
