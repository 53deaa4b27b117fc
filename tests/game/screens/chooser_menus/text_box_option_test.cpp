// The text box option page driven through its screen messages: it opens on the saved option (any
// non-zero value shows the right choice), left and right pick a choice, back brings the saved
// value back, accept saves the edited one, and a teardown keeps the edit.
#include <gtest/gtest.h>

#include <array>

#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/math/float_pool.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/player_camera/player_camera.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "tests/game/render_front_end/view_fixture.h"
#include "tests/game/screens/chooser_menus/page_fixture.h"

namespace {

class TextBoxPage : public MenuPageTest {
 protected:
  void SetUp() override {
    MenuPageTest::SetUp();
    guest_write<uint32_t>(TEXT_BOX_OPTION_ADDR, 2);
    page_ = open(TEXT_BOX_OPTION_CLASS, 0);
    ASSERT_NE(resolve_handle(page_), 0u);
  }
  void press(std::initializer_list<uint32_t> channels) { MenuPageTest::press(page_, channels, 0); }
  const TextBoxOptionScreen& page() const { return guest_ref<TextBoxOptionScreen>(resolve_handle(page_)); }
  // 1 left, 2 right, 0 when not exactly one choice is highlighted.
  int32_t shown() const {
    const bool a = highlighted(page().choices.first), b = highlighted(page().choices.second);
    return a == b ? 0 : a ? 1 : 2;
  }
  static uint32_t saved() { return guest_read<uint32_t>(TEXT_BOX_OPTION_ADDR); }
  uint32_t page_ = 0;
};

// Over a screen at (30, 20) the row stands 60 below its top: the label's 16-200 cell 26 in from
// the left, the first choice at twice the left plus 242, the second 30 further on past the first's
// text, both 26 high.
TEST_F(TextBoxPage, TheRowStandsBelowTheScreensCorner) {
  const uint32_t other = open(TEXT_BOX_OPTION_CLASS, 0, Rect{30, 20, 610, 460});
  ASSERT_NE(resolve_handle(other), 0u);
  const TextBoxOptionScreen& p = guest_ref<TextBoxOptionScreen>(resolve_handle(other));
  EXPECT_EQ(box(p.choices.label), (std::array<int32_t, 4>{16 + 30 + 26, 20 + 60, 200 + 30 + 26, 20 + 60 + 26}));
  const std::array<int32_t, 4> off = box(p.choices.first), on = box(p.choices.second);
  const int32_t first_text = off[2] - off[0] - 40;
  EXPECT_EQ((std::array<int32_t, 2>{off[0], off[1]}), (std::array<int32_t, 2>{2 * 30 + 242, 20 + 60}));
  EXPECT_EQ((std::array<int32_t, 2>{on[0], on[1]}), (std::array<int32_t, 2>{2 * 30 + 272 + first_text, 20 + 60}));
  EXPECT_EQ(off[3], 20 + 60 + 26);  // both choices as high as the row's name
  EXPECT_EQ(on[3], 20 + 60 + 26);
  // The row's name stands left-aligned, its two choices centred in their boxes, all three with
  // the selectable rows' bar at size 18; the title, centred, has no bar.
  using L = std::array<int32_t, 4>;
  EXPECT_EQ(look(p.choices.label), (L{0x6DE, 2, 1, 18}));
  EXPECT_EQ(look(p.choices.first), (L{0x3AA, 2, 2, 18}));
  EXPECT_EQ(look(p.choices.second), (L{0x3A9, 2, 2, 18}));
  EXPECT_EQ(look(p.title), (L{0x6FA, 1, 2, 18}));
  destroy_object(other);
}

// The heading of the two option pages over a screen at (30, 20), 580 wide: the title centred over
// the width 30 down; in a two-player game the player's line at 16 in from the left on the same
// line, naming the second player when the page's pad is theirs (a world's port is the pad raised
// by 4) and the first otherwise.
TEST_F(TextBoxPage, TheHeadingNamesThePlayerOfThePagesPad) {
  guest_write<float>(FLOAT_HALF_ADDR, 0.5f);
  const uint32_t camera = view_test::plant_objects(1, 0, 1, sizeof(CameraController))[0];
  guest_write<uint32_t>(SECOND_PLAYER_HANDLE_ADDR, camera);
  struct Heading {
    uint32_t title, player;
  };
  const struct {
    uint32_t cls;
    Heading (*heading)(uint32_t page);
  } pages[] = {{TEXT_BOX_OPTION_CLASS,
                [](uint32_t h) {
                  const TextBoxOptionScreen& p = guest_ref<TextBoxOptionScreen>(resolve_handle(h));
                  return Heading{p.title, p.player_label};
                }},
               {VOLUME_SCREEN_CLASS, [](uint32_t h) {
                  const VolumeScreen& v = guest_ref<VolumeScreen>(resolve_handle(h));
                  return Heading{v.title, v.player_label};
                }}};
  const struct {
    uint32_t camera_port;
    int32_t text;
  } cases[] = {{6, 0x6EC}, {5, 0x6EB}};
  for (const auto& pg : pages) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "class " << pg.cls << ", camera port " << c.camera_port);
      guest_ref<CameraController>(view_test::body_of(camera)).port = c.camera_port;
      const uint32_t other = open(pg.cls, 2, Rect{30, 20, 610, 460});
      ASSERT_NE(resolve_handle(other), 0u);
      const Heading h = pg.heading(other);
      EXPECT_EQ(box(h.title), (std::array<int32_t, 4>{30, 50, 610, 70}));
      ASSERT_NE(resolve_handle(h.player), 0u);
      EXPECT_EQ(box(h.player), (std::array<int32_t, 4>{46, 50, 626, 70}));
      EXPECT_EQ(element_word_40(h.player), c.text);
      destroy_object(other);
    }
  }
  guest_write<uint32_t>(SECOND_PLAYER_HANDLE_ADDR, 0);
}

