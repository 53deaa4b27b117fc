// The load screen over a device record the test fills: the rows, the information line, labels and
// device label by the device's state, the refill's timing, and its input: A loads the chosen save
// after the player's yes (the live record becomes the slot), a damaged save or an unusable device
// is refused with its box, X deletes the save under the cursor after a question, B leaves.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/subsystems.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/object_store.h"
#include "game/render_front_end/draw_records.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/load_screen.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "game/screens/options_save_load/save_screen.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/screens/options_save_load/save_list_fixture.h"
#include "tests/game/screens/sprite_sheets.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/stack_frame_guard.h"

namespace {

class LoadScreenTest : public SaveListTest {
 protected:
  void SetUp() override {
    SaveListTest::SetUp();
    page_ = open(LOAD_SCREEN_CLASS, 2);
    ASSERT_NE(resolve_handle(page_), 0u);
  }
  uint32_t body() { return resolve_handle(page_); }
  LoadScreen& screen() { return guest_ref<LoadScreen>(body()); }
  const ListBoxScreen& list() { return guest_ref<ListBoxScreen>(resolve_handle(screen().list)); }
  std::string row_text(int32_t i) { return text_of(list().item_text[i]); }
  void saves(int32_t n, int32_t damaged = -1) {
    put_saves(n, damaged);
    load_screen_fill_list(body());
  }
  void frame(std::initializer_list<uint32_t> channels) { press(page_, channels, 2); }
  uint32_t page_ = 0;
};

// The information line types in from its start when the refill finds another current row, and
// shows whole at once when the row is the one it already showed.
TEST_F(LoadScreenTest, TheInformationLineTypesInOnlyForANewRow) {
  saves(3);
  const auto shown = [&] { return guest_ref<TextElement>(resolve_handle(screen().info_text)).shown_length; };
  listbox_select(screen().list, 1);
  load_screen_fill_list(body());
  EXPECT_EQ(shown(), 0);
  load_screen_fill_list(body());
  EXPECT_EQ(shown(), static_cast<int32_t>(row_text(1).size()));
}

TEST_F(LoadScreenTest, RowsShowTheSavesAndTheLabelsFollowTheDevice) {
  EXPECT_EQ(message_box_globals().frame_callback, guest_addr::savegame_run_operation);
  put_saves(3, 1);
  // Set-up leaves the list empty; a draw at time 0 does not refill, a later one does.
  EXPECT_EQ(list().count, 0);
  load_screen_draw(page_, body(), 0);
  EXPECT_EQ(list().count, 0);
  load_screen_draw(page_, body(), 5);
  ASSERT_EQ(list().count, 3);
  EXPECT_EQ(screen().next_refresh_ms, static_cast<uint32_t>(5 + LIST_REFILL_INTERVAL_MS));
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(row_text(i).substr(0, 3), "S" + std::to_string(i) + " ") << i;
  EXPECT_EQ(screen().row_picture[0], 0);
  EXPECT_EQ(screen().row_picture[1], -1);  // the damaged save: no picture, no overlay
  EXPECT_EQ(screen().row_picture[2], 2);
  EXPECT_EQ(list().item_a[1] | list().item_b[1], 0u);
  EXPECT_NE(element_is_shown(screen().label_a), 0u);
  // The information line shows the current row's text once the list holds it.
  listbox_select(screen().list, 1);
  {
    StackFrameGuard guard;  // the refill lays its rows' words and the row's text out in one stack block
    load_screen_fill_list(body());
    EXPECT_TRUE(guard.check().empty()) << guard.describe();
  }
  EXPECT_EQ(screen().selected, 1);
  EXPECT_EQ(element_word_40(screen().info_text), static_cast<int32_t>(list().item_text[1]));
  // The rows keep their pictures through the refill that reads the selected row's text.
  ASSERT_NE(load_screen_picture_sprite(0), 0u);
  EXPECT_EQ(list().item_a[0], load_screen_picture_sprite(0));
  EXPECT_EQ(list().item_a[2], load_screen_picture_sprite(2));
  EXPECT_EQ(screen().picture_shown, 0);

  // No saves: the list empties, the labels hide, the status text stands in.
  struct Case {
    int32_t status, listed, info;
    bool label_is_status;
  };
  static constexpr Case CASES[] = {
      {SAVE_DEVICE_USABLE, 0, -1, false},
      {SAVE_DEVICE_ABSENT, -1, 1235, true},
      {SAVE_DEVICE_NOT_READY, 0, 1230, true},
      {SAVE_DEVICE_NO_ROOM, 0, 1753, false},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.status);
    device().status = c.status;
    device().listed = c.listed;
    load_screen_fill_list(body());
    EXPECT_EQ(list().count, 0);
    EXPECT_EQ(element_is_shown(screen().label_a) | element_is_shown(screen().label_b), 0u);
    EXPECT_EQ(element_word_40(screen().info_text), c.info);
    if (c.label_is_status) {
      EXPECT_EQ(element_word_40(screen().device_label), c.info);
    } else {
      EXPECT_EQ(text_of(static_cast<uint32_t>(element_word_40(screen().device_label))), "Console");
    }
    // The device label is centred, whether it names the device or the status; the info text wraps.
    EXPECT_EQ(guest_ref<TextElement>(resolve_handle(screen().device_label)).style, 2);
    if (c.info >= 0) {
      EXPECT_EQ(guest_ref<TextElement>(resolve_handle(screen().info_text)).style, 16);
    }
  }
  destroy_object(page_);
  EXPECT_EQ(message_box_globals().frame_callback, 0u);
}

