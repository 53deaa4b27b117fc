// The gameplay mode's routines on their own: the render's choice of views (the first player's
// camera view, then the second player's when that slot holds a player; while a sequence is skipped
// only the first player's view; no view without a first player), the pause loop's views, the
// two-player level start's status bars and listener views, and the end of a sequence skip.
#include <gtest/gtest.h>

#include <vector>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_main.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/game_shell_state.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/sound_internal.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/sound_records.h"
#include "game/game_shell/vibration.h"
#include "game/level/level_constants.h"
#include "game/level/level_state.h"
#include "game/object_framework/object_framework_state.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/screen_view_records.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "runtime/exit_request.h"
#include "runtime/runtime_services.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/support/scripted_pad.h"

namespace {

std::vector<uint32_t> g_views;  // each camera view drawn, in order

class GameplayMode : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    gameplay_reset();
    add_registry(PLAYER_GROUP, 1, 0);
    add_class(PLAYER_GROUP, 0, 1024);
    auto& calls = object_framework_state().upper_calls;
    saved_ = calls.camera_draw_view;
    calls.camera_draw_view = [](uint32_t view) { g_views.push_back(view); };
  }
  void TearDown() override {
    object_framework_state().upper_calls.camera_draw_view = saved_;
    for (uint32_t slot = 0; slot < 3; ++slot) player_object_handle(slot) = 0;
    gameplay_reset();
    GroupBaseTest::TearDown();
  }
  static uint32_t view_of(uint32_t player) { return resolve_handle(player) + player_field::VIEW; }
  void (*saved_)(uint32_t) = nullptr;
};

