/*
 * Picks the scale of a render target and converts pixels and rectangles between guest size and
 * that scale. The factor from target_scale_for is at least 1, which shrink_pixels needs because it
 * divides by the square of its scale.
 */
#include "renderer/target_scale.h"

#include <cstring>

uint32_t target_scale_for(uint32_t setting, uint32_t width, uint32_t height, uint32_t max_side) {
  uint32_t s = setting < 1 ? 1 : setting > RENDER_SCALE_MAX ? RENDER_SCALE_MAX : setting;
  // For 1280 x 960 at setting 5 and a limit of 4096, 6400 and 5120 are too large and 3840 fits,
  // giving 3. The result stays 1 even if the unscaled size exceeds the limit.
  const uint32_t side = width > height ? width : height;
  while (s > 1 && uint64_t{side} * s > max_side) --s;
  return s;
}

void grow_pixels(const uint8_t* src, uint32_t src_pitch, uint32_t width, uint32_t height, uint32_t scale, uint8_t* dst,
                 uint32_t dst_pitch) {
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* in = src + size_t{y} * src_pitch;
    uint8_t* first = dst + size_t{y} * scale * dst_pitch;
    for (uint32_t x = 0; x < width; ++x)
      for (uint32_t k = 0; k < scale; ++k) std::memcpy(first + (size_t{x} * scale + k) * 4, in + size_t{x} * 4, 4);
    for (uint32_t k = 1; k < scale; ++k) std::memcpy(first + size_t{k} * dst_pitch, first, size_t{width} * scale * 4);
  }
}

void shrink_pixels(const uint8_t* src, uint32_t src_pitch, uint32_t width, uint32_t height, uint32_t scale,
                   uint8_t* dst, uint32_t dst_pitch) {
  const uint32_t n = scale * scale;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t sum[4] = {};
      for (uint32_t j = 0; j < scale; ++j) {
        const uint8_t* p = src + (size_t{y} * scale + j) * src_pitch + size_t{x} * scale * 4;
        for (uint32_t i = 0; i < scale; ++i, p += 4)
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
      }
      uint8_t* out = dst + size_t{y} * dst_pitch + size_t{x} * 4;
      // Adding n / 2 rounds to nearest: a 2 x 2 block of 10, 10, 11, 11 gives (42 + 2) / 4 = 11.
      for (int c = 0; c < 4; ++c) out[c] = uint8_t((sum[c] + n / 2) / n);
    }
}

ScaledRect scale_rect(ScaledRect r, uint32_t scale) {
  const int32_t s = int32_t(scale);
  return {r.left * s, r.top * s, r.right * s, r.bottom * s};
}
