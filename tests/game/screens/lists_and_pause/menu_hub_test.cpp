// The menu hub: it opens on its list box of four entries; back there sets the backed-out word
// (and wins over a confirm in the same frame); a confirmed entry opens the sub-page the image's
// tables route it to and back (or the page's completion) returns to the same list box with the
// entry selected; a mode past the tables opens nothing; the teardown takes the list box along.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/pad_records.h"
#include "game/math/float_pool.h"
#include "game/math/screen_safe_rect.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "tests/game/render_front_end/draw_fixture.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/screens/chooser_menus/page_fixture.h"
#include "tests/game/screens/sprite_sheets.h"
#include "tests/sdk/d3d/d3d_fixture.h"
#include "tests/support/image_bytes.h"
#include "tools/front_end_content.h"

namespace {

constexpr uint32_t MODE_CASES[6] = {0xC587E, 0xC588C, 0xC58BC, 0xC58E8, 0xC5912, 0xC5930};
constexpr uint32_t UPDATE_CASES[6] = {0xC5BE0, 0xC5C18, 0xC5CA5, 0xC5D3E, 0xC5DCA, 0xC5DF9};
constexpr uint32_t ITEM_CASES[5] = {0xC5F19, 0xC5F26, 0xC5F34, 0xC5F42, 0xC5F50};

class MenuHub : public MenuPageTest {
 protected:
  void SetUp() override {
    MenuPageTest::SetUp();
    guest_write(SCREEN_SAFE_RECT_ADDR, Rect{0, 0, 640, 480});
    guest_write<float>(FLOAT_HALF_ADDR, 0.5f);
    for (uint32_t i = 0; i < 6; ++i) {
      guest_write<uint32_t>(MENU_HUB_MODE_CASES_ADDR + 4 * i, MODE_CASES[i]);
      guest_write<uint32_t>(MENU_HUB_UPDATE_CASES_ADDR + 4 * i, UPDATE_CASES[i]);
    }
    // The items' table routed by the test: entry 0 to the titleless page, entry 1 to class 36.
    guest_write<uint32_t>(MENU_HUB_ITEM_CASES_ADDR + 0, ITEM_CASES[4]);
    guest_write<uint32_t>(MENU_HUB_ITEM_CASES_ADDR + 4, ITEM_CASES[1]);
    for (uint32_t i = 0; i < 4; ++i) guest_write<uint32_t>(MENU_HUB_ITEMS_ADDR + 4 * i, 0x900 + i);
    view_test::serve_ui_texts({{0x900, "Play"}, {0x901, "Movies"}, {0x902, "Options"}, {0x903, "Credits"}});
    hub_ = open(MENU_HUB_CLASS, 1, Rect{100, 40, 500, 440});  // centred on x = 300
    ASSERT_NE(resolve_handle(hub_), 0u);
  }
  MenuHubScreen& h() { return guest_ref<MenuHubScreen>(resolve_handle(hub_)); }
  static uint32_t list() { return guest_read<uint32_t>(MENU_HUB_LIST_ADDR); }
  static ListBoxScreen& list_body() { return guest_ref<ListBoxScreen>(resolve_handle(list())); }
  // The list's entry `item` confirmed with A.
  void confirm(int32_t item) {
    listbox_select(list(), item);
    press(hub_, {PAD_A}, 1);
  }
  uint32_t hub_ = 0;
};

TEST_F(MenuHub, OpensOnItsListAndBackThereSetsTheBackedOutWord) {
  EXPECT_EQ(h().mode, MENU_HUB_LIST_MODE);
  ASSERT_NE(list(), 0u);
  EXPECT_EQ(h().page, list());
  EXPECT_EQ(list_body().count, 4);
  EXPECT_EQ(list_body().head.pad, 1u);
  // The rows that fit: the 236-high frame less the marks' 16, by the row pitch (the row height
  // base, with no text share here): three rows of 59, so the fourth entry scrolls into view.
  EXPECT_EQ(list_body().frame_height, 236);
  // The frame is centred on the hub's middle, its top at the pages' top.
  EXPECT_EQ(list_body().frame_left, 300 - 120);
  EXPECT_EQ(list_body().frame_top, 105);
  EXPECT_EQ(list_body().frame_width, 240);
  EXPECT_EQ(list_body().row_height_base, 59);
  EXPECT_EQ(list_body().visible_rows, 3);
  // The list's rows print at text size 18, the shown ones in the wrapped style 16.
  EXPECT_EQ(list_body().text_size, 18);
  EXPECT_EQ(list_body().row_style, 16u);
  for (uint32_t r = 0; r < LISTBOX_ROWS; ++r) {
    const TextElement& row = guest_ref<TextElement>(resolve_handle(list_body().rows[r]));
    EXPECT_FLOAT_EQ(row.text_size, 18.0f) << r;
    if (static_cast<int32_t>(r) < list_body().visible_rows) {
      EXPECT_EQ(row.style, 16) << r;
    }
  }
  // Its rows show the entries that fit its visible rows; every row past them is hidden.
  const int32_t shown_rows = std::min(list_body().visible_rows, 4);
  ASSERT_GT(shown_rows, 0);
  for (uint32_t r = 0; r < LISTBOX_ROWS; ++r)
    EXPECT_EQ(element_is_shown(list_body().rows[r]) != 0, static_cast<int32_t>(r) < shown_rows) << r;
  EXPECT_EQ(h().title_shown, 1u);
  EXPECT_EQ(h().backed_out, 0u);
  listbox_select(list(), 2);
  press(hub_, {PAD_B, PAD_A}, 1);  // back wins: the entry the list confirmed is not taken
  EXPECT_EQ(list_body().confirmed, 2);
  EXPECT_EQ(guest_read<int32_t>(MENU_HUB_LIST_INDEX_ADDR), 0);
  EXPECT_EQ(h().backed_out, 1u);
  EXPECT_EQ(sound_requests().back, 1u);
  EXPECT_EQ(h().mode, MENU_HUB_LIST_MODE);
  EXPECT_EQ(screen_word_312(hub_), 1);
}

TEST_F(MenuHub, AnEntryOpensItsPageAndBackReturnsToTheSameListWithTheEntrySelected) {
  const uint32_t the_list = list();
  confirm(1);
  EXPECT_EQ(sound_requests().confirm, 1u);
  EXPECT_EQ(h().mode, 2);
  ASSERT_NE(h().page, 0u);
  EXPECT_NE(h().page, the_list);
  const uint32_t page = h().page;
  EXPECT_EQ(guest_ref<ScreenObject>(resolve_handle(page)).rect.top, 105);  // the class-36 page's top
  EXPECT_EQ(h().bar_allowed, 1u);
  EXPECT_EQ(h().title_shown, 1u);
  sound_requests() = SoundRequests{};
  press(hub_, {PAD_B}, 1);
  EXPECT_EQ(h().mode, MENU_HUB_LIST_MODE);
  EXPECT_EQ(h().page, the_list);  // the list box is kept, not made again
  EXPECT_EQ(resolve_handle(page), 0u);
  EXPECT_EQ(sound_requests().back, 1u);
  EXPECT_EQ(list_body().selected, 1);
  EXPECT_EQ(list_body().confirmed, -1);
  EXPECT_EQ(h().backed_out, 0u);

  // Entry 0's page hides the title until back brings the list back.
  confirm(0);
  EXPECT_EQ(h().mode, 3);
  EXPECT_EQ(h().title_shown, 0u);
  EXPECT_EQ(h().bar_allowed, 0u);
  press(hub_, {}, 1);
  EXPECT_EQ(h().mode, 3);
  press(hub_, {PAD_BACK}, 1);
  EXPECT_EQ(h().mode, MENU_HUB_LIST_MODE);
  EXPECT_EQ(h().title_shown, 1u);
  EXPECT_EQ(list_body().selected, 0);
}

// Each of the item cases the image's table may route an entry to opens its own mode.
TEST_F(MenuHub, EachItemCaseOpensItsMode) {
  const std::pair<uint32_t, int32_t> cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 0}};
  for (const auto& [item_case, mode] : cases) {
    SCOPED_TRACE(item_case);
    guest_write<uint32_t>(MENU_HUB_ITEM_CASES_ADDR + 8, ITEM_CASES[item_case]);
    confirm(2);
    EXPECT_EQ(h().mode, mode);
    menu_hub_set_mode(resolve_handle(hub_), hub_, MENU_HUB_LIST_MODE);
    ASSERT_EQ(h().mode, MENU_HUB_LIST_MODE);
  }
}