// The draw puts the class's banner (the sprite after the rows' overlay) centred across the usable
// screen, 20 below its top: a 100-wide banner over {32, 24, 608, 456} at (270, 44).
// The load and save screens cut their banners from different bands of the one sheet, and the
// rows' overlay, at a row picture's size, from the same cell; all unmirrored.
TEST_F(LoadScreenTest, TheClassLoadsCutEachScreensBannerAndTheRowsOverlayFromTheSheet) {
  using screen_test::Four;
  screen_test::plant_sheets({{"savegame", 256, 128}});
  struct Case {
    void (*load)();
    void (*unload)();
    uint32_t OptionsSaveLoadState::*block;
    Four banner;
  };
  const Case cases[] = {
      {load_screen_class_load, load_screen_class_unload, &OptionsSaveLoadState::load_sprites, {0, 45, 255, 80}},
      {save_screen_class_load, save_screen_class_unload, &OptionsSaveLoadState::save_sprites, {0, 87, 255, 121}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.banner[1]);
    c.load();
    const uint32_t block = options_save_load_state().*c.block;
    ASSERT_NE(block, 0u);
    const SpriteRecord banner = guest_read<SpriteRecord>(save_sprite_in(block, SAVE_PICTURE_SPRITES + 1));
    const SpriteRecord overlay = guest_read<SpriteRecord>(save_sprite_in(block, SAVE_PICTURE_SPRITES));
    EXPECT_EQ(banner.texture, 0x10000u);
    EXPECT_EQ(screen_test::texels(banner, 256, 128), c.banner);
    EXPECT_EQ(overlay.texture, 0x10000u);
    EXPECT_EQ(screen_test::texels(overlay, 256, 128), (Four{167, 60, 255, 126}));
    EXPECT_EQ(screen_test::size_and_origin(overlay), (Four{84, 62, 0, 0}));  // drawn at a row picture's size
    // The unload frees the block and forgets it, so the next load makes a new one.
    c.unload();
    EXPECT_EQ(options_save_load_state().*c.block, 0u);
    fill_low_guest_page();
    c.load();
    EXPECT_NE(options_save_load_state().*c.block, 0u);
    EXPECT_TRUE(low_guest_page_kept());
    // The load's cuts stay inside their stack frames.
    c.unload();
    {
      StackFrameGuard guard;
      c.load();
      EXPECT_TRUE(guard.check().empty()) << guard.describe();
    }
  }
}

