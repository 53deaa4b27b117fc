// Widescreen render targets: the squeeze of ordinary draws and the texture-coordinate map of
// widened targets, the full-width tests of screen-space and program batches, the clear rectangle
// in a widened target, and the copy pass's resampling between guest and widened sizes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "nv2a/vertex/nv2a_gpu_stream.h"
#include "renderer/target_widescreen.h"

namespace {

TEST(TargetWidescreen, SqueezeAndTextureMapOfAWidenedTarget) {
  EXPECT_FLOAT_EQ(widescreen_squeeze(640, 106, false), 1.0f - 640.0f / 852.0f);
  EXPECT_EQ(widescreen_squeeze(640, 106, true), 0.0f);  // a full-width draw fills the widened width
  EXPECT_EQ(widescreen_squeeze(640, 0, false), 0.0f);
  EXPECT_EQ(widescreen_squeeze(1280, 212, false), widescreen_squeeze(640, 106, false));
  const float squeeze = widescreen_squeeze(640, 106, false);
  const WidescreenUv t = widescreen_uv(true, 640, 106, squeeze);
  EXPECT_FLOAT_EQ(t.scale, 640.0f / 852.0f);
  EXPECT_FLOAT_EQ(t.offset, 106.0f / 852.0f);
  for (const WidescreenUv u : {widescreen_uv(false, 640, 106, squeeze), widescreen_uv(true, 640, 106, 0.0f),
                               widescreen_uv(true, 640, 0, squeeze)}) {
    EXPECT_EQ(u.scale, 1.0f);
    EXPECT_EQ(u.offset, 0.0f);
  }
}

TEST(TargetWidescreen, FullWidthBatches) {
  std::vector<GpuVertex> v(4);
  const float xs[4] = {0.5f, 640.0f, 0.5f, 640.0f};
  for (int i = 0; i < 4; ++i) v[i].x = xs[i], v[i].rhw = 0.25f;
  EXPECT_TRUE(full_width_quad(v.data(), 4, 640));
  v[3].rhw = 0.25f * (1.0f + 0.5e-6f);  // within the tolerance
  EXPECT_TRUE(full_width_quad(v.data(), 4, 640));
  v[3].rhw = 0.26f;  // not flat: a 3-D polygon
  EXPECT_FALSE(full_width_quad(v.data(), 4, 640));
  v[3].rhw = 0.25f;
  v[0].x = v[2].x = 2.0f;  // starts beyond the first column
  EXPECT_FALSE(full_width_quad(v.data(), 4, 640));
  v[0].x = v[2].x = 0.0f;
  v[1].x = v[3].x = 638.5f;  // ends before the last
  EXPECT_FALSE(full_width_quad(v.data(), 4, 640));
  EXPECT_FALSE(full_width_quad(v.data(), 0, 640));

  // Program batches: position attribute 0 of two-attribute vertices; screen x = (2x + 320) x 1.
  const float in[3][8] = {{-160, 0, 0, 1, 9, 9, 9, 9}, {160, 5, 0, 1, 9, 9, 9, 9}, {0, 9, 0, 1, 9, 9, 9, 9}};
  EXPECT_TRUE(gpu_vsh_full_width(3, &in[0][0], 3, 2, 2.0f, 320.0f, 1.0f, 640));
  EXPECT_FALSE(gpu_vsh_full_width(1, &in[0][0], 3, 2, 2.0f, 320.0f, 1.0f, 640));  // only slot 3
  EXPECT_FALSE(gpu_vsh_full_width(3, &in[0][0], 3, 2, 1.0f, 320.0f, 1.0f, 640));  // covers 160..480
  EXPECT_TRUE(gpu_vsh_full_width(3, &in[0][0], 3, 2, 1.0f, 160.0f, 2.0f, 640));   // the surface's x scale
  float tilted[3][8];
  std::memcpy(tilted, in, sizeof in);
  tilted[2][3] = 2;  // another w
  EXPECT_FALSE(gpu_vsh_full_width(3, &tilted[0][0], 3, 2, 2.0f, 320.0f, 1.0f, 640));
}

TEST(TargetWidescreen, ClearRectanglesOfAWidenedTarget) {
  struct Case {
    bool set;
    uint32_t c0, c1, r0, r1, aa_x, wide, scale;
    TargetRect want;
  } cases[] = {
      {false, 100, 199, 0, 479, 1, 106, 1, {0, 0, 852, 480}},           // no rectangle: the whole target
      {true, 0, 639, 0, 479, 1, 106, 1, {0, 0, 852, 480}},              // the surface's width: the margins too
      {true, 100, 199, 10, 19, 1, 106, 1, {206, 10, 306, 20}},          // shifted by wide
      {true, 100, 199, 10, 19, 1, 106, 2, {412, 20, 612, 40}},          // times the scale
      {true, 600, 900, 0, 0, 1, 106, 1, {706, 0, 746, 1}},              // clamped to the surface
      {true, 0, 639, 0, 479, 2, 212, 1, {0, 0, 1704, 480}},             // anti-aliased: 1280 wide
      {true, 300, 200, 0, 479, 1, 106, 1, {0, 0, 852, 480}},            // empty: the whole target
      {true, 100, 199, 10, 19, 1, 0, 1, {100, 10, 200, 20}},            // no extension
  };
  for (const Case& c : cases) {
    const TargetRect r = widescreen_clear_rect(c.set, c.c0, c.c1, c.r0, c.r1, c.aa_x, 1, 640 * c.aa_x, 480, c.wide, c.scale);
    EXPECT_EQ(r.left, c.want.left) << c.c0 << ".." << c.c1 << " wide " << c.wide;
    EXPECT_EQ(r.top, c.want.top) << c.c0 << ".." << c.c1;
    EXPECT_EQ(r.right, c.want.right) << c.c0 << ".." << c.c1 << " wide " << c.wide;
    EXPECT_EQ(r.bottom, c.want.bottom) << c.c0 << ".." << c.c1;
  }
}

// The copy pass's resampling: an unchanged size copies exactly, a whole-number shrink averages
// each block, a uniform picture stays uniform, and widening then squeezing back gives a smooth
// picture back within a step of its values.
TEST(TargetWidescreen, ResamplingBetweenGuestAndWidenedSizes) {
  const uint32_t w = 16, h = 4;
  std::vector<uint8_t> src(w * h * 4), out(w * h * 4);
  for (uint32_t i = 0; i < src.size(); ++i) src[i] = uint8_t((i * 37 + 11) & 0xFF);
  resample_pixels(src.data(), w * 4, w, h, out.data(), w * 4, w, h);
  EXPECT_EQ(out, src);
  std::vector<uint8_t> half((w / 2) * (h / 2) * 4);
  resample_pixels(src.data(), w * 4, w, h, half.data(), (w / 2) * 4, w / 2, h / 2);
  for (uint32_t y = 0; y < h / 2; ++y)
    for (uint32_t x = 0; x < w / 2; ++x)
      for (uint32_t c = 0; c < 4; ++c) {
        int sum = 0;
        for (uint32_t k = 0; k < 4; ++k) sum += src[((2 * y + k / 2) * w + 2 * x + k % 2) * 4 + c];
        EXPECT_NEAR(half[(y * (w / 2) + x) * 4 + c], sum / 4.0, 0.51) << x << "," << y << " " << c;
      }
  // 640 -> 852 -> 640 of a horizontal ramp and of a uniform colour.
  const uint32_t gw = 640, fw = 852, rows = 2;
  std::vector<uint8_t> ramp(gw * rows * 4), wide(fw * rows * 4), back(gw * rows * 4);
  for (uint32_t y = 0; y < rows; ++y)
    for (uint32_t x = 0; x < gw; ++x)
      for (uint32_t c = 0; c < 4; ++c) ramp[(y * gw + x) * 4 + c] = c == 3 ? 0xFF : uint8_t(x * 255 / (gw - 1));
  resample_pixels(ramp.data(), gw * 4, gw, rows, wide.data(), fw * 4, fw, rows);
  resample_pixels(wide.data(), fw * 4, fw, rows, back.data(), gw * 4, gw, rows);
  int worst = 0;
  for (size_t i = 0; i < back.size(); ++i) worst = std::max(worst, std::abs(int(back[i]) - int(ramp[i])));
  EXPECT_LE(worst, 2);
  EXPECT_EQ(wide[(fw / 2) * 4], uint8_t(127));  // the middle of the widened ramp
  std::vector<uint8_t> flat(gw * rows * 4);
  for (size_t i = 0; i < flat.size(); ++i) flat[i] = uint8_t(0x40 + i % 4);
  resample_pixels(flat.data(), gw * 4, gw, rows, wide.data(), fw * 4, fw, rows);
  for (size_t i = 0; i < wide.size(); ++i) ASSERT_EQ(wide[i], uint8_t(0x40 + i % 4)) << i;
}

}  // namespace