TEST_F(GameplayMode, EachPlayerSlotHoldingAPlayerDrawsItsViewFirstSlotFirst) {
  const uint32_t one = create(PLAYER_GROUP, 0), two = create(PLAYER_GROUP, 0);
  ASSERT_NE(one, 0u);
  ASSERT_NE(two, 0u);
  struct Case {
    const char* what;
    uint32_t slots[3];
    bool skipping;
    std::vector<uint32_t> views;
  } const cases[] = {
      {"first player alone", {one, 0, 0}, false, {view_of(one)}},
      {"two players", {two, one, 0}, false, {view_of(two), view_of(one)}},
      {"the word after the two slots is no player", {one, 0, two}, false, {view_of(one)}},
      {"no first player: nothing", {0, two, 0}, false, {}},
      {"a skipped sequence: the first player's camera only", {one, two, 0}, true, {view_of(one)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t slot = 0; slot < 3; ++slot) player_object_handle(slot) = c.slots[slot];
    gameplay_state().sequence_skip_active = c.skipping ? 1 : 0;
    g_views.clear();
    gameplay_render();
    EXPECT_EQ(g_views, c.views);
  }
}

// While the game is paused the render runs the pause's loop instead, whose pass draws the same
// views: the first player's, then the second slot's player's (here a pause with no screen, which
// its first pass ends).
TEST_F(GameplayMode, ThePausesLoopDrawsEachPlayerSlotsView) {
  const uint32_t one = create(PLAYER_GROUP, 0), two = create(PLAYER_GROUP, 0);
  ASSERT_NE(one, 0u);
  ASSERT_NE(two, 0u);
  const struct {
    uint32_t slots[3];
    std::vector<uint32_t> views;
    int32_t entry = 3;  // the current catalogue entry
    uint32_t quit = 0;  // the frame loop's quit flag
  } cases[] = {{{two, one, 0}, {view_of(two), view_of(one)}},
               {{one, 0, two}, {view_of(one)}},
               {{0, one, 0}, {}},
               {{one, two, 0}, {}, DEMO_CATALOGUE_ENTRY},  // the demo's pause draws no view
               {{one, two, 0}, {}, 3, 1}};                 // nor does a pause of a level being left
  // Both players' ports hold a pad, so the pass finds no controller lost.
  const int32_t ports[2] = {player_port_word(0), player_port_word(1)};
  player_port_word(0) = 1;
  player_port_word(1) = 3;
  for (const uint32_t port : {1u, 3u}) {
    pad_device_table(port) = scripted_pad::make_handle();
    ASSERT_NE(pad_device_table(port), 0u);
  }
  for (const auto& c : cases) {
    for (uint32_t slot = 0; slot < 3; ++slot) player_object_handle(slot) = c.slots[slot];
    set_current_catalogue_index(c.entry);
    quit_requested() = c.quit;
    set_game_paused(1, PAD_PORTS + 5, 0);
    ASSERT_TRUE(is_game_paused());
    g_views.clear();
    gameplay_render();
    EXPECT_FALSE(is_game_paused());
    EXPECT_EQ(g_views, c.views);
  }
  quit_requested() = 0;
  set_current_catalogue_index(0);
  for (const uint32_t port : {1u, 3u}) pad_device_table(port) = 0;
  player_port_word(0) = ports[0];
  player_port_word(1) = ports[1];
}

// The pause loop steps the level-end stream only for a pause screen of the level screen's class
// (here a stream index past the lists, whose step says so); a pause screen of another class just
// gets its update. The screen's update asks for the run's end, which ends the loop after its pass.
TEST_F(GameplayMode, ThePauseLoopStepsTheLevelEndStreamOnlyForTheLevelScreen) {
  add_registry(SCREEN_GROUP, 40);
  for (const uint32_t cls : {PAUSE_SCREEN_CLASS, 5u}) add_class(SCREEN_GROUP, cls, 64);
  const int32_t index = level_stream_index();
  guest_write<int32_t>(LEVEL_STREAM_INDEX_ADDR, static_cast<int32_t>(LEVEL_STREAM_LIST_ENTRIES));
  set_sound_off(1);  // no stream plays: the step goes straight to picking one
  g_handler_behaviour = [](uint32_t, int32_t, const MessageRecord& m, uint32_t) -> uint32_t {
    if (m.id == MSG_SCREEN_UPDATE) runtime_request_exit("test");
    return 1;
  };
  for (const uint32_t cls : {PAUSE_SCREEN_CLASS, 5u}) {
    SCOPED_TRACE(cls);
    level_state().bad_stream_index.reset();
    const uint32_t screen = create(SCREEN_GROUP, cls);
    ASSERT_NE(screen, 0u);
    set_game_paused(1, PAD_PORTS + 5, 0);
    screen_loop().pause_screen = screen;
    LogCapture log;
    gameplay_render();
    runtime_forget_exit_request();
    EXPECT_EQ(log.count("names no stream lists"), cls == PAUSE_SCREEN_CLASS ? 1u : 0u);
    screen_loop().pause_screen = 0;
    set_game_paused(0, 0, 0);
    destroy_object(screen);
  }
  g_handler_behaviour = nullptr;
  set_sound_off(0);
  guest_write<int32_t>(LEVEL_STREAM_INDEX_ADDR, index);
}

// With an overlay screen (the lost-controller box) the pause loop's pass looks only at it: a box
// that no longer resolves is let go with the game left paused; an answered box is closed and the
// game unpaused, unless a pause screen is open under it. The pause screen's update, in the pass
// after the box went, asks for the run's end.
TEST_F(GameplayMode, ThePauseLoopLetsAGoneOverlayGoAndClosesAnAnsweredOne) {
  add_registry(SCREEN_GROUP, 40);
  constexpr uint32_t BOX_CLASS = 6, PAUSE_CLASS = 7;
  add_class(SCREEN_GROUP, BOX_CLASS, sizeof(MessageBoxScreen));
  add_class(SCREEN_GROUP, PAUSE_CLASS, 64);
  g_handler_behaviour = [](uint32_t, int32_t, const MessageRecord&, uint32_t) -> uint32_t {
    runtime_request_exit("test");
    return 1;
  };
  const struct {
    const char* what;
    bool gone, pause_screen, paused_after;
  } cases[] = {
      {"a gone box", true, true, true},
      {"an answered box", false, false, false},
      {"an answered box over a pause screen", false, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t box = create(SCREEN_GROUP, BOX_CLASS);
    const uint32_t pause = c.pause_screen ? create(SCREEN_GROUP, PAUSE_CLASS) : 0;
    ASSERT_NE(box, 0u);
    guest_ref<MessageBoxScreen>(resolve_handle(box)).answer = 2;
    if (c.gone) destroy_object(box);
    set_game_paused(1, PAD_PORTS + 5, 0);
    screen_loop().overlay = box;
    screen_loop().pause_screen = pause;
    runtime_forget_exit_request();  // asked for by the creation's messages
    gameplay_render();
    runtime_forget_exit_request();
    EXPECT_EQ(is_game_paused() != 0, c.paused_after);
    EXPECT_EQ(screen_loop().overlay, 0u);
    EXPECT_EQ(resolve_handle(box), 0u);
    EXPECT_EQ(screen_loop().pause_screen, pause);
    if (pause) destroy_object(pause);
    screen_loop().overlay = screen_loop().pause_screen = 0;
    set_game_paused(0, 0, 0);
  }
  g_handler_behaviour = nullptr;
}

// A level start with two players hides each player's target status bar (the bar element named by
// the player's display) and gives the listener two views; with one player, or a second slot left
// empty, the bars keep their state and the listener has one view. The start ends by releasing the
// level's objects, so both are read as the status notices are reset, after the set-up and the
// level's first update.
std::vector<uint32_t> g_bars;       // the bar elements, in player order
std::vector<uint32_t> g_bar_shown;  // each bar's shown state at the notices' reset
int32_t g_listener_views = 0;       // the listener's view count then

void note_bars() {
  for (const uint32_t bar : g_bars) g_bar_shown.push_back(element_is_shown(bar));
  const uint32_t listener = listener_state();
  g_listener_views = listener ? guest_read<ListenerState>(listener).view_count : -1;
}

TEST_F(GameplayMode, ATwoPlayerStartHidesEachPlayersStatusBar) {
  add_registry(SCREEN_GROUP, 40);
  constexpr uint32_t DISPLAY_CLASS = 5, BAR_CLASS = 6;
  add_class(SCREEN_GROUP, DISPLAY_CLASS, sizeof(PlayerHudBody));
  add_class(SCREEN_GROUP, BAR_CLASS, sizeof(ScreenElement));
  auto& calls = game_shell_state().shell_upper_calls;
  // The entry is put back however the test ends (an ASSERT in a case leaves early).
  struct Restore {
    decltype(calls.status_notices_reset)& entry;
    decltype(calls.status_notices_reset) saved;
    ~Restore() { entry = saved; }
  } restore{calls.status_notices_reset, calls.status_notices_reset};
  calls.status_notices_reset = &note_bars;
  const int32_t count = player_count();
  struct Case {
    const char* what;
    int32_t players;
    bool filled[2];  // which player slots hold their player
    bool hidden_before[2];
    std::vector<uint32_t> shown;
    int32_t listener_views;
  } const cases[] = {
      {"two players: both bars hidden", 2, {true, true}, {false, false}, {0, 0}, 2},
      {"two players, one bar already hidden", 2, {true, true}, {true, false}, {0, 0}, 2},
      {"one player: the bars keep their state", 1, {true, true}, {false, true}, {1, 0}, 1},
      {"two counted, second slot empty", 2, {true, false}, {true, false}, {0, 1}, 1},
      {"two counted, first slot empty: the second's bar still hidden", 2, {false, true}, {false, false}, {1, 0}, 2},
      {"three counted: not a two-player start", 3, {true, true}, {false, true}, {1, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_bars.clear();
    g_bar_shown.clear();
    g_listener_views = 0;
    for (uint32_t slot = 0; slot < 2; ++slot) {
      const uint32_t player = create(PLAYER_GROUP, 0), display = create(SCREEN_GROUP, DISPLAY_CLASS),
                     bar = create(SCREEN_GROUP, BAR_CLASS);
      ASSERT_NE(player, 0u);
      ASSERT_NE(display, 0u);
      ASSERT_NE(bar, 0u);
      guest_write<uint32_t>(resolve_handle(player) + PLAYER_ELEMENT_HANDLE, display);
      guest_ref<PlayerHudBody>(resolve_handle(display)).elem_c8 = bar;
      set_instance_flag2(bar, c.hidden_before[slot] ? 0 : 1);
      g_bars.push_back(bar);
      player_object_handle(slot) = c.filled[slot] ? player : 0;
    }
    player_count() = c.players;
    runtime_request_exit("test");
    gameplay_mode_start();
    runtime_forget_exit_request();
    EXPECT_EQ(g_bar_shown, c.shown);
    EXPECT_EQ(g_listener_views, c.listener_views);
  }
  player_count() = count;
}

// Ending a skip (the routine called with 0) puts back the sound level saved when the skip began,
// switches the sound on again and gives vibration the player's option.
TEST_F(GameplayMode, EndingASkipRestoresTheSoundLevelTheSoundAndTheVibrationOption) {
  const int32_t kept = vibration_option();
  for (const int32_t option : {1, 0}) {
    SCOPED_TRACE(option);
    vibration_option() = option;
    gameplay_state().sequence_skip_active = 1;
    gameplay_state().saved_sound_level = 0.375f;
    set_sound_level(0.0f);
    set_sound_off(1);
    set_vibration_enabled(option ? 0 : 1);
    set_sequence_skip(0);
    EXPECT_EQ(gameplay_state().sequence_skip_active, 0u);
    EXPECT_FLOAT_EQ(sound_level_get(), 0.375f);
    EXPECT_EQ(sound_off_flag(), 0u);
    EXPECT_EQ(vibration_enabled(), static_cast<uint32_t>(option));
  }
  vibration_option() = kept;
  set_sound_level(1.0f);
}

// A pause screen still held once the pause has ended is destroyed by the next update step, and its
// handle cleared; while the game is paused the step does nothing, so the screen stays.
TEST_F(GameplayMode, TheFirstStepAfterAPauseDestroysThePauseScreenItHolds) {
  add_registry(SCREEN_GROUP, 40);
  add_class(SCREEN_GROUP, 5, 64);
  const uint32_t screen = create(SCREEN_GROUP, 5);
  ASSERT_NE(screen, 0u);
  screen_loop().pause_screen = screen;
  set_game_paused(1, PAD_PORTS + 5, 0);
  ASSERT_TRUE(is_game_paused());
  gameplay_update();
  EXPECT_EQ(screen_loop().pause_screen, screen);
  EXPECT_NE(resolve_handle(screen), 0u);
  set_game_paused(0, 0, 0);
  screen_loop().pause_screen = screen;  // the unpause keeps its screen here
  gameplay_update();
  EXPECT_EQ(screen_loop().pause_screen, 0u);
  EXPECT_EQ(resolve_handle(screen), 0u);
}

}  // namespace
