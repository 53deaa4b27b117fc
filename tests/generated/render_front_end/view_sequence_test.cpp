// The plain black frames with their overlay, and
// the package pin. The render front end's other share (pass state, sprites, text, the marker
// primitives) is not written yet: stand-ins record what reaches it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "generated/math/math_constants.h"
#include "generated/render_front_end/render_front_end.h"
#include "generated/render_front_end/render_globals.h"
#include "generated/render_front_end/view_constants.h"
#include "generated/resources/resource_types.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/generated/render_front_end/view_fixture.h"

using namespace view_test;

namespace {

std::vector<std::string> g_calls;
std::vector<std::pair<float, float>> g_places;

void note(const char* what) { g_calls.emplace_back(what); }
void pass_begin() { note("pass"); }
void overlay_begin() { note("overlay+"); }
void overlay_end() { note("overlay-"); }
void sprite_at(uint32_t, float x, float y) {
  note("sprite");
  g_places.emplace_back(x, y);
}
void text_at(float x, float y, uint32_t, uint32_t) {
  note("text");
  g_places.emplace_back(x, y);
}
F87 text_size() { return F87(20.0f); }
F87 text_width(uint32_t) { return F87(100.0f); }

class ViewSequenceTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    g_calls.clear();
    g_places.clear();
    pending_stand_in("render_pass_begin", &guest_adapter<&pass_begin, guest_conv_cdecl>);
    pending_stand_in("overlay_pass_begin", &guest_adapter<&overlay_begin, guest_conv_cdecl>);
    pending_stand_in("overlay_pass_end", &guest_adapter<&overlay_end, guest_conv_cdecl>);
    pending_stand_in("sprite_draw", &guest_adapter<&sprite_at, guest_conv_cdecl>);
    pending_stand_in("text_draw_at", &guest_adapter<&text_at, guest_conv_cdecl>);
    pending_stand_in("text_get_size", &guest_adapter<&text_size, guest_conv_cdecl>);
    pending_stand_in("text_print", &guest_adapter<&text_width, guest_conv_cdecl>);
    plant(K_OVERLAY_DROP_ADDR, 100.0f);
    plant(K_SHADOW_OFFSET_ADDR, 2.0f);
    plant_bytes(OVERLAY_TEXTURE_NAME_ADDR, "overlay", 8);
  }
};

TEST_F(ViewSequenceTest, PlainFramesWithAndWithoutTheOverlay) {
  view_begin_frame_2d(0);
  EXPECT_TRUE(g_calls.empty());
  // The overlay texture is loaded (one reference held by its owner).
  plant_resource_type(1, {{1, "overlay", 0}});
  view_begin_frame_2d(1);
  const std::vector<std::string> one = {"pass", "overlay+", "sprite", "sprite", "text", "text", "overlay-"};
  std::vector<std::string> want = one;
  want.insert(want.end(), one.begin(), one.end());
  EXPECT_EQ(g_calls, want);
  // Sprites centred at (320, 36 + drop) of the screen area (48, 36, 592, 444); the caption
  // (100 wide, 20 high) centred on the same point, its shadow 2 pixels right and down.
  const std::vector<std::pair<float, float>> at = {{320, 136}, {320, 136}, {272, 128}, {270, 126}};
  using Places = std::vector<std::pair<float, float>>;
  EXPECT_EQ(Places(g_places.begin(), g_places.begin() + 4), at);
  // Each overlay returns the texture reference it took: the owner's one remains.
  EXPECT_EQ(refs_of(1, 0), 1);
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
