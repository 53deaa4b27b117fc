// End to end: two particle fields drawn over the camera view at every pass of the fixed-step frame
// loop, as the scene-effect object's per-view draw hands them over: a sprite field (mode 2)
// folded round the view and fading with distance, and a scrolling streak field (mode 1) repeated
// over the cells facing the view, through the graphics runtime, the push buffer and the CPU
// rasteriser. The frame is pinned by hash, and on Windows the Direct3D 11 back end draws the same
// frame within a tolerance.
#include <gtest/gtest.h>

#include <vector>

#include "game/drawable_kinds/particle_fields.h"
#include "game/resources/point_set_type.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/drawable_kinds/drawable_frame_fixture.h"

namespace field_test {
namespace {

class ParticleFieldFrame : public drawable_test::DrawableFrame {
 protected:
  void run_fields(std::vector<uint8_t>& got);
  uint32_t field(uint32_t mode, float box, float half_width, int32_t count, uint32_t seed) {
    const uint32_t h = alloc_resource_slot(LNE_TYPE);
    LneSet& f = guest_ref<LneSet>(resource_record(h));
    f.param0 = mode, f.param1 = 0.4f, f.param2 = half_width, f.param3 = 0.5f, f.extent = box;
    f.vector[0] = 0.2f, f.vector[1] = -1.0f, f.vector[2] = 0.1f;
    f.point_count = count;
    f.points = crt_calloc(static_cast<uint32_t>(count), sizeof(Vec3));
    uint32_t x = seed;
    const auto next = [&] {
      x = x * 1664525u + 1013904223u;
      return static_cast<float>(x >> 8) / static_cast<float>(1u << 24) * box;
    };
    for (int32_t i = 0; i < count; ++i) {
      const float a = next(), b = next(), c = next();
      guest_write<Vec3>(f.points + static_cast<uint32_t>(i) * sizeof(Vec3), {a, b, c});
    }
    return h;
  }
};

void ParticleFieldFrame::run_fields(std::vector<uint8_t>& got) {
  register_lne_type();
  const uint32_t snow = field(LNE_MODE_SPRITES, 12.0f, 0.25f, 300, 7);
  const uint32_t rain = field(LNE_MODE_SCROLL, 12.0f, 0.04f, 120, 11);
  camera_at({0, 0, 0}, {0.2f, -0.1f, 1});
  after_view = [&](uint32_t view) {
    lne_draw_pass(snow, view);
    lne_draw_pass(rain, view);
  };
  run_passes(3);
  ASSERT_EQ(pushed.size(), 3u);
  size_t quads = 0;
  for (const PushedDraw& d : pushed.back()) quads += d.primitive == 8;
  EXPECT_GT(quads, 10u) << "the sprite draw and the streak cells";
  got = last_frame();
  uint32_t lit = 0;
  for (size_t i = 0; i < got.size(); i += 4) lit += (got[i] | got[i + 1] | got[i + 2]) != 0;
  EXPECT_GT(lit, 1000u) << "the fields reached the frame";
  release_resource(snow);
  release_resource(rain);
}

TEST_F(ParticleFieldFrame, SpriteAndStreakFieldsFillTheViewThroughTheFrameLoop) {
  std::vector<uint8_t> got;
  run_fields(got);
  EXPECT_EQ(frame_hash(got), 3553484220635055151ull) << frame_hash(got);
}

#ifdef _WIN32
TEST_F(ParticleFieldFrame, TheDirect3D11BackEndDrawsTheFrameOfTheCpuRasteriser) {
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run_fields(frame); });
}
#endif

}  // namespace
}  // namespace field_test
