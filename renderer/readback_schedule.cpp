#include "renderer/readback_schedule.h"

#include <cstdlib>
#include <cstring>

#include "nv2a/nv2a_backend.h"
#include "runtime/guest_memory.h"

uint32_t readback_interval_from(const char* rbevery, bool skip) {
  if (skip) return 0;
  if (rbevery == nullptr) return 8;
  char* end = nullptr;
  const long v = std::strtol(rbevery, &end, 10);
  if (end == rbevery) return 0;  // not a number
  if (v < 0) return 1;
  return v > 0x7FFFFFFF ? 0x7FFFFFFFu : uint32_t(v);
}

ReadbackAction readback_action(const ReadbackSlotState& s, uint32_t slot, uint32_t frame, uint32_t interval) {
  if (!s.has_colour || !s.dirty) return ReadbackAction::none;
  // A target never sampled, or not sampled in the last two frames, is read back at once (as
  // with interval 1). Stamp 0 means never: without that test the first two flips of a run
  // would defer targets that nothing samples.
  if (s.sampled_frame == 0 || uint64_t{s.sampled_frame} + 2 < frame || interval == 1) return ReadbackAction::read;
  if (interval == 0) return ReadbackAction::clear_dirty;
  if ((frame + slot) % interval != 0) return ReadbackAction::defer;
  return ReadbackAction::read;
}

bool copy_rows_to_guest(uint32_t address, uint32_t pitch, uint32_t row_bytes, uint32_t rows, const uint8_t* src,
                        uint32_t src_pitch) {
  if (rows == 0 || row_bytes == 0 || src == nullptr) return false;
  if (row_bytes > pitch && rows > 1) return false;  // rows would overlap each other
  const uint64_t extent = uint64_t{pitch} * (rows - 1) + row_bytes;
  if (refuse_surface(address, extent, "read back into")) return false;
  for (uint32_t y = 0; y < rows; ++y)
    std::memcpy(g2h(address + y * pitch), src + size_t{y} * src_pitch, row_bytes);
  return true;
}

namespace {
// Calls fn(row-major byte offset, Morton byte offset) for each pixel the texture holds.
template <class Fn>
void each_morton_pixel(uint32_t width, uint32_t height, uint32_t bpp, uint32_t swizzle, uint32_t rows_pitch, Fn fn) {
  const uint32_t tw = 1u << (swizzle >> 8 & 0xF), th = 1u << (swizzle >> 16 & 0xF);
  uint32_t xmask, ymask;
  swizzle_masks(tw, th, xmask, ymask);
  const uint32_t w = width < tw ? width : tw, h = height < th ? height : th;
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t yo = swizzle_deposit(y, ymask);
    for (uint32_t x = 0; x < w; ++x)
      fn(size_t{y} * rows_pitch + size_t{x} * bpp, size_t{yo | swizzle_deposit(x, xmask)} * bpp);
  }
}
}  // namespace

void rows_to_morton(const uint8_t* rows, uint32_t rows_pitch, uint32_t width, uint32_t height, uint32_t bpp,
                    uint32_t swizzle, uint8_t* morton) {
  each_morton_pixel(width, height, bpp, swizzle, rows_pitch,
                    [&](size_t r, size_t m) { std::memcpy(morton + m, rows + r, bpp); });
}

void morton_to_rows(const uint8_t* morton, uint32_t width, uint32_t height, uint32_t bpp, uint32_t swizzle,
                    uint8_t* rows, uint32_t rows_pitch) {
  each_morton_pixel(width, height, bpp, swizzle, rows_pitch,
                    [&](size_t r, size_t m) { std::memcpy(rows + r, morton + m, bpp); });
}

uint32_t widen_565(uint32_t v) {
  const uint32_t r = ((v >> 11) & 0x1F) << 3, g = ((v >> 5) & 0x3F) << 2, b = (v & 0x1F) << 3;
  return 0xFF000000u | r << 16 | g << 8 | b;
}

uint16_t narrow_565(uint32_t c) { return uint16_t((c >> 8 & 0xF800) | (c >> 5 & 0x07E0) | (c >> 3 & 0x001F)); }
