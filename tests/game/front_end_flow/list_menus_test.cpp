// The list menus over their list box, driven through their screen messages with pad presses: the
// main list's selection moves with the d-pad and wraps (its three items fit), A confirms the
// selected item once; the game menu's two-player item is skipped while fewer than two pads are in.
// With the synthetic title's row layout factors, both menus' rows stand inside their frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/pad_records.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/sprites.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/screens/sprite_sheets.h"
#include "tests/support/failing_allocation.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_bytes.h"
#include "tools/front_end_content.h"

namespace {

class ListMenus : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    register_all_classes();
    for (uint32_t port = 0; port < PAD_PORTS; ++port) {
      pad_record_ref(port) = PadRecord{};
      pad_device_table(port) = 0;
    }
    game_clock_ms() = 1000;
  }
  void TearDown() override {
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_device_table(port) = 0;
    GroupBaseTest::TearDown();
  }
  // A list menu of that class opened at that item, listening to pad 0.
  static uint32_t open(uint32_t cls, uint32_t item) {
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
    std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
    guest_ref<ScreenInitRecord>(record).class_word = item;
    return create_object(SCREEN_GROUP, cls, record, SCREEN_RECORD_BYTES);
  }
  // One update of the menu with `channel` pressed on pad 0 (none: -1), a quarter second later.
  static void frame(uint32_t menu, int channel = -1) {
    game_clock_ms() += 250;
    if (channel >= 0) pad_record_ref(0).pressed[channel] = 1;
    update_all_objects();  // the menus' ticks
    send_message(MSG_SCREEN_UPDATE, 0, menu, 0, 0);
    if (channel >= 0) pad_record_ref(0).pressed[channel] = 0;
  }
  static const ListBoxScreen& list_of(uint32_t menu) {
    return guest_ref<ListBoxScreen>(resolve_handle(guest_ref<ListMenuScreen>(resolve_handle(menu)).list));
  }
};

// Each list menu's class load cuts its strip from the list strip's sheet: texels 3-226 by 3-32,
// neither mirrored.
TEST_F(ListMenus, EachClassLoadCutsTheStripUnmirrored) {
  using screen_test::Four;
  const struct {
    void (*load)();
    void (*unload)();
    uint32_t strip;
  } classes[] = {{screen26_class_load, screen26_class_unload, GAME_MENU_STRIP_ADDR},
                 {screen11_class_load, screen11_class_unload, MAIN_LIST_STRIP_ADDR}};
  for (const auto& c : classes) {
    SCOPED_TRACE(c.strip);
    screen_test::plant_sheets({{"strip_pic", 256, 64, LIST_MENU_STRIP_TEXTURE_ADDR}});
    const SpriteRecord strip = screen_test::class_load_sprites(c.load, c.unload, {c.strip})[0];
    EXPECT_NE(strip.texture, 0u);
    EXPECT_EQ(screen_test::texels(strip, 256, 64), (Four{3, 3, 226, 32}));
  }
}

// Once shown, the strip is drawn 208 wide at the frame's bottom left corner (54, 320 for the main
// list's 196-high frame) moved in by the image's inset: right and up.
TEST_F(ListMenus, TheStripStandsInsideTheFramesBottomLeftCorner) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  constexpr uint32_t STRIP = 0xFF224466;
  guest_write<float>(LIST_MENU_STRIP_INSET_ADDR, 6.0f);
  sprite_init(MAIN_LIST_STRIP_ADDR, 1u << 16, 100.0f, 29.0f);
  sprite_set_color(MAIN_LIST_STRIP_ADDR, STRIP);
  const uint32_t menu = open(11, 0);
  ASSERT_NE(resolve_handle(menu), 0u);
  // A menu just made waits for its list to report its rows shown before it draws the strip.
  EXPECT_EQ(guest_ref<ListMenuScreen>(resolve_handle(menu)).strip_shown, 0);
  guest_ref<ListMenuScreen>(resolve_handle(menu)).strip_shown = 1;
  const uint32_t from = d3d_device_record()->put;
  send_message(MSG_SCREEN_DRAW, 0, menu, 0, 0);
  std::vector<Quad> got = quads_between(from, d3d_device_record()->put);
  std::erase_if(got, [](const Quad& q) { return q.colour != STRIP; });
  EXPECT_EQ(got, (std::vector<Quad>{{54 + 6, 124 + 196 - 6, STRIP}}));
  EXPECT_EQ(guest_ref<SpriteRecord>(MAIN_LIST_STRIP_ADDR).width, 208.0f);
  destroy_object(menu);
}

