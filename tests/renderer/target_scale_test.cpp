// Scaled render targets: guest pixels grown into a target several times as large, and shrunk
// back to guest size by the mean of each block.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "renderer/target_scale.h"

namespace {

TEST(TargetScale, GrowThenShrinkGivesTheGuestPixelsBackAtEveryScale) {
  const uint32_t w = 7, h = 5, pitch = 36;  // a pitch wider than the row
  std::vector<uint8_t> guest(pitch * h, 0xEE);
  std::mt19937 rng(17);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w * 4; ++x) guest[y * pitch + x] = uint8_t(rng());
  for (uint32_t s = 1; s <= RENDER_SCALE_MAX; ++s) {
    const uint32_t big_pitch = w * s * 4 + 8;
    std::vector<uint8_t> big(big_pitch * h * s, 0);
    grow_pixels(guest.data(), pitch, w, h, s, big.data(), big_pitch);
    // The block of pixel (3, 2) holds that pixel everywhere.
    uint32_t want;
    std::memcpy(&want, &guest[2 * pitch + 3 * 4], 4);
    for (uint32_t j = 0; j < s; ++j)
      for (uint32_t i = 0; i < s; ++i) {
        uint32_t got;
        std::memcpy(&got, &big[(2 * s + j) * big_pitch + (3 * s + i) * 4], 4);
        EXPECT_EQ(got, want) << "scale " << s << " block pixel " << i << "," << j;
      }
    std::vector<uint8_t> back(pitch * h, 0xEE);
    shrink_pixels(big.data(), big_pitch, w, h, s, back.data(), pitch);
    EXPECT_EQ(back, guest) << "scale " << s;
  }
}

TEST(TargetScale, ShrinkTakesTheRoundedMeanOfEachChannel) {
  // One 2 x 2 block per guest pixel; each channel has its own values so a swapped channel or a
  // truncated mean shows.
  struct Case {
    uint8_t block[4][4];  // four pixels, B G R A
    uint8_t want[4];
  };
  const Case cases[] = {
      {{{0, 10, 200, 255}, {1, 20, 200, 255}, {1, 30, 201, 0}, {1, 41, 201, 0}}, {1, 25, 201, 128}},
      {{{0, 0, 0, 3}, {0, 0, 0, 3}, {0, 0, 0, 3}, {1, 255, 1, 4}}, {0, 64, 0, 3}},
  };
  for (const Case& c : cases) {
    uint8_t big[2 * 8];
    std::memcpy(big, c.block[0], 4);
    std::memcpy(big + 4, c.block[1], 4);
    std::memcpy(big + 8, c.block[2], 4);
    std::memcpy(big + 12, c.block[3], 4);
    uint8_t out[4] = {};
    shrink_pixels(big, 8, 1, 1, 2, out, 4);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 4), std::vector<uint8_t>(c.want, c.want + 4));
  }
  // A 3 x 3 block: nine values, the mean 4.0 exactly and 4.56 rounded up.
  uint8_t big[3 * 12] = {};
  for (int i = 0; i < 9; ++i) big[(i / 3) * 12 + (i % 3) * 4] = uint8_t(i), big[(i / 3) * 12 + (i % 3) * 4 + 1] = uint8_t(i + (i == 8 ? 5 : 0));
  uint8_t out[4] = {};
  shrink_pixels(big, 12, 1, 1, 3, out, 4);
  EXPECT_EQ(out[0], 4);
  EXPECT_EQ(out[1], 5);
}

TEST(TargetScale, ScaleIsClampedAndKeptInsideTheTextureLimit) {
  struct Case {
    uint32_t setting, width, height, want;
  };
  const Case cases[] = {{0, 640, 480, 1},    {1, 640, 480, 1},  {3, 640, 480, 3},   {9, 640, 480, 5},
                        {5, 1640, 480, 4},   {5, 480, 4000, 2}, {2, 8192, 10, 1},   {4, 2048, 2048, 4}};
  for (const Case& c : cases)
    EXPECT_EQ(target_scale_for(c.setting, c.width, c.height, 8192), c.want)
        << c.setting << " " << c.width << "x" << c.height;
  const ScaledRect r = scale_rect({8, 4, 56, 44}, 3);
  EXPECT_EQ(r.left, 24);
  EXPECT_EQ(r.top, 12);
  EXPECT_EQ(r.right, 168);
  EXPECT_EQ(r.bottom, 132);
}

}  // namespace