// Back from the options page (mode 0) is the page's own back word, read in the update that raised
// it; from the roll's page (mode 1) it is B or BACK on the hub's pad. Neither shows the title
// again, and the list comes back on the entry that opened the page.
TEST_F(MenuHub, BackFromTheOptionsAndRollPagesReturnsToTheListUnderAHiddenTitle) {
  const struct {
    uint32_t item_case;
    int32_t mode;
    uint32_t page_class, back;
  } cases[] = {{3, 0, PAUSE_OPTIONS_CLASS, PAD_B}, {0, 1, CREDITS_CLASS, PAD_BACK}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    guest_write<uint32_t>(MENU_HUB_ITEM_CASES_ADDR + 8, ITEM_CASES[c.item_case]);
    confirm(2);
    ASSERT_EQ(h().mode, c.mode);
    ASSERT_NE(h().page, list());
    EXPECT_EQ(handle_class(h().page), c.page_class);
    const uint32_t page = h().page;
    h().title_shown = 0;
    press(hub_, {}, 1);
    EXPECT_EQ(h().mode, c.mode);  // nothing pressed: the page stays
    sound_requests() = SoundRequests{};
    press(hub_, {c.back}, 1);
    EXPECT_EQ(h().mode, MENU_HUB_LIST_MODE);
    EXPECT_EQ(h().page, list());
    EXPECT_EQ(resolve_handle(page), 0u);
    EXPECT_EQ(h().title_shown, 0u);
    EXPECT_EQ(sound_requests().back, 1u);
    EXPECT_EQ(list_body().selected, 2);
    EXPECT_EQ(h().backed_out, 0u);
  }
}