TEST_F(ListMenus, TheMainListMovesWrapsAndConfirmsTheSelectedItemOnce) {
  const uint32_t menu = open(11, 1);
  ASSERT_NE(resolve_handle(menu), 0u);
  EXPECT_EQ(list_of(menu).count, 3);
  EXPECT_EQ(list_of(menu).selected, 1);  // opened at its item
  frame(menu);                           // the first update opens the input gate
  frame(menu, PAD_DPAD_DOWN);
  EXPECT_EQ(list_of(menu).selected, 2);
  frame(menu, PAD_DPAD_DOWN);
  EXPECT_EQ(list_of(menu).selected, 0);  // three items fit their rows: down from the last wraps
  frame(menu, PAD_DPAD_UP);
  EXPECT_EQ(list_of(menu).selected, 2);
  EXPECT_EQ(screen_word_320(menu), 0);
  EXPECT_EQ(listbox_word_944_of_316(menu), -1);  // nothing confirmed yet
  frame(menu, PAD_A);
  EXPECT_EQ(screen_word_320(menu), 1);
  EXPECT_EQ(listbox_word_944_of_316(menu), 2);
  frame(menu, PAD_DPAD_UP);
  frame(menu, PAD_START);  // a second confirmation keeps the first item
  EXPECT_EQ(list_of(menu).selected, 1);
  EXPECT_EQ(listbox_word_944_of_316(menu), 2);
  list_menu_reset(menu);  // what a cancelled quit does: the menu can be used again
  EXPECT_EQ(screen_word_320(menu), 0);
  EXPECT_EQ(listbox_word_944_of_316(menu), -1);
}

// The list menus' handler acts only in the default state: in another state it gives no answer, so
// the dispatcher offers the message again in the default state and the update still moves the list.
TEST_F(ListMenus, AnUpdateInAnotherStateIsHandledWhenOfferedAgainInTheDefaultState) {
  for (const uint32_t cls : {11u, 26u}) {
    SCOPED_TRACE(cls);
    const uint32_t menu = open(cls, 0);
    ASSERT_NE(resolve_handle(menu), 0u);
    frame(menu);  // the first update opens the input gate
    guest_ref<InstanceHeader>(handle_record(menu)).state = 3;
    frame(menu, PAD_DPAD_DOWN);
    EXPECT_EQ(list_of(menu).selected, 1);
    destroy_object(menu);
  }
}

// A menu whose set-up cannot get its scratch (any one of the stack frames its creation asks for
// refused) keeps as its list handle 0 or a live list, never a stale word, and stores nothing
// through a null address.
TEST_F(ListMenus, ASetUpWithoutItsScratchKeepsNoStaleListHandleAndWritesNothingLow) {
  std::vector<uint32_t> made;
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
  with_each_allocation_failing(FailingGuestAllocation::Kind::StackFrame, [&](uint32_t nth) {
    fill_low_guest_page();
    std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
    const uint32_t menu = create_object(SCREEN_GROUP, 11, record, SCREEN_RECORD_BYTES);
    made.push_back(menu);
    if (const uint32_t body = resolve_handle(menu)) {
      const uint32_t list = guest_ref<ListMenuScreen>(body).list;
      EXPECT_TRUE(list == 0 || resolve_handle(list) != 0) << "allocation " << nth << " list " << std::hex << list;
    }
    EXPECT_TRUE(low_guest_page_kept()) << "allocation " << nth;
  });
  EXPECT_GT(made.size(), 2u);
  for (const uint32_t menu : made) destroy_object(menu);
}

// A list that just fits its rows wraps at both ends; one row fewer, it stops at its first and
// last items and scrolls to keep the selection shown.
TEST_F(ListMenus, OnlyAListThatFitsItsRowsWraps) {
  for (const int32_t rows : {3, 2}) {
    SCOPED_TRACE(rows);
    const uint32_t menu = open(11, 0);
    ListBoxScreen& l = guest_ref<ListBoxScreen>(resolve_handle(guest_ref<ListMenuScreen>(resolve_handle(menu)).list));
    ASSERT_EQ(l.count, 3);
    l.visible_rows = rows;
    frame(menu);
    frame(menu, PAD_DPAD_DOWN);
    frame(menu, PAD_DPAD_DOWN);
    EXPECT_EQ(list_of(menu).selected, 2);
    EXPECT_EQ(list_of(menu).first_visible, 3 - rows);  // scrolled just enough to show the last
    frame(menu, PAD_DPAD_DOWN);
    EXPECT_EQ(list_of(menu).selected, rows == 3 ? 0 : 2);
    EXPECT_EQ(list_of(menu).first_visible, rows == 3 ? 0 : 1);
    frame(menu, PAD_DPAD_UP);
    frame(menu, PAD_DPAD_UP);
    frame(menu, PAD_DPAD_UP);
    EXPECT_EQ(list_of(menu).selected, 0);
    EXPECT_EQ(list_of(menu).first_visible, 0);
    frame(menu, PAD_DPAD_UP);
    EXPECT_EQ(list_of(menu).selected, rows == 3 ? 2 : 0);
    destroy_object(menu);
    update_all_objects();
  }
}

