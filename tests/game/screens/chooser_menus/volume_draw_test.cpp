// The volume page's bars as the sprite quads they write: per row 14 slot frames, the fills up to
// the row's step (the step's own slot under a second, brighter layer), the minus and plus markers;
// the selected row brighter, everything placed by twice the page's left edge; a step above the bar
// fills it and no more.
#include <gtest/gtest.h>

#include <bit>
#include <vector>

#include "game/render_front_end/sprites.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "runtime/guest_cpu.h"
#include "tests/game/render_front_end/draw_fixture.h"
#include "tests/sdk/d3d/d3d_fixture.h"

namespace {

constexpr uint32_t BEGIN = 0x000417FC, QUADS = 8, QUAD_HEADER = 0x40001818u | (28u << 18);
constexpr int32_t L = 10, T = 20;
constexpr float A = 1.5f, B = 3.0f;

struct Quad {
  float x, y;
  uint32_t colour;
};

class VolumeDraw : public draw_test::DrawTest<D3dTest> {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    draw_to(dev_);
    const uint32_t tex = texture(256, 128), rect = frame_.alloc(16);
    const struct {
      uint32_t sprite;
      int32_t r[4];
    } sprites[] = {{VOLUME_FILL_SPRITE_ADDR, {244, 1, 255, 32}}, {VOLUME_FRAME_SPRITE_ADDR, {229, 1, 240, 32}},
                   {VOLUME_MINUS_SPRITE_ADDR, {200, 87, 223, 92}}, {VOLUME_PLUS_SPRITE_ADDR, {230, 78, 253, 101}}};
    for (const auto& s : sprites) {
      std::memcpy(g2h(rect), s.r, 16);
      sprite_set_texture_rect(s.sprite, tex, rect, 0, 0);
    }
    guest_write(VOLUME_BAR_STYLE_ADDR, VolumeBarStyle{0x1F0, 0xA0, 0x40, 0x11, 0x22, 0x133});
    guest_write<float>(VOLUME_PLUS_FACTOR_ADDR, A);
    guest_write<float>(VOLUME_PLUS_OFFSET_ADDR, B);
    body_ = frame_.alloc(sizeof(VolumeScreen));
    std::memset(g2h(body_), 0, sizeof(VolumeScreen));
    guest_ref<VolumeScreen>(body_).head.rect = {L, T, L + 400, T + 200};
  }
  // The quads one draw of the page writes (a first draw binds the texture and vertex format).
  std::vector<Quad> quads() {
    volume_screen_draw(body_, 0, 0, 0, 0, 0);
    const uint32_t from = put();
    volume_screen_draw(body_, 0, 0, 0, 0, 0);
    const std::vector<uint32_t> w = words_since(from);
    std::vector<Quad> q;
    for (size_t i = 0; i + 31 < w.size(); ++i)
      if (w[i] == BEGIN && w[i + 1] == QUADS && w[i + 2] == QUAD_HEADER)
        q.push_back({std::bit_cast<float>(w[i + 3]), std::bit_cast<float>(w[i + 4]), w[i + 7]});
    return q;
  }
  static float slot(int32_t i) { return static_cast<float>(2 * L + 194 + 16 * i); }
  // Expects row `row`'s quads from `at`: frames, fills of `step` (at most 14), the markers.
  static size_t expect_row(const std::vector<Quad>& q, size_t at, int32_t row, int32_t step, bool selected) {
    const float y = static_cast<float>(T + (row ? 102 : 60));
    const uint32_t emphasis = 0xF0112233u, normal = 0xA0112233u, dim = 0x40112233u;
    for (int32_t i = 0; i < 14; ++i, ++at) {
      EXPECT_FLOAT_EQ(q.at(at).x, slot(i)) << "frame " << i;
      EXPECT_FLOAT_EQ(q.at(at).y, y);
    }
    const int32_t fills = step > 14 ? 14 : step;
    if (fills > 0) {
      EXPECT_FLOAT_EQ(q.at(at).x, slot(fills - 1));
      EXPECT_EQ(q.at(at++).colour, selected ? emphasis : normal);
      for (int32_t i = 0; i < fills; ++i, ++at) {
        EXPECT_FLOAT_EQ(q.at(at).x, slot(i)) << "fill " << i;
        EXPECT_EQ(q.at(at).colour, selected ? normal : dim);
      }
    }
    EXPECT_FLOAT_EQ(q.at(at).x, static_cast<float>(2 * L + 165));
    EXPECT_FLOAT_EQ(q.at(at).y, y + 13);
    EXPECT_EQ(q.at(at++).colour, normal);
    EXPECT_FLOAT_EQ(q.at(at).x, static_cast<float>(2 * L + 165) + A * 11.0f + B);
    EXPECT_FLOAT_EQ(q.at(at).y, y + 4);
    EXPECT_EQ(q.at(at++).colour, normal);
    return at;
  }
  GuestStackFrame frame_;
  uint32_t body_ = 0;
};

TEST_F(VolumeDraw, BarsOfBothRows) {
  const struct {
    int32_t music, sound, selected;
  } cases[] = {{3, 0, 0}, {14, 6, 1}, {1, 20, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sound);
    music_level_edit() = c.music;
    sound_level_edit() = c.sound;
    guest_ref<VolumeScreen>(body_).selected_row = c.selected;
    const std::vector<Quad> q = quads();
    size_t at = expect_row(q, 0, 0, c.music, c.selected == 0);
    at = expect_row(q, at, 1, c.sound, c.selected == 1);
    EXPECT_EQ(at, q.size());
  }
}

}  // namespace