TEST_F(MenuHub, AModePastTheTablesOpensNothingAndTheTeardownTakesTheList) {
  menu_hub_set_mode(resolve_handle(hub_), hub_, 7);
  EXPECT_EQ(h().mode, 7);
  EXPECT_EQ(h().page, 0u);
  EXPECT_EQ(h().page_set, 1u);
  press(hub_, {PAD_B}, 1);  // nothing is tested
  EXPECT_EQ(h().backed_out, 0u);
  EXPECT_EQ(send_message(MSG_SCREEN_DRAW, 0, hub_, 0, 0), 1u);
  const uint32_t the_list = list();
  ASSERT_NE(resolve_handle(the_list), 0u);
  destroy_object(hub_);
  EXPECT_EQ(resolve_handle(the_list), 0u);
  EXPECT_EQ(list(), 0u);
}

// The list's readers answer a live list from its record and a destroyed one with their defaults.
TEST_F(MenuHub, TheListsReadersGiveTheirDefaultsOnceItIsGone) {
  const uint32_t the_list = list();
  listbox_select(the_list, 2);
  list_body().rows_shown = 3;
  list_body().confirmed = 1;
  const auto readers = [&] {
    return std::array<int64_t, 5>{listbox_selected(the_list), listbox_word_944(the_list), listbox_word_948(the_list),
                                  listbox_item_text(the_list, 0, 0) != 0, listbox_frame_rect(the_list) != 0};
  };
  EXPECT_EQ(readers(), (std::array<int64_t, 5>{2, 1, 3, 1, 1}));
  destroy_object(hub_);
  ASSERT_EQ(resolve_handle(the_list), 0u);
  EXPECT_EQ(readers(), (std::array<int64_t, 5>{0, -1, 0, 0, 0}));
}