// The list box's scroll marks are fading arrows, the up mark turned +90 degrees and the down mark
// -90: up held on the list's pad lights the up mark (alpha 255, active towards its owner) at every
// update; let go, it is deselected and fades by 6 at each 25 ms step to a steady 64, where it
// stays until the next select. The down mark is left alone.
TEST_F(ListMenus, AHeldDirectionLightsItsScrollMarkWhichFadesToASteadyLevelOnceLetGo) {
  const uint32_t menu = open(11, 1);
  frame(menu);
  const uint32_t up = list_of(menu).up_mark, down = list_of(menu).down_mark;
  ASSERT_EQ(handle_class(up), FADING_ARROW_CLASS);
  ASSERT_EQ(handle_class(down), FADING_ARROW_CLASS);
  auto arrow = [](uint32_t h) { return guest_read<FadingArrowElement>(resolve_handle(h)); };
  auto state = [](uint32_t h) { return guest_read<InstanceHeader>(resolve_handle(h) - sizeof(InstanceHeader)).state; };
  EXPECT_EQ(arrow(up).direction, 2u);
  EXPECT_EQ(arrow(down).direction, 3u);
  auto step = [menu](bool hold_up) {
    pad_record_ref(0).prev_raw.b[PAD_DPAD_UP] = hold_up ? 1 : 0;
    game_clock_ms() += 33;
    update_all_objects();
    send_message(MSG_SCREEN_UPDATE, 0, menu, 0, 0);
  };
  for (int i = 0; i < 40; ++i) step(false);
  EXPECT_EQ(arrow(up).alpha, 64);
  EXPECT_EQ(state(up), 1);
  for (int i = 0; i < 3; ++i) step(true);
  EXPECT_EQ(arrow(up).alpha, 255);
  EXPECT_EQ(state(up), 0);
  EXPECT_NE(arrow(up).head.flags & ELEMENT_ACTIVE, 0u);
  EXPECT_EQ(arrow(down).alpha, 64);
  EXPECT_EQ(arrow(down).head.flags & ELEMENT_ACTIVE, 0u);
  std::vector<int32_t> alphas{arrow(up).alpha};
  for (int i = 0; i < 40; ++i) {
    step(false);
    alphas.push_back(arrow(up).alpha);
  }
  EXPECT_EQ(arrow(up).head.flags & ELEMENT_ACTIVE, 0u);
  size_t i = 1;
  for (; i < alphas.size() && alphas[i - 1] - 6 > 64; ++i) EXPECT_EQ(alphas[i], alphas[i - 1] - 6) << "step " << i;
  EXPECT_GE(i, 30u) << "the fade takes about 32 steps";
  for (; i < alphas.size(); ++i) EXPECT_EQ(alphas[i], 64) << "steady from step " << i;
  EXPECT_EQ(state(up), 1);
}

TEST_F(ListMenus, TheGameMenusTwoPlayerItemIsSkippedWithFewerThanTwoPads) {
  for (const uint32_t pads : {1u, 2u}) {
    SCOPED_TRACE(pads);
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_device_table(port) = port < pads ? 0x00330000 + port : 0;
    const uint32_t menu = open(26, 1);
    ASSERT_NE(resolve_handle(menu), 0u);
    EXPECT_EQ(list_of(menu).count, 6);
    frame(menu);
    frame(menu, PAD_DPAD_DOWN);
    EXPECT_EQ(list_of(menu).selected, pads == 2 ? 2 : 3);
    destroy_object(menu);
    update_all_objects();
  }
}

// With the synthetic title's row layout factors, every row of the main list and of the game menu
// stands inside its frame, above the strip drawn over the frame's lower edge, each row holding a
// line of the menus' 18-pixel text and starting where the row above it ends or lower.
TEST_F(ListMenus, TheFoldersRowLayoutKeepsEveryRowAboveTheFramesStrip) {
  plant_image_bytes(front_end_content_image_bytes(),
                    {ROW_TEXT_FACTOR_ADDR, ROW_HEIGHT_FACTOR_ADDR, LIST_MENU_STRIP_INSET_ADDR});
  ASSERT_GT(guest_read<float>(ROW_TEXT_FACTOR_ADDR), 0.0f);
  const float inset = guest_read<float>(LIST_MENU_STRIP_INSET_ADDR);
  ASSERT_GT(inset, 0.0f);
  for (const uint32_t cls : {11u, 26u}) {
    SCOPED_TRACE(cls);
    const uint32_t menu = open(cls, 0);
    ASSERT_NE(resolve_handle(menu), 0u);
    const ListMenuScreen m = guest_read<ListMenuScreen>(resolve_handle(menu));
    const ListBoxScreen& l = list_of(menu);
    ASSERT_EQ(l.count, m.item_count);
    EXPECT_GE(l.visible_rows, m.item_count);
    int32_t above = m.frame_rect[1];
    for (int32_t r = 0; r < m.item_count; ++r) {
      SCOPED_TRACE(r);
      const ScreenElement& row = guest_ref<ScreenElement>(resolve_handle(l.rows[r]));
      EXPECT_GE(row.rect[1], above);
      EXPECT_GE(row.rect[3] - row.rect[1], 18);
      EXPECT_LE(static_cast<float>(row.rect[3]), static_cast<float>(m.frame_rect[3]) - inset);
      above = row.rect[3];
    }
    destroy_object(menu);
    update_all_objects();
  }
}

