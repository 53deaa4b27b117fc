// The save screen over a device record the test fills: the rows (each save's name and stamp, its
// picture and overlay), the new-save row by the device's state and save count, the description
// and the picture panel, the device label, the information lines' texts, the blocks a save needs,
// and the frame hooks that end a message box.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/system_services.h"
#include "game/math/screen_safe_rect.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/resource_constants.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/load_screen.h"
#include "game/screens/options_save_load/options_save_load_constants.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "game/screens/options_save_load/save_screen.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/screens/chooser_menus/page_fixture.h"
#include "tests/support/stack_frame_guard.h"
#include "tools/front_end_content.h"

namespace {

class SaveScreenTest : public MenuPageTest {
 protected:
  void SetUp() override {
    MenuPageTest::SetUp();
    view_test::serve_ui_texts({{DEVICE_KIND_TEXT, "Console"},
                               {NEW_SAVE_TEXT, "New save"},
                               {1214, "Free"},
                               {1215, "Needed"},
                               {1229, "Plenty"},
                               {1233, "%d blocks"}});
    std::memcpy(g2h(TABLE_KEY_FORMAT_ADDR), "%u", 3);  // the image's key format: texts added at run time get keys
    options_save_load_state().notice_min_seconds = 0.0;
    save_module().table = crt_calloc(1, sizeof(SaveDeviceRecord));
    save_module().count = 1;
    page_ = open(SAVE_SCREEN_CLASS, 0);
    ASSERT_NE(resolve_handle(page_), 0u);
  }
  SaveDeviceRecord& device() { return guest_ref<SaveDeviceRecord>(save_module().table); }
  uint32_t body() { return resolve_handle(page_); }
  SaveScreen& screen() { return guest_ref<SaveScreen>(body()); }
  const ListBoxScreen& list() { return guest_ref<ListBoxScreen>(resolve_handle(screen().list)); }
  // Save m: its name, stamp {0, s, min, h, day, month, year} and picture word.
  void put_save(int32_t m, const char* name, uint8_t hour, uint8_t minute, uint8_t day, uint8_t month, uint16_t year,
                int32_t picture) {
    GameProgressRecord& slot = device().slots[m];
    std::memset(&slot, 0, sizeof slot);
    std::strcpy(slot.save_name, name);
    const uint8_t stamp[8] = {0, 30, minute, hour, day, month, static_cast<uint8_t>(year), static_cast<uint8_t>(year >> 8)};
    std::memcpy(&slot.time_a, stamp, 8);
    slot.last_entry = picture;
  }
  void set_device(int32_t status, int32_t listed) {
    device().status = status;
    device().listed = listed;
  }
  static std::string text_of(uint32_t index) {
    const uint32_t t = ui_text(index);
    return t ? reinterpret_cast<const char*>(g2h(t)) : "";
  }
  std::string row_text(int32_t i) { return text_of(list().item_text[i]); }
  uint32_t page_ = 0;
};

uint32_t row_sprite(const ListBoxScreen& l, uint32_t row) { return guest_read<uint32_t>(resolve_handle(l.rows[row]) + 64); }

TEST_F(SaveScreenTest, RowsShowEachSaveWithItsStampAndPictureThenTheNewSaveRow) {
  // Set-up leaves the save-layer work running behind any box and scans the device afresh.
  EXPECT_EQ(message_box_globals().frame_callback, guest_addr::savegame_run_operation);
  EXPECT_EQ(screen().device, 0);
  put_save(0, "Alpha", 13, 7, 5, 3, 2026, 3);
  put_save(1, "Beta", 0, 45, 28, 11, 2025, -1);
  set_device(SAVE_DEVICE_USABLE, 2);
  save_screen_fill_list(body());
  ASSERT_EQ(list().count, 3);
  EXPECT_EQ(row_text(0), "Alpha 03/05/2026 01:07PM");
  EXPECT_EQ(row_text(1), "Beta 11/28/2025 12:45AM");
  EXPECT_EQ(row_text(2), "New save");
  EXPECT_EQ(screen().new_item, 2);
  const uint32_t overlay = save_screen_overlay_sprite();
  ASSERT_NE(save_screen_picture_sprite(3), 0u);
  ASSERT_NE(overlay, 0u);
  EXPECT_EQ(list().item_a[0], save_screen_picture_sprite(3));
  EXPECT_EQ(list().item_b[0], overlay);
  EXPECT_EQ(list().item_a[1] | list().item_b[1], 0u);  // no picture
  EXPECT_EQ(list().item_a[2], overlay);                // the new-save row's mark
  EXPECT_EQ(list().item_b[2], 0u);
  EXPECT_EQ(screen().row_picture[0], 3);
  EXPECT_EQ(screen().row_picture[1], -1);
  // The rows drawn by this refill's layout already show its pictures.
  EXPECT_EQ(row_sprite(list(), 0), save_screen_picture_sprite(3));
  // The first row is selected and has a picture.
  EXPECT_EQ(screen().selected, 0);
  EXPECT_EQ(screen().picture_shown, 1);

  // The same saves map to the same texts; swapped pictures show at once; the selected row
  // without a picture hides the panel's.
  const uint32_t first_text = list().item_text[0];
  put_save(0, "Alpha", 13, 7, 5, 3, 2026, -1);
  put_save(1, "Beta", 0, 45, 28, 11, 2025, 5);
  listbox_select(screen().list, 0);
  save_screen_fill_list(body());
  EXPECT_EQ(list().item_text[0], first_text);
  EXPECT_EQ(row_sprite(list(), 0), 0u);
  EXPECT_EQ(row_sprite(list(), 1), save_screen_picture_sprite(5));
  EXPECT_EQ(screen().picture_shown, 0);
  // The description is the selected row's text as the list held it before the refill.
  EXPECT_EQ(element_word_40(screen().info_text), static_cast<int32_t>(first_text));

  destroy_object(page_);
  EXPECT_EQ(message_box_globals().frame_callback, 0u);
}

// The draw refills the list only once its refill time has passed, not at that time itself, and
// then sets the next refill an interval on.
TEST_F(SaveScreenTest, TheDrawRefillsTheListOnlyPastItsRefillTime) {
  put_save(0, "Alpha", 13, 7, 5, 3, 2026, 3);
  set_device(SAVE_DEVICE_USABLE, 1);
  screen().next_refresh_ms = 700;
  save_screen_draw(page_, body(), 700);
  EXPECT_EQ(list().count, 0);
  EXPECT_EQ(screen().next_refresh_ms, 700u);
  save_screen_draw(page_, body(), 701);
  EXPECT_EQ(list().count, 2);
  EXPECT_EQ(screen().next_refresh_ms, static_cast<uint32_t>(701 + LIST_REFILL_INTERVAL_MS));
}

// With one save the new-save row is the second: the description is then the selected row's text
// as the list held it before the refill, as with more saves, not the new-save text.
TEST_F(SaveScreenTest, WithOneSaveTheDescriptionIsTheSelectedRowsText) {
  put_save(0, "Alpha", 13, 7, 5, 3, 2026, 3);
  set_device(SAVE_DEVICE_USABLE, 1);
  save_screen_fill_list(body());
  ASSERT_EQ(list().count, 2);
  ASSERT_EQ(screen().new_item, 1);
  const uint32_t first_text = list().item_text[0];
  listbox_select(screen().list, 0);
  save_screen_fill_list(body());
  EXPECT_EQ(screen().selected, 0);
  EXPECT_EQ(element_word_40(screen().info_text), static_cast<int32_t>(first_text));
  EXPECT_NE(first_text, static_cast<uint32_t>(NEW_SAVE_TEXT));
}

TEST_F(SaveScreenTest, TheNewSaveRowFollowsTheDevicesStateAndCount) {
  struct Case {
    int32_t status, saves, rows, new_item;
    bool labels;
  };
  // -1 in new_item: no new-save row (the word keeps its earlier value, -1 here).
  static constexpr Case CASES[] = {
      {SAVE_DEVICE_USABLE, 0, 1, 0, true},      {SAVE_DEVICE_USABLE, 14, 15, 14, true},
      {SAVE_DEVICE_USABLE, 15, 15, -1, true},   {SAVE_DEVICE_USABLE, 16, 16, -1, true},
      {SAVE_DEVICE_NOT_READY, -1, 1, 0, true},  {SAVE_DEVICE_NO_ROOM, 0, 0, -1, false},
      {SAVE_DEVICE_NO_ROOM, 3, 3, -1, true},
  };
  for (const Case& c : CASES) {
    for (int32_t m = 0; m < c.saves; ++m) put_save(m, ("S" + std::to_string(m)).c_str(), 9, 5, 1, 2, 2026, m);
    set_device(c.status, c.saves);
    screen().new_item = -1;
    save_screen_fill_list(body());
    const std::string where = "status " + std::to_string(c.status) + ", " + std::to_string(c.saves) + " saves";
    EXPECT_EQ(list().count, c.rows) << where;
    EXPECT_EQ(screen().new_item, c.new_item) << where;
    if (c.new_item >= 0) { EXPECT_EQ(row_text(c.new_item), "New save") << where; }
    if (c.saves > 0) {
      EXPECT_EQ(row_text(c.saves - 1), "S" + std::to_string(c.saves - 1) + " 02/01/2026 09:05AM") << where;
    }
    EXPECT_EQ(element_is_shown(screen().label_a) != 0, c.labels) << where;
    EXPECT_NE(element_is_shown(screen().value_a), 0u) << where;
  }
}

TEST_F(SaveScreenTest, TheTickRefillsTheListOnlyAfterAReportedDeviceChange) {
  put_save(0, "Alpha", 13, 7, 5, 3, 2026, 3);
  set_device(SAVE_DEVICE_USABLE, 1);
  const uint32_t header = handle_record(page_);
  ASSERT_EQ(guest_ref<InstanceHeader>(header).tick, save_screen_tick_routine_word());
  guest_write<int32_t>(DEVICES_CHANGED_ADDR, 1);
  save_screen_tick(header, body());
  EXPECT_EQ(list().count, 0);  // as set-up's scan of no device left it
  guest_write<int32_t>(DEVICES_CHANGED_ADDR, 0);
  save_screen_tick(header, body());
  EXPECT_EQ(list().count, 2);
  EXPECT_EQ(row_text(0), "Alpha 03/05/2026 01:07PM");
}

TEST_F(SaveScreenTest, NoDeviceEmptiesTheListAndSaysSo) {
  put_save(0, "Alpha", 13, 7, 5, 3, 2026, 3);
  set_device(SAVE_DEVICE_USABLE, 1);
  save_screen_fill_list(body());
  ASSERT_EQ(list().count, 2);
  set_device(SAVE_DEVICE_ABSENT, -1);
  save_screen_fill_list(body());
  EXPECT_EQ(list().count, 0);
  EXPECT_EQ(element_word_40(screen().info_text), 1235);
  EXPECT_EQ(element_word_40(screen().device_label), 1235);
  for (const uint32_t e : {screen().label_a, screen().label_b, screen().value_a, screen().value_b})
    EXPECT_EQ(element_is_shown(e), 0u);
  EXPECT_EQ(screen().new_item, 1);  // kept
}

TEST_F(SaveScreenTest, APictureWordOutsideTheCataloguesPicturesShowsNone) {
  put_save(0, "Odd", 8, 0, 1, 1, 2026, 200);
  set_device(SAVE_DEVICE_USABLE, 1);
  LogCapture log;
  save_screen_fill_list(body());
  EXPECT_EQ(list().item_a[0] | list().item_b[0], 0u);
  EXPECT_EQ(screen().row_picture[0], -1);
  EXPECT_EQ(screen().picture_shown, 0);
  EXPECT_TRUE(log.contains("names picture 200, which is not a catalogue picture"));
}

// A save's name comes from its file and fills its 128 bytes at most; the row keeps the stamp whole
// and cuts the name to the rest of its 123 characters.
TEST_F(SaveScreenTest, ALongSaveNameGivesWayToTheWholeStamp) {
  const std::string name(127, 'N');
  put_save(0, name.c_str(), 13, 7, 5, 3, 2026, 3);
  set_device(SAVE_DEVICE_USABLE, 1);
  {
    StackFrameGuard guard;  // the full row's text and its terminator fit the block that carries it
    save_screen_fill_list(body());
    EXPECT_TRUE(guard.check().empty()) << guard.describe();
  }
  ASSERT_EQ(list().count, 2);
  const std::string stamp = " 03/05/2026 01:07PM";
  EXPECT_EQ(row_text(0), name.substr(0, 123 - stamp.size()) + stamp);
}

// Both screens show the button hint at the bottom left, (104, 414) to (184, 454): the first
// button picture with its text 1203 and no second text.
TEST_F(SaveScreenTest, TheButtonHintStandsAtTheBottomLeftOfBothScreens) {
  const uint32_t load_page = open(LOAD_SCREEN_CLASS, 0);
  ASSERT_NE(resolve_handle(load_page), 0u);
  const uint32_t hints[2] = {screen().hint, guest_ref<LoadScreen>(resolve_handle(load_page)).hint};
  for (const uint32_t hint : hints) {
    ASSERT_NE(resolve_handle(hint), 0u);
    const PictureLabelElement& e = guest_ref<PictureLabelElement>(resolve_handle(hint));
    EXPECT_EQ(e.picture_index, 0);
    EXPECT_EQ(e.text_a, 1203);
    EXPECT_EQ(e.text_b, -1);
    EXPECT_EQ((std::array<int32_t, 4>{e.head.rect[0], e.head.rect[1], e.head.rect[2], e.head.rect[3]}),
              (std::array<int32_t, 4>{104, 414, 184, 454}));
  }
  destroy_object(load_page);
}

TEST(SaveStamp, DateThenTwelveHourTime) {
  struct Case {
    uint8_t hour, minute, day, month;
    uint16_t year;
    const char* text;
  };
  static constexpr Case CASES[] = {
      {0, 5, 9, 12, 2026, "Save 12/09/2026 12:05AM"},   {9, 30, 10, 1, 1999, "Save 01/10/1999 09:30AM"},
      {12, 0, 31, 7, 2030, "Save 07/31/2030 12:00PM"},  {13, 59, 1, 10, 2000, "Save 10/01/2000 01:59PM"},
      {23, 10, 15, 6, 5, "Save 06/15/05 11:10PM"},
  };
  for (const Case& c : CASES) {
    char text[124] = "Save";
    const uint8_t stamp[8] = {0, 1, c.minute, c.hour, c.day, c.month, static_cast<uint8_t>(c.year),
                              static_cast<uint8_t>(c.year >> 8)};
    append_save_time_text(text, sizeof text, stamp);
    EXPECT_STREQ(text, c.text);
  }
  // A full buffer takes no more than it holds.
  char small[8] = "Save";
  const uint8_t stamp[8] = {0, 1, 2, 3, 4, 5, 0xE8, 0x07};
  append_save_time_text(small, sizeof small, stamp);
  EXPECT_STREQ(small, "Save 05");
}

TEST(SaveBlocks, OneSavesSizeInWholeBlocks) {
  // Two clusters and 4120 bytes of overhead plus the 880-byte record, for clusters of 4 KB and 16 KB.
  EXPECT_EQ(save_blocks_for(2 * 4096 + 4120 + 880), 1);
  EXPECT_EQ(save_blocks_for(2 * 16384 + 4120 + 880), 3);
  EXPECT_EQ(save_blocks_for(880), 1);  // a device without overhead
  EXPECT_EQ(save_blocks_for(16384), 1);
  EXPECT_EQ(save_blocks_for(32768), 2);
  EXPECT_EQ(save_blocks_for(32769), 3);
}

TEST_F(SaveScreenTest, TheInformationLinesShowTheBlocksNeededAndFree) {
  struct Case {
    int32_t status;
    uint32_t free_blocks;
    const char* line;
  };
  static constexpr Case CASES[] = {{SAVE_DEVICE_USABLE, 50000, "Free 50000 blocks"},
                                   {SAVE_DEVICE_USABLE, 50001, "Free Plenty"},
                                   {SAVE_DEVICE_NOT_READY, 3, "Free 8000 blocks"},
                                   {SAVE_DEVICE_USABLE, 7, "Free 7 blocks"}};
  options_save_load_state().save_blocks_needed = 4;
  for (const Case& c : CASES) {
    set_device(c.status, 0);
    device().free_figure = c.free_blocks << 14 | 0x3FFF;  // the part block does not count
    send_message(MSG_SCREEN_DRAW, 0, page_, 0, 0);
    EXPECT_EQ(text_of(element_word_40(screen().value_b)), c.line);
    EXPECT_EQ(text_of(element_word_40(screen().value_a)), "Needed 4 blocks");
  }
  // Both value lines are printed in the wrapped style.
  for (const uint32_t e : {screen().value_a, screen().value_b})
    EXPECT_EQ(guest_ref<TextElement>(resolve_handle(e)).style, 8);
  // Their two labels keep the centred style they were made with.
  for (const uint32_t e : {screen().label_a, screen().label_b})
    EXPECT_EQ(guest_ref<TextElement>(resolve_handle(e)).style, 2);
}

// A free-blocks line whose number makes it longer than a line holds is cut to the line's 255
// characters, its first part kept whole.
TEST_F(SaveScreenTest, AnOverlongInformationLineIsCutToTheLine) {
  const std::string label(250, 'F');
  view_test::serve_ui_texts({{1214, label.c_str()}, {1215, "Needed"}, {1233, "%d blocks"}});
  set_device(SAVE_DEVICE_USABLE, 0);
  device().free_figure = 50000u << 14;
  send_message(MSG_SCREEN_DRAW, 0, page_, 0, 0);
  // 250 + the separator + "50000 blocks", cut after "5000".
  EXPECT_EQ(text_of(element_word_40(screen().value_b)), label + " 5000");
}

// The built-in folder's texts: each line's first part names it and the second part holds the
// line's one number (or says there are many blocks free), so no line shows a format unfilled.
TEST_F(SaveScreenTest, TheFoldersTextsFillEachInformationLineWithItsNumber) {
  using front_end_content::ui_text;
  view_test::serve_ui_texts({{1214, ui_text(1214)}, {1215, ui_text(1215)}, {1229, ui_text(1229)}, {1233, ui_text(1233)}});
  options_save_load_state().save_blocks_needed = 3;
  set_device(SAVE_DEVICE_USABLE, 0);
  // The longest line a number gives is at 50000 blocks; past it the line says MANY.
  for (const auto& [free_blocks, line] : {std::pair<uint32_t, const char*>{12, "FREE 12"},
                                          {50000, "FREE 50000"},
                                          {60000, "FREE MANY"}}) {
    device().free_figure = free_blocks << 14;
    send_message(MSG_SCREEN_DRAW, 0, page_, 0, 0);
    EXPECT_EQ(text_of(element_word_40(screen().value_b)), line);
    EXPECT_EQ(text_of(element_word_40(screen().value_a)), "NEEDED 3");
  }
}

// A label text as long as the line fills it to 255 characters: nothing more is appended after it.
TEST_F(SaveScreenTest, AnInformationLineIsCutTo255Characters) {
  const std::string long_text(300, 'f');
  view_test::serve_ui_texts({{1214, long_text.c_str()}, {1233, "%s"}});
  set_device(SAVE_DEVICE_USABLE, 0);
  device().free_figure = 12u << 14;
  send_message(MSG_SCREEN_DRAW, 0, page_, 0, 0);
  EXPECT_EQ(text_of(element_word_40(screen().value_b)), long_text.substr(0, 255));
}

TEST_F(SaveScreenTest, ANumberFormatFromTheTextTableIsNotHandedToAFormatter) {
  view_test::serve_ui_texts({{1214, "Free"}, {1233, "%s%n %d%% %d"}});
  set_device(SAVE_DEVICE_USABLE, 0);
  device().free_figure = 12u << 14;
  send_message(MSG_SCREEN_DRAW, 0, page_, 0, 0);
  EXPECT_EQ(text_of(element_word_40(screen().value_b)), "Free %s%n 12% %d");
}

// The full hook waits while the device is full, the change hook until a device change is
// reported, the save-menu hook until device 0 is gone.
TEST_F(SaveScreenTest, FrameHooksEndTheOpenBoxOnlyWhenTheirDeviceAllows) {
  struct Case {
    void (*hook)();
    int32_t status, current;
    int32_t answer;
  };
  static constexpr Case CASES[] = {
      {&save_screen_full_hook, SAVE_DEVICE_NO_ROOM, 1, 0}, {&save_screen_full_hook, SAVE_DEVICE_ABSENT, 1, 1},
      {&save_screen_full_hook, SAVE_DEVICE_USABLE, 1, 1},  {&save_screen_change_hook, SAVE_DEVICE_USABLE, 0, 1},
      {&save_screen_change_hook, SAVE_DEVICE_ABSENT, 1, 0}, {&save_menu_frame_hook, SAVE_DEVICE_NO_ROOM, 1, 0},
      {&save_menu_frame_hook, SAVE_DEVICE_ABSENT, 0, 1},
  };
  for (const Case& c : CASES) {
    const int i = static_cast<int>(&c - CASES);
    const uint32_t box = show_message_box(0, 0, 1, 2);
    ASSERT_NE(box, 0xFFFFFFFFu);
    ASSERT_EQ(current_message_box(), box);
    set_device(c.status, 0);
    guest_write<int32_t>(DEVICES_CHANGED_ADDR, c.current);
    c.hook();
    EXPECT_EQ(message_box_answer(box), c.answer) << "case " << i;
    destroy_object(box);
  }
}

// The layout from an off-origin screen inside the usable area (32, 24)-(608, 456): the information
// column at the picture panel's x (186 in from the nearer of the two right edges), 186 wide, its
// frame from 188 to 366 below the screen's top and its five lines at their heights; the device's
// frame in the band 42 to 82 below the top, from 6 left of the screen to 348 right of it.
TEST_F(SaveScreenTest, TheInformationColumnStandsByThePanelAndTheScreensTop) {
  guest_write(SCREEN_SAFE_RECT_ADDR, Rect{32, 24, 608, 456});
  const struct {
    Rect rect;
    int32_t x;
  } cases[] = {{{20, 30, 620, 470}, 608 - 186}, {{40, 10, 600, 450}, 600 - 186}};
  ASSERT_NE(save_screen_picture_sprite(0), 0u);
  guest_ref<SpriteRecord>(save_screen_picture_sprite(0)).height = 40.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top);
    const uint32_t page = open(SAVE_SCREEN_CLASS, 2, c.rect);
    ASSERT_NE(resolve_handle(page), 0u);
    const SaveScreen& s = guest_ref<SaveScreen>(resolve_handle(page));
    const int32_t t = c.rect.top, x = c.x, left = c.rect.left;
    using Box = std::array<int32_t, 4>;
    EXPECT_EQ((Box{s.info_rect[0], s.info_rect[1], s.info_rect[2], s.info_rect[3]}),
              (Box{x, t + 188, x + 186, t + 366}));
    EXPECT_EQ(box(s.info_frame), (Box{x, t + 188, x + 186, t + 366}));
    EXPECT_EQ(box(s.info_text), (Box{x, t + 204, x + 186, t + 240}));
    EXPECT_EQ(box(s.label_a), (Box{x, t + 247, x + 186, t + 265}));
    EXPECT_EQ(box(s.label_b), (Box{x, t + 265, x + 186, t + 283}));
    EXPECT_EQ(element_word_40(s.label_a), 887);  // the two labels' texts
    EXPECT_EQ(element_word_40(s.label_b), 888);
    EXPECT_EQ(box(s.value_a), (Box{x, t + 290, x + 186, t + 308}));
    EXPECT_EQ(box(s.value_b), (Box{x, t + 320, x + 186, t + 338}));
    EXPECT_EQ(box(s.device_frame), (Box{left - 6, t + 42, left + 348, t + 82}));
    EXPECT_EQ(box(s.device_label), (Box{left - 6, t + 42, left + 348, t + 82}));  // the name over its frame
    // The list's frame: 6 left of the screen and 82 down, 354 by 286.
    const ListBoxScreen& l = guest_ref<ListBoxScreen>(resolve_handle(s.list));
    EXPECT_EQ((Box{l.frame_left, l.frame_top, l.frame_width, l.frame_height}), (Box{left - 6, t + 82, 354, 286}));
    EXPECT_EQ(l.text_size, 16);       // the rows' text size
    EXPECT_EQ(l.row_height_base, 40 + 6);  // the first picture's height and 6
    for (uint32_t r = 0; r < 3; ++r)  // the rows show the second highlight bar
      EXPECT_EQ(guest_ref<TextElement>(resolve_handle(l.rows[r])).bar_kind, 2) << r;
    EXPECT_EQ((Box{s.list_rect[0], s.list_rect[1], s.list_rect[2], s.list_rect[3]}),
              (Box{left - 6, t + 82, left + 348, t + 368}));
    // The name entry covers the list, its corner moved by the usable screen's (32, 24).
    ASSERT_NE(resolve_handle(s.name_entry), 0u);
    const Rect entry = guest_ref<ScreenObject>(resolve_handle(s.name_entry)).rect;
    EXPECT_EQ((Box{entry.left, entry.top, entry.right, entry.bottom}),
              (Box{s.list_rect[0] + 32, s.list_rect[1] + 24, s.list_rect[2] + 32, s.list_rect[3] + 24}));
    // The picture panel shows no description of its own: the information column holds it.
    const uint32_t panel = resolve_handle(s.picture_panel);
    ASSERT_NE(panel, 0u);
    EXPECT_EQ(guest_ref<CataloguePanel>(panel).show_description, 0);
    destroy_object(page);
  }
}

