// The list box (screen class 17) driven as its owners drive it: made over a rectangle off the
// origin, placed and sized by listbox_build_frame, filled with more items than it has rows, moved
// through by pad presses and held directions, and changed by its item operations. The arrow
// sprite and the row factor are planted so that every offset of the geometry shows.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/pad_records.h"
#include "game/math/rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/draw_records.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/elements/screen_elements_constants.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "runtime/guest_cpu.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/game/screens/screen_records.h"
#include "tests/support/failing_allocation.h"

namespace {

using Box = std::array<int32_t, 4>;

constexpr float ARROW_W = 12.0f, ARROW_H = 10.0f;

class ListBox : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    register_all_classes();
    guest_write<float>(ROW_TEXT_FACTOR_ADDR, 0.5f);
    SpriteRecord arrow{};
    arrow.width = ARROW_W;
    arrow.height = ARROW_H;
    guest_write<SpriteRecord>(ARROW_SPRITE_ADDR, arrow);
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port) = PadRecord{};
    guest_write<uint32_t>(GAME_PAUSED_FLAG_ADDR, 0);
    guest_write<uint32_t>(LISTBOX_PAUSED_FRAMES_ADDR, 0);
    message_clock_ms() = 5000;
  }
  // A list box over (40, 30)-(340, 330) with the row height base word `base`, on `pad`.
  static uint32_t open(int32_t base = 20, int32_t pad = 0) {
    return screen_test::open_screen(LISTBOX_CLASS, Rect{40, 30, 340, 330}, pad, static_cast<uint32_t>(base));
  }
  static ListBoxScreen& lb(uint32_t list) { return guest_ref<ListBoxScreen>(resolve_handle(list)); }
  static const ScreenElement& el(uint32_t element) { return guest_ref<ScreenElement>(resolve_handle(element)); }
  static const TextElement& text(uint32_t row) { return guest_ref<TextElement>(resolve_handle(row)); }
  static Box rect_of(uint32_t element) {
    const ScreenElement& e = el(element);
    return {e.rect[0], e.rect[1], e.rect[2], e.rect[3]};
  }
  static bool shown(uint32_t element) { return (el(element).flags & ELEMENT_HIDDEN) == 0; }
  static bool lit(uint32_t element) { return (el(element).flags & ELEMENT_ACTIVE) != 0; }
  static void build(uint32_t list, float x, float y, uint32_t flags, int32_t w, int32_t h, int32_t size,
                    uint32_t row_word = 3) {
    GuestStackFrame frame;
    const uint32_t at = frame.alloc(12, 4);
    guest_write<float>(at, x);
    guest_write<float>(at + 4, 0.0f);
    guest_write<float>(at + 8, y);
    listbox_build_frame(list, at, flags, w, h, size, row_word);
  }
  // n words first, first + step, ... in guest memory of `frame`.
  static uint32_t words(GuestStackFrame& frame, uint32_t n, uint32_t first, uint32_t step) {
    const uint32_t at = frame.alloc(4 * n, 4);
    for (uint32_t i = 0; i < n; ++i) guest_write<uint32_t>(at + 4 * i, first + step * i);
    return at;
  }
  // n items with texts 100, 103, 106, ...; the rows shown as a finished frame would show them.
  static void fill(uint32_t list, int32_t n, uint32_t style = 1) {
    GuestStackFrame frame;
    const uint32_t texts = words(frame, 40, 100, 3);
    lb(list).rows_shown = 1;
    listbox_layout(list, texts, n, style, 0);
  }
  // One update `ms` after the last, with `channel` pressed (or only held, the previous frame's
  // raw state) on `port`.
  static void update(uint32_t list, uint32_t ms, int channel = -1, uint32_t port = 0, bool held_only = false) {
    message_clock_ms() += ms;
    if (channel >= 0) {
      if (!held_only) pad_record_ref(port).pressed[channel] = 1;
      pad_record_ref(port).prev_raw.b[channel] = 1;
    }
    send_message(MSG_SCREEN_UPDATE, 0, list, 0, 0);
    for (uint32_t k = 0; k < PAD_PORTS; ++k) pad_record_ref(k) = PadRecord{};
  }
  // An empty list of five rows (pitch 14) with its top left at (100, 60).
  static uint32_t five_rows(int32_t pad = 0) {
    const uint32_t list = open(20, pad);
    build(list, 100.0f, 60.0f, 1 | 8, 200, 16 + 5 * 14 + 3, 12);
    return list;
  }
  // The 20-item list that the navigation tests walk through.
  static uint32_t long_list() {
    const uint32_t list = five_rows();
    fill(list, 20);
    return list;
  }
  // Items shown by rows 0..4 (-1 for a hidden row).
  static std::array<int32_t, 5> window(uint32_t list) {
    std::array<int32_t, 5> out{};
    for (uint32_t r = 0; r < 5; ++r)
      out[r] = shown(lb(list).rows[r]) ? (text(lb(list).rows[r]).text_index - 100) / 3 : -1;
    return out;
  }
};

