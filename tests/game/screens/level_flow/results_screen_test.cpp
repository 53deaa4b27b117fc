// The results screen on its own: the list's first choice by the level's outcome, the pads taking a
// choice (the save screen opened as a child and closed when it reports), the draw's lock, and the
// result sections' lines taking turns with the fade.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "app/subsystems.h"

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/pad_records.h"
#include "game/math/rotation_constants.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/progress_awards.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/text.h"
#include "game/render_front_end/ui_text_table.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/indexed_table_type.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "game/screens/options_save_load/save_screen.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/screens/screen_records.h"
#include "tests/game/screens/sprite_sheets.h"

namespace {

constexpr int32_t ENTRY = 5;

class ResultsScreen : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    register_all_classes();
    const int32_t e[4] = {32, 24, 608, 456};
    std::memcpy(g2h(SCREEN_SAFE_RECT_ADDR), e, sizeof e);
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
    for (int32_t i = 0; i < CATALOGUE_ENTRY_COUNT; ++i) {
      CatalogueEntry& c = guest_ref<CatalogueEntry>(catalogue_entry_addr(i));
      c = CatalogueEntry{};
      c.prerequisite_a = c.prerequisite_b = -1;
    }
    set_current_catalogue_index(ENTRY);
    level_result_flag() = 0;
    sound_requests() = SoundRequests{};
  }
  void TearDown() override {
    table_class_routines_reset_for_tests();
    GroupBaseTest::TearDown();
  }
  uint32_t open(int32_t pad = -1) { return screen_test::open_screen(RESULTS_SCREEN_CLASS, Rect{}, pad, 0, 1); }
  static ResultsScreenBody& body(uint32_t screen) { return guest_ref<ResultsScreenBody>(resolve_handle(screen)); }
  static int32_t selected(uint32_t screen) { return listbox_selected(body(screen).menu_list); }
  static void update(uint32_t screen) { send_message(MSG_SCREEN_UPDATE, 0, screen, 0, 0); }
  static void draw(uint32_t screen) { send_message(MSG_SCREEN_DRAW, 0, screen, 0, 0); }
  static void press(uint32_t port, PadChannel channel = PAD_A) { pad_record_ref(port).pressed[channel] = 1; }
  static void release_pads() {
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
  }
  static void set_group(int32_t entry, int32_t group) { guest_ref<CatalogueEntry>(catalogue_entry_addr(entry)).group = group; }
  // The level's award list: one record of each rank, without a flag or a bonus entry.
  static void award_ranks(std::initializer_list<int32_t> ranks) {
    AwardList& awards = guest_ref<AwardList>(award_list());
    awards = AwardList{};
    for (const int32_t rank : ranks) awards.awards[awards.count++] = {rank, -1, -1};
  }
};

// The class load holds the three element classes the screen makes (text, box frame and arrow:
// element classes 1, 2 and 3) for as long as the class is held; the unload gives them back.
TEST_F(ResultsScreen, TheClassHoldsItsThreeElementClasses) {
  const auto held = [](uint32_t group, uint32_t cls) {
    return guest_ref<ClassDescriptor>(class_descriptor_of(group, cls)).acquire_count;
  };
  ASSERT_EQ(held(SCREEN_GROUP, RESULTS_SCREEN_CLASS), 0);
  std::vector<int32_t> before;
  for (uint32_t cls = 1; cls <= 4; ++cls) before.push_back(held(ELEMENT_GROUP, cls));
  acquire_class(SCREEN_GROUP, RESULTS_SCREEN_CLASS);
  for (uint32_t cls = 1; cls <= 4; ++cls)
    EXPECT_EQ(held(ELEMENT_GROUP, cls), before[cls - 1] + (cls <= 3 ? 1 : 0)) << cls;
  release_class(SCREEN_GROUP, RESULTS_SCREEN_CLASS);
  for (uint32_t cls = 1; cls <= 4; ++cls) EXPECT_EQ(held(ELEMENT_GROUP, cls), before[cls - 1]) << cls;
}

// The choice list takes the row height of one row over its 272-pixel height: the height less 32,
// the two arrows' heights and one row of 16-pixel text at the row height factor.
TEST_F(ResultsScreen, TheChoiceListsRowHeightIsThatOfOneRowOverItsHeight) {
  guest_write<float>(ROW_HEIGHT_FACTOR_ADDR, 1.5f);
  const uint32_t screen = open();
  ASSERT_NE(resolve_handle(screen), 0u);
  const ListBoxScreen& list = guest_ref<ListBoxScreen>(resolve_handle(body(screen).menu_list));
  EXPECT_EQ(list.row_height_base, static_cast<int32_t>(272.0f - 32.0f - 2 * arrow_sprite_height() - 1.5f * 16.0f));
  destroy_object(screen);
}