// A list's row height: the list's height less 32 and the two scroll arrows, less each row's text
// (its size by the image's row factor), shared among the rows and cut toward zero.
TEST_F(ListMenus, TheRowHeightSharesWhatTheArrowsAndTextsLeave) {
  const float factor = guest_read<float>(ROW_HEIGHT_FACTOR_ADDR);
  const float arrow = guest_ref<SpriteRecord>(ARROW_SPRITE_ADDR).height;
  guest_write<float>(ROW_HEIGHT_FACTOR_ADDR, 1.25f);
  guest_ref<SpriteRecord>(ARROW_SPRITE_ADDR).height = 12.0f;
  const struct {
    int32_t height, rows, text, row_height;
  } cases[] = {{296, 4, 20, 35}, {242, 3, 20, 37}, {301, 4, 20, 36}, {99, 4, 20, -14}, {200, 2, 16, 52}};
  for (const auto& c : cases)
    EXPECT_EQ(listbox_row_height(c.height, c.rows, c.text), c.row_height) << c.height << " " << c.rows;
  guest_write<float>(ROW_HEIGHT_FACTOR_ADDR, factor);
  guest_ref<SpriteRecord>(ARROW_SPRITE_ADDR).height = arrow;
}

// Both menus stand their frame at (54, 124), 240 wide and as high as the class says (216 for the
// game menu, 196 for the main list); the list box takes that frame with text size 18, the items'
// table, the wrapped style and the menu's pad, owned by the menu.
TEST_F(ListMenus, TheFrameAndItsListStandAtTheMenusCorner) {
  struct Case {
    uint32_t cls;
    int32_t height, items;
  };
  for (const Case c : {Case{26, 216, 6}, Case{11, 196, 3}}) {
    SCOPED_TRACE(c.cls);
    const uint32_t menu = open(c.cls, 1);
    ASSERT_NE(resolve_handle(menu), 0u);
    const ListMenuScreen& m = guest_ref<ListMenuScreen>(resolve_handle(menu));
    EXPECT_EQ((std::array<int32_t, 4>{m.frame_rect[0], m.frame_rect[1], m.frame_rect[2], m.frame_rect[3]}),
              (std::array<int32_t, 4>{54, 124, 54 + 240, 124 + c.height}));
    EXPECT_EQ(m.item_count, c.items);
    const ListBoxScreen& l = list_of(menu);
    EXPECT_EQ((std::array<int32_t, 4>{l.frame_left, l.frame_top, l.frame_width, l.frame_height}),
              (std::array<int32_t, 4>{54, 124, 240, c.height}));
    EXPECT_EQ(l.text_size, 18);
    EXPECT_EQ(l.count, c.items);
    EXPECT_EQ(l.row_style, 16u);
    EXPECT_EQ(l.head.owner, menu);
    EXPECT_EQ(l.row_height_base, std::max(14, listbox_row_height(c.height, c.items, 18) + 6));
    for (uint32_t r = 0; r < LISTBOX_ROWS; ++r)  // the rows' highlight background: kind 0
      EXPECT_EQ(guest_ref<TextElement>(resolve_handle(l.rows[r])).bar_kind, 0) << r;
    destroy_object(menu);
  }
}

// Both menus answer 1 to the screen messages they handle and 0 to any other, so a sender can tell
// a message the menu did not take (here the children's scene words and an update id past the last).
TEST_F(ListMenus, EachMenuAnswersOnlyTheMessagesItHandles) {
  for (const uint32_t cls : {11u, 26u}) {
    SCOPED_TRACE(cls);
    const uint32_t menu = open(cls, 0);
    ASSERT_NE(resolve_handle(menu), 0u);
    EXPECT_EQ(send_message(MSG_SCREEN_SCENE_BEGIN, 0, menu, 0, 0), 1u);
    EXPECT_EQ(send_message(MSG_SCREEN_UPDATE, 0, menu, 0, 0), 1u);
    for (const uint32_t other : {12000u, 12001u, 13004u}) EXPECT_EQ(send_message(other, 0, menu, 0, 0), 0u) << other;
    destroy_object(menu);
  }
}

}  // namespace
