// The one-player pause screen: its layout over the usable screen with the status list shown at
// opening, the tab row (wrapping both ways, each tab building its page), the pause menu's items
// and sub-pages, and a one-player level paused by its player, where the pause loop runs the screen
// and the player leaves the level through the menu's question or resumes the game.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "game/control_pipelines/motion_stage_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/game_shell_routines.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/vibration.h"
#include "game/math/rect.h"
#include "game/math/rotation_constants.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/text.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "runtime/dispatch.h"
#include "runtime/exit_request.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/runtime_services.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/screens/screen_records.h"
#include "tests/game/screens/sprite_sheets.h"
#include "tests/support/image_bytes.h"
#include "tests/support/stack_frame_guard.h"
#include "tools/front_end_content.h"

namespace {

constexpr int32_t ENTRY = 5;

// The image's three case tables as the synthetic title holds them (a title without them leaves
// the pause screen without pages or input).
void plant_case_tables() {
  plant_image_bytes(front_end_content_image_bytes(), {PAUSE_PAGE_CASES_ADDR, PAUSE_INPUT_CASES_ADDR, PAUSE_ITEM_CASES_ADDR});
}

class PauseScreenTest : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    register_all_classes();
    plant_case_tables();
    const int32_t e[4] = {32, 24, 608, 456};
    std::memcpy(g2h(SCREEN_SAFE_RECT_ADDR), e, sizeof e);
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
    const uint32_t items[4] = {1, 2, 3, 4};
    std::memcpy(g2h(PAUSE_MENU_ITEMS_ADDR), items, sizeof items);
    set_current_catalogue_index(ENTRY);
    guest_write<uint32_t>(catalogue_entry(ENTRY), 0x1);
    quit_requested() = 0;
  }
  void TearDown() override {
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_device_table(port) = 0;
    GroupBaseTest::TearDown();
  }
  // A pause screen made over a rectangle that is not the usable screen, listening to `pad`.
  static uint32_t open(int32_t pad) { return screen_test::open_screen(ONE_PLAYER_PAUSE_CLASS, Rect{1, 2, 3, 4}, pad); }
  static PauseScreen& body(uint32_t screen) { return guest_ref<PauseScreen>(resolve_handle(screen)); }
  static bool highlighted(uint32_t element) {
    return (guest_ref<ScreenElement>(resolve_handle(element)).flags & ELEMENT_ACTIVE) != 0;
  }
  // One update with `channel` pressed on `port` (none: -1).
  static void press(uint32_t screen, int channel, uint32_t port = 0, float stick = 0.0f) {
    if (channel >= 0) {
      pad_record_ref(port).pressed[channel] = 1;
      pad_record_ref(port).value[channel] = stick;
    }
    send_message(MSG_SCREEN_UPDATE, 0, screen, 0, 0);
    for (uint32_t k = 0; k < PAD_PORTS; ++k) pad_record_ref(k) = PadRecord{};
  }
};

bool same(const Rect& r, int32_t l, int32_t t, int32_t rr, int32_t b) {
  return r.left == l && r.top == t && r.right == rr && r.bottom == b;
}

// The class load cuts the banner from its picture (texels 0-256 by 33-64, the origin half its size
// back) and the header from the list strip's sheet (2-226 by 5-32, mirrored both ways), the header
// then 300 wide and taller by the image's correction float.
TEST_F(PauseScreenTest, TheClassLoadCutsTheBannerAndTheMirroredHeader) {
  using screen_test::Four;
  screen_test::plant_sheets(
      {{"banner_pic", 256, 64, PAUSE_BANNER_NAME_ADDR}, {"strip_pic", 256, 64, LIST_MENU_STRIP_TEXTURE_ADDR}});
  guest_write<float>(LERP_CORR_B_ADDR, 2.5f);
  pause_screen_class_load();
  const SpriteRecord banner = guest_read<SpriteRecord>(PAUSE_BANNER_SPRITE_ADDR);
  const SpriteRecord header = guest_read<SpriteRecord>(PAUSE_HEADER_SPRITE_ADDR);
  pause_screen_class_unload();
  EXPECT_NE(banner.texture, 0u);
  EXPECT_EQ(screen_test::texels(banner, 256, 64), (Four{0, 33, 256, 64}));
  EXPECT_EQ(screen_test::size_and_origin(banner), (Four{256, 31, -128, -15.5f}));
  EXPECT_NE(header.texture, 0u);
  EXPECT_EQ(screen_test::texels(header, 256, 64), (Four{226, 32, 2, 5}));
  EXPECT_EQ(header.width, 300.0f);
  EXPECT_EQ(header.height, 27.0f + 2.5f);
}

