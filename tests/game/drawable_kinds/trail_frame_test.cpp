// End to end: two trails as a weapon makes them (allocated, given a blended material, their
// parameters written, hidden, a capacity set), then moved to their start, shown and restarted.
// The fixed-step frame loop moves them every update step (one round a circle, one up a helix)
// before the timed-update list emits and ages their points, and draws the scene through the camera
// view's draw body: the blended list draws each trail as two crossed triangle strips through the
// graphics runtime, the push buffer and the CPU rasteriser. The frame is pinned by hash, and on
// Windows the Direct3D 11 back end draws the same frame within a tolerance.
#include <gtest/gtest.h>

#include <vector>

#include "game/drawable_kinds/trails.h"
#include "game/game_shell/frame_loop.h"
#include "game/resources/material_type.h"
#include "game/scene_objects/scene_instances.h"
#include "tests/game/drawable_kinds/drawable_frame_fixture.h"
#include "tests/game/drawable_kinds/drawable_scene.h"

namespace trail_test {
namespace {

using namespace drawable_test;

constexpr int PASSES = 20;
const Mat3 IDENTITY{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
const Vec3 RING_CENTRE{0, 2, 30}, COIL_BASE{-10, -4, 34};

class TrailFrame : public drawable_test::DrawableFrame {
 protected:
  void run_trails(std::vector<uint8_t>& got);
};

void TrailFrame::run_trails(std::vector<uint8_t>& got) {
  const uint32_t ribbon = material("ribbon", 1, 20, 0x1);
  const uint32_t ring = make_trail(ribbon, 0x00FF6020, 0.6f, 2.0f);
  const uint32_t coil = make_trail(ribbon, 0x0020C0FF, 0.4f, 1.0f);
  release_resource(ribbon);  // the trails hold it
  show_trail(ring, on_circle(0, RING_CENTRE, 8));
  show_trail(coil, on_helix(0, COIL_BASE, 3, 0.6f));
  on_update = [&](int step) {
    scene_instance_set_transform(ring, IDENTITY, on_circle(step + 1, RING_CENTRE, 8));
    scene_instance_set_transform(coil, IDENTITY, on_helix(step + 1, COIL_BASE, 3, 0.6f));
  };
  camera_at({0, 14, -6}, {-2, 0, 32});
  run_passes(PASSES);
  // Each trail has all its points of the last half second, and each pass drew two strips a trail.
  for (const uint32_t h : {ring, coil}) {
    const TrailInstance& t = guest_ref<TrailInstance>(resource_record(h));
    EXPECT_EQ(t.live_count, 15) << "500 ms of 33 ms steps";
  }
  ASSERT_EQ(pushed.size(), static_cast<size_t>(PASSES));
  uint32_t strips = 0;
  for (const PushedDraw& d : pushed.back()) strips += d.primitive == 6;
  EXPECT_EQ(strips, 4u);
  got = last_frame();
  uint32_t warm = 0, cool = 0;
  for (size_t i = 0; i < got.size(); i += 4) {
    warm += got[i + 2] > got[i] + 60;  // bytes blue, green, red
    cool += got[i] > got[i + 2] + 60;
  }
  EXPECT_GT(warm, 300u) << "the ring reached the frame";
  EXPECT_GT(cool, 300u) << "the coil reached the frame";
  release_resource(ring);
  release_resource(coil);
}

TEST_F(TrailFrame, TrailsDrawAsCrossedRibbonsThroughTheFrameLoop) {
  std::vector<uint8_t> got;
  run_trails(got);
  EXPECT_EQ(frame_hash(got), 7325744463961512419ull) << frame_hash(got);
}

#ifdef _WIN32
TEST_F(TrailFrame, TheDirect3D11BackEndDrawsTheFrameOfTheCpuRasteriser) {
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run_trails(frame); });
}
#endif

}  // namespace
}  // namespace trail_test
