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

#include "generated/drawable_kinds/paths.h"
#include "generated/resources/package_records.h"
#include "generated/resources/package_type.h"
#include "generated/resources/path_type.h"
#include "tests/generated/drawable_kinds/drawable_frame_fixture.h"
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

// A nested definition record of the given points (positions; each with its controls and kind).
level::Resource spl(const std::string& name, uint32_t segments, uint32_t closed, const std::vector<SplPointData>& pts) {
  return [=](LevelStreamWriter& w) {
    float box[6] = {1e30f, 1e30f, 1e30f, -1e30f, -1e30f, -1e30f};
    for (const SplPointData& p : pts)
      for (int a = 0; a < 3; ++a)
        for (const float v : {p.position[a], p.control_in[a], p.control_out[a]}) {
          box[a] = std::min(box[a], v);
          box[3 + a] = std::max(box[3 + a], v);
        }
    const size_t r = w.begin_record(SPL_TYPE, name, 1);
    write_spl_body(w, static_cast<int32_t>(pts.size()), segments, closed, 0, box, pts);
    w.end_record(r);
  };
}

SplPointData pt(float x, float y, float z, uint32_t kind = 0, float cx = 0, float cz = 0) {
  SplPointData p;
  p.position[0] = x, p.position[1] = y, p.position[2] = z;
  // Controls a fixed offset along x and z on either side of the point.
  p.control_in[0] = x - cx, p.control_in[1] = y, p.control_in[2] = z - cz;
  p.control_out[0] = x + cx, p.control_out[1] = y, p.control_out[2] = z + cz;
  p.segment_kind = kind;
  return p;
}

void put_paths() {
  LevelStreamWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t root = w.begin_record(PAK_TYPE, "rails", 1);
  w.u32(2);
  level::PathInstanceData loop;
  loop.position[0] = -4, loop.position[2] = 30;
  loop.colour[0] = 1.0f, loop.colour[1] = 0.6f, loop.colour[2] = 0.1f;
  loop.flags = 0x12;  // drawn, out of the query tree, no lights
  loop.definition = spl("loop", 4, 1,
                        {pt(-10, 0, 0, 1, 0, 6), pt(0, 4, 10, 1, 6, 0), pt(10, 0, 0, 1, 0, -6), pt(0, -4, -10, 1, -6, 0)});
  level::write_path_instance(w, "loop", 2, loop);
  level::PathInstanceData zig;
  zig.position[0] = 8, zig.position[1] = -6, zig.position[2] = 40;
  zig.rotation[0] = 0, zig.rotation[2] = 1, zig.rotation[6] = -1, zig.rotation[8] = 0;  // a quarter turn about y
  zig.colour[0] = 0.2f, zig.colour[1] = 0.9f, zig.colour[2] = 1.0f;
  zig.flags = 0x12;
  zig.definition = spl("zig", 4, 0, {pt(-12, 0, 0), pt(-6, 8, 0), pt(0, 0, 0), pt(6, 8, 0), pt(12, 0, 0)});
  level::write_path_instance(w, "zig", 2, zig);
  w.end_record(root);
  w.trailer();
  res_test::put_file(res_test::package_path(res_test::P_FOLDER_PAK, "rails", "pak"), w.data());
}

void PathFrame::run_paths(std::vector<uint8_t>& got) {
  put_paths();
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