// The list opens on going on only after a won level that has a following entry (and is not the
// final one); otherwise on leaving, except the two-player list, which has no third choice. The
// screen starts locked with result 0, its tick installed and its prompts laid out.
TEST_F(ResultsScreen, SetUpOpensTheListOnTheChoiceTheOutcomeAllows) {
  struct Case {
    const char* what;
    int32_t entry, group;
    bool won, next_exists;
    int32_t selected;
  } const cases[] = {
      {"won, a next entry", ENTRY, 0, true, true, 0},
      {"lost", ENTRY, 0, false, true, 2},
      {"won, no next entry", ENTRY, 0, true, false, 2},
      {"the final entry won", 49, 0, true, true, 2},
      {"two players, lost", ENTRY, RESULTS_TWO_PLAYER_GROUP, false, true, 0},
  };
  guest_write<float>(LIST_MENU_STRIP_INSET_ADDR, 10.0f);
  guest_write<float>(RESULTS_LIST_DROP_ADDR, 30.0f);
  // The class's two sound sets, made at class load, stay as made through every set-up (the set-up
  // clears the result sections' words, which lie just before them).
  acquire_class(SCREEN_GROUP, RESULTS_SCREEN_CLASS);
  const uint32_t sounds[2] = {guest_read<uint32_t>(RESULTS_SOUND_MOVE_ADDR),
                              guest_read<uint32_t>(RESULTS_SOUND_PRESS_ADDR)};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_current_catalogue_index(c.entry);
    set_group(c.entry, c.group);
    level_result_flag() = c.won ? 1 : 0;
    for (int32_t i = 0; i < CATALOGUE_ENTRY_COUNT; ++i)
      guest_ref<CatalogueEntry>(catalogue_entry_addr(i)).flags = c.next_exists ? 0 : CATALOGUE_DONE;
    const uint32_t screen = open();
    ASSERT_NE(resolve_handle(screen), 0u);
    const ResultsScreenBody& b = body(screen);
    EXPECT_EQ(b.entry_index, c.entry);
    EXPECT_EQ(b.entry_group, c.group);
    EXPECT_EQ(b.input_locked, 1);
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(guest_read<uint32_t>(RESULTS_SOUND_MOVE_ADDR), sounds[0]);
    EXPECT_EQ(guest_read<uint32_t>(RESULTS_SOUND_PRESS_ADDR), sounds[1]);
    EXPECT_EQ(results_screen_handle(), screen);
    EXPECT_EQ(guest_ref<InstanceHeader>(handle_record(screen)).tick, guest_addr::screen22_tick);
    EXPECT_EQ(guest_ref<ListBoxScreen>(resolve_handle(b.menu_list)).count,
              c.group == RESULTS_TWO_PLAYER_GROUP ? 2 : 3);
    EXPECT_EQ(selected(screen), c.selected);
    EXPECT_TRUE(element_is_shown(b.icon_element_a));
    EXPECT_FALSE(element_is_shown(b.icon_element_b));
    // The frame, the two prompts and the list stand where the layout puts them, placed from the
    // usable screen's corner (32, 24).
    const auto element_rect = [](uint32_t element) {
      const ScreenElement& e = guest_ref<ScreenElement>(resolve_handle(element));
      return std::array<int32_t, 4>{e.rect[0], e.rect[1], e.rect[2], e.rect[3]};
    };
    EXPECT_EQ(element_rect(b.frame_element), (std::array<int32_t, 4>{32 + 182, 24 + 64, 32 + 546, 24 + 336}));
    EXPECT_EQ(element_rect(b.icon_element_a), (std::array<int32_t, 4>{32 + 381, 24 + 374, 32 + 461, 24 + 414}));
    EXPECT_EQ(element_rect(b.icon_element_b), (std::array<int32_t, 4>{32 + 290, 24 + 374, 32 + 370, 24 + 414}));
    // The first prompt shows picture 6 over text 874, the second picture 7 over text 873.
    const auto prompt = [](uint32_t element) {
      const PictureLabelElement& p = guest_ref<PictureLabelElement>(resolve_handle(element));
      return std::pair{p.picture_index, p.text_a};
    };
    EXPECT_EQ(prompt(b.icon_element_a), std::pair(6, 874));
    EXPECT_EQ(prompt(b.icon_element_b), std::pair(7, 873));
    // The list's frame, 160 by 272, stands at the usable corner moved by the strip's inset and the
    // list's drop.
    const Rect list = guest_ref<ScreenObject>(resolve_handle(b.menu_list)).rect;
    EXPECT_EQ((std::array<int32_t, 4>{list.left, list.top, list.right, list.bottom}),
              (std::array<int32_t, 4>{32 + 10, 24 + 30, 32 + 10 + 160, 24 + 30 + 272}));
    // Its view keeps the rectangle the list was made over: 160 by 272 at (16, 64) from the corner.
    const int32_t* viewport = guest_ref<RenderView>(guest_ref<ScreenObject>(resolve_handle(b.menu_list)).view).viewport;
    EXPECT_EQ((std::array<int32_t, 4>{viewport[0], viewport[1], viewport[2], viewport[3]}),
              (std::array<int32_t, 4>{32 + 16, 24 + 64, 32 + 16 + 160, 24 + 64 + 272}));
    destroy_object(screen);
    EXPECT_EQ(results_screen_handle(), 0u);
    set_group(c.entry, 0);
  }
  release_class(SCREEN_GROUP, RESULTS_SCREEN_CLASS);
}

