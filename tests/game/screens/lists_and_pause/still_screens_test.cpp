// The picture screen and the fixed-text screen: the picture's sprite over the screen extents, the
// text's rectangle from the screen's own, the text size left at 20 after the text is drawn, and
// neither answering the update message.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>

#include "game/math/screen_safe_rect.h"
#include "game/object_framework/object_update.h"
#include "game/render_front_end/draw_records.h"
#include "game/render_front_end/text.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/system_library/game_clock.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/screens/chooser_menus/page_fixture.h"

namespace {

class StillScreens : public MenuPageTest {
 protected:
  static uint32_t open_at(uint32_t cls, const Rect& r) {
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
    std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
    guest_ref<ScreenInitRecord>(record).rect = r;
    return create_object(SCREEN_GROUP, cls, record, SCREEN_RECORD_BYTES);
  }
  static StillScreen& still(uint32_t s) { return guest_ref<StillScreen>(resolve_handle(s)); }
};

TEST_F(StillScreens, ThePictureCoversTheExtentsAndTheTextItsOwnRectangle) {
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{12, 8, 620, 470});
  const uint32_t picture = open_at(FULL_PICTURE_CLASS, Rect{0, 0, 640, 480});
  const uint32_t text = open_at(FIXED_TEXT_SCREEN_CLASS, Rect{40, 60, 300, 200});
  ASSERT_NE(resolve_handle(picture), 0u);
  ASSERT_NE(resolve_handle(text), 0u);
  const int32_t* p = still(picture).rect;
  EXPECT_EQ(p[0], 12);
  EXPECT_EQ(p[1], 8);
  EXPECT_EQ(p[2], 620);
  EXPECT_EQ(p[3], 470);
  EXPECT_EQ(guest_ref<SpriteRecord>(PICTURE_SCREEN_SPRITE_ADDR).width, 608.0f);
  EXPECT_EQ(guest_ref<SpriteRecord>(PICTURE_SCREEN_SPRITE_ADDR).height, 462.0f);
  const Rect own = still(text).head.rect;
  const int32_t* t = still(text).rect;
  EXPECT_EQ(t[0], own.left);
  EXPECT_EQ(t[1], own.top);
  EXPECT_EQ(t[2], own.right);
  EXPECT_EQ(t[3], own.bottom);
  EXPECT_NE(t[2], p[2]);
  for (const uint32_t s : {picture, text}) {
    EXPECT_EQ(send_message(MSG_SCREEN_DRAW, 0, s, 0, 0), 1u);
    EXPECT_EQ(send_message(MSG_SCREEN_UPDATE, 0, s, 0, 0), 0u);
  }
  // The text's draw left the size at 20.
  text_set_param(16.0f);
  send_message(MSG_SCREEN_DRAW, 0, text, 0, 0);
  EXPECT_EQ(static_cast<float>(text_set_param(16.0f)), 20.0f);
  destroy_object(picture);
  destroy_object(text);
  EXPECT_EQ(guest_ref<SpriteRecord>(PICTURE_SCREEN_SPRITE_ADDR).texture, 0u);
}

// A still screen's set-up writes its own body only: made again in the first slot, it leaves the
// screen of its class in the next slot, whose record follows its body, alive with its rectangle
// (the picture's the extents, the fixed text's its own).
TEST_F(StillScreens, AStillScreensSetUpLeavesTheNextSlotsScreenIntact) {
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{12, 8, 620, 470});
  for (const auto& [cls, right] : {std::pair{FULL_PICTURE_CLASS, 620}, std::pair{FIXED_TEXT_SCREEN_CLASS, 640}}) {
    SCOPED_TRACE(cls);
    const uint32_t first = open_at(cls, Rect{0, 0, 640, 480});
    const uint32_t next = open_at(cls, Rect{0, 0, 640, 480});
    ASSERT_EQ(resolve_handle(next), resolve_handle(first) + sizeof(StillScreen) + sizeof(InstanceHeader));
    destroy_object(first);
    game_clock_ms() += 16;
    update_all_objects();  // the pass that frees the slot
    const uint32_t again = open_at(cls, Rect{0, 0, 640, 480});
    ASSERT_EQ(handle_record(again), handle_record(first));  // the first slot again
    ASSERT_NE(resolve_handle(next), 0u);
    EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(next)).handle, next);
    EXPECT_EQ(still(next).rect[2], right);
    EXPECT_EQ(send_message(MSG_SCREEN_DRAW, 0, next, 0, 0), 1u);
    destroy_object(again);
    destroy_object(next);
    game_clock_ms() += 16;
    update_all_objects();
  }
}

// The fixed text is drawn centred in the screen's own rectangle (40, 60)-(300, 200), at size 20:
// its line half its width left of x = 170 and half the size above y = 130.
TEST_F(StillScreens, TheFixedTextIsCentredInItsRectangle) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  std::strcpy(reinterpret_cast<char*>(g2h(FIXED_TEXT_ADDR)), "Hi");
  const uint32_t text = open_at(FIXED_TEXT_SCREEN_CLASS, Rect{40, 60, 300, 200});
  ASSERT_NE(resolve_handle(text), 0u);
  const uint32_t from = d3d_device_record()->put;
  send_message(MSG_SCREEN_DRAW, 0, text, 0, 0);
  const std::vector<Quad> q = quads_between(from, d3d_device_record()->put);
  ASSERT_EQ(q.size(), 1u);  // one line, one block of glyphs
  const float half = static_cast<float>(0.5 * text_width(FIXED_TEXT_ADDR).to_float());
  EXPECT_FLOAT_EQ(q[0].x, 170.0f - half);
  EXPECT_FLOAT_EQ(q[0].y, 130.0f - 10.0f);
  EXPECT_EQ(q[0].colour, 0xFFC4CAD0u);
  destroy_object(text);
}

// The picture is drawn at the corner of the start-up screen words, not of the current extents.
TEST_F(StillScreens, ThePictureIsDrawnAtTheStartUpScreensCorner) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  std::strcpy(reinterpret_cast<char*>(g2h(PICTURE_SCREEN_NAME_ADDR)), "overlay");
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{12, 8, 620, 470});
  guest_write(SCREEN_SAFE_RECT_DEFAULT_ADDR, Rect{24, 18, 600, 450});
  const uint32_t picture = open_at(FULL_PICTURE_CLASS, Rect{0, 0, 640, 480});
  ASSERT_NE(resolve_handle(picture), 0u);
  ASSERT_NE(guest_ref<SpriteRecord>(PICTURE_SCREEN_SPRITE_ADDR).texture, 0u);
  const uint32_t from = d3d_device_record()->put;
  send_message(MSG_SCREEN_DRAW, 0, picture, 0, 0);
  const std::vector<Quad> q = quads_between(from, d3d_device_record()->put);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].x, 24.0f);
  EXPECT_EQ(q[0].y, 18.0f);
  destroy_object(picture);
}

}  // namespace
