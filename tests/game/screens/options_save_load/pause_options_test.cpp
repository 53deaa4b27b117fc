// The pause options screen driven through its update messages with pad presses. Two-player pause
// (mode 1): the list opens on resume, A or START there closes the screen, the quit item closes it
// and starts the level's end with code 1, an option item opens its page until the page accepts or
// cancels, the menu sounds requested in one update play in the next, and vibration is off while it
// is open. The one-player options page (mode 2): three items and a back word for its owner.
#include <gtest/gtest.h>

#include <array>

#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/vibration.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/player_camera/player_camera.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/screens/chooser_menus/page_fixture.h"

namespace {

class PauseOptions : public MenuPageTest {
 protected:
  void SetUp() override {
    MenuPageTest::SetUp();
    level_end_state() = LevelEndState{};
    vibration_option() = 1;
    set_vibration_enabled(1);
  }
  void open_mode(uint32_t mode, int32_t port = 1, Rect rect = {0, 0, 640, 480}) {
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
    std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
    guest_ref<ScreenInitRecord>(record).rect = rect;
    guest_ref<ScreenInitRecord>(record).pad = static_cast<uint32_t>(port);
    guest_ref<ScreenInitRecord>(record).class_word = mode;
    screen_ = create_object(SCREEN_GROUP, PAUSE_OPTIONS_CLASS, record, SCREEN_RECORD_BYTES);
    ASSERT_NE(resolve_handle(screen_), 0u);
  }
  const PauseOptionsScreen& p() const { return guest_ref<PauseOptionsScreen>(resolve_handle(screen_)); }
  void press(std::initializer_list<uint32_t> channels, uint32_t port = 1) { MenuPageTest::press(screen_, channels, port, 600); }
  uint32_t screen_ = 0;
};

TEST_F(PauseOptions, TwoPlayerResumeAndQuit) {
  for (const uint32_t resume_button : {PAD_A, PAD_START}) {
    SCOPED_TRACE(resume_button);
    open_mode(1, -1);
    EXPECT_EQ(vibration_enabled(), 0u);
    EXPECT_EQ(listbox_selected(p().list), 2);
    EXPECT_NE(p().pages[0] && p().pages[1], 0u);
    EXPECT_EQ(p().pages[2] | p().pages[3], 0u);
    press({resume_button}, 3);  // any port
    EXPECT_EQ(resolve_handle(screen_), 0u);
    EXPECT_EQ(sound_requests().confirm, 1u);  // left for the next screen's update
    EXPECT_EQ(vibration_enabled(), 1u);       // the game's setting again
    EXPECT_EQ(level_end_state().started, 0u);
  }
  open_mode(1);
  press({PAD_DPAD_DOWN});
  EXPECT_EQ(listbox_selected(p().list), 3);
  press({PAD_A});
  EXPECT_EQ(resolve_handle(screen_), 0u);
  EXPECT_EQ(level_end_state().started, 1u);
  EXPECT_EQ(level_end_state().code, 1u);
}

TEST_F(PauseOptions, AnItemOpensItsPageUntilThePageFinishes) {
  open_mode(1);
  press({PAD_DPAD_UP});
  press({PAD_DPAD_UP});
  EXPECT_EQ(listbox_selected(p().list), 0);
  press({PAD_A});
  EXPECT_EQ(p().state, 0);
  ASSERT_NE(resolve_handle(screen_), 0u);
  // The page gets the updates: its own B cancels it and the list comes back on item 0.
  press({PAD_DPAD_DOWN});
  EXPECT_EQ(guest_ref<ControllerOptionsScreen>(resolve_handle(p().pages[0])).selected_row, 4);
  EXPECT_EQ(listbox_selected(p().list), 0);
  press({PAD_B});
  EXPECT_EQ(p().state, PAUSE_OPTIONS_LIST_STATE);
  EXPECT_EQ(listbox_selected(p().list), 0);
  EXPECT_EQ(screen31_cancelled(p().pages[0]), 0u);  // cleared by this screen
  EXPECT_EQ(p().back_requested, 0);
  // The page's back sound was played by the update after it.
  EXPECT_EQ(sound_requests().back, 1u);
  press({});
  EXPECT_EQ(sound_requests().back, 0u);
  // B on the list only sounds in this mode; nothing reads the back word.
  press({PAD_BACK});
  EXPECT_EQ(p().back_requested, 1);
  EXPECT_NE(resolve_handle(screen_), 0u);
  destroy_object(screen_);
}

// The list's items come from the class's item table: the one-player pause's four pages, and for
// the two-player pause (mode 1) its second half, the first two pages with resume and quit.
TEST_F(PauseOptions, EachModeListsItsHalfOfTheItemTable) {
  pause_options_class_unload();
  pause_options_class_load();
  ASSERT_NE(options_save_load_state().pause_items, 0u);
  const struct {
    uint32_t mode;
    std::vector<int32_t> texts;
  } cases[] = {{0, {0x6F8, 0x6F9, 0x6FA, 0x6FB}}, {1, {0x6F8, 0x6F9, 0x6FC, 0x6FD}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    open_mode(c.mode);
    const ListBoxScreen& l = guest_ref<ListBoxScreen>(resolve_handle(p().list));
    ASSERT_EQ(l.count, 4);
    EXPECT_EQ((std::vector<int32_t>(l.item_text, l.item_text + 4)), c.texts);
    destroy_object(screen_);
  }
  pause_options_class_unload();
}

// With a second player in the game, a pause screen on a pad carries a label saying whether that
// pad is the second player's (a world's port word is the pad raised by 4); on any pad, or without
// a second player, it has none.
TEST_F(PauseOptions, TheSecondPlayersLabelSaysWhetherThePausingPadIsTheirs) {
  const uint32_t camera = view_test::plant_objects(1, 0, 1, sizeof(CameraController))[0];
  const struct {
    int32_t port;
    uint32_t second, camera_port;
    int32_t text;  // 0: no label
  } cases[] = {{2, camera, 2, 0x6EC}, {2, camera, 6, 0x6EC}, {1, camera, 2, 0x6EB},
               {0, camera, 4, 0x6EC}, {-1, camera, 2, 0},    {2, 0, 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.port << " " << c.second << " " << c.camera_port);
    guest_ref<CameraController>(view_test::body_of(camera)).port = c.camera_port;
    guest_write<uint32_t>(SECOND_PLAYER_HANDLE_ADDR, c.second);
    open_mode(1, c.port);
    EXPECT_NE(resolve_handle(p().pause_label), 0u);
    if (c.text) {
      ASSERT_NE(resolve_handle(p().player_label), 0u);
      EXPECT_EQ(element_word_40(p().player_label), c.text);
    } else {
      EXPECT_EQ(p().player_label, 0u);
    }
    destroy_object(screen_);
  }
  guest_write<uint32_t>(SECOND_PLAYER_HANDLE_ADDR, 0);
}

// The screen's teardown takes its frame, its list and all four pages of the one-player pause with it.
TEST_F(PauseOptions, TheTeardownTakesEveryPage) {
  open_mode(0);
  const PauseOptionsScreen kept = p();
  for (const uint32_t page : kept.pages) ASSERT_NE(resolve_handle(page), 0u);
  destroy_object(screen_);
  update_all_objects();
  for (const uint32_t h : {kept.frame, kept.pages[0], kept.pages[1], kept.pages[2], kept.pages[3], kept.list})
    EXPECT_EQ(resolve_handle(h), 0u) << std::hex << h;
}

// The frame behind the pages stands 10 in from the screen's sides and 72 from its top and
// bottom, and is open at once.
TEST_F(PauseOptions, TheFrameStandsInsideTheScreenAndIsOpenAtOnce) {
  open_mode(1, 1, Rect{20, 30, 620, 470});
  ASSERT_NE(resolve_handle(p().frame), 0u);
  const FramePanelElement& f = guest_ref<FramePanelElement>(resolve_handle(p().frame));
  EXPECT_EQ((std::array<int32_t, 4>{f.head.rect[0], f.head.rect[1], f.head.rect[2], f.head.rect[3]}),
            (std::array<int32_t, 4>{30, 102, 610, 398}));
  EXPECT_EQ(f.open_height, 398 - 102 + 1);
  destroy_object(screen_);
}

// A page gone from under the screen reports neither an accept nor a cancel: the screen stays on it
// and does not bring the list back.
TEST_F(PauseOptions, APageGoneFromUnderTheScreenFinishesNothing) {
  for (const int32_t item : {0, 1}) {
    SCOPED_TRACE(item);
    open_mode(1);
    listbox_select(p().list, item);
    press({PAD_A});
    ASSERT_EQ(p().state, item);
    destroy_object(p().pages[item]);
    press({});
    EXPECT_EQ(p().state, item);
    EXPECT_EQ(audio_options_accepted(p().pages[item]) | audio_options_cancelled(p().pages[item]), 0u);
    destroy_object(screen_);
  }
}

// The second item opens the sound page; its accept brings the list back on that item, and the
// page's accept word is cleared by this screen.
TEST_F(PauseOptions, TheSoundPagesAcceptReturnsToTheListWithItsResultCleared) {
  open_mode(1);
  press({PAD_DPAD_UP});
  press({PAD_DPAD_UP});
  press({PAD_DPAD_DOWN});
  ASSERT_EQ(listbox_selected(p().list), 1);
  press({PAD_A});
  ASSERT_EQ(p().state, 1);
  const uint32_t page = p().pages[1];
  ASSERT_NE(resolve_handle(page), 0u);
  // Moving on the page (which times its repeat) neither accepts nor cancels it.
  press({PAD_DPAD_DOWN});
  EXPECT_EQ(p().state, 1);
  press({});
  EXPECT_EQ(p().state, 1);
  press({PAD_A});
  EXPECT_EQ(p().state, PAUSE_OPTIONS_LIST_STATE);
  EXPECT_EQ(listbox_selected(p().list), 1);
  const VolumeScreen& volume = guest_ref<VolumeScreen>(resolve_handle(page));
  EXPECT_EQ(volume.accepted | volume.cancelled, 0u);
  EXPECT_EQ(audio_options_accepted(page), 0u);
  EXPECT_EQ(audio_options_cancelled(page), 0u);
  // The page's cancel brings the list back too, with the page's words cleared.
  press({PAD_A});
  ASSERT_EQ(p().state, 1);
  press({PAD_B});
  EXPECT_EQ(p().state, PAUSE_OPTIONS_LIST_STATE);
  EXPECT_EQ(volume.accepted | volume.cancelled, 0u);
  destroy_object(screen_);
}

TEST_F(PauseOptions, OptionsPageOfTheOnePlayerPause) {
  open_mode(2);
  EXPECT_EQ(vibration_enabled(), 1u);  // left alone outside the two-player pause
  EXPECT_NE(p().pages[2], 0u);
  EXPECT_NE(p().pages[3], 0u);
  EXPECT_EQ(listbox_selected(p().list), 0);
  press({PAD_DPAD_UP});
  EXPECT_EQ(listbox_selected(p().list), 2);  // three items: up from the first wraps to the third
  sound_requests() = SoundRequests{};
  press({PAD_A});
  EXPECT_EQ(p().state, 2);
  EXPECT_EQ(sound_requests().confirm, 1u);  // raised by the list, not played here
  press({PAD_B});  // the on/off page backs out
  EXPECT_EQ(p().state, PAUSE_OPTIONS_LIST_STATE);
  EXPECT_EQ(pause_options_back_requested(screen_), 0);
  press({PAD_B});
  EXPECT_EQ(pause_options_back_requested(screen_), 1);
  EXPECT_EQ(pause_options_exit_requested(screen_), 0);
  destroy_object(screen_);
  EXPECT_EQ(vibration_enabled(), 1u);
}

// The draw shows the list while it is up (its frame opens one step a draw) and the frame behind an
// open page instead (page 3 has none); the list's opened word is copied one draw after the list
// reports it, and stays once copied.
TEST_F(PauseOptions, TheDrawShowsTheListOrThePagesFrame) {
  set_panel_opening_enabled(1);
  open_mode(0);  // four items, one page each
  const uint32_t list_frame = guest_ref<ListBoxScreen>(resolve_handle(p().list)).frame;
  const auto opened = [&] { return guest_ref<FramePanelElement>(resolve_handle(list_frame)).open_height; };
  // The open frame element clears the panels' sound word when drawn; an opening one leaves it.
  const auto draw = [&] {
    panel_open_sound_played() = 1;
    send_message(MSG_SCREEN_DRAW, 0, screen_, 0, 0);
    return panel_open_sound_played() == 0;
  };
  EXPECT_FALSE(draw());
  const int32_t first = opened();
  EXPECT_FALSE(draw());
  EXPECT_EQ(opened(), first + 32);
  EXPECT_EQ(p().list_open, 0);
  for (const int32_t item : {0, 3}) {
    SCOPED_TRACE(item);
    listbox_select(p().list, item);
    press({PAD_A});
    ASSERT_EQ(p().state, item);
    const int32_t before = opened();
    draw();                        // the frame behind the page opens at once: open from the next draw
    EXPECT_EQ(draw(), item != 3);  // none behind page 3
    EXPECT_EQ(opened(), before);   // the list is not drawn under a page
    EXPECT_EQ(p().list_open, 0);
    guest_ref<PauseOptionsScreen>(resolve_handle(screen_)).state = PAUSE_OPTIONS_LIST_STATE;
  }
  for (int i = 0; i < 40 && !listbox_word_948(p().list); ++i) draw();
  ASSERT_NE(listbox_word_948(p().list), 0u);
  EXPECT_EQ(p().list_open, 0);  // read before the list's draw
  draw();
  EXPECT_EQ(p().list_open, 1);
  guest_ref<ListBoxScreen>(resolve_handle(p().list)).rows_shown = 0;
  draw();
  EXPECT_EQ(p().list_open, 1);
  destroy_object(screen_);
}

// Once the list's frame has opened, the open page is drawn with the screen: any of pages 0 to 3,
// but in the two-player pause (which makes no pages 2 and 3) only pages 0 and 1. The list stands in
// for the page here, so a page's draw shows as the list's frame opening one more step.
TEST_F(PauseOptions, AnOpenPageIsDrawnOnceTheListHasOpened) {
  set_panel_opening_enabled(1);
  for (const uint32_t mode : {0u, 1u}) {
    SCOPED_TRACE(mode);
    open_mode(mode);
    const uint32_t list = p().list;
    const uint32_t list_frame = guest_ref<ListBoxScreen>(resolve_handle(list)).frame;
    const auto opened = [&] { return guest_ref<FramePanelElement>(resolve_handle(list_frame)).open_height; };
    PauseOptionsScreen& body = guest_ref<PauseOptionsScreen>(resolve_handle(screen_));
    const PauseOptionsScreen kept = body;
    for (int32_t state = 0; state < 4; ++state)
      for (const int32_t list_open : {0, 1}) {
        SCOPED_TRACE(testing::Message() << "state " << state << ", list open " << list_open);
        body.state = state;
        body.list_open = list_open;
        body.pages[state] = list;
        const int32_t before = opened();
        send_message(MSG_SCREEN_DRAW, 0, screen_, 0, 0);
        const bool drawn = list_open && (mode != 1 || state < 2);
        EXPECT_EQ(opened() - before, drawn ? 32 : 0);
        body.pages[state] = kept.pages[state];
      }
    // With the list shown the list is drawn once, as the list, and no page with it.
    body.state = PAUSE_OPTIONS_LIST_STATE;
    body.list_open = 1;
    const int32_t before = opened();
    send_message(MSG_SCREEN_DRAW, 0, screen_, 0, 0);
    EXPECT_EQ(opened() - before, 32);
    body.state = kept.state;
    destroy_object(screen_);
  }
}

// The list from an off-origin screen (30, 20)-(610, 460), 580 by 440: half the width less 10 wide,
// centred on the screen's middle 72 below its top; 144 shorter than the screen for the pause's four
// items, 198 for the options page's three; the pages 10 in from its sides and 72 from its top and
// bottom.
TEST_F(PauseOptions, TheListIsCentredBelowTheLabelsAndSizedByTheItems) {
  const struct {
    uint32_t mode;
    int32_t height;
  } cases[] = {{1, 440 - 144}, {2, 440 - 198}};
  // The rows' spacing is shared out of the pause's four rows in 144 less than the screen's height
  // in both modes: (440 - 144 - 32 - 2 * 11 - 4 * 1.25 * 18) / 4 = 38.
  const float factor = guest_read<float>(ROW_HEIGHT_FACTOR_ADDR);
  const float arrow = guest_ref<SpriteRecord>(ARROW_SPRITE_ADDR).height;
  guest_write<float>(ROW_HEIGHT_FACTOR_ADDR, 1.25f);
  guest_ref<SpriteRecord>(ARROW_SPRITE_ADDR).height = 11.0f;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    open_mode(c.mode, 1, Rect{30, 20, 610, 460});
    const ListBoxScreen& l = guest_ref<ListBoxScreen>(resolve_handle(p().list));
    EXPECT_EQ(l.frame_width, 280);
    EXPECT_EQ(l.frame_height, c.height);
    EXPECT_EQ(l.frame_left, 320 - 140);
    EXPECT_EQ(l.frame_top, 20 + 72);
    EXPECT_EQ(l.frame_rect[3] - l.frame_rect[1], c.height);
    EXPECT_EQ(l.text_size, 18);  // the rows' text size, which is also their height
    EXPECT_EQ(l.row_height_base, 38);
    // The pause label, a child the draw does not show, spans the screen 10 in, 102 to 122 down.
    EXPECT_EQ(box(p().pause_label), (std::array<int32_t, 4>{40, 122, 600, 142}));
    // The pages stand 10 in from the screen's sides and 72 in from its top and bottom.
    EXPECT_EQ((std::array<int32_t, 4>{p().page_rect[0], p().page_rect[1], p().page_rect[2], p().page_rect[3]}),
              (std::array<int32_t, 4>{40, 92, 600, 388}));
    const Rect page = guest_ref<ScreenObject>(resolve_handle(p().pages[0])).rect;
    EXPECT_EQ((std::array<int32_t, 4>{page.left, page.top, page.right, page.bottom}),
              (std::array<int32_t, 4>{40, 92, 600, 388}));
    destroy_object(screen_);
  }
  guest_write<float>(ROW_HEIGHT_FACTOR_ADDR, factor);
  guest_ref<SpriteRecord>(ARROW_SPRITE_ADDR).height = arrow;
}

// The stand-alone screen plays the menu sounds requested before its update from its own three
// sets (confirm, back, move in the class's order), each request its own set: a play replaces the
// set's voice word with the one the sound layer gives.
TEST_F(PauseOptions, TheStandAloneScreenPlaysEachRequestFromItsOwnSet) {
  register_sound_set_type();
  guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 0);
  open_mode(1);
  OptionsSaveLoadState& st = options_save_load_state();
  const uint32_t kept[3] = {st.pause_sound_sets[0], st.pause_sound_sets[1], st.pause_sound_sets[2]};
  for (uint32_t& set : st.pause_sound_sets) {
    set = alloc_resource_slot(SOUND_SET_TYPE);
    ASSERT_NE(set, 0u);
  }
  constexpr uint32_t UNPLAYED = 0x5EED;
  const struct {
    const char* what;
    SoundRequests requests;
    int played;  // the set of the class's three that plays
  } cases[] = {{"confirm", {0, 0, 1}, 0}, {"back", {0, 1, 0}, 1}, {"move", {1, 0, 0}, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (const uint32_t set : st.pause_sound_sets) guest_ref<SoundSet>(resource_record(set)).voice = UNPLAYED;
    sound_requests() = c.requests;
    press({});
    for (int k = 0; k < 3; ++k)
      EXPECT_EQ(guest_ref<SoundSet>(resource_record(st.pause_sound_sets[k])).voice != UNPLAYED, k == c.played) << k;
  }
  destroy_object(screen_);
  for (uint32_t k = 0; k < 3; ++k) {
    release_resource(st.pause_sound_sets[k]);
    st.pause_sound_sets[k] = kept[k];
  }
}

// The class load fills the item table (the one-player items, then the two-player ones) and makes
// one sound set for each of its three sounds, named by the image: confirm, back, move in that
// order; the unload releases them.
TEST_F(PauseOptions, TheClassLoadMakesTheItemTableAndTheThreeSoundSets) {
  register_sound_set_type();
  const char* names[3] = {"pause_ok", "pause_back", "pause_move"};
  const uint32_t addrs[3] = {PAUSE_CONFIRM_SOUND_NAME_ADDR, PAUSE_BACK_SOUND_NAME_ADDR, PAUSE_MOVE_SOUND_NAME_ADDR};
  std::vector<view_test::PlantedSlot> parts;
  for (uint32_t i = 0; i < 3; ++i) {
    std::strcpy(reinterpret_cast<char*>(g2h(addrs[i])), names[2 - i]);  // planted in the opposite order
    parts.push_back({1, names[i], 0});
  }
  view_test::plant_resource_type(SOUND_PART_TYPE, parts);
  OptionsSaveLoadState& st = options_save_load_state();
  pause_options_class_unload();
  pause_options_class_load();
  ASSERT_NE(st.pause_items, 0u);
  const int32_t items[8] = {0x6F8, 0x6F9, 0x6FA, 0x6FB, 0x6F8, 0x6F9, 0x6FC, 0x6FD};
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(guest_read<int32_t>(st.pause_items + 4 * i), items[i]) << i;
  for (uint32_t k = 0; k < 3; ++k) {
    ASSERT_NE(st.pause_sound_sets[k], 0u) << k;
    const uint32_t payload = resource_payload(st.pause_sound_sets[k]);
    ASSERT_NE(payload, 0u);
    EXPECT_EQ(guest_ref<SoundSet>(payload).part, (SOUND_PART_TYPE << 16) | (2 - k)) << k;
  }
  pause_options_class_unload();
  for (const uint32_t set : st.pause_sound_sets) EXPECT_EQ(set, 0u);
}

}  // namespace
