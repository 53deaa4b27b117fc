// The plain black frames with their overlay, and the package pin. The overlay's sprites and
// caption are read back as the quads they write into the push buffer; the pass state is read from
// the render-state shadows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/subsystems.h"
#include "game/math/rotation_constants.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/resource_types.h"
#include "game/resources/texture_type.h"
#include "sdk/d3d/d3d_device.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/render_front_end/push_quads.h"

using namespace view_test;

namespace {

class ViewSequenceTest : public ViewTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return adding(ViewTest::subsystems(), {&title_subsystem()}); }
  void SetUp() override {
    ViewTest::SetUp();
    plant(K_OVERLAY_DROP_ADDR, 100.0f);
    plant(LERP_CORR_B_ADDR, 2.0f);
    plant_bytes(OVERLAY_TEXTURE_NAME_ADDR, "overlay", 8);
  }
};

TEST_F(ViewSequenceTest, PlainFramesWithAndWithoutTheOverlay) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  ASSERT_NE(render_globals().d3d_device, 0u);
  uint32_t from = d3d_device_record()->put;
  view_begin_frame_2d(0);
  EXPECT_TRUE(quads_between(from, d3d_device_record()->put).empty());
  EXPECT_FALSE(render_globals().render_state_valid[59]);  // no pass state was written
  // The overlay texture (128 x 128, one reference held by its owner) is also the text's font; a
  // text table's entry 835 is the caption.
  serve_ui_text(835, "Caption");
  const uint32_t caption = table_resource_entry(TABLE_TYPE << 16, 835);
  ASSERT_NE(caption, 0u);
  from = d3d_device_record()->put;
  view_begin_frame_2d(1);
  // The overlay is drawn in the 2-D state (its quads pre-transformed) and the frame ends in the
  // 3-D defaults: blending off, depth writes on, depth test less-or-equal.
  const RenderGlobals& g = render_globals();
  EXPECT_EQ(g.vertex_shader_cache, 0x144u);
  EXPECT_EQ(g.render_states[59], 0u);
  EXPECT_EQ(g.render_states[64], 1u);
  EXPECT_EQ(g.render_states[57], 0x203u);
  // Sprites (77 and 58 pixels square) centred at (320, 36 + drop) of the screen area
  // (48, 36, 592, 444); the caption (20 high) centred on the same point, its shadow first, 2
  // pixels right and down; both overlays alike.
  text_set_param(20.0f);
  const float half_width = 0.5f * text_width(caption).to_float();
  ASSERT_GT(half_width, 0.0f);
  const std::vector<Quad> overlay = {{281.5f, 97.5f, 0xFFFFFFFF},
                                     {291.0f, 107.0f, 0xFFFFFFFF},
                                     {322.0f - half_width, 128.0f, 0xFF000000},
                                     {320.0f - half_width, 126.0f, 0xFFC4CAD0}};
  std::vector<Quad> both = overlay;
  both.insert(both.end(), overlay.begin(), overlay.end());
  EXPECT_EQ(quads_between(from, d3d_device_record()->put), both);
  // Each overlay returns the texture references it and its sprites took: the owner's one remains.
  EXPECT_EQ(refs_of(1, 0), 1);
  text_state_reset();
  reset_subsystem_set({&title_subsystem()});
}

// The caption buffer holds 63 characters and the terminator: a longer caption is drawn as its
// first 63 characters, and copying it never writes past the local copy.
TEST_F(ViewSequenceTest, LongCaptionIsCutToSixtyThreeCharacters) {
  for (const size_t length : {63u, 64u, 127u, 200u}) {
    SCOPED_TRACE(length);
    reset_subsystem_set({&title_subsystem()});
    plant_quad_device_and_font();
    std::string text;
    for (size_t i = 0; i < length; ++i) text += static_cast<char>(i % 3 == 0 ? 'W' : 'a' + i % 26);
    serve_ui_text(835, text.c_str());
    const uint32_t caption = table_resource_entry(TABLE_TYPE << 16, 835);
    ASSERT_NE(caption, 0u);
    const uint32_t from = d3d_device_record()->put;
    view_begin_frame_2d(1);
    text_set_param(20.0f);
    const float half_width = 0.5f * text_width_n(caption, 63).to_float();
    if (length > 63) {
      ASSERT_LT(half_width, 0.5f * text_width(caption).to_float());  // the cut shows
    }
    const std::vector<Quad> quads = quads_between(from, d3d_device_record()->put);
    ASSERT_EQ(quads.size(), 8u);
    EXPECT_EQ(quads[2], (Quad{322.0f - half_width, 128.0f, 0xFF000000}));
    EXPECT_EQ(quads[3], (Quad{320.0f - half_width, 126.0f, 0xFFC4CAD0}));
    text_state_reset();
  }
  reset_subsystem_set({&title_subsystem()});
}

TEST_F(ViewSequenceTest, PackagePinReturnsExactlyWhatItTook) {
  plant_resource_type(PACKAGE_RESOURCE_TYPE, {{2}, {0}, {1}});
  set_level_package(0);  // no pin held: nothing changes
  EXPECT_EQ(refs_of(PACKAGE_RESOURCE_TYPE, 0), 2);
  set_level_package(1);
  EXPECT_EQ(refs_of(PACKAGE_RESOURCE_TYPE, 0), 3);
  EXPECT_EQ(refs_of(PACKAGE_RESOURCE_TYPE, 2), 2);
  set_level_package(1);  // held already: no second reference
  EXPECT_EQ(refs_of(PACKAGE_RESOURCE_TYPE, 0), 3);
  // A package loaded while the pin is held.
  guest_ref<ResourceSlot>(guest_ref<ResourceTypeEntry>(resource_type_entry(PACKAGE_RESOURCE_TYPE)).slots +
                          sizeof(ResourceSlot))
      .ref_count = 1;
  set_level_package(0);
  EXPECT_EQ(refs_of(PACKAGE_RESOURCE_TYPE, 0), 2);
  EXPECT_EQ(refs_of(PACKAGE_RESOURCE_TYPE, 1), 1);
  EXPECT_EQ(refs_of(PACKAGE_RESOURCE_TYPE, 2), 1);
  EXPECT_EQ(guest_read<uint32_t>(PACKAGE_PIN_ADDR), 0u);
}

}  // namespace
