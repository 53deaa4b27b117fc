// The volume page driven through its screen messages with pad presses: it opens on the stored
// steps with the music row selected, steps the selected row within 0..14 (heard at once),
// accepts into the stored steps or cancels back to them, and keeps its edit steps when it is
// destroyed unanswered.
#include <gtest/gtest.h>

#include "game/game_shell/sound_layer.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/resources/sound_set_type.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/chooser_menus/chooser_menus_routines.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "tests/game/screens/chooser_menus/page_fixture.h"

namespace {

constexpr float SCALE = 0.25f;

class VolumePage : public MenuPageTest {
 protected:
  void SetUp() override {
    MenuPageTest::SetUp();
    guest_write<float>(LEVEL_SCALE_ADDR, SCALE);
    guest_write<int32_t>(MUSIC_LEVEL_ADDR, 5);
    guest_write<int32_t>(SOUND_LEVEL_ADDR, 9);
    page_ = open(VOLUME_SCREEN_CLASS, 1);
  }
  void press(std::initializer_list<uint32_t> channels, uint32_t port = 1, uint32_t ms = 100) {
    MenuPageTest::press(page_, channels, port, ms);
  }
  const VolumeScreen& page() const { return guest_ref<VolumeScreen>(resolve_handle(page_)); }
  static bool selected(uint32_t label) { return highlighted(label); }
  uint32_t page_ = 0;
};

TEST_F(VolumePage, StepsTheSelectedRowAndAcceptsIntoTheStoredSteps) {
  ASSERT_NE(resolve_handle(page_), 0u);
  EXPECT_EQ(music_level_edit(), 5);
  EXPECT_EQ(sound_level_edit(), 9);
  EXPECT_EQ(page().selected_row, 0);
  EXPECT_TRUE(selected(page().music_row));
  EXPECT_FALSE(selected(page().sound_row));
  // Both rows are labels of the kind that shows the second highlight bar while selected.
  for (const uint32_t row : {page().music_row, page().sound_row})
    EXPECT_EQ(guest_ref<TextElement>(resolve_handle(row)).bar_kind, 2);
  EXPECT_EQ(page().player_label, 0u);  // no second player

  press({PAD_DPAD_RIGHT});
  EXPECT_EQ(music_level_edit(), 6);
  EXPECT_EQ(sound_requests().move, 1u);
  press({PAD_DPAD_RIGHT}, 0);  // another pad is not this page's
  EXPECT_EQ(music_level_edit(), 6);
  press({PAD_DPAD_DOWN});
  EXPECT_EQ(page().selected_row, 1);
  EXPECT_TRUE(selected(page().sound_row));
  EXPECT_FALSE(selected(page().music_row));
  sound_requests().move = 0;
  press({PAD_DPAD_LEFT});
  EXPECT_EQ(sound_requests().move, 1u);  // a step of the second row is heard as a move too
  EXPECT_EQ(sound_level_edit(), 8);
  EXPECT_FLOAT_EQ(sound_level_get(), 8 * SCALE);  // heard at once
  EXPECT_EQ(guest_read<int32_t>(SOUND_LEVEL_ADDR), 9);  // not stored before the accept
  EXPECT_EQ(page().accepted, 0u);

  press({PAD_A});
  EXPECT_EQ(page().accepted, 1u);
  EXPECT_EQ(page().cancelled, 0u);
  EXPECT_EQ(sound_requests().confirm, 1u);
  EXPECT_EQ(guest_read<int32_t>(MUSIC_LEVEL_ADDR), 6);
  EXPECT_EQ(guest_read<int32_t>(SOUND_LEVEL_ADDR), 8);
}

TEST_F(VolumePage, CancelPutsTheStoredStepsBackAndATeardownKeepsTheEdits) {
  press({PAD_DPAD_DOWN});
  press({PAD_DPAD_RIGHT});
  press({PAD_DPAD_RIGHT});
  EXPECT_EQ(sound_level_edit(), 11);
  EXPECT_FLOAT_EQ(sound_level_get(), 11 * SCALE);
  press({PAD_BACK});
  EXPECT_EQ(page().cancelled, 1u);
  EXPECT_EQ(sound_requests().back, 1u);
  EXPECT_EQ(sound_level_edit(), 9);
  EXPECT_FLOAT_EQ(sound_level_get(), 9 * SCALE);
  EXPECT_EQ(guest_read<int32_t>(SOUND_LEVEL_ADDR), 9);

  press({PAD_DPAD_UP});
  press({PAD_DPAD_LEFT});
  EXPECT_EQ(music_level_edit(), 4);
  destroy_object(page_);
  EXPECT_EQ(guest_read<int32_t>(MUSIC_LEVEL_ADDR), 4);  // kept, unanswered
  EXPECT_EQ(guest_read<int32_t>(SOUND_LEVEL_ADDR), 9);
}

// The ends of the bar: left at 0 and right at 14 change nothing but still ask for the move sound;
// left and right together at 0 raise the step (lowering is tried first).
TEST_F(VolumePage, TheBarsEndsHoldTheStep) {
  struct Case {
    int32_t step;
    std::initializer_list<uint32_t> keys;
    int32_t after;
  };
  for (const Case& c : {Case{0, {PAD_DPAD_LEFT}, 0}, Case{14, {PAD_DPAD_RIGHT}, 14},
                        Case{0, {PAD_DPAD_LEFT, PAD_DPAD_RIGHT}, 1}, Case{7, {PAD_DPAD_LEFT, PAD_DPAD_RIGHT}, 6}}) {
    SCOPED_TRACE(c.step);
    music_level_edit() = c.step;
    sound_requests() = SoundRequests{};
    press(c.keys);
    EXPECT_EQ(music_level_edit(), c.after);
    EXPECT_EQ(sound_requests().move, 1u);
  }
}

// The left stick moves the page by the sign of its value once pressed: up (positive) to the first
// row, down to the second, right and left step the music; a stick pressed at rest moves nothing.
TEST_F(VolumePage, TheStickMovesByTheSignOfItsValue) {
  const struct {
    uint32_t channel;
    float value;
    int32_t row, row_after, step_after;
  } cases[] = {{PAD_LEFT_Y, 0.5f, 1, 0, 5}, {PAD_LEFT_Y, -0.5f, 0, 1, 5}, {PAD_LEFT_Y, 0.0f, 1, 1, 5},
               {PAD_LEFT_Y, 0.0f, 0, 0, 5}, {PAD_LEFT_X, 0.5f, 0, 0, 6},  {PAD_LEFT_X, -0.5f, 0, 0, 4},
               {PAD_LEFT_X, 0.0f, 0, 0, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.channel << " at " << c.value << " on row " << c.row);
    guest_ref<VolumeScreen>(resolve_handle(page_)).selected_row = c.row;
    music_level_edit() = 5;
    pad_record_ref(1).value[c.channel] = c.value;
    press({c.channel}, 1, 1000);  // past the repeat time of the case before
    pad_record_ref(1).value[c.channel] = 0.0f;
    EXPECT_EQ(page().selected_row, c.row_after);
    EXPECT_EQ(music_level_edit(), c.step_after);
  }
}

// The step sound plays on a repeat that finds up or down held, and only then: not on a fresh press,
// not on a repeat of left or right, not on a repeat with nothing held. A play replaces the sound
// set's voice word with the one the sound layer gives.
TEST_F(VolumePage, TheStepSoundPlaysOnlyOnARepeatOfUpOrDown) {
  register_sound_set_type();
  const uint32_t set = alloc_resource_slot(SOUND_SET_TYPE);
  ASSERT_NE(set, 0u);
  guest_write<uint32_t>(VOLUME_SOUND_ADDR, set);
  guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 0);
  constexpr uint32_t UNPLAYED = 0x5EED;
  const struct {
    const char* what;
    uint32_t pressed, held;  // a fresh press, a held direction (none: PAD_CHANNELS)
    bool plays;
  } cases[] = {{"fresh up", PAD_DPAD_UP, PAD_CHANNELS, false},      {"held up", PAD_CHANNELS, PAD_DPAD_UP, true},
               {"held right", PAD_CHANNELS, PAD_DPAD_RIGHT, false}, {"held down", PAD_CHANNELS, PAD_DPAD_DOWN, true},
               {"nothing held", PAD_CHANNELS, PAD_CHANNELS, false}, {"fresh down", PAD_DPAD_DOWN, PAD_CHANNELS, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    guest_ref<SoundSet>(resource_record(set)).voice = UNPLAYED;
    PadRecord& pad = pad_record_ref(1);
    if (c.held != PAD_CHANNELS) pad.prev_raw.b[c.held] = 1;
    if (c.pressed != PAD_CHANNELS) press({c.pressed}, 1, 1000);
    else press({}, 1, 1000);  // past the repeat time of the case before
    if (c.held != PAD_CHANNELS) pad.prev_raw.b[c.held] = 0;
    EXPECT_EQ(guest_ref<SoundSet>(resource_record(set)).voice != UNPLAYED, c.plays);
  }
}

// Confirm and cancel are read on every update, also when the input gate holds the directions
// back: two updates at one time take the second's B but not its direction.
TEST_F(VolumePage, ConfirmAndCancelPassTheInputGate) {
  press({PAD_DPAD_RIGHT});
  EXPECT_EQ(music_level_edit(), 6);
  // The gate and the repeat time are the page's own words.
  EXPECT_NE(page().input_gate, 0u);
  EXPECT_NE(page().repeat_time, 0u);
  press({PAD_DPAD_RIGHT, PAD_B}, 1, 0);
  EXPECT_EQ(music_level_edit(), 5);  // the cancel's stored step; the right was held back
  EXPECT_EQ(page().cancelled, 1u);
}

// The rows stand by the page's rectangle: music 60 and sound 102 below its top, both 10 + 16 in
// from its left, 159 wide and 32 high, their names left-aligned at size 18; the heading's title
// is a centred label that never shows a bar.
TEST_F(VolumePage, TheRowsStandByThePagesRectangle) {
  const uint32_t moved = open(VOLUME_SCREEN_CLASS, 1, {40, 30, 600, 450});
  const VolumeScreen& v = guest_ref<VolumeScreen>(resolve_handle(moved));
  EXPECT_EQ(box(v.music_row), (std::array<int32_t, 4>{66, 90, 225, 122}));
  EXPECT_EQ(box(v.sound_row), (std::array<int32_t, 4>{66, 132, 225, 164}));
  ASSERT_NE(v.title, 0u);
  using L = std::array<int32_t, 4>;
  EXPECT_EQ(look(v.title), (L{0x6F9, 1, 2, 18}));
  EXPECT_EQ(look(v.music_row), (L{0x3A3, 2, 1, 18}));
  EXPECT_EQ(look(v.sound_row), (L{0x3A4, 2, 1, 18}));
  destroy_object(moved);
}

}  // namespace