TEST_F(PauseScreenTest, SetUpLaysTheScreenOutAndOpensOnTheStatusList) {
  set_panel_opening_enabled(1);
  vibration_option() = 1;
  set_vibration_enabled(1);
  guest_write<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR, 1);
  const uint32_t screen = open(2);
  ASSERT_NE(resolve_handle(screen), 0u);
  const PauseScreen& s = body(screen);
  EXPECT_TRUE(same(s.head.rect, 32, 24, 608, 456));  // the record's rectangle is overwritten
  // Centre 32 + 576 / 2 = 320; the panel 330 x 260, 75 below the top.
  EXPECT_EQ(s.panel_rect[0], 155);
  EXPECT_EQ(s.panel_rect[1], 99);
  EXPECT_EQ(s.panel_rect[2], 485);
  EXPECT_EQ(s.panel_rect[3], 359);
  // The tabs from the screen's left and top; the prompts at their own places, hidden.
  const Rect tab0 = guest_read<Rect>(resolve_handle(s.tab_frames[0]) + 4);
  const Rect tab1 = guest_read<Rect>(resolve_handle(s.tab_labels[1]) + 4);
  const Rect tab2 = guest_read<Rect>(resolve_handle(s.tab_frames[2]) + 4);
  EXPECT_TRUE(same(tab0, 39, 376, 196, 428));
  EXPECT_TRUE(same(tab1, 207, 376, 397, 428));
  EXPECT_TRUE(same(tab2, 407, 376, 564, 428));
  for (uint32_t p : s.prompts) EXPECT_FALSE(element_is_shown(p));
  // The prompts' places, 80 by 40, from the safe area's corner (32, 24): the first at (381, 374),
  // the second at (290, 374).
  const std::array<int32_t, 4> prompt_at[2] = {{413, 398, 493, 438}, {322, 398, 402, 438}};
  for (uint32_t i = 0; i < 2; ++i) {
    const int32_t* r = guest_ref<ScreenElement>(resolve_handle(s.prompts[i])).rect;
    EXPECT_EQ((std::array<int32_t, 4>{r[0], r[1], r[2], r[3]}), prompt_at[i]) << i;
  }
  // The two prompts' pictures (6 and 7) and texts (874 and 873), each without a second text.
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(handle_class(s.prompts[i]), 22u) << i;  // picture labels
    const PictureLabelElement& prompt = guest_ref<PictureLabelElement>(resolve_handle(s.prompts[i]));
    EXPECT_EQ(prompt.picture_index, i == 0 ? 6 : 7) << i;
    EXPECT_EQ(prompt.text_a, i == 0 ? 874 : 873) << i;
    EXPECT_EQ(prompt.text_b, -1) << i;
  }
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(handle_class(s.tab_frames[i]), 2u) << i;  // framed panels
    EXPECT_EQ(handle_class(s.tab_labels[i]), 1u) << i;  // texts
    const TextElement& label = guest_ref<TextElement>(resolve_handle(s.tab_labels[i]));
    EXPECT_EQ(label.text_index, static_cast<int32_t>(846 + i)) << i;  // texts 846 to 848
    EXPECT_EQ(label.style, 2) << i;
    EXPECT_TRUE(element_is_shown(s.tab_frames[i]));
    EXPECT_EQ(highlighted(s.tab_frames[i]), i == 2) << i;
    EXPECT_EQ(highlighted(s.tab_labels[i]), i == 2) << i;
  }
  EXPECT_EQ(s.tab, 2);
  EXPECT_EQ(s.page, 4);
  EXPECT_EQ(s.page_shown, 1u);
  EXPECT_EQ(s.show_header, 0u);
  // The status list: 520 wide about the centre, from 20 above the panel to its bottom.
  ASSERT_NE(resolve_handle(s.page_child), 0u);
  EXPECT_EQ(handle_class(s.page_child), STATUS_LIST_CLASS);
  const StatusListScreen& page = guest_ref<StatusListScreen>(resolve_handle(s.page_child));
  EXPECT_TRUE(same(page.head.rect, 60, 79, 580, 359));
  EXPECT_EQ(page.head.pad, 2u);
  EXPECT_EQ(page.head.owner, screen);
  EXPECT_EQ(page.text_rect[0], 70);
  EXPECT_EQ(page.text_rect[1], 84);
  EXPECT_EQ(page.text_rect[2], 570);
  EXPECT_EQ(page.text_rect[3], 354);
  // Its one element: a panel over its rectangle that opens over several draws where panels do.
  const uint32_t panel = page.head.children[0];
  ASSERT_NE(resolve_handle(panel), 0u);
  EXPECT_EQ(handle_class(panel), 2u);
  EXPECT_TRUE(same(guest_read<Rect>(resolve_handle(panel) + offsetof(ScreenElement, rect)), 60, 79, 580, 359));
  EXPECT_EQ(page.head.children[1], 0u);
  const FramePanelElement& frame = guest_ref<FramePanelElement>(resolve_handle(panel));
  EXPECT_EQ(frame.caption_text, 0);  // no caption
  EXPECT_EQ(frame.backdrop, 1u);
  EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(panel)).state, 0) << "opening, not open at once";
  set_panel_opening_enabled(0);
  EXPECT_EQ(s.saved_vibration, 1u);
  EXPECT_EQ(vibration_enabled(), 1u);  // the option's value, put back by the page
  EXPECT_EQ(guest_read<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR), 0u);
  EXPECT_EQ(send_message(MSG_SCREEN_CHILD_CLOSED, 0, screen, 0, 0), 0u);
  destroy_object(screen);
  EXPECT_EQ(guest_read<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR), 1u);
}

