// The display mode screen driven by pad presses, its questions answered from a script: the
// choices wrap, confirming the shown mode asks nothing, a declined first question changes nothing,
// and a yes is kept only by a yes to the timed question (another answer, as a run-out box gives,
// restores the old mode); B or BACK hands the focus back and reports closed unless a move came in
// the same update.
#include <gtest/gtest.h>

#include <array>

#include "game/render_front_end/render_globals.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "tests/game/screens/options_save_load/save_list_fixture.h"

namespace {

class DisplayMode : public SaveListTest {
 protected:
  void SetUp() override {
    SaveListTest::SetUp();
    view_test::serve_ui_texts({{0x49C, "Second mode?"}, {0x49D, "First mode?"}, {0x49F, "Keep it?"}});
  }
  void open_screen(uint32_t word, int32_t port = 1) {
    render_globals().display_mode_word = word;
    screen_ = open(DISPLAY_MODE_CLASS, port);
    ASSERT_NE(resolve_handle(screen_), 0u);
  }
  const DisplayModeScreen& d() const { return guest_ref<DisplayModeScreen>(resolve_handle(screen_)); }
  int32_t text_of(int32_t row) const { return guest_ref<TextElement>(resolve_handle(d().rows[row])).text_index; }
  void press(std::initializer_list<uint32_t> channels, uint32_t port = 1) { MenuPageTest::press(screen_, channels, port); }
  std::vector<std::string> box_texts() const {
    std::vector<std::string> t;
    for (const SeenBox& b : box_script().boxes) t.push_back(b.text);
    return t;
  }
  uint32_t screen_ = 0;
};

TEST_F(DisplayMode, ChoicesWrapAndTheCurrentModeIsHighlighted) {
  open_screen(0);
  EXPECT_EQ(d().selected_row, 2);
  EXPECT_TRUE(highlighted(d().rows[2]));
  EXPECT_EQ(text_of(0), 0x4A0);
  EXPECT_EQ(text_of(1), 0x499);
  EXPECT_EQ(text_of(3), 0x49B);
  press({PAD_DPAD_DOWN});
  EXPECT_EQ(d().selected_row, 3);
  EXPECT_TRUE(highlighted(d().rows[3]));
  EXPECT_FALSE(highlighted(d().rows[2]));
  EXPECT_EQ(sound_requests().move, 1u);
  press({PAD_DPAD_DOWN});
  EXPECT_EQ(d().selected_row, 2);
  pad_record_ref(1).value[PAD_LEFT_Y] = 0.5f;  // the stick pushed up
  press({PAD_LEFT_Y});
  pad_record_ref(1).value[PAD_LEFT_Y] = 0.0f;
  EXPECT_EQ(d().selected_row, 3);
  press({PAD_DPAD_UP}, 2);  // another pad
  EXPECT_EQ(d().selected_row, 3);
  // A word outside 0..3: no current-mode text, the second choice selected.
  destroy_object(screen_);
  open_screen(7);
  EXPECT_EQ(d().selected_row, 3);
  EXPECT_EQ(text_of(1), 0);
}

// A page opened for any pad moves its selection with a press on each of the four pads, the first
// one included, by the d-pad or by the stick's vertical press (the two rows wrap, so up and down
// both give the other row).
TEST_F(DisplayMode, APageOfAnyPadMovesWithEveryPadTheFirstIncluded) {
  const struct {
    uint32_t port, channel;
    float value;
    int32_t row;
  } cases[] = {
      {0, PAD_DPAD_DOWN, 0.0f, 3}, {0, PAD_LEFT_Y, 0.5f, 3}, {2, PAD_DPAD_UP, 0.0f, 3},
      {3, PAD_LEFT_Y, -0.5f, 3},   {1, PAD_LEFT_Y, 0.0f, 2},  // a stick press that is neither up nor down moves nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "port " << c.port << " channel " << c.channel);
    open_screen(0, -1);
    ASSERT_EQ(d().selected_row, 2);
    pad_record_ref(c.port).value[c.channel] = c.value;
    press({c.channel}, c.port);
    pad_record_ref(c.port).value[c.channel] = 0.0f;
    EXPECT_EQ(d().selected_row, c.row);
    destroy_object(screen_);
  }
}

// The page's frame is a framed panel (element class 2) of 360 by 150 centred on the page.
// The current mode's line names the first mode for word 0, the second for words 1 to 3; for any
// other word no text is set and the label keeps the index its set-up gave it, 0.
TEST_F(DisplayMode, TheCurrentModesLineFollowsTheModeWord) {
  const std::pair<uint32_t, int32_t> cases[] = {{0, 0x499}, {1, 0x49B}, {3, 0x49B}, {4, 0}, {9, 0}};
  for (const auto& [word, text] : cases) {
    SCOPED_TRACE(word);
    open_screen(word);
    EXPECT_EQ(text_of(1), text);
    destroy_object(screen_);
  }
}

TEST_F(DisplayMode, TheFrameIsAFramedPanelCentredOnThePage) {
  render_globals().display_mode_word = 0;
  screen_ = open(DISPLAY_MODE_CLASS, 1, Rect{20, 10, 620, 470});
  ASSERT_NE(resolve_handle(screen_), 0u);
  std::vector<std::array<int32_t, 4>> panels;
  for (const uint32_t child : d().head.children)
    if (child && handle_class(child) == 2) panels.push_back(box(child));
  // (600 - 360) / 2 = 120 and (460 - 150) / 2 = 155 in from the page's corner.
  EXPECT_EQ(panels, (std::vector<std::array<int32_t, 4>>{{140, 165, 500, 315}}));
  // The four rows across the panel, 25 high, 30, 50, 90 and 115 below its top.
  const int32_t tops[4] = {30, 50, 90, 115};
  for (int32_t r = 0; r < 4; ++r)
    EXPECT_EQ(box(d().rows[r]), (std::array<int32_t, 4>{140, 165 + tops[r], 500, 165 + tops[r] + 25})) << r;
}

TEST_F(DisplayMode, QuestionsDecideTheMode) {
  const struct {
    uint32_t start;
    bool move;  // select the other mode first
    std::vector<int32_t> answers;
    uint32_t mode;
    std::vector<std::string> asked;
  } cases[] = {
      {0, false, {}, 0, {}},                                  // the shown mode: nothing asked
      {0, true, {2}, 0, {"Second mode?"}},                    // declined
      {0, true, {1, 1}, 1, {"Second mode?", "Keep it?"}},     // taken and kept
      {1, true, {1, 2}, 1, {"First mode?", "Keep it?"}},      // not kept (or run out)
      {3, true, {1, 1}, 0, {"First mode?", "Keep it?"}},      // 3 counts as the second mode
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << c.start << " answers " << c.answers.size());
    box_script() = BoxScript{};
    box_script().answers = c.answers;
    open_screen(c.start);
    if (c.move) press({PAD_DPAD_DOWN});
    sound_requests() = SoundRequests{};
    press({PAD_A});
    EXPECT_EQ(sound_requests().confirm, 1u);
    EXPECT_EQ(render_globals().display_mode_word, c.mode);
    EXPECT_EQ(box_texts(), c.asked);
    // The mode question is a yes/no box without a time limit; the keep question runs out in ten
    // seconds.
    const std::vector<SeenBox>& seen = box_script().boxes;
    if (!seen.empty()) {
      EXPECT_EQ(seen[0].style, 1);
      EXPECT_EQ(seen[0].timeout_ms, 0u);
    }
    if (seen.size() > 1) {
      EXPECT_EQ(seen[1].style, 6);
      EXPECT_EQ(seen[1].timeout_ms, 10000u);
    }
    for (const SeenBox& b : seen) EXPECT_EQ(b.slot, 0);                          // both plain boxes, none on top
    if (c.asked.size() == 2) { EXPECT_EQ(text_of(1), c.mode ? 0x49B : 0x499); }  // refreshed either way
    destroy_object(screen_);
  }
}