// Set-up: the frame over the record's rectangle, the marks at its top right (the down mark the
// frame's height less the inset and the arrow lower), 15 hidden rows below the up mark spaced by
// the pitch (the row base less half the text size 14); a base word below 14 counts as 14.
TEST_F(ListBox, SetUpLaysOutTheFrameMarksAndRowsFromTheRecord) {
  struct Case {
    int32_t base, pitch;
  };
  for (const Case c : {Case{20, 13}, Case{10, 7}}) {
    const uint32_t list = open(c.base);
    ASSERT_NE(resolve_handle(list), 0u);
    const ListBoxScreen& l = lb(list);
    EXPECT_EQ(l.row_height_base, c.base < 14 ? 14 : c.base);
    EXPECT_EQ(l.placement, 9u);
    EXPECT_EQ(l.text_size, 14);
    EXPECT_EQ(l.confirmed, -1);
    EXPECT_EQ(l.count, 0);
    EXPECT_EQ(l.visible_rows, 0);
    EXPECT_EQ((Box{l.frame_left, l.frame_top, l.frame_width, l.frame_height}), (Box{40, 30, 300, 300}));
    EXPECT_EQ(rect_of(l.frame), (Box{40, 30, 340, 330}));
    EXPECT_EQ((Box{l.frame_rect[0], l.frame_rect[1], l.frame_rect[2], l.frame_rect[3]}), (Box{40, 30, 340, 330}));
    EXPECT_EQ(rect_of(l.up_mark), (Box{324, 46, 336, 56}));
    EXPECT_EQ(rect_of(l.down_mark), (Box{324, 320, 336, 330}));
    EXPECT_FALSE(shown(l.up_mark));
    EXPECT_FALSE(shown(l.down_mark));
    for (uint32_t r = 0; r < LISTBOX_ROWS; ++r) {
      const int32_t top = 56 + c.pitch * static_cast<int32_t>(r);
      EXPECT_EQ(rect_of(l.rows[r]), (Box{40, top, 340, top + c.pitch})) << r;
      EXPECT_FLOAT_EQ(text(l.rows[r]).text_size, 14.0f);
      EXPECT_FALSE(shown(l.rows[r]));
    }
    for (uint32_t i = 0; i < LISTBOX_ITEMS; ++i) EXPECT_EQ(l.selectable[i], 1u);
    // The frame, the marks and the rows are three kinds of element, each answering as its own.
    const auto handler = [](uint32_t e) { return guest_ref<InstanceHeader>(handle_record(e)).handler; };
    EXPECT_NE(handler(l.rows[0]), handler(l.frame));
    EXPECT_NE(handler(l.rows[0]), handler(l.up_mark));
    EXPECT_NE(handler(l.frame), handler(l.up_mark));
    EXPECT_EQ(handler(l.rows[0]), handler(l.rows[LISTBOX_ROWS - 1]));
    destroy_object(list);
  }
}