// While locked a press does nothing and the draw shows only the backdrop (the pulse stands); once
// unlocked a press on the screen's own port takes the highlighted choice and one on another port
// is ignored; the cue words are cleared by every update.
TEST_F(ResultsScreen, APressTakesTheHighlightedChoiceOnceUnlocked) {
  struct Case {
    const char* what;
    int32_t pad;
    uint32_t press_port;
    int32_t choice;
    bool closes;
    int32_t result;
    int32_t group = 0;
  } const cases[] = {
      {"go on", 1, 1, 0, true, 0},
      {"leave", 1, 1, 2, true, -1},
      {"another port", 1, 2, 0, false, 0},
      {"any port", -1, 3, 2, true, -1},
      {"two players go on", 1, 1, 0, true, 0, RESULTS_TWO_PLAYER_GROUP},
      {"two players leave", 1, 1, 1, true, -1, RESULTS_TWO_PLAYER_GROUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_group(ENTRY, c.group);
    const uint32_t screen = open(c.pad);
    listbox_select(body(screen).menu_list, c.choice);
    results_pulse_fade() = {100, 0, 1, 0, 0};
    press(c.press_port);
    update(screen);
    draw(screen);
    EXPECT_EQ(body(screen).head.flags & SCREEN_CLOSING, 0u);  // locked
    EXPECT_EQ(results_pulse_fade().pulse_alpha, 100);
    screen22_set_input_lock(screen, 0);
    sound_requests().move = sound_requests().confirm = 1;
    {
      LogCapture log;
      update(screen);
      // Each choice the one-player list takes is logged by its name.
      const bool logged = c.closes && c.group == 0;
      EXPECT_EQ(log.count("the results screen's choice: "), logged ? 1u : 0u);
      if (logged) {
        EXPECT_TRUE(log.contains(c.result == 0 ? "choice: go on" : "choice: leave"));
      }
    }
    EXPECT_EQ(sound_requests().move, 0u);
    EXPECT_EQ(sound_requests().confirm, c.closes ? 1u : 0u);  // left over: cleared; the list box sets its own
    EXPECT_EQ((body(screen).head.flags & SCREEN_CLOSING) != 0, c.closes);
    EXPECT_EQ(screen22_result(screen), c.result);
    draw(screen);
    EXPECT_EQ(results_pulse_fade().pulse_alpha, 101);
    release_pads();
    destroy_object(screen);
  }
  set_group(ENTRY, 0);
  const uint32_t gone = open(0);
  destroy_object(gone);
  EXPECT_EQ(screen22_result(gone), -1);  // a stale handle reads as leaving
  EXPECT_EQ(screen22_render_frame(gone), 0u);
}

// Both scene messages reach an open save screen as 13000, from this screen; a save screen not
// marked open, or none, gets nothing.
std::vector<std::array<uint32_t, 2>> g_save_screen_messages;  // id and sender

uint32_t noted_save_screen(uint32_t, uint32_t, uint32_t, uint32_t message, uint32_t, uint32_t) {
  const MessageRecord m = guest_read<MessageRecord>(message);
  if (m.id >= MSG_SCREEN_SCENE_BEGIN && m.id <= MSG_SCREEN_UPDATE) g_save_screen_messages.push_back({m.id, m.sender});
  return 1;
}
GUEST_ROUTINE_SYNTHETIC(noted_save_screen, cdecl);

TEST_F(ResultsScreen, TheSceneMessagesReachAnOpenSaveScreenAsTheSceneBegin) {
  ClassTraits t;
  t.handler = noted_save_screen_routine_word();
  add_class(ELEMENT_GROUP, 31, 0x74, t);
  const uint32_t save = create_object(ELEMENT_GROUP, 31, 0, 0);
  const uint32_t screen = open(0);
  ASSERT_NE(resolve_handle(screen) * resolve_handle(save), 0u);
  const struct {
    int32_t open;
    uint32_t save;
    bool reached;
  } cases[] = {{1, save, true}, {0, save, false}, {2, save, false}, {1, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.open << " " << c.save);
    body(screen).save_open = c.open;
    body(screen).save_screen = c.save;
    g_save_screen_messages.clear();
    EXPECT_EQ(send_message(MSG_SCREEN_SCENE_BEGIN, 0, screen, 0, 0), 1u);
    EXPECT_EQ(send_message(MSG_SCREEN_SCENE_END, 0, screen, 0, 0), 1u);
    using Noted = std::vector<std::array<uint32_t, 2>>;
    const Noted reached = c.reached ? Noted(2, {MSG_SCREEN_SCENE_BEGIN, screen}) : Noted{};
    EXPECT_EQ(g_save_screen_messages, reached);
  }
  body(screen).save_open = 0;
  body(screen).save_screen = 0;
  destroy_object(screen);
}

// The second choice opens the save screen as a child: the frame gives way to the second prompt and
// the save screen's message boxes draw this screen's backdrop. Presses then go to the save screen;
// once it reports that it was left, the next update closes it and the list comes back with its
// selection. The two-player list never opens it: its second choice leaves.
TEST_F(ResultsScreen, TheSaveChoiceOpensTheSaveScreenUntilItReports) {
  options_save_load_state().notice_min_seconds = 0.0;  // its opening notice does not wait
  const uint32_t screen = open(0);
  screen22_set_input_lock(screen, 0);
  listbox_select(body(screen).menu_list, 1);
  press(0);
  update(screen);
  release_pads();
  const ResultsScreenBody& b = body(screen);
  ASSERT_EQ(b.save_open, 1);
  ASSERT_NE(resolve_handle(b.save_screen), 0u);
  EXPECT_EQ(handle_class(b.save_screen), SAVE_SCREEN_CLASS);
  EXPECT_EQ(guest_ref<ScreenObject>(resolve_handle(b.save_screen)).owner, screen);
  EXPECT_FALSE(element_is_shown(b.frame_element));
  EXPECT_TRUE(element_is_shown(b.icon_element_b));
  EXPECT_EQ(message_box_globals().overlay_callback, guest_addr::screen22_draw_backdrop);
  EXPECT_EQ(message_box_globals().overlay_argument, screen);
  const uint32_t save = b.save_screen;
  // While it is open the draw shows the save screen (which refills its list when due) and not
  // this screen's list, lines or pulse.
  results_pulse_fade() = {100, 0, 1, 0, 0};
  guest_ref<SaveScreen>(resolve_handle(save)).next_refresh_ms = 0;
  message_clock_ms() = 5000;
  draw(screen);
  EXPECT_GT(guest_ref<SaveScreen>(resolve_handle(save)).next_refresh_ms, 5000u);
  EXPECT_EQ(results_pulse_fade().pulse_alpha, 100);
  press(0);
  update(screen);  // the save screen's own press: not a choice of this screen's list
  release_pads();
  EXPECT_EQ(b.save_open, 1);
  EXPECT_EQ(b.head.flags & SCREEN_CLOSING, 0u);
  guest_write<int32_t>(resolve_handle(save) + 392, 1);  // left
  update(screen);
  EXPECT_EQ(b.save_open, 0);
  EXPECT_EQ(b.save_screen, 0u);
  EXPECT_EQ(resolve_handle(save), 0u);
  EXPECT_TRUE(element_is_shown(b.frame_element));
  EXPECT_FALSE(element_is_shown(b.icon_element_b));
  EXPECT_EQ(message_box_globals().overlay_callback, 0u);
  EXPECT_EQ(message_box_globals().overlay_argument, 0u);
  EXPECT_EQ(selected(screen), 1);
  press(0);
  update(screen);  // open again, and end the screen while it is open
  release_pads();
  ASSERT_EQ(message_box_globals().overlay_callback, guest_addr::screen22_draw_backdrop);
  const uint32_t reopened = b.save_screen;
  destroy_object(screen);
  EXPECT_EQ(resolve_handle(reopened), 0u);
  EXPECT_EQ(message_box_globals().overlay_callback, 0u);

  set_group(ENTRY, RESULTS_TWO_PLAYER_GROUP);
  const uint32_t pair = open(0);
  screen22_set_input_lock(pair, 0);
  listbox_select(body(pair).menu_list, 1);
  press(0);
  update(pair);
  EXPECT_EQ(body(pair).save_open, 0);
  EXPECT_NE(body(pair).head.flags & SCREEN_CLOSING, 0u);
  EXPECT_EQ(screen22_result(pair), -1);
  destroy_object(pair);
}

// A section's lines take turns at the end of each fade cycle (fade and hold both 0): three flag
// gains show records 0, 2 and 5 in turn and start again; one gain shows still; the special gains
// take turns too; the rank section goes through its ordinary lines and then the level line.
TEST_F(ResultsScreen, SectionLinesTakeTurnsWithTheFade) {
  AwardList& awards = guest_ref<AwardList>(award_list());
  const uint32_t screen = open();
  const uint32_t b = resolve_handle(screen);
  auto frames = [&](int section, void (*draw_section)(uint32_t), int n) {
    std::vector<int32_t> states;
    for (int i = 0; i < n; ++i) {
      // Every other frame ends a fade cycle.
      results_pulse_fade().fade_alpha = i % 2 ? 0 : 80;
      results_pulse_fade().fade_hold = 0;
      draw_section(b);
      states.push_back(results_section_state(section));
    }
    return states;
  };
  awards = AwardList{};
  awards.awards[0] = {3, 1, -1};
  awards.awards[1] = {3, -1, -1};
  awards.awards[2] = {3, 4, -1};
  awards.awards[3] = {3, -1, -1};
  awards.awards[4] = {3, -1, -1};
  awards.awards[5] = {3, 2, -1};
  awards.count = 6;
  screen22_count_flag_gains(b);
  EXPECT_EQ(results_section_count(2), 3);
  EXPECT_EQ(frames(2, &screen22_draw_flag_gains, 8), (std::vector<int32_t>{0, 2, 2, 5, 5, SECTION_FIRST, 0, 2}));
  awards.count = 1;
  screen22_count_flag_gains(b);
  EXPECT_EQ(frames(2, &screen22_draw_flag_gains, 3), (std::vector<int32_t>{SECTION_STILL, SECTION_STILL, SECTION_STILL}));
  awards.count = 0;
  screen22_count_flag_gains(b);
  EXPECT_EQ(results_section_state(2), SECTION_EMPTY);

  // Special gains after a won first play of entry 29 with rank 5 raised: the entry's own line
  // and the rank's take turns like any section's (rather than overlapping in one rectangle).
  level_result_flag() = 1;
  played_entry_was_done() = 0;
  guest_ref<ResultsScreenBody>(b).entry_index = 29;
  awards = AwardList{};
  awards.awards[0] = {5, -1, -1};
  awards.count = 1;
  screen22_count_special_gains(b);
  EXPECT_EQ(results_section_count(3), 2);
  EXPECT_EQ(frames(3, &screen22_draw_special_gains, 5), (std::vector<int32_t>{0, 1, 1, SECTION_FIRST, 0}));
  // The count: one for each award of rank 5, 9 or 15 and one for entries 29 and 35 alone.
  const struct {
    int32_t entry;
    std::vector<int32_t> ranks;
    int32_t count;
  } specials[] = {{35, {5}, 2}, {30, {5}, 1}, {28, {9, 15}, 2}, {35, {6, 4, 16}, 1}, {34, {}, 0}};
  for (const auto& sp : specials) {
    SCOPED_TRACE(sp.entry);
    guest_ref<ResultsScreenBody>(b).entry_index = sp.entry;
    awards = AwardList{};
    for (size_t i = 0; i < sp.ranks.size(); ++i) awards.awards[i] = {sp.ranks[i], -1, -1};
    awards.count = static_cast<decltype(awards.count)>(sp.ranks.size());
    screen22_count_special_gains(b);
    EXPECT_EQ(results_section_count(3), sp.count);
  }

  award_ranks({18, 2, 7});  // the level's rank and two ordinary ones
  screen22_count_rank_gains(b);
  EXPECT_EQ(results_section_count(4), 3);
  guest_write<float>(LIST_MENU_STRIP_INSET_ADDR, 18.0f);  // the heading's advance
  guest_write<float>(RESULTS_SECTION_GAP_ADDR, 10.5f);
  results_cursor_y() = 112.0f;
  // Records 1 and 2, the level line, record 1 again.
  EXPECT_EQ(frames(4, &screen22_draw_rank_gains, 7), (std::vector<int32_t>{1, 2, 2, SECTION_EXTRA, SECTION_EXTRA, 1, 1}));
  EXPECT_EQ(results_cursor_y(), 112.0f + 7 * 28.5f);  // each frame: the heading and the gap
  // Without the level's rank the heading shows when any record is a rank line, the first one too
  // (rank 20 is none).
  award_ranks({2, 20});
  screen22_count_rank_gains(b);
  results_cursor_y() = 112.0f;
  screen22_draw_rank_gains(b);
  EXPECT_EQ(results_cursor_y(), 112.0f + 28.5f);
  destroy_object(screen);
}

// The special gains after a won first play of entry 35 with ranks 9, 15 and 5 raised (in that
// order in the list): the set-up counts four lines, and the draw shows the entry's own line, then
// one line per rank in the section's own order (5, 15, 9), whatever the list's order. Each text has
// its own length, so the drawn glyph counts name the lines.
TEST_F(ResultsScreen, TheSpecialGainsShowTheEntrysLineThenOnePerRankInTheirOrder) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_texts(
      {{0x6D4, "H"}, {0x35B, "aa"}, {0x35D, "bbbbbb"}, {0x359, "ccc"}, {0x35C, "dddd"}, {0x35E, "eeeee"}});
  set_current_table(text_table_handle());
  set_current_catalogue_index(35);
  level_result_flag() = 1;
  played_entry_was_done() = 0;
  award_ranks({9, 15, 5});
  const uint32_t screen = open();
  EXPECT_EQ(results_section_count(3), 4);
  const uint32_t b = resolve_handle(screen);
  std::vector<uint32_t> lines;  // the line texts' lengths in the order they first show
  for (int i = 0; i < 10; ++i) {
    results_pulse_fade().fade_alpha = i % 2 ? 0 : 80;
    results_pulse_fade().fade_hold = 0;
    const uint32_t from = d3d_device_record()->put;
    screen22_draw_special_gains(b);
    for (const auto& [x, y, colour, glyphs] : glyph_blocks(from, d3d_device_record()->put))
      if (glyphs > 1 && std::find(lines.begin(), lines.end(), glyphs) == lines.end()) lines.push_back(glyphs);
  }
  EXPECT_EQ(lines, (std::vector<uint32_t>{6, 3, 4, 5}));
  destroy_object(screen);
  played_entry_was_done() = 1;
}

