// End to end: a render view with a perspective lens runs its frame sequence (begin, appends,
// sort, viewport and clear, apply, draw the lists, present); each record's draw routine, reached
// through the dispatcher, draws a triangle with the record's world matrix through the game's
// Direct3D runtime, the push-buffer thread executes it into guest memory, and the frame matches
// the reference rasteriser.
#include <gtest/gtest.h>

#include <cstring>

#include "game/math/float_pool.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_view.h"
#include "runtime/guest_abi.h"
#include "sdk/d3d/d3d.h"
#include "sdk/d3d/d3d_device.h"
#include "tests/game/render_front_end/render_frame_fixture.h"

namespace {

constexpr uint32_t W = 640, H = 480;
constexpr uint32_t CLEAR = 0xFF000000;  // the frame sequence clears to opaque black
constexpr uint32_t DRAW_TRIANGLE = 0x00E00030;

// Camera-space triangles (the lens maps x and y at depth z to x / z, y / z); each record moves
// its triangle by the translation of its world matrix.
const SceneVertex NEAR_TRI[3] = {{-0.5f, -0.5f, 1.25f, 0xFF20C040, 0, 0, 0},
                                 {-0.5f, 0.5f, 1.25f, 0xFF20C040, 0, 0, 0},
                                 {0.5f, 0.5f, 1.25f, 0xFF20C040, 0, 0, 0}};
const SceneVertex FAR_TRI[3] = {{-0.75f, -0.5f, 1.5f, 0xFFE04010, 0, 0, 0},
                                {0.75f, -0.5f, 1.5f, 0xFFE04010, 0, 0, 0},
                                {0.0f, 0.75f, 1.5f, 0xFFE04010, 0, 0, 0}};
constexpr float SHIFT_X = 0.25f;  // the far triangle's world translation

// The draw routine of the records: the triangle whose vertices the record's sub-index names.
void draw_triangle(uint32_t, uint32_t record) {
  const RenderListRecord& r = render_record_at(record);
  set_world_transform(record);
  const SceneVertex* tri = r.sub_index ? FAR_TRI : NEAR_TRI;
  GuestStackFrame f;
  const uint32_t first = f.alloc(4);
  uint32_t at = vertex_stream_alloc(2, 3, first);
  ASSERT_NE(at, 0u);
  for (int i = 0; i < 3; ++i, at += 24) {
    const float p[3] = {tri[i].x, tri[i].y, tri[i].z};
    std::memcpy(g2h(at), p, 12);
    guest_write<uint32_t>(at + 12, tri[i].colour);
    guest_write<float>(at + 16, 0.0f);
    guest_write<float>(at + 20, 0.0f);
  }
  select_vertex_format(2);
  d3d_draw_vertices(5, guest_read<uint32_t>(first), 3);
}

class RenderViewScene : public RenderFrameTest {
 protected:
  void SetUp() override {
    RenderFrameTest::SetUp();
    // The image constants the lens reads.
    plant(FLOAT_ZERO_ADDR, 0.0f);
    plant(FLOAT_ONE_ADDR, 1.0f);
    plant(FLOAT_HALF_ADDR, 0.5f);
    dispatch_register(DRAW_TRIANGLE, &guest_adapter<&draw_triangle, guest_conv_cdecl>, "draw_triangle");
  }
};

TEST_F(RenderViewScene, PerspectiveViewDrawsItsSortedListToPixels) {
  display_init();
  render_startup();
  render_reset();
  // A white light along +z: the vertex colours come through (as in the start-up scene test).
  GuestStackFrame f;
  const uint32_t light = f.alloc(64);  // a whole light record (kind 0: directional)
  for (uint32_t i = 0; i < 3; ++i) guest_write<float>(light + 4 * i, 1.0f);
  guest_write<float>(light + 20, 1.0f);
  set_light_from_record(0, light);
  d3d_light_enable(0, 1);
  render_state_set(102, 1);
  render_state_set_texture_stage(0, 0);

  // The lens: near 1, far 2, a near plane 2 x 2: x / z and y / z span -1..1 and depth runs 0..1.
  const uint32_t view = create_render_view();
  ASSERT_NE(view, 0u);
  render_view_set_frustum(view, 1.0f, 2.0f, 2.0f, 2.0f, 0, 0);
  const RenderView& v = render_view_at(view);
  ASSERT_EQ(v.viewport[2], 640);
  ASSERT_EQ(v.projection.m[2][3], 1.0f);

  render_view_begin(view);
  // Appended far-key first: the sort puts the near triangle (key 1) before the far one (key 2).
  for (uint32_t key : {2u, 1u}) {
    const uint32_t r = render_list_append(view, RENDER_LIST_OPAQUE);
    ASSERT_NE(r, 0u);
    RenderListRecord& rec = render_record_at(r);
    std::memset(&rec.world, 0, sizeof(Mat4));
    for (int i = 0; i < 4; ++i) rec.world.m[i][i] = 1.0f;
    rec.world.m[3][0] = key == 2 ? SHIFT_X : 0.0f;
    rec.sub_index = key == 2;
    rec.key = key;
    rec.draw = DRAW_TRIANGLE;
  }
  render_view_sort_lists(view);
  render_view_set_viewport_clear(view, 1, CLEAR, 1, 1.0f);
  render_view_begin_draw(view);
  const uint32_t draws = nv2a_state().draw_count;
  render_view_draw_lists(view);
  render_view_apply(view);
  render_view_end_draw(view);
  render_view_finish(view);
  render_view_present_viewport(view);
  d3d_wait_fence(d3d_insert_fence());
  EXPECT_EQ(nv2a_state().draw_count - draws, 2u);
  std::vector<uint8_t> got(W * H * 4);
  std::memcpy(got.data(), g2h(d3d_front_buffer_data()), got.size());

  // Screen = viewport x (world x view x projection); the view is the identity pose, the
  // projection x' = x, y' = y, z' = 2z - 2, w = z.
  const float m[16] = {320, 0, 320, 0, 0, -240, 240, 0, 0, 0, 2 * 16777215.0f, -2 * 16777215.0f, 0, 0, 1, 0};
  Scene sc = display_scene(CLEAR, m);
  const SceneDrawState st = startup_draw_state();
  sc.draws.push_back({st, 5, {NEAR_TRI, NEAR_TRI + 3}});
  std::vector<SceneVertex> far(FAR_TRI, FAR_TRI + 3);
  for (SceneVertex& p : far) p.x += SHIFT_X;
  sc.draws.push_back({st, 5, far});
  EXPECT_TRUE(frames_match(sc, got, reference_frame(sc)));
  // Both triangles reached the frame: the near one in front where they overlap.
  const auto pixel = [&](uint32_t x, uint32_t y) {
    uint32_t p;
    std::memcpy(&p, &got[4 * (y * W + x)], 4);
    return p;
  };
  EXPECT_EQ(pixel(300, 200), NEAR_TRI[0].colour) << std::hex << pixel(300, 200);
  EXPECT_EQ(pixel(400, 300), FAR_TRI[0].colour) << std::hex << pixel(400, 300);
  EXPECT_EQ(pixel(10, 10), CLEAR);
  destroy_render_view(view);
}

}  // namespace