// A set-up with no stack room for its element record (the one failed stack allocation after
// which the body is laid out but has no frame) makes no marks or rows and leaves every row handle
// empty, so the row operations that follow act on nothing.
TEST_F(ListBox, ASetUpWithNoRoomForItsElementsLeavesNoRows) {
  bool seen_case = false;
  for (uint32_t n = 1; n <= 16 && !seen_case; ++n) {
    uint32_t list = 0;
    {
      FailingGuestAllocation fail(n, FailingGuestAllocation::Kind::StackFrame);
      list = open(20);
    }
    if (!resolve_handle(list)) continue;
    const ListBoxScreen& l = lb(list);
    if (l.placement == 9u && l.frame == 0u) {
      seen_case = true;
      EXPECT_EQ(l.up_mark, 0u);
      EXPECT_EQ(l.down_mark, 0u);
      for (uint32_t r = 0; r < LISTBOX_ROWS; ++r) EXPECT_EQ(l.rows[r], 0u) << r;
      fill(list, 3);
      EXPECT_EQ(lb(list).count, 3);
    }
    destroy_object(list);
  }
  EXPECT_TRUE(seen_case);
}

// listbox_build_frame: the placement bits pick the frame's corner from the position; the rows
// keep their spacing and take the new width and pitch, the marks follow the frame's top right,
// and the number of visible rows is the height less the inset over the pitch.
TEST_F(ListBox, BuildFramePlacesTheFrameByItsFlags) {
  struct Case {
    uint32_t flags;
    int32_t left, top;
  };
  // x 100.7, y 60.2, width 200, height 99 (half: 100, 49.5).
  const Case cases[] = {
      {1 | 8, 100, 60}, {2 | 16, 100 - 200, 60 + 99}, {4 | 32, 0, 109}, {0, 40, 30}, {1 | 2 | 32, 100, 109},
  };
  for (const Case& c : cases) {
    const uint32_t list = open();
    const Box row1_before = rect_of(lb(list).rows[1]);
    const Box up_before = rect_of(lb(list).up_mark);
    build(list, 100.7f, 60.2f, c.flags, 200, 99, 12, 3);
    const ListBoxScreen& l = lb(list);
    EXPECT_EQ(l.frame_left, c.left) << c.flags;
    EXPECT_EQ(l.frame_top, c.top) << c.flags;
    EXPECT_EQ(l.placement, c.flags);
    EXPECT_EQ(l.text_size, 12);
    EXPECT_EQ(l.row_height_base, 20);
    EXPECT_EQ(l.visible_rows, 5);  // (99 - 16) / (20 - 6), one short of six
    const int32_t dx = c.left - 40, dy = c.top - 30;
    const Box frame{40 + dx, 30 + dy, 240 + dx, 129 + dy};
    EXPECT_EQ((Box{l.frame_rect[0], l.frame_rect[1], l.frame_rect[2], l.frame_rect[3]}), frame) << c.flags;
    EXPECT_EQ((Box{l.head.rect.left, l.head.rect.top, l.head.rect.right, l.head.rect.bottom}), frame);
    EXPECT_EQ(rect_of(l.frame)[2] - rect_of(l.frame)[0], 200);
    EXPECT_EQ(rect_of(l.frame)[3] - rect_of(l.frame)[1], 99);
    if (dx || dy) {
      EXPECT_EQ(rect_of(l.rows[1]),
                (Box{row1_before[0] + dx, row1_before[1] + dy, row1_before[0] + dx + 200, row1_before[1] + dy + 14}))
          << c.flags;
      const Box up{frame[0] + 184, frame[1] + 16, frame[0] + 196, frame[1] + 26};
      EXPECT_EQ(rect_of(l.up_mark), up) << c.flags;
      EXPECT_EQ(rect_of(l.down_mark), (Box{up[0] - 12, up[1] + 73, up[2] - 12, up[3] + 73})) << c.flags;
    } else {
      EXPECT_EQ(rect_of(l.rows[1]), row1_before);
      EXPECT_EQ(rect_of(l.up_mark), up_before);
    }
    for (uint32_t r = 0; r < LISTBOX_ROWS; ++r) {
      EXPECT_EQ(text(l.rows[r]).bar_kind, 3);
      EXPECT_FLOAT_EQ(text(l.rows[r]).text_size, 12.0f);
    }
    destroy_object(list);
  }
}