// The bonus entries (section 1) have their own count and turns beside the flag gains (section
// 2): two bonus entries (an entry below the bonus range is none) take turns while the one flag
// gain shows still.
TEST_F(ResultsScreen, BonusEntriesAndFlagGainsKeepTheirOwnSections) {
  AwardList& awards = guest_ref<AwardList>(award_list());
  level_result_flag() = 1;
  const uint32_t screen = open();
  const uint32_t b = resolve_handle(screen);
  awards = AwardList{};
  awards.awards[0] = {3, -1, 60};
  awards.awards[1] = {3, 2, -1};
  awards.awards[2] = {3, -1, 58};
  awards.awards[3] = {3, -1, 64};
  awards.count = 4;
  screen22_count_bonus_entries(b);
  screen22_count_flag_gains(b);
  EXPECT_EQ(results_section_count(1), 2);
  EXPECT_EQ(results_section_count(2), 1);
  std::vector<int32_t> bonus, flags;
  for (int i = 0; i < 5; ++i) {
    results_pulse_fade().fade_alpha = i % 2 ? 0 : 80;
    results_pulse_fade().fade_hold = 0;
    screen22_draw_bonus_entries(b);
    screen22_draw_flag_gains(b);
    bonus.push_back(results_section_state(1));
    flags.push_back(results_section_state(2));
  }
  EXPECT_EQ(bonus, (std::vector<int32_t>{0, 3, 3, SECTION_FIRST, 0}));
  EXPECT_EQ(flags, (std::vector<int32_t>(5, SECTION_STILL)));
  destroy_object(screen);
}

