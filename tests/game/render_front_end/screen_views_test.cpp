// A screen object's view (rectangle from the creation record, a 65-degree lens over it) and the
// text box's shadowed text.
#include <gtest/gtest.h>

#include <map>

#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <vector>

#include "app/subsystems.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/render_globals.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/screen_view_records.h"
#include "game/screens/elements/screen_elements.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/resource_types.h"
#include "game/math/float_pool.h"
#include "runtime/routine_table.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/render_front_end/view_fixture.h"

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
  std::vector<const Subsystem*> subsystems() const override { return adding(ViewTest::subsystems(), {&title_subsystem()}); }
  void SetUp() override {
    ViewTest::SetUp();
    g_activations.clear();
    screen_ = plant_objects(5, 1, 1, sizeof(MessageBoxScreen), record_focus_routine_word())[0];
    screen_loop().current = screen_;
    record_ = crt_calloc(1, sizeof(ScreenInitRecord));
  }
  uint32_t screen_ = 0, record_ = 0;
};

TEST_F(ScreenViewTest, WholeDisplayScreenGetsAFullLens) {
  ScreenInitRecord& c = guest_ref<ScreenInitRecord>(record_);
  c.flags = SCREEN_WHOLE_DISPLAY;
  c.pad = 0x24;
  c.owner = 0;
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
  EXPECT_EQ(s.pad, 0x24u);
  EXPECT_EQ(s.first_pad, 0x24u);
  EXPECT_EQ(s.owner, 0u);
  for (uint32_t child : s.children) ASSERT_EQ(child, 0u);
  EXPECT_EQ(g_activations, (std::vector<std::pair<uint32_t, uint32_t>>{{screen_, 1}}));
}

TEST_F(ScreenViewTest, PlacedRectangleThroughTheSecondEntry) {
  ScreenInitRecord& c = guest_ref<ScreenInitRecord>(record_);
  c.rect = {10, 20, 110, 220};
  c.scale = ANCHOR_CENTRE_X;
  c.owner = 5;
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
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  ASSERT_NE(render_globals().d3d_device, 0u);
  const uint32_t body = body_of(screen_);
  MessageBoxScreen& box = guest_ref<MessageBoxScreen>(body);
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
  reset_subsystem_set({&title_subsystem()});
}

// ---------------------------------------------------------------- the text box
// Elements take the rectangle of their creation record (as the element classes do); the element
// words the box sets are read back from their bodies. The creation record's word 24 (the frame
// panel's wide style) is kept by body.
std::map<uint32_t, uint32_t> g_creation_word_24;
uint32_t element_handler(uint32_t, uint32_t body, uint32_t, uint32_t message, uint32_t data, uint32_t) {
  if (guest_read<MessageRecord>(message).id == MSG_CONSTRUCT && data) {
    std::memcpy(g2h(body + offsetof(ScreenElement, rect)), g2h(data), 16);
    g_creation_word_24[body] = guest_read<uint32_t>(data + 24);
  }
  return 1;
}
GUEST_ROUTINE_SYNTHETIC(element_handler, cdecl);
// The caption words a button holds: its text id (+52), its second word (+56) and its picture.
std::array<int32_t, 3> caption_of(uint32_t button) {
  const uint32_t body = body_of(button);
  return {guest_read<int32_t>(body + 52), guest_read<int32_t>(body + 56),
          guest_ref<PictureLabelElement>(body).picture_index};
}

class TextBoxTest : public ScreenViewTest {
 protected:
  void SetUp() override {
    ScreenViewTest::SetUp();
    plant(FLOAT_HALF_ADDR, 0.5f);
    plant(0x0018F550, 60.0f);  // the box's raise
    plant(0x0018F54C, 15.0f);  // the single button's shift
    for (uint32_t cls : {2u, 22u}) {
      for (uint32_t e : plant_objects(12, cls, 4, sizeof(PictureLabelElement), element_handler_routine_word()))
        element_bodies_.push_back(body_of(e));
      ClassDescriptor& d = guest_ref<ClassDescriptor>(guest_ref<ClassRegistry>(
          guest_read<uint32_t>(OBJECT_GROUP_TABLE_ADDR + 4 * 12)).classes[cls]);
      d.used_slots = 0;
      d.free_head = d.live_head = -1;
      d.live_count = 0;
      d.pool_limit = 4;
    }
    serve_ui_text(830, "Yes");  // the first choice's caption
    guest_ref<ScreenInitRecord>(record_).flags = SCREEN_WHOLE_DISPLAY;
    header_ = handle_record(screen_);
  }
  void TearDown() override {
    pending_routines_reset();
    ScreenViewTest::TearDown();
  }
  uint32_t header_ = 0;
  std::vector<uint32_t> element_bodies_;  // the pools' bodies, cleared before each box
};