// A message log open under the pause screen has its frame moved to the screen's panel: its left
// the shift left of the centre, its top the rise above the panel's top.
TEST_F(PauseScreenTest, SetUpMovesAnOpenMessageLogToThePanel) {
  guest_write<float>(LOADING_BLOCK_SHIFT_ADDR, 250.0f);
  guest_write<float>(PAUSE_LOG_RISE_ADDR, 31.0f);
  const uint32_t log = screen_test::open_screen(MESSAGE_LOG_CLASS, Rect{0, 0, 640, 480}, 1);
  ASSERT_NE(resolve_handle(log), 0u);
  const uint32_t list = guest_ref<MessageLogScreen>(resolve_handle(log)).list_box;
  ASSERT_NE(resolve_handle(list), 0u);
  const uint32_t screen = open(2);
  ASSERT_NE(resolve_handle(screen), 0u);
  const ListBoxScreen& l = guest_ref<ListBoxScreen>(resolve_handle(list));
  EXPECT_EQ(l.frame_left, 320 - 250);
  EXPECT_EQ(l.frame_top, 24 + 75 - 31);
  EXPECT_EQ(l.placement, 9u);
  destroy_object(screen);
  destroy_object(log);
}

TEST_F(PauseScreenTest, TheTabsWrapBothWaysAndEachBuildsItsPage) {
  struct Case {
    const char* what;
    int32_t pad;
    int32_t start_tab;
    int channel;
    uint32_t port;
    float stick;
    int32_t tab, page;
    uint32_t child_class;  // 0: no child
  };
  const Case cases[] = {
      {"right from the status list: the menu", 0, 2, PAD_DPAD_RIGHT, 0, 0.0f, 0, 5, LISTBOX_CLASS},
      {"left from the status list: the log", 0, 2, PAD_DPAD_LEFT, 0, 0.0f, 1, 3, 0},
      {"left from the menu wraps to the status list", 0, 0, PAD_DPAD_LEFT, 0, 0.0f, 2, 4, STATUS_LIST_CLASS},
      {"the stick to the left", 0, 2, PAD_LEFT_X, 0, -0.5f, 1, 3, 0},
      {"the stick at the threshold is neither", 0, 2, PAD_LEFT_X, 0, 0.0f, 2, 4, STATUS_LIST_CLASS},
      {"any pad: port 3 counts", -1, 2, PAD_DPAD_RIGHT, 3, 0.0f, 0, 5, LISTBOX_CLASS},
      {"any pad: port 0 counts", -1, 2, PAD_DPAD_LEFT, 0, 0.0f, 1, 3, 0},
      {"pad 1: port 0 is not read", 1, 2, PAD_DPAD_RIGHT, 0, 0.0f, 2, 4, STATUS_LIST_CLASS},
      {"pad 1: port 2 is not read", 1, 2, PAD_DPAD_LEFT, 2, 0.0f, 2, 4, STATUS_LIST_CLASS},
      {"B on the status list does nothing", 0, 2, PAD_B, 0, 0.0f, 2, 4, STATUS_LIST_CLASS},
      {"right from the log: the status list", 0, 1, PAD_DPAD_RIGHT, 0, 0.0f, 2, 4, STATUS_LIST_CLASS},
      {"left from the log: the menu", 0, 1, PAD_DPAD_LEFT, 0, 0.0f, 0, 5, LISTBOX_CLASS},
      {"B on the log does nothing", 0, 1, PAD_B, 0, 0.0f, 1, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t screen = open(c.pad);
    ASSERT_NE(resolve_handle(screen), 0u);
    if (c.start_tab == 1) {
      press(screen, PAD_DPAD_LEFT, 0, 0.0f);  // the log, as the player reaches it
      ASSERT_EQ(body(screen).page, 3);
    } else if (c.start_tab != 2) {
      body(screen).tab = c.start_tab;
      pause_screen_set_page(screen, 5);
    }
    const uint32_t child_before = body(screen).page_child;
    press(screen, c.channel, c.port, c.stick);
    ASSERT_NE(resolve_handle(screen), 0u);
    const PauseScreen& s = body(screen);
    EXPECT_EQ(s.tab, c.tab);
    EXPECT_EQ(s.page, c.page);
    if (c.child_class) {
      ASSERT_NE(resolve_handle(s.page_child), 0u);
      EXPECT_EQ(handle_class(s.page_child), c.child_class);
    } else {
      EXPECT_EQ(s.page_child, 0u);
    }
    if (c.tab == c.start_tab) { EXPECT_EQ(s.page_child, child_before); }  // nothing rebuilt
    EXPECT_TRUE(highlighted(s.tab_frames[c.tab]));
    if (c.tab != 2) { EXPECT_FALSE(highlighted(s.tab_frames[2])); }
    EXPECT_EQ(s.show_header, c.page == 5 ? 1u : 0u);
    destroy_object(screen);
    EXPECT_EQ(pause_list_box(), 0u);
  }
}

// A damaged tab word (3, past the three tabs) names no tab elements: a press then signals none of
// the words stored after the tabs' own (the first tab's label lies right after the frames) and
// opens no page.
TEST_F(PauseScreenTest, ATabWordPastTheThreeTabsSignalsNoElementAndOpensNoPage) {
  const uint32_t screen = open(0);
  press(screen, PAD_DPAD_RIGHT);  // tab 0: its frame and label lit
  ASSERT_EQ(body(screen).tab, 0);
  ASSERT_TRUE(highlighted(body(screen).tab_labels[0]));
  const int32_t page = body(screen).page;
  const uint32_t child = body(screen).page_child;
  body(screen).tab = 3;
  press(screen, PAD_DPAD_RIGHT);
  EXPECT_TRUE(highlighted(body(screen).tab_labels[0]));
  EXPECT_EQ(body(screen).page, page);
  EXPECT_EQ(body(screen).page_child, child);
  destroy_object(screen);
}

TEST_F(PauseScreenTest, TheMenuOpensItsSubPagesAndKeepsItsListBox) {
  const uint32_t screen = open(0);
  StackFrameGuard guard;          // the menu's place is built in a stack frame
  press(screen, PAD_DPAD_RIGHT);  // tab 0: the menu
  EXPECT_TRUE(guard.check().empty()) << guard.describe();
  const uint32_t list = pause_list_box();
  ASSERT_NE(resolve_handle(list), 0u);
  EXPECT_EQ(body(screen).page_child, list);
  EXPECT_EQ(guest_ref<ListBoxScreen>(resolve_handle(list)).count, 4);
  EXPECT_EQ(guest_ref<ListBoxScreen>(resolve_handle(list)).text_size, 18);
  // The list's frame dims the screen behind it (any non-zero word draws the shade).
  EXPECT_NE(guest_ref<FramePanelElement>(resolve_handle(guest_ref<ListBoxScreen>(resolve_handle(list)).frame)).backdrop,
            0u);
  // Item 0: the option list page (its class is not built: no child), both tabs and the header go,
  // the second prompt shows; B goes back to the same list box.
  press(screen, PAD_A);
  EXPECT_EQ(body(screen).page, 1);
  EXPECT_EQ(body(screen).last_item, 0);
  EXPECT_FALSE(element_is_shown(body(screen).tab_frames[0]));
  EXPECT_FALSE(element_is_shown(body(screen).prompts[0]));
  EXPECT_TRUE(element_is_shown(body(screen).prompts[1]));
  EXPECT_EQ(body(screen).show_header, 0u);
  // The page asks for the option list's class and no other: a child of any class but 21 is wrong
  // (while that class is not built, the page has none).
  if (class_descriptor_of(SCREEN_GROUP, 21)) {
    EXPECT_EQ(handle_class(body(screen).page_child), 21u);
  } else {
    EXPECT_EQ(body(screen).page_child, 0u);
  }
  EXPECT_EQ(sound_requests().confirm, 1u);  // sounds on the next update
  press(screen, PAD_B);
  EXPECT_EQ(body(screen).page, 5);
  EXPECT_EQ(pause_list_box(), list);
  EXPECT_EQ(body(screen).page_child, list);
  EXPECT_EQ(sound_requests().back, 1u);  // sounds on the next update
  EXPECT_EQ(guest_ref<ListBoxScreen>(resolve_handle(list)).confirmed, -1);
  EXPECT_TRUE(element_is_shown(body(screen).tab_frames[0]));
  EXPECT_TRUE(highlighted(body(screen).tab_frames[0]));  // tab 0 stays selected
  // Item 1: the options page (screen class 23 as a page), open until B on its own list raises
  // its back word; that update returns to the menu.
  listbox_select(list, 1);
  press(screen, PAD_A);
  EXPECT_EQ(body(screen).page, 0);
  EXPECT_EQ(body(screen).show_backdrop, 1u);
  EXPECT_TRUE(element_is_shown(body(screen).prompts[0]));
  const uint32_t options = body(screen).page_child;
  ASSERT_NE(resolve_handle(options), 0u);
  EXPECT_EQ(guest_ref<PauseOptionsScreen>(resolve_handle(options)).standalone, 0);
  press(screen, -1);
  EXPECT_EQ(body(screen).page, 0);
  press(screen, PAD_B);
  EXPECT_EQ(body(screen).page, 5);
  EXPECT_EQ(pause_list_box(), list);
  // A case word the image's item table does not hold runs nothing.
  guest_write<uint32_t>(PAUSE_ITEM_CASES_ADDR, 0);
  listbox_select(list, 0);
  press(screen, PAD_A);
  EXPECT_EQ(body(screen).page, 5);
  destroy_object(screen);
  EXPECT_EQ(resolve_handle(list), 0u);
  EXPECT_EQ(pause_list_box(), 0u);
}

// The status list hands the focus back to its owner on a confirm or a downward press of its pad
// (any pad with a negative port): the pad's down, or its stick pressed below the middle.
TEST_F(PauseScreenTest, TheStatusListHandsTheFocusBackOnAConfirmOrADownwardPress) {
  struct Case {
    const char* what;
    int32_t pad;
    int channel;
    uint32_t port;
    float stick;
    bool hands_back;
    bool pressed = true;  // the channel's press with its value
  };
  const Case cases[] = {
      {"down on its pad", 1, PAD_DPAD_DOWN, 1, 0.0f, true},
      {"down on another pad", 1, PAD_DPAD_DOWN, 0, 0.0f, false},
      {"down on the next pad", 1, PAD_DPAD_DOWN, 2, 0.0f, false},
      {"the stick down on another pad than pad 0", 0, PAD_LEFT_Y, 2, -0.5f, false},
      {"the stick pressed at rest", 1, PAD_LEFT_Y, 1, 0.0f, false},
      {"the stick's value down without its press", 1, PAD_LEFT_Y, 1, -0.5f, false, false},
      {"start on its pad", 1, PAD_START, 1, 0.0f, true},
      {"A on another pad", 1, PAD_A, 2, 0.0f, false},
      {"any pad: A on port 3", -1, PAD_A, 3, 0.0f, true},
      {"any pad: down on port 0", -1, PAD_DPAD_DOWN, 0, 0.0f, true},
      {"any pad: the stick down on port 3", -1, PAD_LEFT_Y, 3, -0.5f, true},
      {"the stick down", 1, PAD_LEFT_Y, 1, -0.5f, true},
      {"the stick up", 1, PAD_LEFT_Y, 1, 0.5f, false},
      {"up does nothing", 1, PAD_DPAD_UP, 1, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t owner = open(0);
    ASSERT_NE(resolve_handle(owner), 0u);
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
    std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
    copy_rect(record, SCREEN_SAFE_RECT_ADDR);
    guest_ref<ScreenInitRecord>(record).pad = static_cast<uint32_t>(c.pad);
    guest_ref<ScreenInitRecord>(record).owner = owner;
    const uint32_t page = status_list_open(record, resolve_handle(owner) + offsetof(PauseScreen, panel_rect));
    ASSERT_NE(resolve_handle(page), 0u);
    body(owner).head.flags &= ~SCREEN_ACTIVE;
    guest_ref<StatusListScreen>(resolve_handle(page)).head.flags |= SCREEN_ACTIVE;
    if (!c.pressed) pad_record_ref(c.port).value[c.channel] = c.stick;
    press(page, c.pressed ? c.channel : -1, c.port, c.stick);
    EXPECT_EQ((body(owner).head.flags & SCREEN_ACTIVE) != 0, c.hands_back);
    EXPECT_EQ((guest_ref<StatusListScreen>(resolve_handle(page)).head.flags & SCREEN_ACTIVE) != 0, !c.hands_back);
    destroy_object(page);
    destroy_object(owner);
  }
}

// The status list's draw, read back as the first corner and colour of each text's glyph block:
// the title and its shadow one right and down at the text rectangle's corner (20 in, 10 down);
// then the first six listed objectives, each centred in a box 36 narrower than the text
// rectangle and 48 high, the boxes one under the other from the title's advance on, the shadow
// one right and down first; a marked entry in the second colour, with the marker left of its box
// when a value came with the mark.
TEST_F(PauseScreenTest, TheStatusListDrawsTheTitleAndTheFirstSixListedObjectives) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  constexpr uint32_t TEXT = 0xFFC4CAD0, MARKED = 0xFFABA000, SHADOW = 0xFF000000;
  view_test::serve_ui_texts({{844, "GOALS"}, {900, "A"}, {901, "BB"}, {902, "CCC"}, {903, "DDDD"},
                             {904, "EEEEE"}, {905, "FFFFFF"}, {906, "GGGGGGG"}, {907, "HH"}});
  guest_write<float>(STATUS_TITLE_ADVANCE_ADDR, 30.5f);
  guest_write<float>(STATUS_MARKER_DROP_ADDR, 5.25f);
  std::memcpy(g2h(STATUS_MARKER_TEXT_ADDR), "*", 2);
  group3_table_clear();
  // Listed: 0, 2, 4, 5, 6, 8 and 9 (9 is the seventh: not drawn); 1 and 3 are not listed. 2 is
  // marked without a value, 5 with one.
  const struct {
    int32_t index;
    uint32_t text, listed;
  } objectives[] = {{0, 900, 1}, {1, 907, 0}, {2, 901, 1}, {3, 907, 0}, {4, 902, 1},
                    {5, 903, 1}, {6, 904, 1}, {8, 905, 1}, {9, 906, 1}};
  for (const auto& o : objectives) group3_table_set_c(o.index, 1, o.text, 0, o.listed, 0, 0);
  group3_table_set_b(2, 0);
  group3_table_set_b(5, 7);

  const uint32_t screen = open(0);
  const uint32_t page = body(screen).page_child;
  ASSERT_NE(resolve_handle(page), 0u);
  // The panel's quads come first: as many as its own draw writes.
  uint32_t from = d3d_device_record()->put;
  screen_draw_elements(page);
  const size_t panel = quads_between(from, d3d_device_record()->put).size();
  from = d3d_device_record()->put;
  send_message(MSG_SCREEN_DRAW, 0, page, 0, 0);
  std::vector<Quad> got = quads_between(from, d3d_device_record()->put);
  ASSERT_GE(got.size(), panel);
  got.erase(got.begin(), got.begin() + static_cast<ptrdiff_t>(panel));
  EXPECT_EQ(text_get_size().to_float(), 19.0f);  // the marker's size is left set

  // The text rectangle is (70, 84)-(570, 354): the title at (90, 94); the boxes 464 wide from
  // (90, 124), the shadow's box one right and down; a one-line text centred in a box sits
  // 24 - 8 below its top.
  std::vector<Quad> want = {{91, 95, SHADOW}, {90, 94, TEXT}};
  const struct {
    const char* text;
    uint32_t colour;
    bool marker;
  } shown[] = {{"A", TEXT, false},   {"BB", MARKED, false},    {"CCC", TEXT, false},
               {"DDDD", MARKED, true}, {"EEEEE", TEXT, false}, {"FFFFFF", TEXT, false}};
  text_set_param(16.0f);
  for (int32_t k = 0; k < 6; ++k) {
    GuestStackFrame f;
    const uint32_t t = f.alloc(8);
    std::memcpy(g2h(t), shown[k].text, std::strlen(shown[k].text) + 1);
    const float half = static_cast<float>(0.5 * text_width(t).to_float());
    const float top = 124.0f + 48.0f * k;
    want.push_back({static_cast<float>(91 + 232) - half, top + 1 + 16, SHADOW});
    want.push_back({static_cast<float>(90 + 232) - half, top + 16, shown[k].colour});
    if (shown[k].marker) want.push_back({90 - 11, top + 5.25f, TEXT});
  }
  EXPECT_EQ(got.size(), want.size());
  for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    SCOPED_TRACE(i);
    EXPECT_FLOAT_EQ(got[i].x, want[i].x);
    EXPECT_FLOAT_EQ(got[i].y, want[i].y);
    EXPECT_EQ(got[i].colour, want[i].colour);
  }
  destroy_object(screen);
}

