// The settings overlay on Windows: a layered popup owned by the frame window, over its client area,
// that never takes focus or mouse input. The overlay's layout is painted with GDI into a 32-bit
// top-down DIB; pixels inside the panel's outline are opaque, the rest black at alpha 0xA8 so the
// game shows through dimmed.
#pragma once
#include <cstdint>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "present/settings/overlay_layout.h"

// The overlay's fonts as GDI measures them (the layout is made with these).
const OverlayTextMetrics& win32_overlay_metrics();
// One window pass: shows, moves and repaints the overlay over `owner` while it is open (only when
// its layout or place changed), hides it while closed.
void win32_overlay_update(HWND owner);
void win32_overlay_destroy();
#endif

// The last painted overlay image (premultiplied 0xAARRGGBB, top-down); empty when none was painted.
std::vector<uint32_t> win32_overlay_image(int32_t& width, int32_t& height);
