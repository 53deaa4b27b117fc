// Render targets drawn at an integer multiple of the guest surface size (the video settings'
// render scale, 1 to 5): where guest pixels go up into a scaled target and where the scaled
// pixels come back down to guest size. Pixels are B8G8R8A8 words.
#pragma once
#include <cstdint>

constexpr uint32_t RENDER_SCALE_MAX = 5;

// The scale a render target is made at: the setting clamped to 1..RENDER_SCALE_MAX, and lowered
// until the scaled size fits the device's texture limit (`max_side` texels a side).
uint32_t target_scale_for(uint32_t setting, uint32_t width, uint32_t height, uint32_t max_side);

// Guest pixels (`width` x `height`, rows `src_pitch` bytes apart) into a target `scale` times as
// large (rows `dst_pitch` bytes apart): each pixel becomes a scale x scale block.
void grow_pixels(const uint8_t* src, uint32_t src_pitch, uint32_t width, uint32_t height, uint32_t scale, uint8_t* dst,
                 uint32_t dst_pitch);

// A target `scale` times as large as the guest surface (rows `src_pitch` bytes apart) down to
// `width` x `height` guest pixels (rows `dst_pitch` bytes apart): each channel of a guest pixel is
// the rounded mean of its scale x scale block, so a target drawn at scale 1 and grown gives its
// pixels back unchanged.
void shrink_pixels(const uint8_t* src, uint32_t src_pitch, uint32_t width, uint32_t height, uint32_t scale,
                   uint8_t* dst, uint32_t dst_pitch);

// A rectangle in guest pixels as the scaled target's pixels (every edge times the scale).
struct ScaledRect {
  int32_t left, top, right, bottom;
};
ScaledRect scale_rect(ScaledRect r, uint32_t scale);