// The note section (section 6) after a first won play of one of the noted entries: its line shows
// still; after a lost level, a replay, another entry or with the section emptied it shows nothing.
TEST_F(ResultsScreen, TheEntryNoteShowsOnlyAfterAFirstWonPlayOfANotedEntry) {
  constexpr int NOTE = 6;
  struct Case {
    const char* what;
    int32_t entry;
    bool won, replay, emptied, shows;
  } const cases[] = {
      {"entry 15 won", 15, true, false, false, true},    {"entry 49 won", 49, true, false, false, true},
      {"entry 15 lost", 15, false, false, false, false}, {"entry 15 replayed", 15, true, true, false, false},
      {"entry 16 won", 16, true, false, false, false},   {"entry 15, emptied", 15, true, false, true, false},
      {"entry 4 won", 4, true, false, false, true},      {"entry 27 won", 27, true, false, false, true},
      {"entry 41 won", 41, true, false, false, true},    {"entry 45 won", 45, true, false, false, true},
      {"entry 46 won", 46, true, false, false, false},   {"entry 0 won", 0, true, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_current_catalogue_index(c.entry);
    guest_ref<CatalogueEntry>(catalogue_entry_addr(c.entry)).flags = CATALOGUE_DONE;  // done by this play
    level_result_flag() = c.won ? 1 : 0;
    played_entry_was_done() = c.replay ? 1 : 0;
    const uint32_t screen = open();
    const uint32_t b = resolve_handle(screen);
    if (c.emptied) results_section_state(NOTE) = SECTION_EMPTY;
    const int32_t before = results_section_state(NOTE);
    screen22_draw_entry_note(b);
    EXPECT_EQ(results_section_state(NOTE), c.shows ? SECTION_STILL : before);
    destroy_object(screen);
    guest_ref<CatalogueEntry>(catalogue_entry_addr(c.entry)).flags = 0;
  }
  played_entry_was_done() = 1;
}

// Section 0 after a first won play of an entry that completes its group: the entries it made
// available (by prerequisite or by group) and the next group, in turns starting with the group;
// a replay lists nothing.
TEST_F(ResultsScreen, NewEntriesListTheEntriesMadeAvailableAndTheNextGroup) {
  constexpr int32_t PLAYED = 29;
  set_current_catalogue_index(PLAYED);
  set_group(PLAYED, 2);
  set_group(40, 2);
  // The next group's entries are listed too, but only those made available: 32 is available yet
  // neither follows the played entry nor comes by group, so it is not listed.
  for (int32_t i : {30, 31, 32}) set_group(i, 3);
  guest_ref<CatalogueEntry>(catalogue_entry_addr(30)).prerequisite_a = PLAYED;
  guest_ref<CatalogueEntry>(catalogue_entry_addr(31)).flags = CATALOGUE_BY_GROUP;
  guest_ref<CatalogueEntry>(catalogue_entry_addr(40)).flags = CATALOGUE_DONE;  // done: not listed
  guest_ref<CatalogueEntry>(catalogue_entry_addr(40)).prerequisite_a = PLAYED;
  guest_ref<CatalogueEntry>(catalogue_entry_addr(PLAYED)).flags = CATALOGUE_DONE;  // completed now
  guest_write<uint32_t>(CATALOGUE_ALL_AVAILABLE_ADDR, 1);
  level_result_flag() = 1;
  played_entry_was_done() = 0;
  const uint32_t screen = open();
  EXPECT_EQ(results_next_group(), 3);
  ASSERT_EQ(results_new_entry_count(), 2);
  EXPECT_EQ(results_new_entry(0), 30);
  EXPECT_EQ(results_new_entry(1), 31);
  EXPECT_EQ(results_section_count(0), 3);
  const uint32_t b = resolve_handle(screen);
  std::vector<int32_t> states;
  for (int i = 0; i < 8; ++i) {
    results_pulse_fade().fade_alpha = i % 2 ? 0 : 80;
    results_pulse_fade().fade_hold = 0;
    screen22_draw_new_entries(b);
    states.push_back(results_section_state(0));
  }
  // The group line, entry 30, entry 31, the group line again.
  EXPECT_EQ(states, (std::vector<int32_t>{SECTION_EXTRA, 0, 0, 1, 1, SECTION_FIRST, SECTION_EXTRA, 0}));
  destroy_object(screen);
  played_entry_was_done() = 1;  // a replay lists nothing
  const uint32_t replay = open();
  EXPECT_EQ(results_section_count(0), 0);
  EXPECT_EQ(results_new_entry_count(), 0);
  destroy_object(replay);
}

// A single new entry without a next group shows still: each draw gives the heading and the
// entry's line (the line's smaller text size is the last one set) and no next-group line, and
// moves the cursor by the heading's advance and the gap; a replay's section draws nothing and
// leaves the cursor.
TEST_F(ResultsScreen, OneNewEntryShowsStillUnderItsHeading) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_texts({{0x6D1, "Group%d"}});  // the next-group line: 6 glyphs
  set_current_table(text_table_handle());
  constexpr int32_t PLAYED = 6, MADE_AVAILABLE = 33;
  set_current_catalogue_index(PLAYED);
  set_group(PLAYED, 2);
  set_group(MADE_AVAILABLE, 2);
  guest_ref<CatalogueEntry>(catalogue_entry_addr(MADE_AVAILABLE)).prerequisite_b = PLAYED;
  guest_ref<CatalogueEntry>(catalogue_entry_addr(PLAYED)).flags = CATALOGUE_DONE;
  guest_write<uint32_t>(CATALOGUE_ALL_AVAILABLE_ADDR, 1);
  guest_write<float>(RESULTS_HEADING_ADVANCE_ADDR, 21.0f);
  guest_write<float>(RESULTS_SECTION_GAP_ADDR, 10.5f);
  level_result_flag() = 1;
  for (const bool replay : {false, true}) {
    SCOPED_TRACE(replay ? "replay" : "first play");
    played_entry_was_done() = replay ? 1 : 0;
    const uint32_t screen = open();
    const uint32_t b = resolve_handle(screen);
    EXPECT_EQ(results_next_group(), 0);
    EXPECT_EQ(results_new_entry_count(), replay ? 0 : 1);
    results_cursor_y() = 90.0f;
    for (int i = 0; i < 3; ++i) {
      results_pulse_fade().fade_alpha = i % 2 ? 0 : 80;
      results_pulse_fade().fade_hold = 0;
      text_set_param(20.0f);
      const uint32_t from = d3d_device_record()->put;
      screen22_draw_new_entries(b);
      EXPECT_EQ(text_get_size().to_float(), replay ? 20.0f : 14.0f) << i;
      for (const auto& [x, y, colour, glyphs] : glyph_blocks(from, d3d_device_record()->put))
        EXPECT_NE(glyphs, 6u) << "a next-group line in draw " << i;
    }
    EXPECT_EQ(results_cursor_y(), replay ? 90.0f : 90.0f + 3 * 31.5f);
    if (!replay) {
      EXPECT_EQ(results_new_entry(0), MADE_AVAILABLE);
      EXPECT_EQ(results_section_state(0), SECTION_STILL);
    }
    destroy_object(screen);
  }
  played_entry_was_done() = 1;
}