// On the menu page the header is drawn at the panel's corner (155, 99) moved right by the strip's
// inset less the margin and up by as much; the other pages draw no header.
TEST_F(PauseScreenTest, TheMenuPageDrawsTheHeaderAtThePanelsCorner) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  constexpr uint32_t HEADER = 0xFF123456;
  guest_write<float>(LIST_MENU_STRIP_INSET_ADDR, 6.0f);
  guest_write<float>(ROLL_ARRIVE_MARGIN_ADDR, 2.5f);
  sprite_init(PAUSE_HEADER_SPRITE_ADDR, 1u << 16, 300.0f, 27.0f);
  sprite_set_color(PAUSE_HEADER_SPRITE_ADDR, HEADER);
  const uint32_t screen = open(0);
  ASSERT_NE(resolve_handle(screen), 0u);
  const auto headers = [&] {
    const uint32_t from = d3d_device_record()->put;
    send_message(MSG_SCREEN_DRAW, 0, screen, 0, 0);
    std::vector<Quad> got = quads_between(from, d3d_device_record()->put);
    std::erase_if(got, [&](const Quad& q) { return q.colour != HEADER; });
    return got;
  };
  EXPECT_TRUE(headers().empty());  // the status list
  pause_screen_set_page(screen, 5);
  EXPECT_EQ(headers(), (std::vector<Quad>{{155 + 6 - 2.5f, 99 - 6 + 2.5f, HEADER}}));
  destroy_object(screen);
}

