// The selector bar driven through its update messages with trigger presses and held triggers: a
// press gives one request at once (the left one when both are pressed), a held trigger repeats
// only after the repeat delay (both sides at once), reads closer than the read interval take no
// request but still light a held trigger's arrow, and each request clicks while a world camera
// point is active and the left arrow is shown. The owner's setters reach the bar's words and
// label.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "app/subsystems.h"
#include "game/object_framework/message_record.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "game/world_objects/world_objects_constants.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/screens/chooser_menus/page_fixture.h"
#include "tests/game/screens/sprite_sheets.h"
#include "tests/support/guest_fixture.h"

namespace {

class SelectorBar : public MenuPageTest {
 protected:
  void SetUp() override {
    MenuPageTest::SetUp();
    guest_write<uint32_t>(CAMERA_POINT_ACTIVE_ADDR, 1);
    bar_ = open(SELECTOR_BAR_CLASS, 1);
    ASSERT_NE(resolve_handle(bar_), 0u);
  }
  const SelectorBarScreen& bar() const { return guest_ref<SelectorBarScreen>(resolve_handle(bar_)); }
  // The click list's cursor: one step per click.
  int32_t clicks() const {
    const uint32_t list = options_save_load_state().bar_block + 8 * sizeof(SpriteRecord);
    return guest_ref<ResourceHandleList>(list).cursor;
  }
  // One update `ms` after the last, with `pressed` press edges and `held` trigger values on port 1.
  void step(uint32_t ms, std::initializer_list<uint32_t> pressed, std::initializer_list<uint32_t> held = {}) {
    for (uint32_t c : held) pad_record_ref(1).value[c] = 0.75f;
    press(bar_, pressed, 1, ms);
    for (uint32_t c : held) pad_record_ref(1).value[c] = 0.0f;
  }
  uint32_t bar_ = 0;
};

TEST_F(SelectorBar, PressesRepeatsAndTheReadInterval) {
  EXPECT_EQ(bar().left_arrow & bar().right_arrow & bar().active, 1);
  EXPECT_NE(bar().label, 0u);
  // Both triggers pressed in one frame: the left request only.
  step(100, {PAD_LEFT_TRIGGER, PAD_RIGHT_TRIGGER}, {PAD_LEFT_TRIGGER, PAD_RIGHT_TRIGGER});
  EXPECT_EQ(screen24_left_request_get(bar_), 1);
  EXPECT_EQ(screen24_right_request_get(bar_), 0);
  EXPECT_EQ(bar().left_pressed + bar().right_pressed, 2);  // both held: both lit
  EXPECT_EQ(clicks(), 1);
  // Held on: no request until more than 495 ms have passed since the press.
  step(400, {}, {PAD_LEFT_TRIGGER, PAD_RIGHT_TRIGGER});
  EXPECT_EQ(bar().left_request + bar().right_request, 0);
  EXPECT_EQ(bar().left_pressed, 1);
  step(95, {}, {PAD_LEFT_TRIGGER, PAD_RIGHT_TRIGGER});  // exactly 495 ms: not past yet
  EXPECT_EQ(bar().left_request + bar().right_request, 0);
  step(10, {}, {PAD_LEFT_TRIGGER, PAD_RIGHT_TRIGGER});  // past it, but within 24 ms of that read
  EXPECT_EQ(bar().left_request + bar().right_request, 0);
  step(20, {}, {PAD_LEFT_TRIGGER, PAD_RIGHT_TRIGGER});
  EXPECT_EQ(bar().left_request, 1);
  EXPECT_EQ(bar().right_request, 1);
  EXPECT_EQ(clicks(), 2);  // one click for the update, whatever its requests
  // Within 24 ms of the last read: no request is taken, the held arrow still lights.
  step(10, {PAD_RIGHT_TRIGGER}, {PAD_RIGHT_TRIGGER});
  EXPECT_EQ(bar().right_request, 0);
  EXPECT_EQ(bar().right_pressed, 1);
  EXPECT_EQ(bar().left_pressed, 0);
  step(30, {PAD_RIGHT_TRIGGER});
  EXPECT_EQ(bar().right_request, 1);
  EXPECT_EQ(bar().left_request, 0);
  EXPECT_EQ(bar().right_pressed, 1);  // a press without the trigger still held lights its arrow
  step(30, {PAD_LEFT_TRIGGER});
  EXPECT_EQ(bar().left_request, 1);
  EXPECT_EQ(bar().left_pressed, 1);
  EXPECT_EQ(bar().right_pressed, 0);
  // Another port is not the bar's.
  step(600, {});
  pad_record_ref(2).pressed[PAD_LEFT_TRIGGER] = 1;
  step(100, {});
  EXPECT_EQ(bar().left_request, 0);
}

TEST_F(SelectorBar, ClicksNeedTheLeftArrowAndACameraPoint) {
  screen24_set_arrows(bar_, 0, 1);
  EXPECT_EQ(bar().left_arrow, 0);
  EXPECT_EQ(bar().right_arrow, 1);
  step(100, {PAD_RIGHT_TRIGGER});
  EXPECT_EQ(bar().right_request, 1);
  EXPECT_EQ(clicks(), 0);
  screen24_set_arrows(bar_, 1, 0);
  guest_write<uint32_t>(CAMERA_POINT_ACTIVE_ADDR, 0);
  step(100, {PAD_LEFT_TRIGGER});
  EXPECT_EQ(bar().left_request, 1);
  EXPECT_EQ(clicks(), 0);
  guest_write<uint32_t>(CAMERA_POINT_ACTIVE_ADDR, 1);
  screen24_set_active(bar_, 0);  // inactive: requests and clicks go on
  EXPECT_EQ(bar().active, 0);
  step(100, {PAD_LEFT_TRIGGER});
  EXPECT_EQ(clicks(), 1);
}

// The bar's label stands 59 in from the bar's left and 131 in from its right, from 2 below its top
// to 16 below its bottom, on a bar off the origin.
// The class load cuts the bar's eight sprites: the bar, the arrows and the lit arrows from the bar
// sheet, each second of a pair the first mirrored left to right, and the two trigger icons from
// the icon sheet (texels of a 256 by 128 and a 64 by 32 texture); the unload releases them all.
TEST_F(SelectorBar, TheClassLoadCutsTheBarsSpritesFromTheirSheets) {
  screen_test::plant_sheets({{"selectbar", 256, 128}, {"triggers", 64, 32}});
  fill_low_guest_page();
  screen24_class_load();
  EXPECT_TRUE(low_guest_page_kept());  // the unmirrored icons cut into no second sprite
  const screen_test::Four cells[8] = {{61, 1, 255, 41},    {255, 1, 61, 41},    {1, 100, 80, 126}, {80, 100, 1, 126},
                                      {82, 100, 160, 126}, {160, 100, 82, 126}, {0, 0, 20, 26},    {22, 0, 42, 26}};
  for (uint32_t i = 0; i < 8; ++i) {
    const SpriteRecord r = guest_read<SpriteRecord>(options_save_load_state().bar_block + i * sizeof(SpriteRecord));
    const float w = i < 6 ? 256.0f : 64.0f, h = i < 6 ? 128.0f : 32.0f;
    EXPECT_NE(r.texture, 0u) << i;
    EXPECT_EQ(screen_test::texels(r, w, h), cells[i]) << i;
  }
  // The unload lets every sprite's texture go, the first sprite's too.
  screen24_class_unload();
  for (uint32_t i = 0; i < 8; ++i)
    EXPECT_EQ(guest_read<SpriteRecord>(options_save_load_state().bar_block + i * sizeof(SpriteRecord)).texture, 0u)
        << i;
}

TEST_F(SelectorBar, TheLabelStandsInsideTheBar) {
  const uint32_t moved = open(SELECTOR_BAR_CLASS, 1, Rect{30, 50, 400, 90});
  ASSERT_NE(resolve_handle(moved), 0u);
  EXPECT_EQ(box(guest_ref<SelectorBarScreen>(resolve_handle(moved)).label), (std::array<int32_t, 4>{89, 52, 269, 106}));
  destroy_object(moved);
}

// The draw puts the bar's two halves, its arrows and, while it is active, the trigger icons at
// their offsets from the bar's corner; a held trigger lights its arrow.
TEST_F(SelectorBar, TheDrawPlacesTheBarArrowsAndIconsFromItsCorner) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  const uint32_t moved = open(SELECTOR_BAR_CLASS, 1, Rect{30, 50, 400, 90});
  ASSERT_NE(resolve_handle(moved), 0u);
  const SelectorBarScreen& b = guest_ref<SelectorBarScreen>(resolve_handle(moved));
  const float L = static_cast<float>(b.bar_rect[0]), T = static_cast<float>(b.bar_rect[1]);
  const auto drawn = [&] {
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_SCREEN_DRAW, 0, moved, 0, 0);
    std::vector<std::pair<float, float>> at;
    for (const Quad& q : quads_between(from, d3d_device_record()->put)) at.push_back({q.x, q.y});
    return at;
  };
  // Left half, right half, left and right arrows, left and right icons (2 above the bar).
  const std::vector<std::pair<float, float>> base = {{L + 16, T},  {L + 178, T},    {L, T},
                                                     {L + 340, T}, {L + 30, T - 2}, {L + 370, T - 2}};
  EXPECT_EQ(drawn(), base);
  // A held trigger lights its arrow over it: the left one 2 right of the left arrow, the right one
  // on the right arrow; both held light both, the left first.
  const struct {
    int32_t left, right;
    std::vector<std::pair<float, float>> lit;
  } held[] = {{1, 0, {{L + 2, T}}}, {0, 1, {{L + 340, T}}}, {1, 1, {{L + 2, T}, {L + 340, T}}}};
  for (const auto& h : held) {
    SCOPED_TRACE(testing::Message() << h.left << h.right);
    guest_ref<SelectorBarScreen>(resolve_handle(moved)).left_pressed = h.left;
    guest_ref<SelectorBarScreen>(resolve_handle(moved)).right_pressed = h.right;
    std::vector<std::pair<float, float>> lit = base;
    lit.insert(lit.end(), h.lit.begin(), h.lit.end());
    EXPECT_EQ(drawn(), lit);
  }
  screen24_set_active(moved, 0);
  EXPECT_EQ(drawn(), (std::vector<std::pair<float, float>>(base.begin(), base.begin() + 4)));
  destroy_object(moved);
}

TEST_F(SelectorBar, LabelSettersAndTeardown) {
  const uint32_t label = bar().label;
  screen24_set_label(bar_, 0x4D2, 1);
  const TextElement& t = guest_ref<TextElement>(resolve_handle(label));
  EXPECT_EQ(t.text_index, 0x4D2);
  EXPECT_EQ(t.style, 16);
  EXPECT_EQ(t.shown_length, 0);
  EXPECT_TRUE(highlighted(label));
  // Scene messages are not the bar's.
  EXPECT_EQ(send_message(MSG_SCREEN_SCENE_BEGIN, 0, bar_, 0, 0), 0u);
  EXPECT_EQ(send_message(MSG_SCREEN_SCENE_END, 0, bar_, 0, 0), 0u);
  destroy_object(bar_);
  EXPECT_EQ(resolve_handle(label), 0u);
  // A bar that is gone: setters do nothing, requests read 0.
  screen24_set_label(bar_, 7, 1);
  EXPECT_EQ(screen24_left_request_get(bar_), 0);
}

}  // namespace