// The next group is announced only when the entry just completed is the last of its group, one of
// the entries 4, 15, 26, 29, 41 and 43; completing any other entry announces none.
TEST_F(ResultsScreen, OnlyTheLastEntryOfAGroupAnnouncesTheNextGroup) {
  constexpr int32_t GROUP = 5;
  const struct {
    int32_t entry;
    bool announces;
  } cases[] = {{4, true},  {15, true},  {26, true},  {29, true},  {41, true}, {43, true},
               {5, false}, {42, false}, {44, false}, {28, false}, {3, false}};
  level_result_flag() = 1;
  played_entry_was_done() = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    set_current_catalogue_index(c.entry);
    set_group(c.entry, GROUP);  // the group's only entry, done by this play
    guest_ref<CatalogueEntry>(catalogue_entry_addr(c.entry)).flags = CATALOGUE_DONE;
    const uint32_t screen = open();
    EXPECT_EQ(results_next_group(), c.announces ? GROUP + 1 : 0);
    destroy_object(screen);
    set_group(c.entry, 0);
    guest_ref<CatalogueEntry>(catalogue_entry_addr(c.entry)).flags = 0;
  }
  played_entry_was_done() = 1;
}

// A next group announced with no new entry of its own: the section is the group's line alone,
// shown again after each of its fade cycles, never an entry's line.
TEST_F(ResultsScreen, AnAnnouncedGroupWithoutNewEntriesShowsOnlyItsLine) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  // The heading (3 glyphs), the next-group line (6) and the played entry's name (7).
  view_test::serve_ui_texts({{0x7AD, "New"}, {0x6D1, "Group%d"}, {0x7F0, "Fifteen"}});
  set_current_table(text_table_handle());
  constexpr int32_t PLAYED = 15, GROUP = 3;
  set_current_catalogue_index(PLAYED);
  set_group(PLAYED, GROUP);
  guest_ref<CatalogueEntry>(catalogue_entry_addr(PLAYED)).flags = CATALOGUE_DONE;
  guest_ref<CatalogueEntry>(catalogue_entry_addr(PLAYED)).text_id = 0x7F0;
  level_result_flag() = 1;
  played_entry_was_done() = 0;
  const uint32_t screen = open();
  ASSERT_EQ(results_next_group(), GROUP + 1);
  ASSERT_EQ(results_new_entry_count(), 0);
  EXPECT_EQ(results_section_count(0), 1);
  results_new_entry(0) = PLAYED;  // a slot left from an earlier list is not shown
  const uint32_t b = resolve_handle(screen);
  for (int i = 0; i < 4; ++i) {
    results_pulse_fade().fade_alpha = i % 2 ? 0 : 80;
    results_pulse_fade().fade_hold = 0;
    const uint32_t from = d3d_device_record()->put;
    screen22_draw_new_entries(b);
    std::vector<uint32_t> glyphs;
    for (const auto& block : glyph_blocks(from, d3d_device_record()->put)) glyphs.push_back(std::get<3>(block));
    EXPECT_EQ(glyphs, (std::vector<uint32_t>{3, 3, 6})) << i;  // the heading over its shadow, the group line
    EXPECT_EQ(results_section_state(0), SECTION_STILL) << i;
  }
  destroy_object(screen);
  set_group(PLAYED, 0);
  guest_ref<CatalogueEntry>(catalogue_entry_addr(PLAYED)).flags = 0;
  guest_ref<CatalogueEntry>(catalogue_entry_addr(PLAYED)).text_id = 0;
  played_entry_was_done() = 1;
}

