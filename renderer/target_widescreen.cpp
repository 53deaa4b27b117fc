/*
 * Maps draws, texture coordinates, clears and pixel copies between a surface and a target widened
 * on both sides. The two full-width tests tell whether a batch fills the widened target;
 * widescreen_squeeze takes such an answer, and its result tells widescreen_uv whether to remap a
 * sampled target. Clears make the same choice for rectangles in widescreen_box, and
 * resample_pixels resizes the pixels themselves.
 */
#include "renderer/target_widescreen.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "nv2a/nv2a_backend.h"

float widescreen_squeeze(uint32_t width, uint32_t wide, bool full_width) {
  if (wide == 0 || full_width || width == 0) return 0.0f;
  // Width 640 with wide 80 gives 1 - 640 / 800 = 0.2.
  return 1.0f - float(width) / float(width + 2 * wide);
}

WidescreenUv widescreen_uv(bool view_is_wide_target, uint32_t target_width, uint32_t target_wide, float squeeze) {
  if (!(squeeze > 0.0f) || !view_is_wide_target || target_wide == 0) return {1.0f, 0.0f};
  const float full = float(target_width + 2 * target_wide);
  // For 640 and 80 the scale is 0.8 and the offset 0.1, so coordinates 0 to 1 land on 0.1 to 0.9.
  return {float(target_width) / full, float(target_wide) / full};
}

bool full_width_quad(const GpuVertex* v, uint32_t count, uint32_t surface_width) {
  if (!v || count == 0) return false;
  const float w0 = v[0].rhw, tolerance = std::fabs(w0) * 0.000001f + 0.000000000001f;
  float low = v[0].x, high = v[0].x;
  for (uint32_t i = 0; i < count; ++i) {
    // The negated comparison also rejects NaN, which a plain greater-than test would let through.
    if (!(std::fabs(v[i].rhw - w0) <= tolerance)) return false;
    low = std::min(low, v[i].x);
    high = std::max(high, v[i].x);
  }
  return low <= 1.0f && high >= float(surface_width) - 1.0f;
}

bool gpu_vsh_full_width(int32_t slot, const float* vertices, uint32_t vertex_count, uint32_t attributes, float c0x,
                        float c1x, float aa_sx, uint32_t surface_width) {
  if (slot != 3 || !vertices || vertex_count == 0 || attributes == 0) return false;
  const size_t stride = size_t{attributes} * 4;
  // A position is four floats with w last. It is compared exactly here, without the tolerance of
  // full_width_quad.
  const float w0 = vertices[3];
  float low = 0, high = 0;
  for (uint32_t i = 0; i < vertex_count; ++i) {
    const float* p = vertices + stride * i;
    if (p[3] != w0) return false;
    const float x = (c0x * p[0] + c1x) * aa_sx;
    low = i == 0 ? x : std::min(low, x);
    high = i == 0 ? x : std::max(high, x);
  }
  return low <= 1.0f && high >= float(surface_width) - 1.0f;
}

TargetRect widescreen_clear_rect(bool ranges_set, uint32_t first_column, uint32_t last_column, uint32_t first_row,
                                 uint32_t last_row, uint32_t aa_x, uint32_t aa_y, uint32_t width, uint32_t height,
                                 uint32_t wide, uint32_t scale) {
  aa_x = aa_x ? aa_x : 1;
  aa_y = aa_y ? aa_y : 1;
  const TargetRect r{0, 0, int32_t((width + 2 * wide) * scale), int32_t(height * scale)};
  if (!ranges_set) return r;
  // Columns 0 to 319 at aa_x 2 become 0 to 640, right edge exclusive. The cut to width lets a
  // range running past the surface still count as whole in widescreen_box.
  const int64_t x1 = int64_t{first_column} * aa_x, x2 = std::min<int64_t>(int64_t{last_column + 1} * aa_x, width);
  const int64_t y1 = int64_t{first_row} * aa_y, y2 = std::min<int64_t>(int64_t{last_row + 1} * aa_y, height);
  if (!(x1 < x2 && y1 < y2)) return r;
  return widescreen_box(x1, y1, x2, y2, width, wide, scale);
}

TargetRect widescreen_box(int64_t left, int64_t top, int64_t right, int64_t bottom, uint32_t width, uint32_t wide,
                          uint32_t scale) {
  const bool whole_width = left <= 0 && right >= int64_t{width};
  // With width 640, wide 80 and scale 2, columns 100 to 200 become 360 to 560, while 0 to 640
  // becomes 0 to 1600. Rows are scaled but not shifted.
  const int64_t l = whole_width ? 0 : left + wide, r = whole_width ? int64_t{width} + 2 * wide : right + wide;
  const int64_t s = scale;
  return {int32_t(l * s), int32_t(top * s), int32_t(r * s), int32_t(bottom * s)};
}

void resample_pixels(const uint8_t* src, uint32_t src_pitch, uint32_t sw, uint32_t sh, uint8_t* dst,
                     uint32_t dst_pitch, uint32_t dw, uint32_t dh) {
  if (!src || !dst || !sw || !sh || !dw || !dh) return;
  // Source pixels per target pixel, held at 1 or more so that enlarging takes one bilinear sample.
  // From 800 to 640 columns, rx is 1.25 and nx is 2.
  const double rx = std::max(1.0, double(sw) / double(dw)), ry = std::max(1.0, double(sh) / double(dh));
  const int nx = std::min(int(std::ceil(rx)), 8), ny = std::min(int(std::ceil(ry)), 8);
  const auto texel = [&](int64_t x, int64_t y, int c) {
    // Bilinear neighbours can fall at -1 or at sw, hence the signed coordinates.
    x = std::clamp<int64_t>(x, 0, sw - 1);
    y = std::clamp<int64_t>(y, 0, sh - 1);
    return double(src[size_t(y) * src_pitch + size_t(x) * 4 + size_t(c)]);
  };
  // One bilinear sample at source position (px, py) in pixels (texel centres at i + 0.5).
  const auto bilinear = [&](double px, double py, int c) {
    const double fx = px - 0.5, fy = py - 0.5;
    const double x0 = std::floor(fx), y0 = std::floor(fy);
    const double ax = fx - x0, ay = fy - y0;
    const int64_t ix = int64_t(x0), iy = int64_t(y0);
    const double top = texel(ix, iy, c) * (1 - ax) + texel(ix + 1, iy, c) * ax;
    const double bottom = texel(ix, iy + 1, c) * (1 - ax) + texel(ix + 1, iy + 1, c) * ax;
    return top * (1 - ay) + bottom * ay;
  };
  for (uint32_t ty = 0; ty < dh; ++ty) {
    const double cy = (ty + 0.5) * double(sh) / double(dh);
    for (uint32_t tx = 0; tx < dw; ++tx) {
      // With sw equal to dw this is tx + 0.5, so ax in bilinear is 0 and the column is copied
      // unblended.
      const double cx = (tx + 0.5) * double(sw) / double(dw);
      uint8_t* out = dst + size_t(ty) * dst_pitch + size_t(tx) * 4;
      for (int c = 0; c < 4; ++c) {
        double sum = 0;
        // The samples are spread evenly around the centre: rx 1.25 and nx 2 put them 0.3125 source
        // pixels to either side.
        for (int y = 0; y < ny; ++y)
          for (int x = 0; x < nx; ++x)
            sum += bilinear(cx + ((x + 0.5) / nx - 0.5) * rx, cy + ((y + 0.5) / ny - 0.5) * ry, c);
        out[c] = uint8_t(std::clamp(std::lround(sum / (nx * ny)), 0L, 255L));
      }
    }
  }
}
