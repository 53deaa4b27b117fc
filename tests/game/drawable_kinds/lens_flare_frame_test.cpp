// End to end: two lens flares over a camera view, drawn after the view's body at every pass of
// the fixed-step frame loop, as the world objects' per-view draws hand them over: each a chain of
// sprites of a checker texture through the sprite routines, the graphics runtime, the push buffer
// and the CPU rasteriser. A collidable box stands between the camera and the second flare, which
// is not drawn. The frame is pinned by hash, and on Windows the Direct3D 11 back end draws the
// same frame within a tolerance.
#include <gtest/gtest.h>

#include <vector>

#include "game/drawable_kinds/drawable_kinds_state.h"
#include "game/drawable_kinds/lens_flares.h"
#include "game/resources/texture_type.h"
#include "game/scene_objects/scene_instances.h"
#include "game/terrain/collision_box_type.h"
#include "tests/game/drawable_kinds/drawable_frame_fixture.h"

namespace flare_test {
namespace {

class LensFlareFrame : public drawable_test::DrawableFrame {
 protected:
  void run_flares(std::vector<uint8_t>& got);
};

void LensFlareFrame::run_flares(std::vector<uint8_t>& got) {
  register_type_26();
  const uint32_t checker = alloc_resource_slot(TXR_TYPE);
  TextureResource& t = guest_ref<TextureResource>(resource_record(checker));
  t.width = t.height = 32;
  t.texture = checker_runtime_texture();
  std::vector<uint32_t> flares;
  for (const Vec3& at : {Vec3{40, 30, 200}, Vec3{-40, -10, 200}}) {
    const uint32_t h = alloc_resource_slot(LNF_TYPE);
    guest_ref<LensFlare>(resource_record(h)).position = at;
    for (int32_t i = 0; i < LNF_TEXTURE_COUNT; ++i) lnf_set_texture(h, checker, i);
    flares.push_back(h);
  }
  release_resource(checker);
  // The wall hides the second flare: it lies on the ray from the camera along that flare's position.
  const uint32_t wall = alloc_resource_slot(COLLISION_BOX_TYPE);
  scene_instance_set_query_box(wall, {{-4, -4, -1}, {4, 4, 1}});
  scene_instance_set_category_mask(wall, 1);
  scene_instance_set_transform(wall, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, {-20, -5, 100});
  instance_modify_flags(wall, 0, 0x10);
  camera_at({0, 0, 0}, {0, 0, 1});
  after_view = [&](uint32_t view) {
    for (const uint32_t h : flares) lnf_draw(h, view);
  };
  run_passes(2);
  ASSERT_EQ(pushed.size(), 2u);
  EXPECT_EQ(pushed.back().size(), static_cast<size_t>(lens_flare_table().count)) << "the first flare's chain only";
  got = last_frame();
  uint32_t lit = 0;
  for (size_t i = 0; i < got.size(); i += 4) lit += (got[i] | got[i + 1] | got[i + 2]) != 0;
  EXPECT_GT(lit, 2000u) << "the sprites reached the frame";
  for (const uint32_t h : flares) release_resource(h);
  release_resource(wall);
}

TEST_F(LensFlareFrame, AFlareInSightDrawsItsChainAndAHiddenOneNothing) {
  std::vector<uint8_t> got;
  run_flares(got);
  EXPECT_EQ(frame_hash(got), 15156380366979645007ull) << frame_hash(got);
}

#ifdef _WIN32
TEST_F(LensFlareFrame, TheDirect3D11BackEndDrawsTheFrameOfTheCpuRasteriser) {
  expect_d3d11_draws_the_cpu_frame([this](std::vector<uint8_t>& frame) { run_flares(frame); });
}
#endif

}  // namespace
}  // namespace flare_test