// The scripted player of the pause loop, in place of the frame's pad service: its presses by
// frame on pad 0, and the frames counted.
struct Script {
  std::vector<std::pair<int, int>> presses;  // frame, channel
  int frames = 0;
  int select_at = -1, item = 0;               // on that frame the menu's highlight moves to `item`
  std::vector<int32_t> pages = {}, confirmed = {};  // at each frame's start: the page, the menu's confirmed item
  std::vector<int32_t> box_kinds = {};              // the kind of the message box open at a frame's start
  std::vector<std::string> box_texts = {};          // and the question it asks
};
Script g_script;
void scripted_player() {
  for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
  ++g_script.frames;
  const uint32_t pause = resolve_handle(screen_loop().pause_screen);
  g_script.pages.push_back(pause ? guest_ref<PauseScreen>(pause).page : -9);
  const uint32_t list = resolve_handle(pause_list_box());
  g_script.confirmed.push_back(list ? guest_ref<ListBoxScreen>(list).confirmed : -9);
  if (const uint32_t box = resolve_handle(current_message_box())) {
    const MessageBoxScreen& b = guest_ref<MessageBoxScreen>(box);
    g_script.box_kinds.push_back(b.kind);
    g_script.box_texts.emplace_back(b.text ? reinterpret_cast<const char*>(g2h(b.text)) : "");
  }
  if (g_script.frames == g_script.select_at && pause_list_box()) listbox_select(pause_list_box(), g_script.item);
  for (const auto& [frame, channel] : g_script.presses)
    if (frame == g_script.frames) pad_record_ref(0).pressed[channel] = 1;
  if (g_script.frames > 20) runtime_request_exit("test");
}