// The new entries come from catalogue entries 0 to 49 and stop at 16: the 49th qualifies and the
// 50th does not however it would; with 20 that qualify only the first 16 are listed.
TEST_F(ResultsScreen, NewEntriesComeFromTheFirstFiftyEntriesAndStopAtSixteen) {
  constexpr int32_t PLAYED = 2;
  set_current_catalogue_index(PLAYED);
  guest_write<uint32_t>(CATALOGUE_ALL_AVAILABLE_ADDR, 1);
  level_result_flag() = 1;
  played_entry_was_done() = 0;
  const auto qualify = [](int32_t i) {
    set_group(i, 0);
    guest_ref<CatalogueEntry>(catalogue_entry_addr(i)).flags = CATALOGUE_BY_GROUP;
  };
  const auto listed = [] {
    std::vector<int32_t> out;
    for (int32_t k = 0; k < results_new_entry_count(); ++k) out.push_back(results_new_entry(k));
    return out;
  };
  for (int32_t i = 0; i < CATALOGUE_ENTRY_COUNT; ++i) set_group(i, 9);  // no entry qualifies but those set
  set_group(PLAYED, 0);
  qualify(48);
  qualify(49);
  qualify(50);
  uint32_t screen = open();
  EXPECT_EQ(listed(), (std::vector<int32_t>{48, 49}));
  destroy_object(screen);
  for (int32_t i = 3; i < 23; ++i) qualify(i);
  screen = open();
  std::vector<int32_t> first(16);
  for (int32_t k = 0; k < 16; ++k) first[k] = 3 + k;
  EXPECT_EQ(listed(), first);
  EXPECT_EQ(results_section_count(0), 16);
  destroy_object(screen);
  played_entry_was_done() = 1;
}

// The rank section's lines as drawn: one line in the fade's colour under the heading, the ordinary
// rank lines (ranks 2 and 7) in turn and then the level line; only in the frame a fade cycle ends
// (at alpha 0) the outgoing line and the incoming one are both drawn. The level line never shows
// in an ordinary line's turn.
TEST_F(ResultsScreen, TheLevelRankLineShowsOnlyInItsOwnTurn) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_texts(
      {{0x504, "ab"}, {0x508, "cdefg"}, {0x6D6, "%s"}, {0x5AC + progress_max_level_get(), "LEVELNAME"}, {0x7AE, "H"}});
  set_current_table(text_table_handle());
  const uint32_t screen = open();
  const uint32_t b = resolve_handle(screen);
  award_ranks({18, 2, 7});  // the level's rank and two ordinary ones
  screen22_count_rank_gains(b);
  std::vector<std::vector<uint32_t>> lines;  // per frame: the glyphs of each line in the fade's colour
  for (int i = 0; i < 7; ++i) {
    results_pulse_fade().fade_alpha = i % 2 ? 0 : 0x80;  // every other frame ends a fade cycle
    results_pulse_fade().fade_hold = 0;
    results_cursor_x() = 246.0f;
    results_cursor_y() = 112.0f;
    const uint32_t from = d3d_device_record()->put;
    screen22_draw_rank_gains(b);
    std::vector<uint32_t> frame;
    for (const auto& [x, y, colour, glyphs] : glyph_blocks(from, d3d_device_record()->put))
      if ((colour & 0xFFFFFFu) == RESULTS_VALUE_RGB) frame.push_back(glyphs);
    lines.push_back(frame);
  }
  EXPECT_EQ(lines, (std::vector<std::vector<uint32_t>>{{2}, {2, 5}, {5}, {5}, {9}, {9, 2}, {2}}));
  destroy_object(screen);
}

// The backdrop is the group's picture (groups 1 to 6 their own, the others the fallback) cut to its
// top-left 256 by 256 texels, whatever the picture's size, and stretched over the whole screen.
TEST_F(ResultsScreen, TheBackdropIsTheGroupsPictureCutToItsCorner256Texels) {
  struct ScreenSize {  // a display of 720 by 576 for this test only
    const uint32_t width = render_globals().screen_width, height = render_globals().screen_height;
    ScreenSize() { render_globals().screen_width = 720, render_globals().screen_height = 576; }
    ~ScreenSize() { render_globals().screen_width = width, render_globals().screen_height = height; }
  } size;
  std::vector<screen_test::Sheet> sheets;
  static const char* names[7] = {"back1", "back2", "back3", "back4", "back5", "back6", "backx"};
  for (uint32_t i = 0; i < 6; ++i) sheets.push_back({names[i], 512, 1024, BACKDROP_NAME_ADDRS[i]});
  sheets.push_back({names[6], 1024, 512, BACKDROP_FALLBACK_NAME_ADDR});
  screen_test::plant_sheets(sheets);
  const struct {
    int32_t group;
    uint32_t slot;  // the sheet's slot
    float w, h;
  } cases[] = {{2, 1, 512, 1024}, {6, 5, 512, 1024}, {0, 6, 1024, 512}, {RESULTS_TWO_PLAYER_GROUP, 6, 1024, 512}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    set_group(ENTRY, c.group);
    const uint32_t screen = open();
    ASSERT_NE(resolve_handle(screen), 0u);
    const SpriteRecord& backdrop = guest_ref<SpriteRecord>(RESULTS_BACKDROP_SPRITE_ADDR);
    EXPECT_EQ(backdrop.texture, 0x10000u + c.slot);
    EXPECT_EQ(screen_test::texels(backdrop, c.w, c.h), (screen_test::Four{0.0f, 0.0f, 256.0f, 256.0f}));
    EXPECT_EQ(backdrop.width, 720.0f);
    EXPECT_EQ(backdrop.height, 576.0f);
    destroy_object(screen);
  }
  set_group(ENTRY, 0);
}