TEST_F(DisplayMode, BackHandsTheFocusBackAndClosesUnlessAMoveCameWithIt) {
  const uint32_t owner = open(DISPLAY_MODE_CLASS, 0);  // any screen will do as the owner
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
  std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
  guest_ref<ScreenInitRecord>(record).pad = static_cast<uint32_t>(-1);
  guest_ref<ScreenInitRecord>(record).owner = owner;
  render_globals().display_mode_word = 0;
  screen_ = create_object(SCREEN_GROUP, DISPLAY_MODE_CLASS, record, SCREEN_RECORD_BYTES);
  const auto active = [](uint32_t s) { return (guest_ref<ScreenObject>(resolve_handle(s)).flags & SCREEN_ACTIVE) != 0; };
  screen_activate(screen_, 1);
  ASSERT_TRUE(active(screen_));
  screen_activate(owner, 0);
  ASSERT_FALSE(active(owner));
  press({PAD_B, PAD_DPAD_DOWN}, 3);  // any port counts
  EXPECT_FALSE(active(screen_));
  EXPECT_TRUE(active(owner));
  EXPECT_EQ(d().selected_row, 3);
  EXPECT_EQ(display_mode_closed(screen_), 0);
  EXPECT_EQ(sound_requests().back, 1u);
  press({PAD_BACK}, 0);
  EXPECT_EQ(display_mode_closed(screen_), 1);
}

}  // namespace