class PausedLevel : public PauseScreenTest {
 protected:
  void SetUp() override {
    PauseScreenTest::SetUp();
    player_count() = 1;
    set_player_port(0, 0);
    pad_device_table(0) = 0x00340000;  // a controller at port 0
    host_override_register(guest_addr::frame_service, &guest_adapter<&scripted_player, guest_conv_cdecl>, "scripted_player");
    // The two questions the menu asks before it ends the level.
    view_test::serve_ui_texts({{1969, "PLAY IT AGAIN?"}, {1970, "BACK TO THE FRONT END?"}});
  }
  void TearDown() override {
    runtime_forget_exit_request();
    dispatch_reset();
    PauseScreenTest::TearDown();
  }
};

// The player pauses a one-player level: the pause opens this screen, the pause loop runs it; on
// the menu the player takes "return to the front end", answers the question yes, and the level
// ends with the entry's request, while the pause ends without resuming the level's sound.
TEST_F(PausedLevel, ThePlayerLeavesTheLevelThroughTheMenusQuestion) {
  g_script = Script{{{1, PAD_DPAD_RIGHT}, {3, PAD_A}, {4, PAD_A}}, 0, 2, 3};
  set_game_paused(1, 0, 0);
  ASSERT_EQ(is_game_paused(), 1u);
  const uint32_t screen = screen_loop().pause_screen;
  ASSERT_NE(resolve_handle(screen), 0u);
  EXPECT_EQ(handle_class(screen), ONE_PLAYER_PAUSE_CLASS);
  gameplay_modal_loop();
  EXPECT_EQ(g_script.frames, 4);  // the question's box answered on the fourth frame
  EXPECT_EQ(g_script.box_kinds, (std::vector<int32_t>{1}));  // the question asked in a box of kind 1
  EXPECT_EQ(g_script.box_texts, (std::vector<std::string>{"BACK TO THE FRONT END?"}));
  EXPECT_EQ(resolve_handle(screen), 0u);
  EXPECT_EQ(screen_loop().pause_screen, 0u);
  EXPECT_EQ(is_game_paused(), 0u);
  EXPECT_EQ(guest_read<uint32_t>(catalogue_entry(ENTRY)), 0x1u | 0x100000u);
  EXPECT_EQ(quit_requested(), 1);
  EXPECT_EQ(pause_list_box(), 0u);
}