TEST_F(TextBoxPage, PicksBacksOutAndAccepts) {
  EXPECT_EQ(shown(), 2);
  EXPECT_TRUE(highlighted(page().choices.label));
  press({PAD_DPAD_UP});
  EXPECT_EQ(sound_requests().move, 1u);
  EXPECT_NE(page().next_input_time, 0u);  // the gate and the repeat time are the page's own words
  EXPECT_NE(page().repeat_time, 0u);
  EXPECT_EQ(shown(), 2);
  EXPECT_EQ(text_box_option_edit(), 2u);
  press({PAD_DPAD_LEFT, PAD_DPAD_RIGHT});  // left wins
  EXPECT_EQ(shown(), 1);
  EXPECT_EQ(text_box_option_edit(), 0u);
  EXPECT_EQ(saved(), 2u);
  press({PAD_BACK});
  EXPECT_EQ(page().backed_out, 1u);
  EXPECT_EQ(sound_requests().back, 1u);
  EXPECT_EQ(text_box_option_edit(), 2u);
  EXPECT_EQ(shown(), 2);
  press({PAD_DPAD_LEFT});
  press({PAD_A});
  EXPECT_EQ(page().accepted, 1u);
  EXPECT_EQ(screen_word_328(page_), 1u);  // the accept, as the pause options read it
  EXPECT_EQ(sound_requests().confirm, 1u);
  EXPECT_EQ(saved(), 0u);
  EXPECT_EQ(shown(), 1);
  EXPECT_TRUE(highlighted(page().choices.label));  // the row label stays selected
  screen_clear_324_328(page_);
  EXPECT_EQ(page().accepted | page().backed_out, 0u);
  EXPECT_EQ(screen_word_328(page_), 0u);
  press({PAD_DPAD_RIGHT});
  guest_ref<TextBoxOptionScreen>(resolve_handle(page_)).accepted = 1;
  destroy_object(page_);
  EXPECT_EQ(saved(), 1u);  // the edit is kept
  EXPECT_EQ(screen_word_328(page_), 0u) << "a page that is gone has accepted nothing";
}

}  // namespace
