// The message log's list box: its frame and text size, made without the framed panel's opening.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/game_shell/pad_records.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/scene_objects/render_view_record.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/chooser_menus/chooser_menus_routines.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/support/stack_frame_guard.h"

namespace {

class MessageLogList : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    register_all_classes();
    guest_write<float>(LOADING_BLOCK_SHIFT_ADDR, 250.0f);
  }
  static uint32_t open_log(Rect rect = Rect{0, 0, 640, 480}, uint32_t pad = 0) {
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
    std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
    guest_ref<ScreenInitRecord>(record).rect = rect;
    guest_ref<ScreenInitRecord>(record).pad = pad;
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
  // Hung by its left and top edges, its rows in the wrapped style, its frame drawn with all four
  // edges.
  EXPECT_EQ(list_of(log).placement, 9u);
  EXPECT_EQ(list_of(log).row_style, 16u);
  {
    const FramePanelElement& f = guest_ref<FramePanelElement>(resolve_handle(list_of(log).frame));
    EXPECT_EQ((std::array<uint32_t, 4>{f.edge_left, f.edge_top, f.edge_right, f.edge_bottom}),
              (std::array<uint32_t, 4>{1, 1, 1, 1}));
  }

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

// The list box is made over the create record's rectangle, 520 x 280 centred on the log's
// middle at the log's top: its view's viewport keeps that rectangle, while the frame is moved to
// the centre less the game's left-edge constant. The record's last word is the list's row base.
TEST_F(MessageLogList, TheListIsMadeOverARectangleCentredOnTheLog) {
  guest_write<float>(LOADING_BLOCK_SHIFT_ADDR, 230.0f);
  const uint32_t log = open_log(Rect{60, 24, 560, 456}, 2);  // centre 310
  ASSERT_NE(resolve_handle(log), 0u);
  const ListBoxScreen& l = list_of(log);
  ASSERT_NE(l.head.view, 0u);
  const int32_t* v = render_view_at(l.head.view).viewport;
  EXPECT_EQ((std::array<int32_t, 4>{v[0], v[1], v[2], v[3]}), (std::array<int32_t, 4>{50, 24, 570, 304}));
  EXPECT_EQ(l.row_height_base, 100);
  EXPECT_EQ(l.head.owner, log);
  EXPECT_EQ(l.head.pad, 2u);
  EXPECT_EQ(l.frame_left, 80);
  EXPECT_EQ(l.frame_top, 24);
  destroy_object(log);
}

// A log handle that no longer names a live log (the log gone without its teardown) takes no
// message and reports none added.
TEST_F(MessageLogList, AStaleLogHandleAddsNothing) {
  const uint32_t log = open_log();
  ASSERT_EQ(message_log_add(40), 1u);
  destroy_object(log);
  message_log_screen() = log;
  EXPECT_EQ(message_log_add(41), 0u);
  message_log_screen() = 0;
}

// Each message added lays the list out again from a scratch copy of the entries, written within
// its own bounds, up to a full log; the rows are the entries in the order they came.
TEST_F(MessageLogList, EachAddLaysTheListOutWithinItsScratch) {
  const uint32_t log = open_log();
  ASSERT_NE(resolve_handle(log), 0u);
  StackFrameGuard guard;
  for (int32_t text = 200; text < 200 + static_cast<int32_t>(MESSAGE_LOG_ENTRIES) - 1; ++text)
    ASSERT_EQ(message_log_add(text), 1u) << text;
  EXPECT_TRUE(guard.check().empty()) << guard.describe();
  EXPECT_EQ(list_of(log).count, static_cast<int32_t>(MESSAGE_LOG_ENTRIES) - 1);
  for (int32_t i : {0, 1, static_cast<int32_t>(MESSAGE_LOG_ENTRIES) - 2})
    EXPECT_EQ(list_of(log).item_text[i], static_cast<uint32_t>(200 + i)) << i;
  destroy_object(log);
}

// The log's draw draws its list, whose open frame then shows the rows; the log's update reaches
// the list, which moves its selection on the log's pad.
TEST_F(MessageLogList, DrawAndUpdateReachTheList) {
  for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
  guest_write<uint32_t>(GAME_PAUSED_FLAG_ADDR, 0);
  guest_write<uint32_t>(LISTBOX_PAUSED_FRAMES_ADDR, 0);
  message_clock_ms() = 5000;
  const uint32_t log = open_log(Rect{0, 0, 640, 480}, 1);
  ASSERT_NE(resolve_handle(log), 0u);
  for (int32_t text = 40; text < 46; ++text) ASSERT_EQ(message_log_add(text), 1u);
  const uint32_t list = guest_ref<MessageLogScreen>(resolve_handle(log)).list_box;
  ASSERT_EQ(listbox_word_948(list), 0u);
  message_log_send_draw();
  EXPECT_EQ(listbox_word_948(list), 1u);
  const int32_t before = list_of(log).selected;
  message_clock_ms() += 100;
  pad_record_ref(1).pressed[PAD_DPAD_DOWN] = 1;
  pad_record_ref(1).prev_raw.b[PAD_DPAD_DOWN] = 1;
  message_log_send_update();
  EXPECT_EQ(list_of(log).selected, before + 1);
  for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
  destroy_object(log);
}

}  // namespace
