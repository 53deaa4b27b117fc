// The menu backdrop: its references (the material's texture is held with one of the backdrop's
// own), the fade of pixel-shader constant 0 between its bounds, the turn on every draw, and
// drawing nothing without a model or after release.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/render_front_end/backdrop.h"
#include "game/render_front_end/draw_constants.h"
#include "game/render_front_end/material_binding.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/resources/texture_type.h"
#include "game/scene_objects/scene_instances.h"
#include "tests/game/models/model_fixture.h"
#include "tests/sdk/d3d/d3d_fixture.h"

namespace {

class Backdrop : public D3dTest, public model_test::ModelWorld {
 protected:
  void SetUp() override {
    D3dTest::SetUp();
    start();
    register_txr_type();
    render_globals().d3d_device = dev_;
    backdrop_state() = {};
    texture_a_ = named_texture("stone");
    glow_ = named_texture(BACKDROP_TEXTURE_NAME);
    material_ = material("backdrop_material");
    material_set_texture(material_, 0, texture_a_);
    mesh_ = mesh("backdrop_mesh", 1, 1);  // one empty batch
    definition(BACKDROP_MODEL_NAME, {{-1, model_test::identity4()}}, {{mesh_, 0, {material_}}});
  }
  void TearDown() override {
    backdrop_model_release();
    stop();
    D3dTest::TearDown();
  }
  uint32_t named_texture(const char* name) {
    const uint32_t h = alloc_resource_slot(TXR_TYPE);
    set_resource_name(h, text(name));
    return h;
  }
  // Packed as the runtime packs a pixel-shader constant of four equal components.
  static uint32_t packed(float v) {
    const uint32_t c = static_cast<uint32_t>(std::lround(v * 255.0f));
    return c << 24 | c << 16 | c << 8 | c;
  }
  uint32_t texture_a_ = 0, glow_ = 0, material_ = 0, mesh_ = 0;
};

TEST_F(Backdrop, HoldsItsOwnReferencesAndReturnsThem) {
  const int32_t a_before = resource_ref_count(texture_a_), glow_before = resource_ref_count(glow_);
  backdrop_model_create();
  const BackdropState& b = backdrop_state();
  ASSERT_NE(b.model, 0u);
  EXPECT_EQ(b.texture_a, texture_a_);
  EXPECT_EQ(b.texture_b, glow_);
  EXPECT_EQ(resource_ref_count(texture_a_), a_before + 1);
  EXPECT_EQ(resource_ref_count(glow_), glow_before + 1);
  // A second creation replaces the first backdrop: still one reference each.
  backdrop_model_create();
  EXPECT_EQ(resource_ref_count(texture_a_), a_before + 1);
  EXPECT_EQ(resource_ref_count(glow_), glow_before + 1);
  ASSERT_NE(b.model, 0u);
  // The material's slot changes while the backdrop shows: its texture stays alive and drawn.
  material_set_texture(material_, 0, named_texture("other"));
  ASSERT_EQ(resource_ref_count(texture_a_), a_before);
  ASSERT_GT(resource_ref_count(texture_a_), 0);
  EXPECT_NE(resource_record(texture_a_), 0u);
  const uint32_t from = put();
  backdrop_model_draw();
  EXPECT_GT(put(), from);
  backdrop_model_release();
  EXPECT_EQ(resource_ref_count(texture_a_), a_before - 1);
  EXPECT_EQ(resource_ref_count(glow_), glow_before);
  EXPECT_EQ(b.model | b.texture_a | b.texture_b, 0u);
  // Released: drawing writes nothing.
  const uint32_t after = put();
  backdrop_model_draw();
  EXPECT_EQ(put(), after);
}

TEST_F(Backdrop, FadeRunsBetweenItsBoundsAndTurnsBack) {
  backdrop_model_create();
  ASSERT_NE(backdrop_state().model, 0u);
  // Falls from 1 to a clamped 0, rises to a clamped 1, falls again; constant 1 stays 0.1.
  std::vector<float> fades;
  int turns = 0;
  float previous = 1.0f, direction = -1.0f;
  for (int i = 0; i < 1000 && turns < 2; ++i) {
    backdrop_model_draw();
    const float f = backdrop_state().fade;
    ASSERT_EQ(dev().ps_constants[0], packed(f)) << i;
    ASSERT_EQ(dev().ps_constants[1], 0x1A1A1A1Au);
    if (f == 0.0f || f == 1.0f) {
      EXPECT_EQ(f, direction < 0 ? 0.0f : 1.0f);
      direction = -direction;
      ++turns;
    } else {
      ASSERT_EQ(f < previous, direction < 0) << i << " " << f << " " << previous;
    }
    previous = f;
  }
  EXPECT_EQ(turns, 2);
  EXPECT_GT(backdrop_state().fade_step, -1.0f - 1e-6f);
  EXPECT_LT(backdrop_state().fade_step, 0.0f);  // falling again after two turns
  // Render state is back: blending off, alpha reference 3, no pixel shader.
  EXPECT_EQ(render_globals().render_states[59], 0u);
  EXPECT_EQ(render_globals().render_states[61], 3u);
  EXPECT_EQ(dev().pixel_shader, 0u);
}

TEST_F(Backdrop, EachDrawTurnsTheModelAboutTheVerticalAxis) {
  backdrop_model_create();
  const uint32_t model = backdrop_state().model;
  ASSERT_NE(model, 0u);
  backdrop_model_draw();
  backdrop_model_draw();
  Mat3 r;
  Vec3 p;
  scene_instance_get_transform(model, r, p);
  const float c = std::cos(0.01f), s = std::sin(0.01f);
  EXPECT_NEAR(r.m[1][1], 1.0f, 1e-6f);
  EXPECT_NEAR(r.m[0][0], c, 1e-5f);
  EXPECT_NEAR(r.m[2][2], c, 1e-5f);
  EXPECT_NEAR(std::fabs(r.m[0][2]), s, 1e-5f);
  EXPECT_NEAR(r.m[0][2], -r.m[2][0], 1e-6f);
  EXPECT_EQ(p.x, BACKDROP_POSITION[0]);
  EXPECT_EQ(p.y, BACKDROP_POSITION[1]);
  EXPECT_EQ(p.z, BACKDROP_POSITION[2]);
}

// The backdrop draws with fixed-function lighting off and leaves the device's lights as the scene
// left them (on for its next lit draw).
TEST_F(Backdrop, DrawsUnlitAndLeavesTheLightsOn) {
  backdrop_model_create();
  ASSERT_NE(backdrop_state().model, 0u);
  for (const uint32_t j : {0u, 2u}) {
    d3d_light_enable(j, 1);
    render_globals().light_enabled[j] = 1;
  }
  render_state_set(102, 1);
  const uint32_t from = put();
  backdrop_model_draw();
  EXPECT_NE(put(), from);
  EXPECT_EQ(render_globals().render_states[102], 0u);
  EXPECT_EQ(dev().light_enable & 0xFF, 0x5u);
  EXPECT_EQ(render_globals().light_enabled[2], 1u);
  // The draw gives back the texture-coordinate indices it changes: stage 0 reads set 0, stage 1
  // set 1 (state 28), whatever the stages held before.
  texture_stage_state_set(0, 28, 2);
  texture_stage_state_set(1, 28, 3);
  backdrop_model_draw();
  EXPECT_EQ(render_globals().stage_states[0][28], 0u);
  EXPECT_EQ(render_globals().stage_states[1][28], 1u);
}

// The backdrop is placed by its own world transform alone: the draw sets the view to the
// identity, whatever view the scene before it left.
TEST_F(Backdrop, DrawsUnderTheIdentityView) {
  backdrop_model_create();
  ASSERT_NE(backdrop_state().model, 0u);
  GuestStackFrame frame;
  const uint32_t m = frame.alloc(64);
  for (uint32_t i = 0; i < 16; ++i) guest_write<float>(m + 4 * i, 0.5f + static_cast<float>(i));
  d3d_set_transform(0, m);
  ASSERT_EQ(dev().transforms[0][1], 1.5f);
  backdrop_model_draw();
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(dev().transforms[0][i], i % 5 == 0 ? 1.0f : 0.0f) << i;
}

// The draw ends with no texture on stage 0 or stage 1, whatever stage 1 held before it.
TEST_F(Backdrop, DrawLeavesStagesZeroAndOneWithoutATexture) {
  backdrop_model_create();
  ASSERT_NE(backdrop_state().model, 0u);
  TextureResource& t = guest_ref<TextureResource>(resource_record(texture_a_));
  t.texture = d3d_create_texture(8, 8, 1, 1, 0, 0x06, 3);
  ASSERT_NE(t.texture, 0u);
  for (const uint32_t stage : {1u, 2u}) render_state_set_texture_stage(resource_record(texture_a_), stage);
  ASSERT_EQ(render_globals().stage_texture[1], t.texture);
  backdrop_model_draw();
  EXPECT_EQ(render_globals().stage_texture[0], 0u);
  EXPECT_EQ(render_globals().stage_texture[1], 0u);
  EXPECT_EQ(render_globals().stage_texture[2], t.texture);  // a stage the draw does not use is left
}

// A backdrop model whose part names no material still shows: it holds no texture of a material
// (none is looked up) and holds the glow texture as ever.
TEST_F(Backdrop, AModelWithoutAMaterialHoldsOnlyTheGlow) {
  const uint32_t with_material = find_resource_by_name(VMO_TYPE, text(BACKDROP_MODEL_NAME), 0);
  ASSERT_NE(with_material, 0u);
  set_resource_name(with_material, text("elsewhere"));
  definition(BACKDROP_MODEL_NAME, {{-1, model_test::identity4()}}, {{mesh_, 0, {}}});
  const int32_t glow_before = resource_ref_count(glow_);
  LogCapture log;
  backdrop_model_create();
  const BackdropState& b = backdrop_state();
  ASSERT_NE(b.model, 0u);
  EXPECT_EQ(b.texture_a, 0u);
  EXPECT_EQ(b.texture_b, glow_);
  EXPECT_EQ(resource_ref_count(glow_), glow_before + 1);
  EXPECT_EQ(log.count("names no live slot"), 0u);
}

TEST_F(Backdrop, WithoutItsModelNothingIsDrawn) {
  const uint32_t from = put();
  backdrop_model_draw();  // before creation
  EXPECT_EQ(put(), from);
  // A model that cannot be made: no backdrop, no references taken, nothing drawn.
  const uint32_t definition = find_resource_by_name(VMO_TYPE, text(BACKDROP_MODEL_NAME), 0);
  ASSERT_NE(definition, 0u);
  set_resource_name(definition, text("elsewhere"));
  const int32_t glow_before = resource_ref_count(glow_);
  backdrop_model_create();
  EXPECT_EQ(backdrop_state().model, 0u);
  EXPECT_EQ(resource_ref_count(glow_), glow_before);
  backdrop_model_draw();
  EXPECT_EQ(put(), from);
}

}  // namespace