// The rows show the window of items, the selected row lit; the marks show what lies beyond it.
// Down presses move through the window, scroll one item at a time at its bottom and stop at the
// last item; up presses scroll back and stop at the first.
TEST_F(ListBox, ALongListScrollsItsWindowAndStopsAtBothEnds) {
  const uint32_t list = long_list();
  ListBoxScreen& l = lb(list);
  EXPECT_EQ(l.count, 20);
  listbox_select(list, 4);
  EXPECT_EQ(window(list), (std::array<int32_t, 5>{0, 1, 2, 3, 4}));
  EXPECT_EQ(l.first_visible, 0);
  EXPECT_TRUE(lit(l.rows[4]));
  EXPECT_FALSE(lit(l.rows[3]));
  EXPECT_FALSE(shown(l.up_mark));
  EXPECT_TRUE(shown(l.down_mark));
  for (uint32_t r = 5; r < LISTBOX_ROWS; ++r) EXPECT_FALSE(shown(l.rows[r])) << r;
  sound_requests().move = 0;
  update(list, 100, PAD_DPAD_DOWN);
  EXPECT_EQ(l.selected, 5);
  EXPECT_EQ(l.first_visible, 1);
  EXPECT_EQ(window(list), (std::array<int32_t, 5>{1, 2, 3, 4, 5}));
  EXPECT_TRUE(lit(l.rows[4]));
  EXPECT_TRUE(shown(l.up_mark));
  EXPECT_EQ(sound_requests().move, 1u);
  update(list, 100, PAD_DPAD_UP);  // inside the window: no scroll, the light moves
  EXPECT_EQ(l.selected, 4);
  EXPECT_EQ(l.first_visible, 1);
  EXPECT_TRUE(lit(l.rows[3]));
  EXPECT_FALSE(lit(l.rows[4]));
  // The top of a window that stops short of the end: only the items that exist are shown.
  listbox_select(list, 17);
  EXPECT_EQ(l.first_visible, 17);
  EXPECT_EQ(window(list), (std::array<int32_t, 5>{17, 18, 19, -1, -1}));
  EXPECT_TRUE(shown(l.up_mark));
  EXPECT_FALSE(shown(l.down_mark));
  update(list, 100, PAD_DPAD_DOWN);
  update(list, 100, PAD_DPAD_DOWN);
  EXPECT_EQ(l.selected, 19);
  EXPECT_TRUE(lit(l.rows[2]));
  EXPECT_FALSE(lit(l.rows[1]));
  update(list, 100, PAD_DPAD_DOWN);
  EXPECT_EQ(l.selected, 19);  // a list longer than its rows does not wrap
  EXPECT_EQ(l.first_visible, 17);
  update(list, 100, PAD_DPAD_UP);
  update(list, 100, PAD_DPAD_UP);
  update(list, 100, PAD_DPAD_UP);
  EXPECT_EQ(l.selected, 16);
  EXPECT_EQ(l.first_visible, 16);
  EXPECT_EQ(window(list), (std::array<int32_t, 5>{16, 17, 18, 19, -1}));
  EXPECT_FALSE(shown(l.down_mark));
  listbox_select(list, 15);  // the last full window: nothing below it
  EXPECT_EQ(window(list), (std::array<int32_t, 5>{15, 16, 17, 18, 19}));
  EXPECT_FALSE(shown(l.down_mark));
  listbox_select(list, 14);
  EXPECT_TRUE(shown(l.down_mark));
  listbox_select(list, 0);
  update(list, 100, PAD_DPAD_UP);
  EXPECT_EQ(l.selected, 0);
  EXPECT_EQ(l.first_visible, 0);
  EXPECT_FALSE(shown(l.up_mark));
  // Out of range selections change nothing.
  for (const int32_t bad : {-1, 20, 25}) {
    listbox_select(list, bad);
    EXPECT_EQ(l.selected, 0) << bad;
  }
  destroy_object(list);
}

