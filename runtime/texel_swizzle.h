// The graphics chip's texel order of a swizzled (power-of-two) surface or texture: the bits of x and
// y interleaved, x first, until the smaller side's bits are used up; the larger side's further bits
// follow in order. The NV2A emulation reads and writes surfaces in this order, and the tools that
// write the game's textures store their texels in it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The masks whose set bits take the bits of x and of y.
inline void swizzle_masks(uint32_t width, uint32_t height, uint32_t& xmask, uint32_t& ymask) {
  xmask = ymask = 0;
  uint32_t bit = 1;
  for (uint32_t o = 1; (o < width || o < height) && bit; o <<= 1) {
    if (o < width) {
      xmask |= bit;
      bit <<= 1;
    }
    if (o < height) {
      ymask |= bit;
      bit <<= 1;
    }
  }
}

// The low bits of `value`, one by one, into the set bits of `mask`.
inline uint32_t swizzle_deposit(uint32_t value, uint32_t mask) {
  uint32_t out = 0;
  for (uint32_t bit = 1; mask; bit <<= 1) {
    const uint32_t low = mask & (~mask + 1);
    if (value & bit) out |= low;
    mask &= mask - 1;
  }
  return out;
}

// A width x height level of 32-bit texels in this order, each little-endian: texel (x, y) is
// `texel`(x, y).
template <class Texel>
std::vector<uint8_t> swizzled_texels32(uint32_t width, uint32_t height, Texel texel) {
  uint32_t xmask = 0, ymask = 0;
  swizzle_masks(width, height, xmask, ymask);
  std::vector<uint8_t> out(size_t{width} * height * 4);
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t at = swizzle_deposit(x, xmask) | swizzle_deposit(y, ymask), v = texel(x, y);
      for (int k = 0; k < 4; ++k) out[4 * size_t{at} + k] = static_cast<uint8_t>(v >> (8 * k));
    }
  return out;
}
