// The message log's list box: its frame and text size, made without the framed panel's opening.
#include <gtest/gtest.h>

#include <cstring>

#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/chooser_menus/chooser_menus_routines.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "tests/game/object_framework/group_base_fixture.h"

namespace {

class MessageLogList : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    register_all_classes();
    guest_write<float>(LOADING_BLOCK_SHIFT_ADDR, 250.0f);
  }
  static uint32_t open_log() {
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
    std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
    guest_ref<ScreenInitRecord>(record).rect = Rect{0, 0, 640, 480};
    return create_object(SCREEN_GROUP, MESSAGE_LOG_CLASS, record, SCREEN_RECORD_BYTES);
  }
  static const ListBoxScreen& list_of(uint32_t log) {
    return guest_ref<ListBoxScreen>(resolve_handle(guest_ref<MessageLogScreen>(resolve_handle(log)).list_box));
  }
  static int16_t state(uint32_t h) { return guest_ref<InstanceHeader>(handle_record(h)).state; }
};

// With panels opening, the log's list frame is still open at once (the opening is turned off
// while the list box is made, and on again after); its rows use text of size 16, also when the
// pause screen places the frame again.
TEST_F(MessageLogList, TheListFrameIsOpenAtOnceWithSixteenPointText) {
  set_panel_opening_enabled(1);
  const uint32_t log = open_log();
  ASSERT_NE(resolve_handle(log), 0u);
  ASSERT_NE(list_of(log).frame, 0u);
  EXPECT_EQ(state(list_of(log).frame), 1) << "open, not opening";
  EXPECT_EQ(panel_opening_enabled(), 1u);
  EXPECT_EQ(list_of(log).text_size, 16);
  EXPECT_EQ(list_of(log).frame_width, 520);
  EXPECT_EQ(list_of(log).frame_height, 280);

  guest_ref<ListBoxScreen>(resolve_handle(guest_ref<MessageLogScreen>(resolve_handle(log)).list_box)).text_size = 0;
  GuestStackFrame frame;
  const uint32_t position = frame.alloc(12, 4);
  guest_write<float>(position, 100.0f);
  guest_write<float>(position + 4, 0.0f);
  guest_write<float>(position + 8, 60.0f);
  message_log_build_frame(position, 9);
  EXPECT_EQ(list_of(log).text_size, 16);
  EXPECT_EQ(list_of(log).frame_left, 100);
  EXPECT_EQ(list_of(log).frame_top, 60);
  destroy_object(log);
  set_panel_opening_enabled(0);
}

}  // namespace