// A list that fits in its rows wraps at both ends and skips items that cannot be selected.
// A frame with more visible places than the fifteen row elements: a move between the last row and
// the place past it lights or darkens only the row that exists and sends nothing to the words the
// list keeps after its rows (the confirmed item, -1 here, would name no object).
TEST_F(ListBox, AMoveAcrossThePlacePastTheRowElementsTouchesOnlyTheLastRow) {
  const uint32_t list = open(20);
  build(list, 100.0f, 60.0f, 1 | 8, 200, 16 + 20 * 14 + 3, 12);
  fill(list, 20);
  ListBoxScreen& l = lb(list);
  ASSERT_EQ(l.visible_rows, 20);
  ASSERT_EQ(l.confirmed, -1);
  const uint32_t last = l.rows[LISTBOX_ROWS - 1];
  listbox_select(list, LISTBOX_ROWS - 1);
  ASSERT_TRUE(lit(last));
  LogCapture log;
  update(list, 100, PAD_DPAD_DOWN);
  EXPECT_EQ(l.selected, static_cast<int32_t>(LISTBOX_ROWS));
  EXPECT_EQ(l.first_visible, 0);
  EXPECT_FALSE(lit(last));
  update(list, 100, PAD_DPAD_UP);
  EXPECT_EQ(l.selected, static_cast<int32_t>(LISTBOX_ROWS) - 1);
  EXPECT_TRUE(lit(last));
  EXPECT_FALSE(log.contains("names no slot"));
}

TEST_F(ListBox, AListThatFitsWrapsAndSkipsUnselectableItems) {
  const uint32_t list = open();
  build(list, 100.0f, 60.0f, 1 | 8, 200, 16 + 3 * 14, 12);
  fill(list, 3);
  ListBoxScreen& l = lb(list);
  EXPECT_EQ(l.visible_rows, 3);
  listbox_select(list, 0);
  update(list, 100, PAD_DPAD_UP);
  EXPECT_EQ(l.selected, 2);
  EXPECT_EQ(l.first_visible, 0);
  EXPECT_TRUE(lit(l.rows[2]));
  EXPECT_FALSE(lit(l.rows[0]));
  update(list, 100, PAD_DPAD_DOWN);
  EXPECT_EQ(l.selected, 0);
  EXPECT_TRUE(lit(l.rows[0]));  // the light wraps to the top row with the selection
  EXPECT_FALSE(lit(l.rows[2]));
  listbox_set_item_selectable(list, 1, 0);
  EXPECT_EQ(text(l.rows[1]).bright, 0u);
  update(list, 100, PAD_DPAD_DOWN);
  EXPECT_EQ(l.selected, 2);
  update(list, 100, PAD_DPAD_UP);
  EXPECT_EQ(l.selected, 0);
  // Making the selected item unselectable moves the selection one item: down from item 0,
  // up from any other.
  listbox_set_item_selectable(list, 1, 1);
  listbox_set_item_selectable(list, 0, 0);
  EXPECT_EQ(l.selected, 1);
  listbox_set_item_selectable(list, 0, 1);
  listbox_set_item_selectable(list, 1, 1);
  listbox_select(list, 1);
  listbox_set_item_selectable(list, 1, 0);
  EXPECT_EQ(l.selected, 0);
  EXPECT_TRUE(lit(l.rows[0]));
  listbox_set_item_selectable(list, 1, 1);
  listbox_select(list, 2);
  listbox_set_item_selectable(list, 2, 0);
  EXPECT_EQ(l.selected, 1);
  listbox_set_item_selectable(list, 2, 0);  // unchanged flag: nothing moves
  EXPECT_EQ(l.selected, 1);
  listbox_set_item_selectable(list, 3, 0);  // past the count
  EXPECT_EQ(l.selectable[3], 1u);
  destroy_object(list);
}

