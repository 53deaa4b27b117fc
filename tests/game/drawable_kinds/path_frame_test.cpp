// End to end: a package read by the package loader holds two path instances, each with its
// definition as a nested record: a closed loop of cubic segments and an open zigzag of straight
// ones, both shown by their stored flag words. The fixed-step frame loop draws the scene through
// the camera view's draw body: the scene walk calls their draw-submits and the opaque list draws
// them as line strips in vertex stream 2 through the graphics runtime. Every pass's push buffer
// carries the two strips with their vertex counts; the GPU emulation draws each segment one pixel
// wide. The frame is pinned by hash, and on Windows the Direct3D 11 back end draws the same frame
// within a tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/drawable_kinds/paths.h"
#include "game/resources/package_records.h"
#include "game/resources/package_type.h"
#include "game/resources/path_type.h"
#include "tests/game/drawable_kinds/drawable_frame_fixture.h"
#include "tests/game/drawable_kinds/drawable_scene.h"
#include "tests/support/level_builder.h"
#include "tests/support/resource_stand_ins.h"
#include "tools/package_writer.h"

namespace path_test {
namespace {

constexpr int PASSES = 3;

class PathFrame : public drawable_test::DrawableFrame {
 protected:
  void run_paths(std::vector<uint8_t>& got);
};

void PathFrame::run_paths(std::vector<uint8_t>& got) {
  drawable_test::put_rails({-4, 0, 30}, {8, -6, 40}, 1.0f);
  const uint32_t package = find_or_load_resource(PAK_TYPE, text("rails"));
  ASSERT_NE(package, 0u);
  const Package& p = guest_ref<Package>(resource_payload(package));
  ASSERT_EQ(p.member_count, 2);
  const uint32_t loop = guest_read<uint32_t>(p.members), zig = guest_read<uint32_t>(p.members + 4);
  for (const uint32_t h : {loop, zig}) {
    ASSERT_EQ(h >> 16, PATH_INSTANCE_TYPE);
    EXPECT_NE(guest_ref<PathInstance>(resource_record(h)).head.draw_entry, 0u) << "shown: in the draw tree";
  }
  camera_at({0, 10, -5}, {0, 0, 34});
  run_passes(PASSES);
  // Each pass: the loop's 1 + 4 + 4 x 8 vertices (every segment cubic, eight inner points each)
  // and the zigzag's 5, one line strip each, in either order (both have sort key 100).
  ASSERT_EQ(pushed.size(), static_cast<size_t>(PASSES));
  for (const std::vector<PushedDraw>& pass : pushed) {
    std::vector<uint32_t> strips;
    for (const PushedDraw& d : pass) {
      EXPECT_EQ(d.primitive, 4u);
      for (const auto& run : d.runs) strips.push_back(run.second);
    }
    std::sort(strips.begin(), strips.end());
    EXPECT_EQ(strips, (std::vector<uint32_t>{5, 37}));
  }
  got = last_frame();
  // Both colours reach the frame: the orange loop and the cyan zigzag (bytes blue, green, red).
  uint32_t orange = 0, cyan = 0;
  for (size_t i = 0; i < got.size(); i += 4) {
    orange += got[i + 2] > got[i] + 100;
    cyan += got[i] > got[i + 2] + 100;
  }
  EXPECT_GT(orange, 100u) << "the loop reached the frame";
  EXPECT_GT(cyan, 60u) << "the zigzag reached the frame";
  release_resource(package);
}

TEST_F(PathFrame, ShownPathsDrawAsLineStripsThroughTheFrameLoop) {
  std::vector<uint8_t> got;
  run_paths(got);
  EXPECT_EQ(frame_hash(got), 16149436101728283523ull) << frame_hash(got);
}

#ifdef _WIN32
TEST_F(PathFrame, TheDirect3D11BackEndDrawsTheFrameOfTheCpuRasteriser) {
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run_paths(frame); });
}
#endif

}  // namespace
}  // namespace path_test
