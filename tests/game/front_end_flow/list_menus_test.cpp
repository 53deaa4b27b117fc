// The list menus over their list box, driven through their screen messages with pad presses: the
// main list's selection moves with the d-pad and wraps (its three items fit), A confirms the
// selected item once; the game menu's two-player item is skipped while fewer than two pads are in.
#include <gtest/gtest.h>

#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/pad_records.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "tests/game/object_framework/group_base_fixture.h"

namespace {

class ListMenus : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    register_all_classes();
    for (uint32_t port = 0; port < PAD_PORTS; ++port) {
      pad_record_ref(port) = PadRecord{};
      pad_device_table(port) = 0;
    }
    game_clock_ms() = 1000;
  }
  void TearDown() override {
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_device_table(port) = 0;
    GroupBaseTest::TearDown();
  }
  // A list menu of that class opened at that item, listening to pad 0.
  static uint32_t open(uint32_t cls, uint32_t item) {
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
    std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
    guest_ref<ScreenInitRecord>(record).class_word = item;
    return create_object(SCREEN_GROUP, cls, record, SCREEN_RECORD_BYTES);
  }
  // One update of the menu with `channel` pressed on pad 0 (none: -1), a quarter second later.
  static void frame(uint32_t menu, int channel = -1) {
    game_clock_ms() += 250;
    if (channel >= 0) pad_record_ref(0).pressed[channel] = 1;
    update_all_objects();  // the menus' ticks
    send_message(MSG_SCREEN_UPDATE, 0, menu, 0, 0);
    if (channel >= 0) pad_record_ref(0).pressed[channel] = 0;
  }
  static const ListBoxScreen& list_of(uint32_t menu) {
    return guest_ref<ListBoxScreen>(resolve_handle(guest_ref<ListMenuScreen>(resolve_handle(menu)).list));
  }
};

TEST_F(ListMenus, TheMainListMovesWrapsAndConfirmsTheSelectedItemOnce) {
  const uint32_t menu = open(11, 1);
  ASSERT_NE(resolve_handle(menu), 0u);
  EXPECT_EQ(list_of(menu).count, 3);
  EXPECT_EQ(list_of(menu).selected, 1);  // opened at its item
  frame(menu);                           // the first update opens the input gate
  frame(menu, PAD_DPAD_DOWN);
  EXPECT_EQ(list_of(menu).selected, 2);
  frame(menu, PAD_DPAD_DOWN);
  EXPECT_EQ(list_of(menu).selected, 0);  // three items fit their rows: down from the last wraps
  frame(menu, PAD_DPAD_UP);
  EXPECT_EQ(list_of(menu).selected, 2);
  EXPECT_EQ(screen_word_320(menu), 0);
  EXPECT_EQ(listbox_word_944_of_316(menu), -1);  // nothing confirmed yet
  frame(menu, PAD_A);
  EXPECT_EQ(screen_word_320(menu), 1);
  EXPECT_EQ(listbox_word_944_of_316(menu), 2);
  frame(menu, PAD_DPAD_UP);
  frame(menu, PAD_START);  // a second confirmation keeps the first item
  EXPECT_EQ(list_of(menu).selected, 1);
  EXPECT_EQ(listbox_word_944_of_316(menu), 2);
  list_menu_reset(menu);  // what a cancelled quit does: the menu can be used again
  EXPECT_EQ(screen_word_320(menu), 0);
  EXPECT_EQ(listbox_word_944_of_316(menu), -1);
}

TEST_F(ListMenus, TheGameMenusTwoPlayerItemIsSkippedWithFewerThanTwoPads) {
  for (const uint32_t pads : {1u, 2u}) {
    SCOPED_TRACE(pads);
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_device_table(port) = port < pads ? 0x00330000 + port : 0;
    const uint32_t menu = open(26, 1);
    ASSERT_NE(resolve_handle(menu), 0u);
    EXPECT_EQ(list_of(menu).count, 6);
    frame(menu);
    frame(menu, PAD_DPAD_DOWN);
    EXPECT_EQ(list_of(menu).selected, pads == 2 ? 2 : 3);
    destroy_object(menu);
    update_all_objects();
  }
}

}  // namespace