// The input gate lets one move through per 24 ms; a held direction moves again only once the
// repeat time (495 ms after the press) has passed; the pad is the list's own.
TEST_F(ListBox, PressesPassTheGateAndHeldDirectionsRepeat) {
  const uint32_t list = long_list();
  ListBoxScreen& l = lb(list);
  update(list, 100, PAD_DPAD_DOWN);
  EXPECT_EQ(l.selected, 1);
  update(list, 10, PAD_DPAD_DOWN);  // within the gate
  EXPECT_EQ(l.selected, 1);
  update(list, 20, PAD_DPAD_DOWN);  // 30 ms after the move
  EXPECT_EQ(l.selected, 2);
  const uint32_t pressed_at = message_clock_ms();
  EXPECT_EQ(l.repeat_time, pressed_at + 495);
  update(list, 400, PAD_DPAD_DOWN, 0, true);  // held, before the repeat time
  EXPECT_EQ(l.selected, 2);
  update(list, 95, PAD_DPAD_DOWN, 0, true);  // exactly at the repeat time: not yet
  EXPECT_EQ(l.selected, 2);
  update(list, 30, PAD_DPAD_DOWN, 0, true);
  EXPECT_EQ(l.selected, 3);
  update(list, 600, PAD_DPAD_UP, 0, true);
  EXPECT_EQ(l.selected, 2);
  // A direction held on another port than the list's neither repeats nor lights its scroll mark
  // (held on the list's own it does); presses there change nothing.
  update(list, 600, PAD_DPAD_DOWN, 1, true);
  EXPECT_EQ(l.selected, 2);
  EXPECT_FALSE(lit(l.down_mark));
  update(list, 0, PAD_DPAD_DOWN, 0, true);
  EXPECT_TRUE(lit(l.down_mark));
  update(list, 100, PAD_DPAD_DOWN, 1);
  EXPECT_EQ(l.selected, 2);
  destroy_object(list);
  const uint32_t any = five_rows(-1);
  fill(any, 8);
  update(any, 100, PAD_DPAD_DOWN, 3);
  EXPECT_EQ(lb(any).selected, 1);
  destroy_object(any);
}

// While the game is paused the message time stands still; the paused-update count carries the
// gate on 33 ms per update, and it starts from 0 again once the game runs.
TEST_F(ListBox, PausedUpdatesKeepTheGateMoving) {
  const uint32_t list = long_list();
  ListBoxScreen& l = lb(list);
  update(list, 100, PAD_DPAD_DOWN);
  EXPECT_EQ(l.selected, 1);
  guest_write<uint32_t>(GAME_PAUSED_FLAG_ADDR, 1);
  update(list, 0, PAD_DPAD_DOWN);  // 33 ms later
  EXPECT_EQ(l.selected, 2);
  update(list, 0, PAD_DPAD_DOWN);
  EXPECT_EQ(l.selected, 3);
  EXPECT_EQ(guest_read<uint32_t>(LISTBOX_PAUSED_FRAMES_ADDR), 2u);
  guest_write<uint32_t>(GAME_PAUSED_FLAG_ADDR, 0);
  update(list, 1000, -1);
  EXPECT_EQ(guest_read<uint32_t>(LISTBOX_PAUSED_FRAMES_ADDR), 0u);
  destroy_object(list);
}