// Declining the question to play again leaves the menu with nothing confirmed; the player goes back
// to the status list and resumes the game.
TEST_F(PausedLevel, DecliningTheQuestionKeepsTheMenuAndTheStatusListResumes) {
  g_script = Script{{{1, PAD_DPAD_RIGHT}, {3, PAD_A}, {4, PAD_B}, {5, PAD_DPAD_LEFT}, {6, PAD_A}}, 0, 2, 2};
  set_game_paused(1, 0, 0);
  const uint32_t screen = screen_loop().pause_screen;
  ASSERT_NE(resolve_handle(screen), 0u);
  gameplay_modal_loop();
  EXPECT_EQ(g_script.frames, 6);
  // Frames 1 to 6 start on: the status list, the menu (twice), the question's box (the menu
  // under it), the menu with its choice cleared, the status list.
  EXPECT_EQ(g_script.pages, (std::vector<int32_t>{4, 5, 5, 5, 5, 4}));
  EXPECT_EQ(g_script.confirmed[3], 2);   // during the question
  EXPECT_EQ(g_script.box_texts, (std::vector<std::string>{"PLAY IT AGAIN?"}));
  EXPECT_EQ(g_script.confirmed[4], -1);  // after the answer
  EXPECT_EQ(resolve_handle(screen), 0u);
  EXPECT_EQ(is_game_paused(), 0u);
  EXPECT_EQ(guest_read<uint32_t>(catalogue_entry(ENTRY)), 0x1u);
  EXPECT_EQ(quit_requested(), 0);
}

