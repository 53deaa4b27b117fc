// A screen object's view (rectangle from the creation record, a 65-degree lens over it) and the
// text box's shadowed text.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstring>
#include <vector>

#include "generated/object_framework/message_record.h"
#include "generated/object_framework/screens.h"
#include "generated/render_front_end/render_globals.h"
#include "generated/render_front_end/screen_view_records.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/generated/render_front_end/push_quads.h"
#include "tests/generated/render_front_end/view_fixture.h"

using namespace view_test;

namespace {

std::vector<std::pair<uint32_t, uint32_t>> g_activations;

// The screen's handler records the focus messages that screen_activate sends: (target, 1) for
// MSG_SCREEN_FOCUS, (target, 0) for MSG_SCREEN_FOCUS_BACK (which goes to the current screen).
uint32_t record_focus(uint32_t, uint32_t, uint32_t, uint32_t message, uint32_t, uint32_t) {
  const MessageRecord m = guest_read<MessageRecord>(message);
  if (m.id == MSG_SCREEN_FOCUS || m.id == MSG_SCREEN_FOCUS_BACK) g_activations.emplace_back(m.target, m.id == MSG_SCREEN_FOCUS);
  return 1;
}
GUEST_ROUTINE_SYNTHETIC(record_focus, cdecl);

class ScreenViewTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    g_activations.clear();
    screen_ = plant_objects(5, 1, 1, sizeof(HudTextBox), record_focus_routine_word())[0];
    screen_loop().current = screen_;
    record_ = crt_calloc(1, sizeof(ScreenCreationRecord));
  }
  uint32_t screen_ = 0, record_ = 0;
};

TEST_F(ScreenViewTest, WholeDisplayScreenGetsAFullLens) {
  ScreenCreationRecord& c = guest_ref<ScreenCreationRecord>(record_);
  c.flags = SCREEN_WHOLE_DISPLAY;
  c.word_24 = 0x24;
  c.word_28 = 0;
  std::memset(guest_ref<ScreenObject>(body_of(screen_)).children, 0xAB, 256);
  screen_object_create_view(screen_, record_);
  const ScreenObject& s = guest_ref<ScreenObject>(body_of(screen_));
  const std::vector<int32_t> full = {0, 0, 640, 480};
  EXPECT_EQ(std::vector<int32_t>(&s.rect.left, &s.rect.left + 4), full);
  ASSERT_NE(s.view, 0u);
  const RenderView& v = render_view_at(s.view);
  EXPECT_EQ(std::vector<int32_t>(v.viewport, v.viewport + 4), full);
  EXPECT_EQ(v.near_distance, 3.0f);
  EXPECT_EQ(v.far_distance, 1500.0f);
  EXPECT_NEAR(v.field_angle, 65 * std::numbers::pi / 180, 1e-6);
  EXPECT_EQ(s.flags, SCREEN_MAY_HAND_FOCUS | SCREEN_ACTIVE);  // the activation that follows
  EXPECT_EQ(s.word_24, 0x24u);
  EXPECT_EQ(s.word_28, 0x24u);
  EXPECT_EQ(s.word_32, 0u);
  for (uint32_t child : s.children) ASSERT_EQ(child, 0u);
  EXPECT_EQ(g_activations, (std::vector<std::pair<uint32_t, uint32_t>>{{screen_, 1}}));
}

TEST_F(ScreenViewTest, PlacedRectangleThroughTheSecondEntry) {
  ScreenCreationRecord& c = guest_ref<ScreenCreationRecord>(record_);
  c.rect = {10, 20, 110, 220};
  c.alignment = ANCHOR_CENTRE_X;
  c.word_28 = 5;
  GuestStackFrame f;
  const uint32_t want = f.alloc<Rect>();
  guest_write<Rect>(want, c.rect);
  anchor_rect(want, ANCHOR_CENTRE_X);
  guest_call<void>(guest_addr::screen_object_create_view_after_prologue, guest_conv_cdecl, screen_, record_);
  const ScreenObject& s = guest_ref<ScreenObject>(body_of(screen_));
  EXPECT_EQ(std::memcmp(&s.rect, g2h(want), 16), 0);
  EXPECT_EQ(std::memcmp(render_view_at(s.view).viewport, g2h(want), 16), 0);
  EXPECT_EQ(g_activations, (std::vector<std::pair<uint32_t, uint32_t>>{{screen_, 0}}));
}

// The box text is printed centred in its rectangle twice: black one pixel right and down, then
// in the box colour; the rectangle ends where it began.
TEST_F(ScreenViewTest, BoxTextPrintsWithAShadow) {
  plant_quad_device_and_font();
  ASSERT_NE(render_globals().d3d_device, 0u);
  const uint32_t body = body_of(screen_);
  HudTextBox& box = guest_ref<HudTextBox>(body);
  box.text_rect = {100, 50, 300, 90};
  uint32_t from = d3d_device_record()->put;
  guest_call<void>(guest_addr::hud_print_box_text, guest_conv_edi, body);
  EXPECT_TRUE(quads_between(from, d3d_device_record()->put).empty());
  box.text = crt_calloc(1, 8);
  std::memcpy(g2h(box.text), "Hi", 3);
  from = d3d_device_record()->put;
  guest_call<void>(guest_addr::hud_print_box_text, guest_conv_edi, body);
  // Centred: x = the middle less half the width, y = the middle less half the size (16).
  const float half = 0.5f * text_width(box.text).to_float();
  const std::vector<Quad> want = {{201.0f - half, 63.0f, 0xFF000000u}, {200.0f - half, 62.0f, 0xFFC4CAD0u}};
  EXPECT_EQ(quads_between(from, d3d_device_record()->put), want);
  EXPECT_EQ(box.text_rect.left, 100);
  EXPECT_EQ(box.text_rect.bottom, 90);
  text_state_reset();
  d3d_runtime_reset();
}

}  // namespace
