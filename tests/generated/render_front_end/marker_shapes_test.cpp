// Marker lines, rays and boxes: a local frame only when both its rotation and its position are
// given, world coordinates otherwise; the shape itself goes to the line primitives.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "generated/math/mat3.h"
#include "generated/render_front_end/render_front_end.h"
#include "generated/render_front_end/render_globals.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "tests/sdk/d3d/d3d_fixture.h"

namespace {

std::vector<uint32_t> g_shapes;  // the shape argument each primitive received
void line(uint32_t start, uint32_t, uint32_t) { g_shapes.push_back(start); }
void ray(uint32_t r, uint32_t, uint32_t) { g_shapes.push_back(r); }
void box(uint32_t b, uint32_t) { g_shapes.push_back(b); }

class MarkerShapes : public D3dTest {
 protected:
  void SetUp() override {
    D3dTest::SetUp();
    render_globals().d3d_device = dev_;
    pending_stand_in("debug_line_draw", &guest_adapter<&line, guest_conv_cdecl>);
    pending_stand_in("debug_ray_draw", &guest_adapter<&ray, guest_conv_cdecl>);
    pending_stand_in("debug_box_draw", &guest_adapter<&box, guest_conv_cdecl>);
    g_shapes.clear();
  }
  void TearDown() override {
    pending_routines_reset();
    D3dTest::TearDown();
  }
  // The world transform's translation row.
  std::vector<float> translation() const {
    const float* m = d3d_device_record()->transforms[6];
    return {m[12], m[13], m[14], m[15]};
  }
};

TEST_F(MarkerShapes, LocalFrameOnlyWithRotationAndPosition) {
  GuestStackFrame f;
  const uint32_t rotation = f.alloc<Mat3>(), position = f.alloc(12), shape = f.alloc(28);
  mat3_identity(rotation);
  guest_write<float>(position, 10.0f);
  struct Row {
    uint32_t rotation, position;
    float x;  // the world translation afterwards
  };
  for (const Row& r : {Row{rotation, position, 10.0f}, Row{0, position, 0.0f}, Row{rotation, 0, 0.0f}}) {
    draw_box_3d(0, shape, 0, r.rotation, r.position);
    EXPECT_EQ(translation(), (std::vector<float>{r.x, 0, 0, 1})) << r.rotation << " " << r.position;
    draw_line_3d(0, shape, shape, 0, r.rotation, r.position);
    draw_ray_3d(0, shape, 0, 0, r.rotation, r.position);
    EXPECT_EQ(translation()[0], r.x);
  }
  EXPECT_EQ(g_shapes, std::vector<uint32_t>(9, shape));
}

}  // namespace
