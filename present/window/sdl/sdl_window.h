// The frame window on SDL3: a window with a renderer; the guest frame is uploaded to a streaming
// texture and drawn under the letterbox rule (or stretched), with black bars. Key events go to the
// settings overlay first, then to the window's own keys (F11 and Alt+Enter full screen, Delete
// screenshot), then to the keyboard table (no presses while the overlay holds input). Mouse
// buttons reach the keyboard table too; where no raw-input thread exists the window also feeds
// mouse-and-keyboard mode its motion, wheel, buttons, keys and focus.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "present/window/frame_window.h"

// Null on builds without SDL3.
const WindowHost* sdl_window_host();
// What the renderer last drew into the client area, read back (0x00RRGGBB, top-down); empty
// without a window.
std::vector<uint32_t> sdl_window_read_client(int32_t& width, int32_t& height);
// The open window's SDL renderer ("opengl", "software", ...); empty without a window. Where the
// display's OpenGL is drawn on the CPU the window takes SDL's software renderer, unless
// SDL_RENDER_DRIVER names one.
std::string sdl_window_renderer();
