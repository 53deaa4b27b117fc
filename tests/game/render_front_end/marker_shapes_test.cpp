// Marker lines, rays and boxes: a local frame only when both its rotation and its position are
// given, world coordinates otherwise; the shape itself goes to the line primitives, each drawn as
// a line list of its own vertices.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/math/mat3.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "runtime/nv2a_methods.h"
#include "tests/sdk/d3d/d3d_fixture.h"

namespace {

class MarkerShapes : public D3dTest {
 protected:
  void SetUp() override {
    D3dTest::SetUp();
    render_globals().d3d_device = dev_;
    vertex_streams_init();
  }
  void TearDown() override {
    vertex_streams_release();
    D3dTest::TearDown();
  }
  // The world transform's translation row.
  std::vector<float> translation() const {
    const float* m = d3d_device_record()->transforms[6];
    return {m[12], m[13], m[14], m[15]};
  }
  // The vertex counts of the line lists drawn since `from`.
  std::vector<uint32_t> line_lists(uint32_t from) {
    const std::vector<uint32_t> w = words_since(from);
    std::vector<uint32_t> counts;
    const uint32_t begin = d3d_method_header(nv2a_methods::SET_BEGIN_END);
    for (size_t i = 0; i + 3 < w.size(); ++i)
      if (w[i] == begin && w[i + 1] == 2) counts.push_back((w[i + 3] >> 24) + 1);  // after the DRAW_ARRAYS header
    return counts;
  }
};

TEST_F(MarkerShapes, LocalFrameOnlyWithRotationAndPosition) {
  GuestStackFrame f;
  const uint32_t rotation = f.alloc<Mat3>(), position = f.alloc(12), shape = f.alloc(28);
  std::memset(g2h(shape), 0, 28);
  mat3_identity(rotation);
  guest_write<float>(position, 10.0f);
  struct Row {
    uint32_t rotation, position;
    float x;  // the world translation afterwards
  };
  for (const Row& r : {Row{rotation, position, 10.0f}, Row{0, position, 0.0f}, Row{rotation, 0, 0.0f}}) {
    const uint32_t from = put();
    draw_box_3d(0, shape, 0, r.rotation, r.position);
    EXPECT_EQ(translation(), (std::vector<float>{r.x, 0, 0, 1})) << r.rotation << " " << r.position;
    draw_line_3d(0, shape, shape, 0, r.rotation, r.position);
    draw_ray_3d(0, shape, 0, 0, r.rotation, r.position);
    EXPECT_EQ(translation()[0], r.x);
    EXPECT_EQ(line_lists(from), (std::vector<uint32_t>{24, 2, 2}));
  }
}

}  // namespace
