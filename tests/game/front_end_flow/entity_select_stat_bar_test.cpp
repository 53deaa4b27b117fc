// One stat bar of the entity selection screen as the two quads it writes: the part both values
// share in the bar's colour, then the part between them with the colour's alpha replaced, fading
// in for a grown bar and out for a shrunk one; equal values give the full bar and an empty part.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <vector>

#include "game/front_end_flow/front_end_flow.h"
#include "runtime/guest_cpu.h"
#include "tests/game/render_front_end/draw_fixture.h"
#include "tests/sdk/d3d/d3d_fixture.h"

namespace {

constexpr uint32_t BEGIN = 0x000417FC, QUADS = 8, QUAD_HEADER = 0x40001818u | (28u << 18);

struct Quad {
  float left, right, top, bottom;
  uint32_t colour;
};

class EntitySelectStatBar : public draw_test::DrawTest<D3dTest> {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    draw_to(dev_);
  }
  // The quads of one bar (a first bar binds the vertex format).
  std::vector<Quad> bar(float x, float y, float a, float b, int32_t fade, uint32_t colour) {
    manager13k_draw_stat_bar(x, y, a, b, fade, colour);
    const uint32_t from = put();
    manager13k_draw_stat_bar(x, y, a, b, fade, colour);
    const std::vector<uint32_t> w = words_since(from);
    std::vector<Quad> q;
    for (size_t i = 0; i + 30 < w.size(); ++i)
      if (w[i] == BEGIN && w[i + 1] == QUADS && w[i + 2] == QUAD_HEADER) {
        Quad r{1e9f, -1e9f, 1e9f, -1e9f, w[i + 7]};
        for (size_t v = 0; v < 4; ++v) {
          const float vx = std::bit_cast<float>(w[i + 3 + 7 * v]), vy = std::bit_cast<float>(w[i + 4 + 7 * v]);
          r.left = std::min(r.left, vx), r.right = std::max(r.right, vx);
          r.top = std::min(r.top, vy), r.bottom = std::max(r.bottom, vy);
        }
        q.push_back(r);
      }
    return q;
  }
};

TEST_F(EntitySelectStatBar, TheSharedPartThenTheChangeWithItsFade) {
  constexpr uint32_t COLOUR = 0xC02CFF18u;
  struct Case {
    const char* what;
    float a, b;
    int32_t fade;
    float first, second;
    uint32_t second_alpha;
  } const cases[] = {
      {"grown, early in the fade", 90.0f, 40.0f, 30, 40.0f, 50.0f, 30},
      {"shrunk, early in the fade", 40.0f, 90.0f, 30, 40.0f, 50.0f, 255 - 30},
      {"grown, late in the fade", 130.0f, 20.0f, 200, 20.0f, 110.0f, 200},
      {"shrunk, late in the fade", 20.0f, 130.0f, 200, 20.0f, 110.0f, 55},
      {"equal", 70.0f, 70.0f, 100, 70.0f, 0.0f, 155},
  };
  const float x = 240.0f, y = 150.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Quad> q = bar(x, y, c.a, c.b, c.fade, COLOUR);
    ASSERT_EQ(q.size(), 2u);
    EXPECT_FLOAT_EQ(q[0].left, x);
    EXPECT_FLOAT_EQ(q[0].right, x + c.first);
    EXPECT_EQ(q[0].colour, COLOUR);
    EXPECT_FLOAT_EQ(q[1].left, x + c.first);
    EXPECT_FLOAT_EQ(q[1].right, x + c.first + c.second);
    EXPECT_EQ(q[1].colour, (COLOUR & 0x00FFFFFFu) | c.second_alpha << 24);
    for (const Quad& part : q) {
      EXPECT_FLOAT_EQ(part.top, y);
      EXPECT_FLOAT_EQ(part.bottom, y + 5.0f);
    }
  }
}

}  // namespace