// Every catalogue entry from 0 to 74 has its row picture in the screen's block; others have none.
TEST_F(LoadScreenTest, EachCatalogueEntryHasItsRowPictureAndOthersNone) {
  const uint32_t block = options_save_load_state().load_sprites;
  ASSERT_NE(block, 0u);
  const std::pair<int32_t, uint32_t> cases[] = {
      {0, save_sprite_in(block, 0)}, {1, save_sprite_in(block, 1)}, {74, save_sprite_in(block, 74)}, {75, 0}, {-1, 0}};
  for (const auto& [entry, sprite] : cases) EXPECT_EQ(load_screen_picture_sprite(entry), sprite) << entry;
  // The save screen's block answers the same way.
  save_screen_class_load();
  const uint32_t save_block = options_save_load_state().save_sprites;
  ASSERT_NE(save_block, 0u);
  const std::pair<int32_t, uint32_t> save_cases[] = {
      {0, save_sprite_in(save_block, 0)}, {74, save_sprite_in(save_block, 74)}, {75, 0}, {-1, 0}};
  for (const auto& [entry, sprite] : save_cases) EXPECT_EQ(save_screen_picture_sprite(entry), sprite) << entry;
  save_screen_class_unload();
  EXPECT_NE(save_sprite_in(block, 0), save_sprite_in(block, 1));
}

// The pending work runs under the load notice for a load and the save notice for a save, a
// notice without an owner; the notice is taken down when the work is done. A frame hook shows
// the notice while it is up.
TEST_F(LoadScreenTest, TheWorkRunsUnderTheNoticeOfItsKind) {
  view_test::serve_ui_texts({{1207, "Loading"}, {2046, "Saving"}});
  message_box_globals().frame_callback = guest_addr::frame_service;  // sees each drawn frame's box
  const std::pair<int32_t, const char*> cases[] = {{0, "Loading"}, {1, "Saving"}, {2, "Saving"}};
  for (const auto& [kind, text] : cases) {
    SCOPED_TRACE(kind);
    box_script() = BoxScript{};
    savegame_run_with_notice(kind);
    EXPECT_EQ(box_script().notices, std::vector<std::string>{text});
    EXPECT_EQ(box_script().notice_owners, std::vector<uint32_t>{0u});  // a notice of no screen
    int32_t alive = 0;
    for_each_live_instance(SCREEN_GROUP, MESSAGE_BOX_CLASS, [&](uint32_t) { ++alive; });
    EXPECT_EQ(alive, 0);
  }
  message_box_globals().frame_callback = 0;
}

// Both screens draw their own class's banner so, the save screen's a different width here: 100
// wide at (270, 44) for the load screen, 160 wide at (240, 44) for the save screen.
TEST_F(LoadScreenTest, TheDrawCentresTheBannerAcrossTheUsableScreen) {
  const uint32_t save_page = open(SAVE_SCREEN_CLASS, 1);
  ASSERT_NE(resolve_handle(save_page), 0u);
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{32, 24, 608, 456});
  const struct {
    const char* what;
    uint32_t block;
    float width;
    std::function<void()> draw;
    Quad at;
  } cases[] = {
      {"load",
       options_save_load_state().load_sprites,
       100,
       [&] { load_screen_draw(page_, body(), 0); },
       {270.0f, 44.0f, 0xFF123456u}},
      {"save",
       options_save_load_state().save_sprites,
       160,
       [&] { save_screen_draw(save_page, resolve_handle(save_page), 0); },
       {240.0f, 44.0f, 0xFF123456u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.block, 0u);
    // The overlay before the banner is planted too, in a colour of its own: only the banner shows.
    for (uint32_t k : {SAVE_PICTURE_SPRITES, SAVE_PICTURE_SPRITES + 1}) {
      SpriteRecord& sprite = guest_ref<SpriteRecord>(save_sprite_in(c.block, k));
      sprite = SpriteRecord{};
      sprite.width = c.width;
      sprite.height = 30;
      sprite.scale = 1;
      sprite.colour_top_left = sprite.colour_top_right = sprite.colour_bottom_left = sprite.colour_bottom_right =
          k == SAVE_PICTURE_SPRITES ? 0xFF654321u : 0xFF123456u;
    }
    const uint32_t from = d3d_device_record()->put;
    c.draw();
    std::vector<Quad> found;
    for (const Quad& q : quads_between(from, d3d_device_record()->put))
      if (q.colour == 0xFF123456u || q.colour == 0xFF654321u) found.push_back(q);
    EXPECT_EQ(found, (std::vector<Quad>{c.at}));
  }
  destroy_object(save_page);
}