// The heading over the lines: groups 0 to 4 show the caption (255 by 63, centred) across the
// usable screen's middle, the strip's height above, its shadow one pixel right and down; the
// two-player group shows the entry's title strip (row 2 of its sheet, 256 by 28, centred) over its
// shadow; any other group shows neither.
TEST_F(ResultsScreen, TheHeadingShowsTheCaptionForTheFirstFiveGroupsAndTheStripForTwoPlayers) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  screen_test::plant_sheets({{"overlay", 128, 128},
                             {"caption", 256, 64, RESULTS_CAPTION_NAME_ADDR},
                             {"titles", 256, 256, TITLE_SHEET_NAME_ADDRS[0]}});
  const EntryScreenRecord record{0, 0, 0, 2, 0};
  guest_write(ENTRY_SCREEN_RECORDS_ADDR + sizeof record * ENTRY, record);
  guest_write<float>(STRIP_Y_ADDR, 37.0f);
  guest_write<float>(K_BUTTON_SHIFT_ADDR, 5.0f);
  guest_write<float>(STRIP_SHADOW_Y_ADDR, 41.0f);
  constexpr float XC = 32.0f + 0.5f * 576.0f, TOP = 24.0f;
  const std::vector<Quad> caption = {{XC + 1.0f - 127.5f, TOP + 33.0f - 31.5f, 0xFF000000u},
                                     {XC - 127.5f, TOP + 32.0f - 31.5f, 0xFFFFFFFFu}};
  const std::vector<Quad> strip = {{XC + 1.0f - 128.0f, TOP + 41.0f - 14.0f, 0xFF000000u},
                                   {XC - 128.0f, TOP + 37.0f - 14.0f, 0xFFFFFFFFu}};
  const auto holds = [](const std::vector<Quad>& drawn, const std::vector<Quad>& pair) {
    return std::search(drawn.begin(), drawn.end(), pair.begin(), pair.end()) != drawn.end();
  };
  for (const int32_t group : {0, 3, 4, 5, 6, RESULTS_TWO_PLAYER_GROUP}) {
    SCOPED_TRACE(group);
    set_group(ENTRY, group);
    const uint32_t screen = open();
    screen22_set_input_lock(screen, 0);
    const uint32_t from = d3d_device_record()->put;
    draw(screen);
    const std::vector<Quad> drawn = quads_between(from, d3d_device_record()->put);
    EXPECT_EQ(holds(drawn, caption), group <= 4);
    EXPECT_EQ(holds(drawn, strip), group == RESULTS_TWO_PLAYER_GROUP);
    // The strip is row 2 of the sheet: texels 56 to 84 down.
    EXPECT_EQ(screen_test::texels(guest_ref<SpriteRecord>(RESULTS_BANNER_SPRITE_ADDR), 256.0f, 256.0f),
              (screen_test::Four{0.0f, 56.0f, 256.0f, 84.0f}));
    destroy_object(screen);
  }
  set_group(ENTRY, 0);
}

// The two-player group's heading text (entry 0x4A1) stands centred over the usable screen's
// middle, its shadow offset right by the image's correction and placed by its own height below the
// top, the text by another one.
TEST_F(ResultsScreen, TheTwoPlayerHeadingTextStandsOverItsShadowBelowTheTop) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_texts({{0x4A1, "Duel"}});
  set_current_table(text_table_handle());
  guest_write<float>(LERP_CORR_B_ADDR, 3.0f);
  guest_write<float>(HEADING_SHADOW_Y_ADDR, 30.0f);
  guest_write<float>(HEADING_TEXT_Y_ADDR, 26.0f);
  set_group(ENTRY, RESULTS_TWO_PLAYER_GROUP);
  const uint32_t screen = open();
  screen22_set_input_lock(screen, 0);
  const uint32_t from = d3d_device_record()->put;
  draw(screen);
  std::vector<std::pair<float, float>> shadow, text;  // the four-glyph blocks' first corners
  for (const auto& [x, y, colour, glyphs] : glyph_blocks(from, d3d_device_record()->put)) {
    if (glyphs != 4) continue;
    if (colour == 0xFF000000u) shadow.emplace_back(x, y);
    if (colour == 0xFFC4CAD0u) text.emplace_back(x, y);
  }
  ASSERT_EQ(shadow.size(), 1u);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_FLOAT_EQ(shadow[0].first - text[0].first, 3.0f);
  EXPECT_GT(text[0].first, 250.0f);  // about the middle (320), less half the text's width
  EXPECT_FLOAT_EQ(shadow[0].second, 24.0f + 30.0f);
  EXPECT_FLOAT_EQ(text[0].second, 24.0f + 26.0f);
  destroy_object(screen);
  set_group(ENTRY, 0);
}

}  // namespace

// A section's heading is its text alone for one line and its text with the count for two lines or
// more: the flag gains' heading "Flags" through the image's count format, as drawn (the heading's
// colour, over its shadow).
TEST_F(ResultsScreen, ASectionsHeadingCarriesItsCountFromTwoLines) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  view_test::serve_ui_texts({{0x6D3, "Flags"}, {0x4F7, "a"}, {0x4F8, "b"}, {0x4F9, "c"}});
  set_current_table(text_table_handle());
  std::memcpy(g2h(RESULTS_COUNT_HEADING_FORMAT_ADDR), "%s%d", 5);
  const uint32_t screen = open();
  const uint32_t b = resolve_handle(screen);
  AwardList& awards = guest_ref<AwardList>(award_list());
  const struct {
    int32_t lines;
    uint32_t heading_glyphs;  // "Flags" or "FlagsN"
  } cases[] = {{1, 5}, {2, 6}, {3, 6}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    awards = AwardList{};
    for (int32_t k = 0; k < c.lines; ++k) awards.awards[awards.count++] = {3, k, -1};
    screen22_count_flag_gains(b);
    ASSERT_EQ(results_section_count(2), c.lines);
    results_pulse_fade().fade_alpha = 80;
    results_pulse_fade().fade_hold = 0;
    const uint32_t from = d3d_device_record()->put;
    screen22_draw_flag_gains(b);
    std::vector<uint32_t> headings;
    for (const auto& [x, y, colour, glyphs] : glyph_blocks(from, d3d_device_record()->put))
      if (colour == RESULTS_LINE_COLOUR) headings.push_back(glyphs);
    ASSERT_FALSE(headings.empty());
    EXPECT_EQ(headings.back(), c.heading_glyphs);
  }
  destroy_object(screen);
}