// The hub's list lights the scroll mark of a direction held on its pad, by the d-pad or by the
// left stick, and only that mark.
TEST_F(MenuHub, TheListsScrollMarksLightWhileTheirDirectionIsHeld) {
  const struct {
    const char* what;
    int32_t dpad;  // -1: none
    float stick;
    bool up, down;
  } cases[] = {{"the d-pad down", PAD_DPAD_DOWN, 0.0f, false, true},
               {"the stick down", -1, -0.5f, false, true},
               {"the d-pad up", PAD_DPAD_UP, 0.0f, true, false},
               {"the stick up", -1, 0.5f, true, false},
               {"nothing", -1, 0.0f, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PadRecord& pad = pad_record_ref(1);
    pad = PadRecord{};
    if (c.dpad >= 0) pad.prev_raw.b[c.dpad] = 1;
    pad.value[PAD_LEFT_Y] = c.stick;
    press(hub_, {}, 1, 1000);
    pad = PadRecord{};
    EXPECT_EQ(highlighted(list_body().up_mark), c.up);
    EXPECT_EQ(highlighted(list_body().down_mark), c.down);
  }
}

// Each mode change shows both prompts of the front-end screen behind the hub, then the credits
// roll's mode (1) and mode 3 hide the right one again; the controls page's mode (2) keeps both.
TEST_F(MenuHub, AModeChangeSetsTheFrontEndScreensPromptsForItsPage) {
  const uint32_t flow = open(0, -1);
  ASSERT_NE(resolve_handle(flow), 0u);
  const FrontEndScreen f = guest_ref<FrontEndScreen>(resolve_handle(flow));
  ASSERT_NE(f.left_prompt, 0u);
  ASSERT_NE(f.right_prompt, 0u);
  screen_loop().current = flow;
  const struct {
    int32_t mode;
    bool right_shown;
  } cases[] = {{1, false}, {2, true}, {3, false}, {0, true}, {1, false}, {MENU_HUB_LIST_MODE, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    set_instance_flag2(f.left_prompt, 0);
    menu_hub_set_mode(resolve_handle(hub_), hub_, c.mode);
    EXPECT_TRUE(element_is_shown(f.left_prompt));
    EXPECT_EQ(element_is_shown(f.right_prompt) != 0, c.right_shown);
  }
}

// The synthetic folder's tables: its CONTROLS entry (the third) opens the controls picture under
// the hub's title, and its CREDITS entry (the fourth) the credits roll with the hub's title hidden,
// since the roll draws its own title where the hub's stands; back from the roll shows the hub's
// title again over the list.
TEST_F(MenuHub, TheFoldersCreditsEntryHidesTheHubsTitleForTheRollsOwn) {
  plant_image_bytes(front_end_content_image_bytes(),
                    {MENU_HUB_MODE_CASES_ADDR, MENU_HUB_UPDATE_CASES_ADDR, MENU_HUB_ITEM_CASES_ADDR});
  confirm(2);
  ASSERT_NE(h().page, list());
  EXPECT_EQ(handle_class(h().page), PICTURE_LEGEND_CLASS);
  EXPECT_EQ(h().title_shown, 1u);
  press(hub_, {PAD_B}, 1);
  ASSERT_EQ(h().mode, MENU_HUB_LIST_MODE);
  confirm(3);
  ASSERT_NE(h().page, list());
  EXPECT_EQ(handle_class(h().page), CREDITS_CLASS);
  EXPECT_EQ(h().title_shown, 0u);
  press(hub_, {}, 1);
  EXPECT_EQ(h().title_shown, 0u);  // the roll goes on under no hub title
  press(hub_, {PAD_B}, 1);
  EXPECT_EQ(h().mode, MENU_HUB_LIST_MODE);
  EXPECT_EQ(h().title_shown, 1u);
  EXPECT_EQ(list_body().selected, 3);
}

// The class load cuts the title from the chooser's title sheet (texels 6-254 by 124-169, its
// origin at its centre) and the bar from the list strip's sheet (2-227 by 3-32, neither mirrored),
// the bar then 209 wide.
TEST_F(MenuHub, TheClassLoadCutsTheTitleAndTheBar) {
  using screen_test::Four;
  screen_test::plant_sheets(
      {{"title_pic", 256, 256, CHOOSER_TITLE_TEXTURE_ADDR}, {"strip_pic", 256, 64, LIST_MENU_STRIP_TEXTURE_ADDR}});
  const std::vector<SpriteRecord> made = screen_test::class_load_sprites(
      menu_hub_class_load, menu_hub_class_unload, {MENU_HUB_TITLE_SPRITE_ADDR, MENU_HUB_BAR_SPRITE_ADDR});
  const SpriteRecord &title = made[0], &bar = made[1];
  EXPECT_NE(title.texture, 0u);
  EXPECT_EQ(screen_test::texels(title, 256, 256), (Four{6, 124, 254, 169}));
  EXPECT_EQ(screen_test::size_and_origin(title), (Four{248, 45, -124, -22.5f}));
  EXPECT_NE(bar.texture, 0u);
  EXPECT_EQ(screen_test::texels(bar, 256, 64), (Four{2, 3, 227, 32}));
  EXPECT_EQ(bar.width, 209.0f);
  EXPECT_EQ(bar.height, 29.0f);
}

// The bar under the list is drawn from the list's frame: one pixel left of the strip's inset from
// the frame's left edge, the inset above its bottom; only in list mode, once the list has shown.
class MenuHubDraw : public draw_test::DrawTest<D3dTest> {
 protected:
  void SetUp() override {
    DrawTest::SetUp();
    draw_to(dev_);
    guest_write<float>(FLOAT_ONE_ADDR, 1.0f);
    guest_write<float>(LIST_MENU_STRIP_INSET_ADDR, 6.0f);
    sprite_init(MENU_HUB_BAR_SPRITE_ADDR, texture(256, 64), 120.0f, 20.0f);
    sprite_set_color(MENU_HUB_BAR_SPRITE_ADDR, BAR_COLOUR);
    list_ = view_test::plant_objects(SCREEN_GROUP, LISTBOX_CLASS, 1, sizeof(ListBoxScreen), 0)[0];
    const int32_t frame[4] = {150, 90, 450, 330};
    std::memcpy(guest_ref<ListBoxScreen>(resolve_handle(list_)).frame_rect, frame, sizeof frame);
    body_ = frame_.alloc(sizeof(MenuHubScreen));
    std::memset(g2h(body_), 0, sizeof(MenuHubScreen));
  }
  std::vector<Quad> quads(int32_t mode, uint32_t list_shown) {
    MenuHubScreen& h = guest_ref<MenuHubScreen>(body_);
    h.page = list_;
    h.mode = mode;
    h.bar_allowed = 1;
    h.list_shown = list_shown;
    const uint32_t from = put();
    menu_hub_draw(body_, 0, 0, 0, 0, 0);
    return quads_between(from, put());
  }
  static constexpr uint32_t BAR_COLOUR = 0xFF336699;
  GuestStackFrame frame_;
  uint32_t body_ = 0, list_ = 0;
};

TEST_F(MenuHubDraw, TheBarStandsUnderTheListsFrameOnceTheListHasShown) {
  EXPECT_EQ(quads(MENU_HUB_LIST_MODE, 1), (std::vector<Quad>{{150 + 6 - 1, 330 - 6, BAR_COLOUR}}));
  EXPECT_TRUE(quads(2, 1).empty());                   // another mode's page: no bar
  EXPECT_TRUE(quads(MENU_HUB_LIST_MODE, 0).empty());  // the list has not shown yet
  guest_ref<ListBoxScreen>(resolve_handle(list_)).frame_rect[0] = 40;
  EXPECT_EQ(quads(MENU_HUB_LIST_MODE, 1), (std::vector<Quad>{{40 + 6 - 1, 330 - 6, BAR_COLOUR}}));
}

// The title is drawn centred over the hub's rectangle (its centre x, 300 here), the image's drop
// below the usable screen's top, while the title is shown; a hidden title draws nothing.
TEST_F(MenuHubDraw, TheTitleHangsItsDropBelowTheUsableTop) {
  guest_write<float>(FLOAT_HALF_ADDR, 0.5f);
  guest_write<float>(MENU_HUB_TITLE_DROP_ADDR, 50.0f);
  const int32_t safe[4] = {32, 24, 608, 456};
  std::memcpy(g2h(SCREEN_SAFE_RECT_ADDR), safe, sizeof safe);
  sprite_init(MENU_HUB_TITLE_SPRITE_ADDR, texture(256, 64), 200.0f, 40.0f);
  sprite_center_origin(MENU_HUB_TITLE_SPRITE_ADDR);
  sprite_set_color(MENU_HUB_TITLE_SPRITE_ADDR, 0xFF112233);
  // The title is drawn only for a hub that still resolves after its elements are drawn.
  const uint32_t hub = view_test::plant_objects(SCREEN_GROUP, MENU_HUB_CLASS, 1, sizeof(MenuHubScreen), 0)[0];
  MenuHubScreen& h = guest_ref<MenuHubScreen>(view_test::body_of(hub));
  h.head.rect = Rect{100, 10, 500, 400};
  const auto drawn = [&] {
    const uint32_t from = put();
    menu_hub_draw(view_test::body_of(hub), hub, 0, 0, 0, 0);
    return quads_between(from, put());
  };
  h.title_shown = 1;
  EXPECT_EQ(drawn(), (std::vector<Quad>{{300 - 100, 24 + 50 - 20, 0xFF112233}}));
  h.title_shown = 0;
  EXPECT_TRUE(drawn().empty());
}

}  // namespace
