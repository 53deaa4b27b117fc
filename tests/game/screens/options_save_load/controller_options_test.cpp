// The controller options page driven through its screen messages with pad presses: it opens on
// the committed values, moves its row selection with wrapping, edits the working values and
// commits them on accept (the inversions only then), switches vibration live and puts it back on
// cancel, and commits the vibration choice in force when it is destroyed.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/vibration.h"
#include "game/math/float_pool.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/options_save_load/options_save_load_state.h"
#include "tests/game/screens/chooser_menus/page_fixture.h"

namespace {

class ControllerPage : public MenuPageTest {
 protected:
  void SetUp() override {
    MenuPageTest::SetUp();
    vibration_choice() = 0;
    vibration_option() = 0;
    set_vibration_enabled(0);
    invert_a_option() = 0;
    invert_b_option() = 2;  // any non-zero value is on
  }
  void open_page(int32_t port = 2) { page_ = open(CONTROLLER_OPTIONS_CLASS, port); }
  void press(std::initializer_list<uint32_t> channels, uint32_t port = 2, uint32_t ms = 100) {
    MenuPageTest::press(page_, channels, port, ms);
  }
  const ControllerOptionsScreen& page() const { return guest_ref<ControllerOptionsScreen>(resolve_handle(page_)); }
  // The row (3 to 5) whose label is highlighted, 0 for none or more than one.
  int32_t highlighted_row() const {
    int32_t row = 0, n = 0;
    for (int32_t r = 0; r < 3; ++r)
      if (highlighted(page().rows[r].label)) row = FIRST_OPTION_ROW + r, ++n;
    return n == 1 ? row : 0;
  }
  // The value the row's choices show: 0 or 1, -1 when not exactly one is highlighted.
  int32_t shown(int32_t row) const {
    const ChoiceRow& r = page().rows[row - FIRST_OPTION_ROW];
    const bool off = highlighted(r.first), on = highlighted(r.second);
    return off == on ? -1 : on ? 1 : 0;
  }
  uint32_t page_ = 0;
};

TEST_F(ControllerPage, OpensOnTheCommittedValues) {
  vibration_choice() = 1;
  open_page(-1);
  ASSERT_NE(resolve_handle(page_), 0u);
  EXPECT_EQ(page().selected_row, 3);
  EXPECT_EQ(highlighted_row(), 3);
  EXPECT_EQ(shown(3), 1);
  EXPECT_EQ(shown(4), 0);
  EXPECT_EQ(shown(5), 1);
  EXPECT_EQ(page().player_label, 0u);  // any port: no player line
  EXPECT_EQ(page().accepted | page().cancelled, 0u);
}

// Over a screen at (30, 20) the rows stand 60, 96 and 132 below its top: each label 10 in from its
// left (its 16-200 cell), each row's first choice at twice the screen's left plus 210. The title,
// 20 narrower than the screen's 580, is centred: 30 + 290 - 280 = 40 from the left, 30 down.
TEST_F(ControllerPage, TheRowsStandAtTheirHeightsBelowTheScreensCorner) {
  guest_write<float>(FLOAT_HALF_ADDR, 0.5f);
  page_ = open(CONTROLLER_OPTIONS_CLASS, 2, Rect{30, 20, 610, 460});
  ASSERT_NE(resolve_handle(page_), 0u);
  ASSERT_NE(page().title_label, 0u);
  EXPECT_EQ(box(page().title_label), (std::array<int32_t, 4>{40, 50, 40 + 560, 50 + 20}));
  const int32_t tops[3] = {20 + 60, 20 + 96, 20 + 132};
  for (int32_t r = 0; r < 3; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(box(page().rows[r].label), (std::array<int32_t, 4>{30 + 10 + 16, tops[r], 30 + 10 + 200, tops[r] + 26}));
    const std::array<int32_t, 4> first = box(page().rows[r].first);
    EXPECT_EQ((std::array<int32_t, 2>{first[0], first[1]}), (std::array<int32_t, 2>{2 * 30 + 210, tops[r]}));
    EXPECT_EQ(first[3], tops[r] + 26);
    // The second choice stands 30 right of where the first's text ends (its box is the text's
    // width and 40 more).
    const int32_t off_width = first[2] - first[0] - 40;
    const std::array<int32_t, 4> second = box(page().rows[r].second);
    EXPECT_EQ((std::array<int32_t, 2>{second[0], second[1]}),
              (std::array<int32_t, 2>{2 * 30 + 240 + off_width, tops[r]}));
    EXPECT_EQ(second[3], tops[r] + 26);
    EXPECT_GE(second[2] - second[0], 40);
    // The row's name is left-aligned, its two choices centred in their boxes.
    EXPECT_EQ(guest_ref<TextElement>(resolve_handle(page().rows[r].label)).style, 1);
    EXPECT_EQ(guest_ref<TextElement>(resolve_handle(page().rows[r].first)).style, 2);
    EXPECT_EQ(guest_ref<TextElement>(resolve_handle(page().rows[r].second)).style, 2);
    // All three light with the second highlight bar.
    for (const uint32_t e : {page().rows[r].label, page().rows[r].first, page().rows[r].second})
      EXPECT_EQ(guest_ref<TextElement>(resolve_handle(e)).bar_kind, 2);
  }
}

TEST_F(ControllerPage, RowsWrapAndTheInversionsAreCommittedOnlyByAccept) {
  open_page();
  press({PAD_DPAD_UP});
  EXPECT_EQ(page().selected_row, 5);  // up from the first row wraps to the last
  EXPECT_EQ(highlighted_row(), 5);
  EXPECT_EQ(sound_requests().move, 1u);
  press({PAD_DPAD_DOWN});
  EXPECT_EQ(page().selected_row, 3);
  press({PAD_DPAD_DOWN});
  EXPECT_EQ(page().selected_row, 4);
  press({PAD_DPAD_RIGHT}, 1);  // another pad is not this page's
  EXPECT_EQ(shown(4), 0);
  // Up and right together: the selection moves and the right still belongs to row 4.
  press({PAD_DPAD_UP, PAD_DPAD_RIGHT});
  EXPECT_EQ(page().selected_row, 3);
  EXPECT_EQ(shown(4), 1);
  EXPECT_EQ(invert_a_option(), 0);  // not committed yet
  press({PAD_DPAD_UP});
  press({PAD_DPAD_LEFT, PAD_DPAD_RIGHT});  // left wins on row 5
  EXPECT_EQ(shown(5), 0);
  EXPECT_EQ(invert_b_option(), 2);
  press({PAD_START});
  EXPECT_EQ(page().accepted, 1u);
  EXPECT_EQ(sound_requests().confirm, 1u);
  EXPECT_EQ(invert_a_option(), 1);
  EXPECT_EQ(invert_b_option(), 0);
  screen31_clear_result(page_);
  EXPECT_EQ(screen31_accepted(page_), 0u);
}

// Every update with the vibration row selected ends with the game's setting applied, also when
// no direction is pressed; on another row the service is left as it is.
TEST_F(ControllerPage, TheVibrationRowAppliesTheGamesSettingOnEveryUpdate) {
  open_page();
  vibration_option() = 1;
  set_vibration_enabled(0);
  press({});
  EXPECT_EQ(vibration_enabled(), 1u);
  press({PAD_DPAD_DOWN});  // invert A
  set_vibration_enabled(0);
  press({});
  EXPECT_EQ(vibration_enabled(), 0u);
}

TEST_F(ControllerPage, VibrationIsLiveAndACancelPutsItBack) {
  open_page();
  press({PAD_DPAD_RIGHT});
  EXPECT_EQ(shown(3), 1);
  EXPECT_EQ(vibration_option(), 1);  // the game's setting follows at once
  EXPECT_EQ(vibration_enabled(), 1u);
  EXPECT_EQ(vibration_choice(), 0);  // the committed choice does not
  press({PAD_DPAD_LEFT});            // and back off, as live
  EXPECT_EQ(vibration_option(), 0);
  EXPECT_EQ(vibration_enabled(), 0u);
  EXPECT_EQ(options_save_load_state().vibration_edit, 0);
  press({PAD_DPAD_RIGHT});
  EXPECT_EQ(vibration_option(), 1);
  press({PAD_DPAD_DOWN});
  press({PAD_DPAD_RIGHT});  // invert A on, uncommitted
  press({PAD_B});
  EXPECT_EQ(page().cancelled, 1u);
  EXPECT_EQ(sound_requests().back, 1u);
  EXPECT_EQ(vibration_option(), 0);
  EXPECT_EQ(vibration_enabled(), 0u);
  EXPECT_EQ(shown(3), 0);
  EXPECT_EQ(shown(4), 0);
  EXPECT_EQ(invert_a_option(), 0);
}

// Turning vibration on plays the test rumble (effect 3 at half strength) on the page's pad, the
// first port included; a page of any pad plays it on each pad that pressed right, by the d-pad or
// by the stick to the right, and not on a pad whose stick press is not to the right.
TEST_F(ControllerPage, TurningVibrationOnRumblesThePadsThatPressedRight) {
  struct Press {
    uint32_t port, channel;
    float value;
  };
  const struct {
    const char* what;
    int32_t page_port;
    std::vector<Press> presses;
    std::array<uint32_t, 4> effect;
  } cases[] = {
      {"the first pad's page, another pad pressing right too",
       0,
       {{0, PAD_DPAD_RIGHT, 0.0f}, {2, PAD_DPAD_RIGHT, 0.0f}},
       {3, 0, 0, 0}},
      {"any pad's page", -1, {{1, PAD_DPAD_RIGHT, 0.0f}, {3, PAD_LEFT_X, 0.8f}, {2, PAD_LEFT_X, 0.0f}}, {0, 3, 0, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (uint32_t k = 0; k < 4; ++k) vibration_stop(k);
    options_save_load_state().vibration_edit = 0;
    vibration_choice() = vibration_option() = 0;
    open_page(c.page_port);
    ASSERT_EQ(page().selected_row, FIRST_OPTION_ROW);
    message_clock_ms() += 600;
    for (const Press& p : c.presses) {
      pad_record_ref(p.port).pressed[p.channel] = 1;
      pad_record_ref(p.port).value[p.channel] = p.value;
    }
    send_message(MSG_SCREEN_UPDATE, 0, page_, 0, 0);
    for (const Press& p : c.presses) pad_record_ref(p.port) = PadRecord{};
    EXPECT_EQ(shown(FIRST_OPTION_ROW), 1);
    for (uint32_t k = 0; k < 4; ++k) {
      EXPECT_EQ(vibration_port(k).effect, c.effect[k]) << k;
      if (c.effect[k]) {
        EXPECT_EQ(vibration_port(k).scale, 0x80u) << k;
      }
    }
    destroy_object(page_);
  }
}

TEST_F(ControllerPage, AcceptAndCancelInOneUpdateAndTheTeardownsCommit) {
  open_page();
  press({PAD_DPAD_DOWN});
  press({PAD_DPAD_RIGHT});
  press({PAD_A, PAD_B});
  EXPECT_EQ(page().accepted, 1u);
  EXPECT_EQ(page().cancelled, 1u);
  EXPECT_EQ(invert_a_option(), 1);  // committed, and the cancel kept it
  EXPECT_EQ(shown(4), 1);
  press({PAD_DPAD_UP});
  press({PAD_DPAD_RIGHT});  // vibration on, not accepted
  destroy_object(page_);
  EXPECT_EQ(vibration_choice(), 1);
  EXPECT_EQ(invert_b_option(), 2);
}

}  // namespace

namespace {

// The option screens whose handlers list their messages answer 1 to those they act on and 0 to the
// others (13000 and 13001 too, but for the credits roll, which passes them to its elements), so a
// sender can tell the two apart.
TEST_F(ControllerPage, TheOptionScreensAnswerOnlyTheMessagesTheyActOn) {
  const struct {
    uint32_t cls, scene_answer;
  } cases[] = {{CONTROLLER_OPTIONS_CLASS, 0}, {PAUSE_OPTIONS_CLASS, 0}, {SELECTOR_BAR_CLASS, 0}, {CREDITS_CLASS, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    const uint32_t screen = open(c.cls, 1);
    ASSERT_NE(resolve_handle(screen), 0u);
    EXPECT_EQ(send_message(13000, 0, screen, 0, 0), c.scene_answer);
    EXPECT_EQ(send_message(13001, 0, screen, 0, 0), c.scene_answer);
    EXPECT_EQ(send_message(13010, 0, screen, 0, 0), 0u);
    EXPECT_EQ(send_message(MSG_SCREEN_DRAW, 0, screen, 0, 0), 1u);
    destroy_object(screen);
  }
}

}  // namespace
