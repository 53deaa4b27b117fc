// The loading screen: its set-up for the entry being loaded (the frame behind the texts only for
// groups 0 to 4, the prompt hidden, the package loader's progress routine installed), the
// progress that finishes loading at the image's share, the confirm press taken only once loading
// has finished and only from the screen's pad, the spinners that stop with it, and the teardown.
#include <gtest/gtest.h>

#include <cstring>

#include "game/entity_base/entity_base_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/pad_records.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/resources/resource_constants.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "runtime/guest_cpu.h"
#include "tests/game/object_framework/group_base_fixture.h"

namespace {

constexpr int32_t ENTRY = 4;
constexpr uint32_t CATALOGUE_GROUP_WORD = 80;

class LoadingScreen : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    register_all_classes();
    const int32_t e[4] = {32, 24, 608, 456};
    std::memcpy(g2h(SCREEN_SAFE_RECT_ADDR), e, sizeof e);
    guest_write<float>(LOADING_BLOCK_SHIFT_ADDR, 260.0f);
    guest_write<float>(LOADING_DONE_SHARE_ADDR, 0.75f);
    guest_write<float>(LOADING_SPIN_STEP_ADDR, 0.25f);
    guest_write<float>(AIM_SCATTER_FACTOR_ADDR, 0.5f);
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
    const EntryScreenRecord r{6, 5, 8, 2, 3};
    guest_write(ENTRY_SCREEN_RECORDS_ADDR + sizeof r * ENTRY, r);
  }
  uint32_t open(int32_t group, int32_t pad) {
    guest_write<int32_t>(catalogue_entry(ENTRY) + CATALOGUE_GROUP_WORD, group);
    GuestStackFrame frame;
    const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
    std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
    ScreenInitRecord& r = guest_ref<ScreenInitRecord>(record);
    r.flags = SCREEN_WHOLE_DISPLAY;
    r.pad = static_cast<uint32_t>(pad);
    r.class_word = ENTRY;
    return create_object(SCREEN_GROUP, 13, record, SCREEN_RECORD_BYTES);
  }
  LoadingScreenBody& body(uint32_t screen) { return guest_ref<LoadingScreenBody>(resolve_handle(screen)); }
  void update(uint32_t screen) { send_message(MSG_SCREEN_UPDATE, 0, screen, 0, 0); }
  void press(uint32_t port, uint32_t screen) {
    pad_record_ref(port).pressed[PAD_A] = 1;
    update(screen);
    pad_record_ref(port).pressed[PAD_A] = 0;
  }
};

TEST_F(LoadingScreen, SetUpProgressConfirmAndTeardown) {
  const uint32_t screen = open(2, 2);
  ASSERT_NE(resolve_handle(screen), 0u);
  {
    const LoadingScreenBody& s = body(screen);
    EXPECT_EQ(s.load_entry_index, ENTRY);
    EXPECT_EQ(s.load_entry_group, 2);
    // The frame behind the texts: 520 x 250 at (trunc(0.5 x 576 - 260), 66) before the extent's offset.
    EXPECT_EQ(s.box_rect[0], 28);
    EXPECT_EQ(s.box_rect[1], 66);
    EXPECT_EQ(s.box_rect[2], 548);
    EXPECT_EQ(s.box_rect[3], 316);
    ASSERT_NE(s.box_element, 0u);
    ASSERT_NE(s.prompt_element, 0u);
    EXPECT_FALSE(element_is_shown(s.prompt_element));
  }
  EXPECT_EQ(guest_read<uint32_t>(LOADING_SCREEN_HANDLE_ADDR), screen);
  EXPECT_EQ(guest_read<uint32_t>(PAK_PROGRESS_CALLBACK_ADDR), guest_addr::screen13_load_progress);
  EXPECT_EQ(guest_read<uint32_t>(LOADING_DONE_ADDR), 0u);

  press(2, screen);  // before loading has finished: not taken, and not kept for later
  screen13_load_progress(0, 0);  // a package of no records changes nothing
  screen13_load_progress(2, 4);  // half loaded
  EXPECT_EQ(guest_read<uint32_t>(LOADING_DONE_ADDR), 0u);
  update(screen);
  EXPECT_EQ(screen13_word_404(screen), 0u);
  screen13_load_progress(3, 4);  // three quarters: loading has finished
  EXPECT_EQ(guest_read<uint32_t>(LOADING_DONE_ADDR), 1u);
  EXPECT_TRUE(element_is_shown(body(screen).prompt_element));
  press(1, screen);  // another pad than the screen's
  EXPECT_EQ(screen13_word_404(screen), 0u);
  press(2, screen);
  EXPECT_EQ(screen13_word_404(screen), 1u);

  destroy_object(screen);
  EXPECT_EQ(guest_read<uint32_t>(LOADING_SCREEN_HANDLE_ADDR), 0u);
  EXPECT_EQ(guest_read<uint32_t>(PAK_PROGRESS_CALLBACK_ADDR), 0u);
  EXPECT_EQ(screen13_word_404(screen), 0u);
  EXPECT_EQ(level_view_render(screen), 0u);  // a stale screen renders nothing
}

TEST_F(LoadingScreen, AnyPadConfirmsAndTheSpinnersStopWithLoading) {
  const uint32_t screen = open(5, -1);
  ASSERT_NE(resolve_handle(screen), 0u);
  EXPECT_EQ(body(screen).box_element, 0u);  // no frame for group 5
  send_message(MSG_SCREEN_DRAW, 0, screen, 0, 0);
  send_message(MSG_SCREEN_DRAW, 0, screen, 0, 0);
  EXPECT_FLOAT_EQ(body(screen).spin_angle_a, 0.5f);
  EXPECT_FLOAT_EQ(body(screen).spin_angle_b, -1.0f);
  screen13_sync(1);
  EXPECT_TRUE(element_is_shown(body(screen).prompt_element));
  send_message(MSG_SCREEN_DRAW, 0, screen, 0, 0);
  EXPECT_FLOAT_EQ(body(screen).spin_angle_a, 0.5f);
  EXPECT_FLOAT_EQ(body(screen).spin_angle_b, -1.0f);
  press(3, screen);
  EXPECT_EQ(screen13_word_404(screen), 1u);
  destroy_object(screen);
}

TEST_F(LoadingScreen, TheEntrysPicturesFollowItsRecord) {
  EXPECT_EQ(entry_title_row(ENTRY), 2);
  EXPECT_EQ(entry_title_sheet(ENTRY), 0u);  // kind 8 has no sheet
  // An index outside the catalogue reads a record of zeros (and a random hint), not past the table.
  EXPECT_EQ(entry_screen_record(-1).hint, -1);
  EXPECT_EQ(entry_screen_record(1000).row, 0);
}

}  // namespace