// A screen opened while no text line can be made keeps each information line it could not make
// as 0, never as a handle of no object: its draw and teardown go by those words.
TEST_F(SaveScreenTest, AnInformationLineThatCouldNotBeMadeIsKeptAsNone) {
  ClassDescriptor& d = guest_ref<ClassDescriptor>(class_descriptor_of(ELEMENT_GROUP, TEXT_LABEL_CLASS));
  const ClassDescriptor kept = d;
  d.free_head = -1;  // a full pool that may not grow: every text line is refused
  d.capacity = d.used_slots;
  d.pool_limit = d.used_slots;
  const uint32_t page = open(SAVE_SCREEN_CLASS, 2);
  ASSERT_NE(resolve_handle(page), 0u);
  const SaveScreen s = guest_ref<SaveScreen>(resolve_handle(page));
  EXPECT_EQ((std::array<uint32_t, 5>{s.info_text, s.label_a, s.label_b, s.value_a, s.value_b}),
            (std::array<uint32_t, 5>{}));
  destroy_object(page);
  guest_ref<ClassDescriptor>(class_descriptor_of(ELEMENT_GROUP, TEXT_LABEL_CLASS)) = kept;
}

// A notice stays up until its minimum time after it was shown has passed: on a counter that moves
// one millisecond per reading, a hold of 40 ms from now reads it about 40 times; a hold from a
// start longer ago than that reads it once.
uint64_t g_counter_ticks = 0;
uint64_t stepping_counter() { return g_counter_ticks += PERFORMANCE_COUNTER_HZ / 1000; }