// A full-screen box: centred (half 320), raised 60 above the middle, 150 high; buttons 72 above
// its bottom. Layouts from the kind: A one button, B one button, C two, D and E none. On a placed
// screen (100, 240)-(500, 480) the box is placed by the screen's half width and half height, 200
// and 120: left 200 - 165, top 120 - 60.
TEST_F(TextBoxTest, KindsGiveTheirLayouts) {
  struct Row {
    uint32_t kind;
    int32_t left, right;
    std::vector<int32_t> button_x;
    int16_t next_state;
    bool timer_off;
    std::vector<std::array<int32_t, 3>> captions;  // per button: text id, second word, picture
    Rect placed{};                                 // the screen's rectangle; none: the whole display
    int32_t top = 180;
  };
  const std::vector<Row> rows = {
      {0, 155, 485, {305}, 0, true, {{829, -1, 6}}},
      {4, 55, 585, {305}, 0, true, {{829, -1, 6}}},
      {2, 155, 485, {305}, 4, true, {{1085, -1, 10}}},
      {1, 155, 485, {242, 242 + 16 * 3 + 46}, 1, true, {{830, -1, 6}, {831, -1, 7}}},
      {7, 155, 485, {242, 242 + 16 * 3 + 46}, 1, true, {{0, 0, 0}, {0, 0, 0}}},
      {3, 155, 485, {}, 2, false, {}},
      {5, 155, 485, {}, 3, false, {}},
      {0, 35, 365, {185}, 0, true, {{829, -1, 6}}, {100, 240, 500, 480}, 60},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.kind);
    for (uint32_t e : element_bodies_) std::memset(g2h(e), 0, sizeof(PictureLabelElement));
    for (uint32_t cls : {2u, 22u}) {  // fresh element pools
      ClassDescriptor& d = guest_ref<ClassDescriptor>(guest_ref<ClassRegistry>(
          guest_read<uint32_t>(OBJECT_GROUP_TABLE_ADDR + 4 * 12)).classes[cls]);
      d.used_slots = 0;
      d.free_head = d.live_head = -1;
      d.live_count = 0;
    }
    InstanceHeader& h = guest_ref<InstanceHeader>(header_);
    h.next_state = -1;
    h.flags = 0;
    h.timer_ms = 5000;
    guest_ref<ScreenInitRecord>(record_).class_word = r.kind;
    guest_ref<ScreenInitRecord>(record_).flags = r.placed.right ? 0u : SCREEN_WHOLE_DISPLAY;
    guest_ref<ScreenInitRecord>(record_).rect = r.placed;
    const uint32_t body = body_of(screen_);
    guest_ref<MessageBoxScreen>(body).timeout_ms = 9;
    guest_call<void>(guest_addr::hud_text_box_init, guest_conv_esi_eax, body, record_, header_, screen_, 0u, 0u);
    const MessageBoxScreen& b = guest_ref<MessageBoxScreen>(body);
    EXPECT_EQ(b.kind, r.kind);
    EXPECT_EQ(b.timeout_ms, 0u);
    ASSERT_NE(b.frame, 0u);
    EXPECT_EQ(std::vector<int32_t>({b.box.left, b.box.top, b.box.right, b.box.bottom}),
              std::vector<int32_t>({r.left, r.top, r.right, r.top + 150}));
    EXPECT_EQ(guest_read<uint32_t>(body_of(b.frame) + 84), 1u);  // the frame's word 84 is set
    EXPECT_EQ(g_creation_word_24[body_of(b.frame)], r.kind == 4 ? 1u : 0u);  // the wide box's frame style
    std::vector<int32_t> xs;
    std::vector<std::array<int32_t, 3>> captions;
    for (uint32_t button : b.buttons) {
      if (!button) continue;
      captions.push_back(caption_of(button));
      const ScreenElement& e = guest_ref<ScreenElement>(body_of(button));
      EXPECT_EQ(std::vector<int32_t>(e.rect + 1, e.rect + 4),
                std::vector<int32_t>({r.top + 78, e.rect[0] + 30, r.top + 118}));
      xs.push_back(e.rect[0]);
    }
    EXPECT_EQ(xs, r.button_x);
    EXPECT_EQ(captions, r.captions);
    EXPECT_EQ(h.next_state, r.next_state);
    EXPECT_EQ(h.flags & 1u, 1u);
    EXPECT_EQ(h.timer_ms, r.timer_off ? -1 : 5000);
  }
}

// A kind past the layout table (10 and above) gets its frame and no layout: no button, and the
// header's next state, pending flag and timer are left as they were.
TEST_F(TextBoxTest, AKindPastTheTableGetsNoLayout) {
  for (const uint32_t kind : {10u, 11u}) {
    SCOPED_TRACE(kind);
    InstanceHeader& h = guest_ref<InstanceHeader>(header_);
    h.next_state = -1;
    h.flags = 0;
    h.timer_ms = 5000;
    guest_ref<ScreenInitRecord>(record_).class_word = kind;
    const uint32_t body = body_of(screen_);
    guest_call<void>(guest_addr::hud_text_box_init, guest_conv_esi_eax, body, record_, header_, screen_, 0u, 0u);
    const MessageBoxScreen& b = guest_ref<MessageBoxScreen>(body);
    EXPECT_NE(b.frame, 0u);
    EXPECT_EQ(b.buttons[0], 0u);
    EXPECT_EQ(b.buttons[1], 0u);
    EXPECT_EQ(h.next_state, -1);
    EXPECT_EQ(h.flags, 0u);
    EXPECT_EQ(h.timer_ms, 5000);
  }
}

}  // namespace
