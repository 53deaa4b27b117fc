// The frame window on Windows: a Win32 window owned by the window thread. The guest frame is
// drawn through a Direct3D 11 device and swap chain of the window's own (a full-screen triangle
// whose pixel shader area-filters the frame into the letterbox viewport), or with GDI
// (StretchDIBits under the integer letterbox rule) when the device cannot be made or
// VEXLIN_D3D_PRESENT starts with "0". Key messages go to the settings overlay first, then to the
// window's own keys (F11 and Alt+Enter full screen, Delete screenshot), then to the key-state
// table; raw keyboard input keeps the table current while the window is not focused.
#pragma once
#include <cstdint>
#include <vector>

#include "present/window/frame_window.h"

// Null on builds other than Windows.
const WindowHost* win32_window_host();
// The client area as the last present left it (0x00RRGGBB, top-down): the Direct3D path's back
// buffer read before it was shown, or the GDI path's window contents; empty without a window.
// For tests: the window thread must be the caller (it owns the device).
std::vector<uint32_t> win32_window_read_client(int32_t& width, int32_t& height);
// True while the window presents through Direct3D 11 (false: GDI).
bool win32_present_active();
// The window's handle (an HWND) while it is open, else null; any thread may ask.
void* win32_window_handle();