TEST_F(SaveScreenTest, ANoticeIsHeldForItsMinimumTime) {
  const double saved_factor = system_services_state().timer_factor;
  system_services_state().timer_factor = 1.0 / static_cast<double>(PERFORMANCE_COUNTER_HZ);  // seconds
  options_save_load_state().notice_min_seconds = 0.04;
  performance_counter_stand_in_for_tests(&stepping_counter);
  const double start = read_timer();
  const uint64_t before = g_counter_ticks;
  save_notice_hold(start);
  const uint64_t readings = (g_counter_ticks - before) / (PERFORMANCE_COUNTER_HZ / 1000);
  const uint64_t at = g_counter_ticks;
  save_notice_hold(start - 1.0);
  const uint64_t late_readings = (g_counter_ticks - at) / (PERFORMANCE_COUNTER_HZ / 1000);
  performance_counter_stand_in_for_tests(nullptr);
  system_services_state().timer_factor = saved_factor;
  options_save_load_state().notice_min_seconds = 0.0;
  EXPECT_GE(readings, 39u);
  EXPECT_LE(readings, 42u);
  EXPECT_EQ(late_readings, 1u);
}

// The device label: shown again with the text it already holds, the whole text shows at once; a
// forced show sets the text afresh, to be revealed from its start.
TEST_F(SaveScreenTest, TheDeviceLabelShowsItsUnchangedTextWhole) {
  const uint32_t label = screen().device_label;
  ASSERT_NE(label, 0u);
  save_device_label_show(label, 1);
  save_device_label_show(label, 0);
  EXPECT_EQ(guest_ref<TextElement>(resolve_handle(label)).shown_length, 7);  // "Console"
  save_device_label_show(label, 1);
  EXPECT_EQ(guest_ref<TextElement>(resolve_handle(label)).shown_length, 0);
}

}  // namespace