// A confirmation records the selection once, until the owner clears it, and always asks for the
// confirm sound; the marks light while their direction is held.
TEST_F(ListBox, ConfirmationsAndMarks) {
  const uint32_t list = long_list();
  ListBoxScreen& l = lb(list);
  listbox_select(list, 3);
  sound_requests().confirm = 0;
  update(list, 100, PAD_A);
  EXPECT_EQ(listbox_word_944(list), 3);
  EXPECT_EQ(sound_requests().confirm, 1u);
  listbox_select(list, 6);
  sound_requests().confirm = 0;
  update(list, 100, PAD_START);
  EXPECT_EQ(listbox_word_944(list), 3);
  EXPECT_EQ(sound_requests().confirm, 1u);
  listbox_clear_confirmed(list);
  EXPECT_EQ(l.confirmed, -1);
  EXPECT_EQ(listbox_selected(list), 6);
  update(list, 100, PAD_START);
  EXPECT_EQ(listbox_word_944(list), 6);
  update(list, 100, PAD_DPAD_UP, 0, true);
  EXPECT_TRUE(lit(l.up_mark));
  EXPECT_FALSE(lit(l.down_mark));
  update(list, 100, PAD_DPAD_DOWN, 0, true);
  EXPECT_FALSE(lit(l.up_mark));
  EXPECT_TRUE(lit(l.down_mark));
  update(list, 100);
  EXPECT_FALSE(lit(l.down_mark));
  // Directions held on another pad than the list's light nothing.
  update(list, 100, PAD_DPAD_UP, 2, true);
  EXPECT_FALSE(lit(l.up_mark));
  update(list, 100, PAD_DPAD_DOWN, 3, true);
  EXPECT_FALSE(lit(l.down_mark));
  destroy_object(list);
  // A list on the last pad, and one on any pad, light a mark from a direction held on pad 3.
  for (const int32_t pad : {3, -1}) {
    SCOPED_TRACE(pad);
    const uint32_t other = five_rows(pad);
    fill(other, 8);
    update(other, 100, PAD_DPAD_DOWN, 3, true);
    EXPECT_TRUE(lit(lb(other).down_mark));
    update(other, 100, PAD_DPAD_UP, 3, true);
    EXPECT_TRUE(lit(lb(other).up_mark));
    destroy_object(other);
  }
}

// Selecting an item outside the window brings it to the window's top; one inside leaves the
// window where it is.
TEST_F(ListBox, SelectingAnItemOutsideTheWindowScrollsToIt) {
  const uint32_t list = long_list();
  const struct {
    int32_t item;
    std::array<int32_t, 5> shown;
  } steps[] = {{4, {0, 1, 2, 3, 4}}, {5, {5, 6, 7, 8, 9}},  {9, {5, 6, 7, 8, 9}},
               {4, {4, 5, 6, 7, 8}}, {20, {4, 5, 6, 7, 8}}, {-1, {4, 5, 6, 7, 8}}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.item);
    listbox_select(list, s.item);
    if (s.item >= 0 && s.item < 20) {
      EXPECT_EQ(lb(list).selected, s.item);
    }
    EXPECT_EQ(window(list), s.shown);
  }
  EXPECT_EQ(lb(list).selected, 4);  // an item past either end selects nothing
  destroy_object(list);
}

// Layout takes at most 32 texts and the words copied before it; the style bits pick the wrapped
// style; clearing empties the list and hides its rows but leaves the marks.
// A list of a single item shows that item lit in its first row, every other row hidden; laid out
// again with two items, the second row appears.
TEST_F(ListBox, AOneItemListShowsItsItemLitInTheFirstRow) {
  const uint32_t list = five_rows();
  const ListBoxScreen& l = lb(list);
  fill(list, 1);
  EXPECT_EQ(l.count, 1);
  EXPECT_EQ(window(list), (std::array<int32_t, 5>{0, -1, -1, -1, -1}));
  EXPECT_TRUE(lit(l.rows[0]));
  EXPECT_FALSE(shown(l.down_mark));
  fill(list, 2);
  EXPECT_EQ(window(list), (std::array<int32_t, 5>{0, 1, -1, -1, -1}));
  destroy_object(list);
}

