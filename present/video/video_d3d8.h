// The video texture path of the frame window: while the Direct3D 8-style device layer has a
// device (d3d8_device non-null; start-up never makes one), the current movie frame also goes
// into a texture of the layer (linear A8R8G8B8, format code 18) and is drawn over the device's
// whole back buffer through its operations. Without a device nothing here is touched and the
// movie reaches the window through its own frame only.
#pragma once
#include <cstdint>

// Uploads and draws one frame of width x height pixels (0xAARRGGBB, rows of width); false when
// there is no device or the texture cannot be made or filled (a line says why, once per video).
bool video_d3d8_draw(const uint32_t* frame, int32_t width, int32_t height);
// Whether the frame window's movies take the device layer's path (a device exists).
bool video_d3d8_available();
// Gives the video texture back (the video closed).
void video_d3d8_release();