TEST_F(PausedLevel, ConfirmOnTheStatusListResumesTheGame) {
  g_script = Script{{{1, PAD_A}}, 0};
  set_game_paused(1, 0, 0);
  const uint32_t screen = screen_loop().pause_screen;
  ASSERT_NE(resolve_handle(screen), 0u);
  gameplay_modal_loop();
  EXPECT_EQ(g_script.frames, 1);
  EXPECT_EQ(resolve_handle(screen), 0u);
  EXPECT_EQ(is_game_paused(), 0u);
  EXPECT_EQ(guest_read<uint32_t>(catalogue_entry(ENTRY)), 0x1u);
  EXPECT_EQ(quit_requested(), 0);
}

// ---------------------------------------------------------------- the message log
class MessageLog : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    register_all_classes();
  }
  static uint32_t open_log() {
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
    std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
    guest_ref<ScreenInitRecord>(record).rect = Rect{0, 0, 640, 480};
    guest_ref<ScreenInitRecord>(record).pad = 1;
    return create_object(SCREEN_GROUP, MESSAGE_LOG_CLASS, record, SCREEN_RECORD_BYTES);
  }
  static const ListBoxScreen& list_of(uint32_t log) {
    return guest_ref<ListBoxScreen>(resolve_handle(guest_ref<MessageLogScreen>(resolve_handle(log)).list_box));
  }
};

TEST_F(MessageLog, KeepsThirtyOneMessagesInOrderAndForgetsItselfWhenDestroyed) {
  EXPECT_EQ(message_log_add(7), 0u);  // no log yet
  message_log_send_update();          // nothing to send to
  guest_write<float>(LOADING_BLOCK_SHIFT_ADDR, 250.0f);  // the frame's left, from the centre
  const uint32_t log = open_log();
  ASSERT_NE(resolve_handle(log), 0u);
  EXPECT_EQ(message_log_screen(), log);
  const MessageLogScreen& s = guest_ref<MessageLogScreen>(resolve_handle(log));
  EXPECT_EQ(s.entry_count, 0);
  ASSERT_NE(s.list_box, 0u);
  EXPECT_EQ(list_of(log).count, 0);
  // The list: a 520 x 280 frame 250 left of the centre (320), owned by the log, on its pad.
  const ScreenObject& list_head = list_of(log).head;
  EXPECT_TRUE(same(list_head.rect, 70, 0, 590, 280));
  EXPECT_EQ(list_head.owner, log);
  EXPECT_EQ(list_head.pad, 1u);
  EXPECT_EQ(message_log_add(-1), 0u);
  EXPECT_EQ(message_log_add(0), 1u);
  for (int32_t i = 1; i < 31; ++i) EXPECT_EQ(message_log_add(100 + i), 1u) << i;
  EXPECT_EQ(message_log_add(999), 0u);  // the log holds 31
  EXPECT_EQ(s.entry_count, 31);
  EXPECT_EQ(list_of(log).count, 31);
  EXPECT_EQ(list_of(log).item_text[0], 0u);
  EXPECT_EQ(list_of(log).item_text[1], 101u);
  EXPECT_EQ(list_of(log).item_text[30], 130u);
  destroy_object(log);
  EXPECT_EQ(message_log_screen(), 0u);
  EXPECT_EQ(message_log_add(5), 0u);
}

}  // namespace