TEST_F(ListBox, LayoutCopiesAndClear) {
  const uint32_t list = five_rows();
  GuestStackFrame frame;
  const uint32_t icons = words(frame, 32, 0x500, 1);
  listbox_copy_items_a(list, icons, 7);
  listbox_copy_items_b(list, icons + 8, 4);
  ListBoxScreen& l = lb(list);
  EXPECT_EQ(l.item_a[6], 0x506u);
  EXPECT_EQ(l.item_a[7], 0u);
  EXPECT_EQ(l.item_b[3], 0x505u);
  EXPECT_EQ(l.item_b[4], 0u);
  struct Style {
    uint32_t flags, style;
  };
  for (const Style s : {Style{1, 8}, Style{2, 16}, Style{4, 16}, Style{5, 16}, Style{0, 16}}) {
    fill(list, 40, s.flags);
    EXPECT_EQ(l.row_style, s.style) << s.flags;
  }
  EXPECT_EQ(l.count, 32);
  EXPECT_EQ(l.item_text[31], 100u + 93u);
  listbox_select(list, 2);
  const TextElement& row2 = text(l.rows[2]);
  EXPECT_EQ(row2.text_index, 106);
  EXPECT_EQ(row2.style, 16);
  EXPECT_EQ(row2.icon, 0x502u);
  EXPECT_EQ(text(l.rows[1]).icon_overlay, 0x503u);
  EXPECT_EQ(text(l.rows[4]).icon_overlay, 0u);
  EXPECT_TRUE(shown(l.down_mark));
  EXPECT_EQ(listbox_item_text(list, 32, 0), 0u);
  EXPECT_EQ(listbox_item_text(list, -1, 0), 0u);
  listbox_clear_items(list);
  EXPECT_EQ(l.count, 0);
  EXPECT_EQ(l.selected, 0);
  EXPECT_EQ(listbox_word_944(list), -1);
  EXPECT_EQ(l.item_a[0], 0u);
  EXPECT_EQ(l.item_text[5], 0u);
  for (uint32_t r = 0; r < LISTBOX_ROWS; ++r) EXPECT_FALSE(shown(l.rows[r])) << r;
  EXPECT_TRUE(shown(l.down_mark));
  destroy_object(list);
}

// The draw shows only the frame until it reports it has opened; then the rows are refreshed once.
TEST_F(ListBox, TheRowsAppearOnceTheFrameHasOpened) {
  const uint32_t list = five_rows();
  GuestStackFrame frame;
  const uint32_t texts = words(frame, 6, 40, 1);
  ListBoxScreen& l = lb(list);
  const int32_t row5_text = text(l.rows[5]).text_index;
  listbox_layout(list, texts, 6, 1, 0);
  // The layout fills the five window rows at once; the row past them keeps its text.
  EXPECT_EQ(text(l.rows[4]).text_index, 44);
  EXPECT_EQ(text(l.rows[5]).text_index, row5_text);
  guest_ref<FramePanelElement>(resolve_handle(l.frame)).open_state = 0;
  send_message(MSG_SCREEN_DRAW, 0, list, 0, 0);
  EXPECT_EQ(listbox_word_948(list), 0u);
  EXPECT_FALSE(shown(l.rows[0]));
  guest_ref<FramePanelElement>(resolve_handle(l.frame)).open_state = 1;
  send_message(MSG_SCREEN_DRAW, 0, list, 0, 0);
  EXPECT_EQ(listbox_word_948(list), 1u);
  EXPECT_TRUE(shown(l.rows[4]));
  EXPECT_FALSE(shown(l.rows[5]));
  EXPECT_EQ(text(l.rows[4]).text_index, 44);
  EXPECT_TRUE(lit(l.rows[0]));
  EXPECT_TRUE(shown(l.down_mark));
  destroy_object(list);
}

}  // namespace