TEST_F(LoadScreenTest, AYesLoadsTheChosenSaveIntoTheLiveRecord) {
  struct Case {
    const char* what;
    int32_t row, damaged, status;
    int32_t answer;
    const char* box;
    int32_t style, slot;  // the box's style (1 a yes-or-no question) and registration (2 on top)
    bool loads;
  };
  const Case cases[] = {
      {"yes", 2, -1, SAVE_DEVICE_USABLE, 1, "Load?", 1, 0, true},
      {"no", 1, -1, SAVE_DEVICE_USABLE, 2, "Load?", 1, 0, false},
      {"yes on the first save", 0, -1, SAVE_DEVICE_USABLE, 1, "Load?", 1, 0, true},
      {"a damaged save", 1, 1, SAVE_DEVICE_USABLE, 1, "Damaged save", 0, 0, false},
      {"the first save damaged", 0, 0, SAVE_DEVICE_USABLE, 1, "Damaged save", 0, 0, false},
      {"an unusable device", 0, -1, SAVE_DEVICE_NOT_READY, 1, "Cannot load", 0, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    saves(3, c.damaged);
    device().status = c.status;
    std::memset(&progress_record(), 0, sizeof(GameProgressRecord));
    box_script() = BoxScript{{}, {c.answer}};
    screen().loaded = 0;
    listbox_select(screen().list, c.row);
    frame({PAD_A});
    ASSERT_EQ(box_script().boxes.size(), 1u);
    EXPECT_EQ(box_script().boxes[0].text, c.box);
    EXPECT_EQ(box_script().boxes[0].style, c.style);
    EXPECT_EQ(box_script().boxes[0].slot, c.slot);
    EXPECT_EQ(screen_word_368(page_), c.loads ? 1 : 0);
    // The slot's record became the live one (applying it leaves these bytes as they came).
    const GameProgressRecord& slot = device().slots[c.row];
    EXPECT_EQ(std::memcmp(progress_record().random_bytes, slot.random_bytes, sizeof slot.random_bytes) == 0, c.loads);
    EXPECT_EQ(std::string(progress_record().save_name) == slot.save_name, c.loads);
    EXPECT_EQ(sound_requests().confirm, 1u);
    sound_requests() = SoundRequests{};
    EXPECT_EQ(listbox_word_944(screen().list), -1);
  }
}

// A row the device no longer has (its saves went down before the list was refilled) loads nothing.
TEST_F(LoadScreenTest, ARowPastTheDevicesSavesLoadsNothing) {
  saves(3);
  device().listed = 2;  // the list still shows three rows
  box_script() = BoxScript{{}, {1}};
  screen().loaded = 0;
  listbox_select(screen().list, 2);
  frame({PAD_A});
  EXPECT_TRUE(box_script().boxes.empty());
  EXPECT_EQ(screen_word_368(page_), 0);
}

TEST_F(LoadScreenTest, XDeletesTheCurrentSaveAndWinsOverAAndB) {
  struct Case {
    int32_t saves, row, answer;
    bool deleted;
    int32_t cursor_after;
  };
  static constexpr Case CASES[] = {{3, 2, 1, true, 1}, {1, 0, 1, true, 0}, {3, 1, 2, false, 1}};
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.row);
    saves(c.saves);
    every_save_answer_is(CASE_COMPLETE_12);
    box_script() = BoxScript{{}, {c.answer}};
    listbox_select(screen().list, c.row);
    const std::string row = row_text(c.row);
    frame({PAD_X, PAD_A, PAD_B});
    ASSERT_EQ(box_script().boxes.size(), 1u);
    EXPECT_EQ(box_script().boxes[0].text, "Delete " + row + "?");
    EXPECT_EQ(guest_read<uint8_t>(save_slot_address(0, c.row)) == 0, c.deleted);
    EXPECT_EQ(listbox_selected(screen().list), c.cursor_after);
    EXPECT_EQ(screen().loaded | screen().cancelled, 0);
    EXPECT_EQ(sound_requests().confirm, 1u);  // declined too
    sound_requests() = SoundRequests{};
  }
}

