// The volume page driven through its screen messages with pad presses: it opens on the stored
// steps with the music row selected, steps the selected row within 0..14 (heard at once),
// accepts into the stored steps or cancels back to them, and keeps its edit steps when it is
// destroyed unanswered.
#include <gtest/gtest.h>

#include <cstring>

#include "generated/front_end_flow/front_end_flow.h"
#include "generated/game_shell/frame_loop.h"
#include "generated/game_shell/pad_records.h"
#include "generated/game_shell/sound_layer.h"
#include "generated/object_framework/class_registration.h"
#include "generated/object_framework/message_record.h"
#include "generated/object_framework/object_store.h"
#include "generated/object_framework/screens.h"
#include "generated/screens_2/screens_2.h"
#include "generated/screens_3/screens_3.h"
#include "tests/generated/object_framework/group_base_fixture.h"

namespace {

constexpr float SCALE = 0.25f;

class VolumePage : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    register_all_classes();
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
    guest_write<float>(LEVEL_SCALE_ADDR, SCALE);
    guest_write<int32_t>(MUSIC_LEVEL_ADDR, 5);
    guest_write<int32_t>(SOUND_LEVEL_ADDR, 9);
    sound_requests() = SoundRequests{};
    now_ = 1000;
    page_ = open(1);
  }
  // A volume page listening to `port`.
  static uint32_t open(int32_t port) {
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
    std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
    guest_ref<ScreenInitRecord>(record).pad = static_cast<uint32_t>(port);
    return create_object(SCREEN_GROUP, VOLUME_SCREEN_CLASS, record, SCREEN_RECORD_BYTES);
  }
  // One update 100 ms on with `channels` pressed on `port`.
  void press(std::initializer_list<uint32_t> channels, uint32_t port = 1) {
    now_ += 100;
    for (uint32_t c : channels) pad_record_ref(port).pressed[c] = 1;
    GuestStackFrame frame;
    const uint32_t message = frame.alloc(sizeof(MessageRecord), 4);
    std::memset(g2h(message), 0, sizeof(MessageRecord));
    guest_ref<MessageRecord>(message).id = MSG_SCREEN_UPDATE;
    guest_ref<MessageRecord>(message).time = now_;
    const uint32_t body = resolve_handle(page_);
    volume_screen_handler(handle_record(page_), body, DEFAULT_STATE, message, 0, now_);
    for (uint32_t c : channels) pad_record_ref(port).pressed[c] = 0;
  }
  const VolumeScreen& page() const { return guest_ref<VolumeScreen>(resolve_handle(page_)); }
  static bool selected(uint32_t label) { return element_is_flag1(label) != 0; }
  uint32_t now_ = 0, page_ = 0;
};

TEST_F(VolumePage, StepsTheSelectedRowAndAcceptsIntoTheStoredSteps) {
  ASSERT_NE(resolve_handle(page_), 0u);
  EXPECT_EQ(music_level_edit(), 5);
  EXPECT_EQ(sound_level_edit(), 9);
  EXPECT_EQ(page().selected_row, 0);
  EXPECT_TRUE(selected(page().music_row));
  EXPECT_FALSE(selected(page().sound_row));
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
  press({PAD_DPAD_LEFT});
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

// Confirm and cancel are read on every update, also when the input gate holds the directions
// back: two updates at one time take the second's B but not its direction.
TEST_F(VolumePage, ConfirmAndCancelPassTheInputGate) {
  press({PAD_DPAD_RIGHT});
  EXPECT_EQ(music_level_edit(), 6);
  now_ -= 100;
  press({PAD_DPAD_RIGHT, PAD_B});
  EXPECT_EQ(music_level_edit(), 5);  // the cancel's stored step; the right was held back
  EXPECT_EQ(page().cancelled, 1u);
}

}  // namespace
