// End to end: a skinned model submitted and drawn by its render record through the game's
// graphics runtime, executed by the push-buffer thread into guest memory, matches the reference
// rasteriser's frame of the same triangles.
#include <gtest/gtest.h>

#include <cstring>

#include "game/models/model_draw.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "tests/game/models/model_fixture.h"
#include "tests/game/render_front_end/render_frame_fixture.h"

namespace model_test {
namespace {

constexpr uint32_t W = 640, H = 480;
constexpr uint32_t CLEAR = 0xFF203040;

class ModelFrame : public RenderFrameTest, public ModelWorld {
 protected:
  void SetUp() override {
    RenderFrameTest::SetUp();
    start();
  }
  void TearDown() override {
    stop();
    RenderFrameTest::TearDown();
  }
};

// A quad of two triangles: four skinned points, each a rigid group on one of two nodes. Node 1
// lifts its points by 0.5 in y, so the drawn quad is the skinned one, not the mesh's rest points.
TEST_F(ModelFrame, SkinnedModelMatchesTheReference) {
  const uint32_t h = mesh("quad", 1, 1, {}, 4);
  MeshResource& ms = mesh_of(h);
  ms.mesh_flags = 1;
  MeshPart& b = batch_of(h, 0);
  b.part_vertex_count = 4;
  b.part_index_count = 6;
  b.part_indices = crt_calloc(6, 2);
  const uint16_t idx[6] = {0, 1, 2, 0, 2, 3};
  std::memcpy(g2h(b.part_indices), idx, sizeof idx);
  ms.part_table = crt_calloc(1, sizeof(MeshBatchSkin));
  guest_ref<MeshBatchSkin>(ms.part_table) = {4, 0, 0, 0};
  ms.small_record_count = 4;
  ms.small_records = crt_calloc(4, sizeof(RigidSkinGroup));
  const RigidSkinGroup groups[4] = {{{-0.5f, -0.75f, 0.5f}, {0, 0, 1}, 0, 1},
                                    {{-0.5f, -0.25f, 0.5f}, {0, 0, 1}, 1, 1},
                                    {{0.5f, -0.25f, 0.5f}, {0, 0, 1}, 1, 1},
                                    {{0.5f, -0.75f, 0.25f}, {0, 0, 1}, 0, 1}};
  std::memcpy(g2h(ms.small_records), groups, sizeof groups);
  ms.vertex_words = crt_calloc(4, 4);
  for (uint32_t i = 0; i < 4; ++i) guest_write<uint32_t>(ms.vertex_words + 4 * i, i);
  const uint32_t mat = material("skin");
  definition("skinned", {{-1, identity4()}, {-1, translation(0, 0.5f, 0)}}, {{h, 0, {mat}}});
  const uint32_t m = model("skinned");

  display_init();
  render_startup();
  render_reset();
  GuestStackFrame f;
  const uint32_t rect = f.alloc(16), entry = f.alloc(16);
  screen_rect_full(rect);
  display_set_viewport(rect);
  display_clear(rect, 1, CLEAR, 1, 1.0f);
  set_view_transform(0);
  set_projection_transform(0);
  render_state_set_texture_stage(0, 0);
  const uint32_t view = create_render_view();
  model_draw_submit(m, view, 1, entry);
  ASSERT_EQ(render_view_at(view).counts[RENDER_LIST_OPAQUE], 1);
  model_draw_record(view, render_view_at(view).records[RENDER_LIST_OPAQUE]);
  display_present();
  d3d_wait_fence(d3d_insert_fence());
  std::vector<uint8_t> got(W * H * 4);
  std::memcpy(got.data(), g2h(d3d_front_buffer_data()), got.size());

  const float viewport[16] = {320, 0, 0, 320, 0, -240, 0, 240, 0, 0, 16777215.0f, 0, 0, 0, 0, 1};
  Scene sc = display_scene(CLEAR, viewport);
  const SceneVertex v[4] = {{-0.5f, -0.75f, 0.5f, 0xFFFFFFFF, 0, 0, 0},
                            {-0.5f, 0.25f, 0.5f, 0xFFFFFFFF, 0, 0, 0},
                            {0.5f, 0.25f, 0.5f, 0xFFFFFFFF, 0, 0, 0},
                            {0.5f, -0.75f, 0.25f, 0xFFFFFFFF, 0, 0, 0}};
  sc.draws.push_back({startup_draw_state(), 5, {v[0], v[1], v[2], v[0], v[2], v[3]}});
  EXPECT_TRUE(frames_match(sc, got, reference_frame(sc)));
  // The skinned quad covers the centre of the screen, which the clear alone leaves.
  uint32_t centre;
  std::memcpy(&centre, &got[(H / 2 * W + W / 2) * 4], 4);
  EXPECT_NE(centre, CLEAR);
}

}  // namespace
}  // namespace model_test