TEST_F(LoadScreenTest, WithoutSavesASaysSoAndBLeaves) {
  saves(0);
  box_script() = BoxScript{};
  frame({PAD_X});  // nothing to delete
  EXPECT_TRUE(box_script().boxes.empty());
  frame({PAD_A});
  ASSERT_EQ(box_script().boxes.size(), 1u);
  EXPECT_EQ(box_script().boxes[0].text, "No saves");
  EXPECT_EQ(message_box_globals().frame_callback, save_menu_frame_hook_routine_word());
  frame({PAD_BACK});
  EXPECT_EQ(screen_word_372(page_), 1);
  EXPECT_EQ(sound_requests().back, 1u);
}

// A box text longer than the box's 256-byte line is cut to 255 characters and stays terminated.
TEST_F(LoadScreenTest, ABoxTextLongerThanItsLineIsCutTo255Characters) {
  const std::string long_text(300, 'q');
  saves(0);
  view_test::serve_ui_texts({{2024, long_text.c_str()}});
  box_script() = BoxScript{};
  frame({PAD_A});
  ASSERT_EQ(box_script().boxes.size(), 1u);
  EXPECT_EQ(box_script().boxes[0].text, long_text.substr(0, 255));
}

// The layout from an off-origin screen inside the usable area (32, 24)-(608, 456): the picture panel
// 186 in from the nearer of the two right edges and 40 below the lower of the two tops; the
// information column under it at the panel's x, its frame, its line and the two labels at their
// heights below the screen's top; the device's frame and label in the band 42 to 82 below the
// screen's top, from 6 left of it; the list 6 left of the screen and 82 below its top.
TEST_F(LoadScreenTest, TheColumnsStandByTheScreenAndTheUsableArea) {
  const Rect area{32, 24, 608, 456};
  guest_write(SCREEN_SAFE_RECT_ADDR, area);
  const struct {
    Rect rect;
    int32_t x, panel_y;
  } cases[] = {{{20, 30, 620, 470}, 608 - 186, 30 + 40}, {{40, 10, 600, 450}, 600 - 186, 24 + 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top);
    const uint32_t page = open(LOAD_SCREEN_CLASS, 2, c.rect);
    ASSERT_NE(resolve_handle(page), 0u);
    const LoadScreen& l = guest_ref<LoadScreen>(resolve_handle(page));
    const int32_t t = c.rect.top, x = c.x;
    ASSERT_NE(resolve_handle(l.picture_panel), 0u);
    const CataloguePanel& panel = guest_ref<CataloguePanel>(resolve_handle(l.picture_panel));
    EXPECT_EQ(panel.position[0], static_cast<float>(x));
    EXPECT_EQ(panel.position[2], static_cast<float>(c.panel_y));
    EXPECT_EQ((std::array<int32_t, 4>{l.info_rect[0], l.info_rect[1], l.info_rect[2], l.info_rect[3]}),
              (std::array<int32_t, 4>{x, t + 188, x + 186, t + 360}));
    EXPECT_EQ(box(l.info_frame), (std::array<int32_t, 4>{x, t + 188, x + 186, t + 360}));
    EXPECT_EQ(box(l.info_text), (std::array<int32_t, 4>{x, t + 204, x + 186, t + 240}));
    EXPECT_EQ(box(l.label_a), (std::array<int32_t, 4>{x, t + 273, x + 186, t + 291}));
    EXPECT_EQ(box(l.label_b), (std::array<int32_t, 4>{x, t + 291, x + 186, t + 309}));
    EXPECT_EQ(element_word_40(l.label_a), 887);  // the two labels' texts
    EXPECT_EQ(element_word_40(l.label_b), 889);
    const int32_t left = c.rect.left;
    EXPECT_EQ(box(l.device_frame), (std::array<int32_t, 4>{left - 6, t + 42, left + 348, t + 82}));
    EXPECT_EQ(handle_class(l.device_frame), 2u);  // both frames are framed panels
    EXPECT_EQ(handle_class(l.info_frame), 2u);
    EXPECT_EQ(box(l.device_label), (std::array<int32_t, 4>{left - 6, t + 42, left + 348, t + 82}));
    const ListBoxScreen& list = guest_ref<ListBoxScreen>(resolve_handle(l.list));
    EXPECT_EQ(list.frame_left, c.rect.left - 6);
    EXPECT_EQ(list.frame_top, t + 82);
    destroy_object(page);
    update_all_objects();
  }
}

}  // namespace
