// The save screen's input over a device record the test fills: A names a new save or confirms an
// overwrite and opens the keyboard with the progress name, a finished name saves into the chosen
// slot, B leaves the keyboard or the screen, X deletes after a question, a damaged save is refused;
// the save layer's outcomes give their boxes. The keyboard is the real one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/system_services.h"
#include "game/object_framework/object_store.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/lists_and_pause/text_entry.h"
#include "game/screens/options_save_load/options_save_load.h"
#include "game/screens/options_save_load/save_screen.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "runtime/exit_request.h"
#include "tests/game/screens/options_save_load/save_list_fixture.h"

namespace {

using Box = SeenBox;
BoxScript& g_seen = box_script();

class SaveScreenInput : public SaveListTest {
 protected:
  void SetUp() override {
    SaveListTest::SetUp();
    page_ = open(SAVE_SCREEN_CLASS, 1);
    ASSERT_NE(resolve_handle(page_), 0u);
    ASSERT_NE(screen().name_entry, 0u);
    set_progress_name(text("Ranger"));
  }
  uint32_t body() { return resolve_handle(page_); }
  SaveScreen& screen() { return guest_ref<SaveScreen>(body()); }
  TextEntryScreen& keyboard() { return guest_ref<TextEntryScreen>(resolve_handle(screen().name_entry)); }
  void saves(int32_t n, int32_t damaged = -1) {
    put_saves(n, damaged);
    save_screen_fill_list(body());
  }
  void frame(std::initializer_list<uint32_t> channels) { press(page_, channels, 1); }
  // A on row `row` (the cursor moved there first).
  void choose(int32_t row) {
    listbox_select(screen().list, row);
    frame({PAD_A});
  }
  void finish_name(const char* name) {
    std::strcpy(keyboard().buffer, name);
    keyboard().finished = 1;
    frame({});
  }
  uint32_t page_ = 0;
};

TEST_F(SaveScreenInput, AFinishedNameSavesIntoTheChosenSlot) {
  struct Case {
    const char* what;
    int32_t saves, row;
    std::vector<int32_t> answers;  // to the overwrite question
    bool names;
    int32_t overwritten;  // the slot emptied by the save over it, -1 a new save
  };
  const std::vector<Case> cases = {
      {"no saves: A names a new save", 0, 0, {}, true, -1},
      {"the new-save row after two saves", 2, 2, {}, true, -1},
      {"an existing save, overwrite accepted", 3, 1, {1}, true, 1},
      {"an existing save, overwrite declined", 3, 2, {2}, false, -1},
      {"the first save asks too, accepted", 2, 0, {1}, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    saves(c.saves);
    every_save_answer_is(CASE_IDLE);
    g_seen.boxes.clear();
    g_seen.answers = c.answers;
    screen().saved = 0;
    set_progress_name(text("Ranger"));
    options_save_load_state().save_watched_device = 7;
    choose(c.row);
    EXPECT_EQ(sound_requests().confirm, 1u);
    sound_requests() = SoundRequests{};
    EXPECT_EQ(g_seen.boxes.size(), c.answers.size());
    if (!c.answers.empty()) { EXPECT_EQ(g_seen.boxes[0].text, "Overwrite?"); }
    EXPECT_EQ(screen().name_entry_active, c.names ? 1 : 0);
    // A frame that returned early does not write the watched device.
    EXPECT_EQ(options_save_load_state().save_watched_device, 7);
    if (!c.names) {
      EXPECT_EQ(listbox_word_944(screen().list), -1);  // the chosen row is cleared again
      continue;
    }
    EXPECT_STREQ(keyboard().buffer, "Ranger");
    EXPECT_EQ(keyboard().cursor, 6u);
    frame({});  // typing: the keyboard has the input, nothing saved
    EXPECT_EQ(screen().saved, 0);
    EXPECT_EQ(options_save_load_state().save_watched_device, 0);
    finish_name("Scout");
    EXPECT_EQ(screen().saved, 1);
    EXPECT_EQ(screen().name_entry_active, 0);
    EXPECT_STREQ(progress_record().progress_name, "Scout");
    // The keyboard is emptied for the next name.
    EXPECT_EQ(keyboard().finished, 0u);
    EXPECT_EQ(keyboard().buffer[0], 0);
    if (c.overwritten >= 0) {
      EXPECT_EQ(guest_read<uint8_t>(save_slot_address(0, c.overwritten)), 0u);
      EXPECT_NE(guest_read<uint8_t>(save_slot_address(0, c.overwritten ? c.overwritten - 1 : 1)), 0u);
    } else {
      EXPECT_STREQ(progress_record().save_name, "Scout");  // the new save's name from the typed one
    }
    // A further finished name while the save is reported is ignored.
    keyboard().finished = 1;
    screen().name_entry_active = 1;
    std::strcpy(keyboard().buffer, "Again");
    frame({});
    EXPECT_STREQ(progress_record().progress_name, "Scout");
    screen().name_entry_active = 0;
    keyboard_clear(screen().name_entry);
  }
}

// The working notice names the kind of save: a new save (the new-save row) shows the new-save
// notice, a save over an existing one the overwrite notice; each is drawn once under the screen.
TEST_F(SaveScreenInput, TheWorkingNoticeSaysNewSaveOrOverwrite) {
  view_test::serve_ui_texts({{1200, "Saving new"}, {2017, "Overwriting"}, {899, "Overwrite?"}});
  message_box_globals().frame_callback = guest_addr::frame_service;  // sees each drawn frame's box
  const std::pair<int32_t, const char*> cases[] = {{2, "Saving new"}, {1, "Overwriting"}, {0, "Overwriting"}};
  for (const auto& [row, notice] : cases) {
    SCOPED_TRACE(row);
    saves(2);
    every_save_answer_is(CASE_IDLE);
    box_script() = BoxScript{};
    g_seen.answers = {1};  // accepts the overwrite question where one is asked
    screen().saved = 0;
    choose(row);
    finish_name("Tracker");
    ASSERT_EQ(screen().saved, 1);
    EXPECT_EQ(g_seen.notices, std::vector<std::string>{notice});
    EXPECT_EQ(g_seen.notice_owners, std::vector<uint32_t>{page_});
  }
}

// The name typed on the keyboard itself: X takes the seed's last letter off, the cursor goes
// left to the delete key, and A there and on the done key saves the shortened name.
TEST_F(SaveScreenInput, ANameEditedOnTheKeyboardIsSaved) {
  saves(0);
  every_save_answer_is(CASE_IDLE);
  choose(0);
  ASSERT_EQ(screen().name_entry_active, 1);
  EXPECT_EQ(keyboard().cursor_column, 9);
  frame({PAD_X});
  EXPECT_STREQ(keyboard().buffer, "Range");
  frame({PAD_DPAD_LEFT});
  EXPECT_EQ(keyboard().cursor_column, 8);
  frame({PAD_A});  // delete
  EXPECT_STREQ(keyboard().buffer, "Rang");
  EXPECT_EQ(screen().saved, 0);
  frame({PAD_DPAD_RIGHT});
  frame({PAD_A});  // done
  EXPECT_EQ(screen().saved, 1);
  EXPECT_STREQ(progress_record().progress_name, "Rang");
  EXPECT_STREQ(progress_record().save_name, "Rang");
}

TEST_F(SaveScreenInput, BLeavesTheKeyboardThenTheScreen) {
  saves(1);
  choose(1);
  ASSERT_EQ(screen().name_entry_active, 1);
  frame({PAD_BACK});
  EXPECT_EQ(screen().name_entry_active, 0);
  EXPECT_EQ(screen().cancelled, 0);
  EXPECT_EQ(sound_requests().back, 1u);
  EXPECT_EQ(options_save_load_state().save_watched_device, 0);
  frame({PAD_B});
  EXPECT_EQ(screen_word_392(page_), 1);
  EXPECT_EQ(screen_word_388(page_), 0);
}

TEST_F(SaveScreenInput, TheSaveLayersOutcomesGiveTheirBoxes) {
  struct Case {
    uint32_t target;
    std::vector<Box> boxes;
    int32_t notices_left;  // the working notice stays up after a success only
  };
  const Case cases[] = {
      {CASE_IDLE, {}, 1},
      {CASE_DEVICE_EMPTIED, {{"The Console was lost (try again)", 0, 0}}, 0},
      {CASE_COMPLETE_9, {{"Damaged", 8, 0}}, 0},
  };
  const auto boxes_alive = [] {
    int32_t n = 0;
    for_each_live_instance(SCREEN_GROUP, MESSAGE_BOX_CLASS, [&](uint32_t) { ++n; });
    return n;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    saves(2);
    every_save_answer_is(c.target);
    g_seen.boxes.clear();
    screen().saved = 0;
    const int32_t alive = boxes_alive();
    choose(2);
    finish_name("Tracker");
    EXPECT_EQ(boxes_alive() - alive, c.notices_left);
    ASSERT_EQ(g_seen.boxes.size(), c.boxes.size());
    for (size_t i = 0; i < c.boxes.size(); ++i) {
      EXPECT_EQ(g_seen.boxes[i].text, c.boxes[i].text);
      EXPECT_EQ(g_seen.boxes[i].style, c.boxes[i].style);
      EXPECT_EQ(g_seen.boxes[i].slot, c.boxes[i].slot);
      EXPECT_EQ(g_seen.boxes[i].timeout_ms, 0u);  // the box waits for the player
    }
    EXPECT_EQ(screen().saved, 1);  // attempted: the creator closes the screen after a failure too
  }
}

TEST_F(SaveScreenInput, ADamagedSaveOrAMissingDeviceStartsNoName) {
  runtime_request_exit("test");  // ends each modal box at once
  for (const int32_t damaged : {0, 1}) {
    SCOPED_TRACE(damaged);
    saves(2, damaged);
    message_box_globals().frame_callback = 0;
    choose(damaged);
    EXPECT_EQ(message_box_globals().frame_callback, save_menu_frame_hook_routine_word());
    EXPECT_EQ(screen().name_entry_active, 0);
  }
  device().status = SAVE_DEVICE_ABSENT;
  device().listed = -1;
  frame({PAD_A});
  EXPECT_EQ(message_box_globals().frame_callback, save_screen_change_hook_routine_word());
  EXPECT_EQ(screen().name_entry_active, 0);
  device().status = SAVE_DEVICE_NO_ROOM;
  device().listed = 0;
  frame({PAD_START});
  EXPECT_EQ(message_box_globals().frame_callback, save_screen_full_hook_routine_word());
  EXPECT_EQ(screen().name_entry_active, 0);
  runtime_forget_exit_request();
  // A save started with no device does nothing but say so in a box on top, and reports no attempt.
  device().status = SAVE_DEVICE_ABSENT;
  g_seen.boxes.clear();
  EXPECT_EQ(save_screen_save(body(), page_, text("X"), -1), 0);
  ASSERT_EQ(g_seen.boxes.size(), 1u);
  EXPECT_EQ(g_seen.boxes[0].text, "No device");
  EXPECT_EQ(g_seen.boxes[0].slot, 2);
  EXPECT_STREQ(progress_record().progress_name, "Ranger");
}

// A full device with a save on it is no refusal: A on the save asks to overwrite it, and no box
// says the device is full.
TEST_F(SaveScreenInput, AFullDeviceWithASaveOffersTheOverwrite) {
  saves(1);
  device().status = SAVE_DEVICE_NO_ROOM;
  save_screen_fill_list(body());
  message_box_globals().frame_callback = 0;
  g_seen.boxes.clear();
  choose(0);
  ASSERT_EQ(g_seen.boxes.size(), 1u);
  EXPECT_EQ(g_seen.boxes[0].text, "Overwrite?");
  EXPECT_NE(message_box_globals().frame_callback, save_screen_full_hook_routine_word());
}

TEST_F(SaveScreenInput, XDeletesTheSaveUnderTheCursorAfterAQuestion) {
  struct Case {
    int32_t saves, row, answer;
    bool deleted;
    int32_t cursor_after;
  };
  static constexpr Case CASES[] = {{4, 3, 1, true, 2}, {4, 0, 1, true, 0}, {4, 2, 2, false, 2}, {1, 0, 1, true, 0}};
  for (const Case& c : CASES) {
    SCOPED_TRACE(testing::Message() << c.saves << " saves, row " << c.row);
    saves(c.saves);
    every_save_answer_is(CASE_COMPLETE_12);
    g_seen.boxes.clear();
    g_seen.answers = {c.answer};
    listbox_select(screen().list, c.row);
    const std::string row_text = reinterpret_cast<const char*>(g2h(listbox_item_text(screen().list, c.row, 0)));
    ASSERT_EQ(row_text.substr(0, 3), "S" + std::to_string(c.row) + " ");
    frame({PAD_X});
    ASSERT_EQ(g_seen.boxes.size(), 1u);
    EXPECT_EQ(g_seen.boxes[0].text, "Delete " + row_text + "?");
    EXPECT_EQ(g_seen.boxes[0].style, 6);
    EXPECT_EQ(sound_requests().move, 1u);
    sound_requests() = SoundRequests{};
    EXPECT_EQ(guest_read<uint8_t>(save_slot_address(0, c.row)) == 0, c.deleted);
    if (c.deleted) {
      EXPECT_EQ(listbox_selected(screen().list), c.cursor_after);
    }
    EXPECT_EQ(screen().name_entry_active, 0);
  }
  // X on the new-save row deletes nothing and goes on to the A test: no box, no name.
  saves(2);
  g_seen.boxes.clear();
  listbox_select(screen().list, 2);
  frame({PAD_X});
  EXPECT_TRUE(g_seen.boxes.empty());
  EXPECT_EQ(screen().selected, 2);
  EXPECT_EQ(screen().name_entry_active, 0);
}

// The delete answers whether it deleted: 1 after a yes (the slot cleared), 0 when the player
// declined (the slot kept).
TEST_F(SaveScreenInput, TheDeleteAnswersWhetherItDeleted) {
  const struct { int32_t answer, result; } cases[] = {{1, 1}, {2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    saves(3);
    every_save_answer_is(CASE_COMPLETE_12);
    g_seen.answers = {c.answer};
    listbox_select(screen().list, 1);
    EXPECT_EQ(save_screen_delete_save(page_, body()), c.result);
    EXPECT_EQ(guest_read<uint8_t>(save_slot_address(0, 1)) == 0, c.result == 1);
  }
}

// After a delete on a device without a new-save row (no room for one) the cursor and the screen's
// selection both move up one row, and from the first row both stay on it.
TEST_F(SaveScreenInput, ADeleteOnAFullDeviceMovesTheSelectionUpOneRow) {
  const struct { int32_t row, after; } cases[] = {{2, 1}, {0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    put_saves(3);
    device().status = SAVE_DEVICE_NO_ROOM;
    save_screen_fill_list(body());
    ASSERT_EQ(guest_ref<ListBoxScreen>(resolve_handle(screen().list)).count, 3);
    every_save_answer_is(CASE_COMPLETE_12);
    g_seen.boxes.clear();
    g_seen.answers = {1};
    listbox_select(screen().list, c.row);
    screen().selected = c.row;
    frame({PAD_X});
    EXPECT_EQ(guest_read<uint8_t>(save_slot_address(0, c.row)), 0u);
    EXPECT_EQ(screen().selected, c.after);
    EXPECT_EQ(listbox_selected(screen().list), c.after);
  }
}

// A successful save keeps its working notice up for the notice's minimum time: on a counter that
// moves one millisecond per reading, a minimum of 40 ms makes the save take about 40 readings more
// than one without a minimum.
uint64_t g_ticks = 0;
uint64_t stepping_counter() { return g_ticks += PERFORMANCE_COUNTER_HZ / 1000; }

TEST_F(SaveScreenInput, ASuccessfulSaveHoldsItsNoticeForItsMinimumTime) {
  const double saved_factor = system_services_state().timer_factor;
  system_services_state().timer_factor = 1.0 / static_cast<double>(PERFORMANCE_COUNTER_HZ);  // seconds
  performance_counter_stand_in_for_tests(&stepping_counter);
  uint64_t readings[2] = {};
  for (const int k : {0, 1}) {
    options_save_load_state().notice_min_seconds = k ? 0.04 : 0.0;
    saves(2);
    every_save_answer_is(CASE_IDLE);
    screen().saved = 0;
    choose(2);
    const uint64_t before = g_ticks;
    finish_name("Tracker");
    readings[k] = (g_ticks - before) / (PERFORMANCE_COUNTER_HZ / 1000);
    EXPECT_EQ(screen().saved, 1) << k;
  }
  performance_counter_stand_in_for_tests(nullptr);
  system_services_state().timer_factor = saved_factor;
  options_save_load_state().notice_min_seconds = 0.0;
  EXPECT_GE(readings[1], readings[0] + 38);
  EXPECT_LE(readings[1], readings[0] + 42);
}

// A box text as long as the 256-byte buffer is cut to 255 bytes and stays terminated.
TEST_F(SaveScreenInput, ABoxTextAsLongAsItsBufferStaysTerminated) {
  const std::string long_text(300, 'q');
  view_test::serve_ui_texts({{1235, long_text.c_str()}});
  const uint32_t buffer = 0x00340000;
  std::memset(g2h(buffer), 'z', 260);
  save_no_device_text(buffer, 256);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(g2h(buffer))), long_text.substr(0, 255));
  EXPECT_EQ(guest_read<uint8_t>(buffer + 256), 'z');  // nothing written past the buffer
  // A buffer of no bytes is left alone and handed back.
  std::memset(g2h(buffer), 'z', 260);
  EXPECT_EQ(save_full_text(0, buffer, 0), buffer);
  EXPECT_EQ(save_no_device_text(buffer, 0), buffer);
  EXPECT_EQ(guest_read<uint8_t>(buffer), 'z');
  EXPECT_EQ(guest_read<uint8_t>(buffer + 100), 'z');
}

TEST(KeyboardText, FormatsTakeTwoStringsAndNoOtherConversion) {
  char out[16];
  format_text_strings(out, sizeof out, "%s-%s-%s %d%%", "ab", "cd");
  EXPECT_STREQ(out, "ab-cd-%s %d%");
  format_text_strings(out, 6, "%s!", "abcdefgh", nullptr);
  EXPECT_STREQ(out, "abcde");
}

}  // namespace
