// Where the guest picture goes inside the window's client area. Two rules: the integer rule of
// the plain (software) path, and the float viewport of the GPU present with its aspect handling.
#pragma once
#include <cstdint>

struct LetterboxRect {
  int32_t x, y, width, height;
};

// The integer rule: the largest rectangle of the frame's shape that fits the client, centred.
// A client side of 0 or less gives an empty rectangle.
LetterboxRect letterbox_fit(int32_t frame_width, int32_t frame_height, int32_t client_width, int32_t client_height);

struct PresentViewport {
  float x, y, width, height;
  uint32_t aspect_width, aspect_height;  // the shape that was kept
};

// The GPU present's viewport for a picture of texture_width x texture_height whose guest-visible
// size is source_width x source_height (0: the texture's). A horizontally doubled 4:3 picture
// (width x 3 = height x 8, such as 1280 x 480) keeps the shape of half its width. With stretch the
// picture fills the client.
PresentViewport present_viewport(uint32_t texture_width, uint32_t texture_height, uint32_t source_width,
                                 uint32_t source_height, uint32_t client_width, uint32_t client_height, bool stretch);

// Draws `frame` (0x00RRGGBB, top-down) into `client` (client_width x client_height) under the
// integer rule with nearest-neighbour scaling; the bars are black. What a software window shows.
void letterbox_compose(const uint32_t* frame, int32_t frame_width, int32_t frame_height, uint32_t* client,
                       int32_t client_width, int32_t client_height);
