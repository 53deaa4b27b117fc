// The match options screen driven through its screen messages with pad presses: its rows open on
// the match globals (the units row reversed), the cursor runs 0, 1, 2, 3, 5 (and 4 where the
// catalogue entry offers the fog) and wraps, the score limit steps 3, 5, 7 without wrapping, and
// only an accept writes the choices back.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <utility>

#include "game/entity_base/entity_base_constants.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/elements/screen_elements.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "tests/game/screens/chooser_menus/page_fixture.h"

namespace {

class MatchOptions : public MenuPageTest {
 protected:
  void SetUp() override {
    MenuPageTest::SetUp();
    guest_write<int32_t>(MATCH_SCORE_LIMIT_ADDR, 5);
    match_option_health() = 1;
    guest_write<int32_t>(MATCH_OPTION_DAMAGE_ADDR, 0);
    match_units_off() = 1;
    match_option_weapon() = 0;
    guest_write<float>(SPLIT_FOG_END_ADDR, -1.0f);
    for (uint32_t i = 0; i < 11; ++i) guest_write<uint8_t>(MATCH_FOG_ROW_BYTES_ADDR + i, i == 1 ? 0 : 1);
    guest_write<uint32_t>(MATCH_FOG_ROW_CASES_ADDR, 0xAE4A4);
    guest_write<uint32_t>(MATCH_FOG_ROW_CASES_ADDR + 4, 0xAE522);
  }
  void open_for(int32_t entry) {
    set_current_catalogue_index(entry);
    page_ = open(MATCH_OPTIONS_CLASS, -1);
    ASSERT_NE(resolve_handle(page_), 0u);
  }
  void press(std::initializer_list<uint32_t> channels, uint32_t port = 3) {
    MenuPageTest::press(page_, channels, port);
  }
  const MatchOptionsScreen& s() const { return guest_ref<MatchOptionsScreen>(resolve_handle(page_)); }
  // The choice a two-way row shows: 1 first, 2 second, 0 when not exactly one.
  static int32_t shown(const ChoiceRow& r) {
    const bool a = highlighted(r.first), b = highlighted(r.second);
    return a == b ? 0 : a ? 1 : 2;
  }
  // The row whose label is highlighted (-1 for none or more than one) must be the cursor's.
  void expect_row(int32_t row) const {
    EXPECT_EQ(s().row, row);
    const uint32_t labels[6] = {s().row0_label, s().row1.label, s().row2.label,
                                s().row3.label, s().row4.label, s().row5.label};
    int32_t lit = -1, n = 0;
    for (int32_t r = 0; r < 6; ++r)
      if (highlighted(labels[r])) lit = r, ++n;
    EXPECT_EQ(n == 1 ? lit : -1, row);
  }
  uint32_t page_ = 0;
};

TEST_F(MatchOptions, FiveRowsOpenOnTheGlobalsAndOnlyAnAcceptWritesThem) {
  open_for(58);  // outside the entries that offer the fog
  EXPECT_EQ(s().row4.label, 0u);
  expect_row(0);
  EXPECT_TRUE(highlighted(s().limit_choice[1]));
  EXPECT_FALSE(highlighted(s().limit_choice[0]) || highlighted(s().limit_choice[2]));
  EXPECT_EQ(shown(s().row1), 2);
  EXPECT_EQ(shown(s().row2), 1);
  EXPECT_EQ(shown(s().row3), 1);  // units off: the first choice
  EXPECT_EQ(shown(s().row5), 1);

  for (const int32_t row : {1, 2, 3, 5, 0}) {
    press({PAD_DPAD_DOWN});
    expect_row(row);
  }
  for (const int32_t row : {5, 3, 2, 1, 0}) {  // and back up the same way
    press({PAD_DPAD_UP});
    expect_row(row);
  }
  // Rows 1 and 2 each turn their own pair, the other keeping its choice; then both turn back.
  press({PAD_DPAD_DOWN});
  press({PAD_DPAD_LEFT});
  EXPECT_EQ(shown(s().row1), 1);
  EXPECT_EQ(shown(s().row2), 1);
  press({PAD_DPAD_DOWN});
  press({PAD_DPAD_RIGHT});
  EXPECT_EQ(shown(s().row2), 2);
  EXPECT_EQ(shown(s().row1), 1);
  press({PAD_DPAD_LEFT});
  press({PAD_DPAD_UP});
  press({PAD_DPAD_RIGHT});
  EXPECT_EQ(shown(s().row1), 2);
  EXPECT_EQ(shown(s().row2), 1);
  press({PAD_DPAD_UP});
  expect_row(0);
  press({PAD_DPAD_UP});
  expect_row(5);
  press({PAD_DPAD_RIGHT});
  EXPECT_EQ(shown(s().row5), 2);
  // Up and left together: the cursor moves, the left still belongs to row 5.
  press({PAD_DPAD_UP, PAD_DPAD_LEFT});
  expect_row(3);
  EXPECT_EQ(shown(s().row5), 1);
  press({PAD_DPAD_RIGHT});
  EXPECT_EQ(shown(s().row3), 2);
  press({PAD_DPAD_DOWN});
  press({PAD_DPAD_RIGHT});
  EXPECT_EQ(shown(s().row5), 2);
  press({PAD_DPAD_DOWN});  // row 0
  for (const int32_t limit : {7, 7}) {
    press({PAD_DPAD_RIGHT});
    EXPECT_EQ(s().score_limit, limit);
  }
  // Down the limits one step a press to 3 and no further, and back up to 7.
  const std::pair<uint32_t, int32_t> steps[] = {
      {PAD_DPAD_LEFT, 5}, {PAD_DPAD_LEFT, 3}, {PAD_DPAD_LEFT, 3}, {PAD_DPAD_RIGHT, 5}, {PAD_DPAD_RIGHT, 7}};
  for (const auto& [button, limit] : steps) {
    press({button});
    EXPECT_EQ(s().score_limit, limit);
  }
  EXPECT_TRUE(highlighted(s().limit_choice[2]));
  EXPECT_FALSE(highlighted(s().limit_choice[1]));

  press({PAD_B}, 1);  // any port: back, and nothing written
  EXPECT_EQ(s().backed_out, 1);
  EXPECT_EQ(sound_requests().back, 1u);
  EXPECT_EQ(guest_read<int32_t>(MATCH_SCORE_LIMIT_ADDR), 5);
  EXPECT_EQ(match_units_off(), 1);
  press({PAD_A}, 2);
  EXPECT_EQ(s().accepted, 1);
  EXPECT_EQ(sound_requests().confirm, 1u);
  EXPECT_EQ(guest_read<int32_t>(MATCH_SCORE_LIMIT_ADDR), 7);
  EXPECT_EQ(match_units_off(), 0);
  EXPECT_EQ(match_option_weapon(), 1);
  EXPECT_EQ(match_option_health(), 1);
  EXPECT_EQ(guest_read<int32_t>(MATCH_OPTION_DAMAGE_ADDR), 0);
  EXPECT_EQ(guest_read<float>(SPLIT_FOG_END_ADDR), -1.0f);  // no fog row
}

// The direction gate and the repeat time are the screen's own words: a press at most 24 ms after
// the last one read is not read, one after that is; each direction read asks for the move sound.
TEST_F(MatchOptions, APressInsideTheInputGateIsNotRead) {
  open_for(58);
  press({PAD_DPAD_DOWN});
  expect_row(1);
  EXPECT_EQ(sound_requests().move, 1u);
  EXPECT_EQ(s().next_input_time, message_clock_ms() + 24);
  EXPECT_EQ(s().repeat_time, message_clock_ms() + 495);
  sound_requests() = SoundRequests{};
  MenuPageTest::press(page_, {PAD_DPAD_DOWN}, 3, 24);
  expect_row(1);
  EXPECT_EQ(sound_requests().move, 0u);
  MenuPageTest::press(page_, {PAD_DPAD_DOWN}, 3, 1);
  expect_row(2);
  EXPECT_EQ(sound_requests().move, 1u);
}

// The layout from an off-origin screen (30, 20)-(610, 460), centre (320, 240): the panel 524 by
// 280 back from the centre by the image's offsets, the title centred 90 down, the row labels 10 in
// at each row's height (the fog row lowest), the three limits side by side on row 0 and each
// two-way row's pair, all from 290 plus twice the screen's left.
TEST_F(MatchOptions, TheLayoutFollowsTheScreensRectangle) {
  using R = std::array<int32_t, 4>;
  guest_write<float>(MATCH_PANEL_OFFSET_X_ADDR, 262.0f);
  guest_write<float>(MATCH_PANEL_OFFSET_Y_ADDR, 150.0f);
  set_current_catalogue_index(60);
  GuestStackFrame frame;
  const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
  std::memset(g2h(record), 0, SCREEN_RECORD_BYTES);
  guest_ref<ScreenInitRecord>(record).rect = {30, 20, 610, 460};
  guest_ref<ScreenInitRecord>(record).pad = 0xFFFFFFFFu;
  page_ = create_object(SCREEN_GROUP, MATCH_OPTIONS_CLASS, record, SCREEN_RECORD_BYTES);
  ASSERT_NE(resolve_handle(page_), 0u);
  const auto rect = [](uint32_t e) {
    const ScreenElement& el = guest_ref<ScreenElement>(resolve_handle(e));
    return R{el.rect[0], el.rect[1], el.rect[2], el.rect[3]};
  };
  EXPECT_EQ(rect(s().panel_element), (R{58, 90, 582, 370}));
  EXPECT_EQ(rect(s().title_element), (R{40, 110, 600, 130}));
  const struct {
    uint32_t label;
    int32_t y;
    const ChoiceRow* pair;
  } rows[] = {{s().row0_label, 120, nullptr}, {s().row1.label, 156, &s().row1}, {s().row2.label, 192, &s().row2},
              {s().row3.label, 228, &s().row3}, {s().row5.label, 264, &s().row5}, {s().row4.label, 300, &s().row4}};
  const R first = rect(s().row1.first), second = rect(s().row1.second);
  const int32_t a = second[0] - first[0];  // the first choice's text width and 30
  EXPECT_GE(a, 30);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.y);
    EXPECT_EQ(rect(row.label), (R{56, 20 + row.y, 270, 46 + row.y}));
    if (!row.pair) continue;
    EXPECT_EQ(rect(row.pair->first), (R{350, 20 + row.y, 350 + a + 10, 46 + row.y}));
    const R b = rect(row.pair->second);
    EXPECT_EQ((R{b[0], b[1], b[3]}), (R{350 + a, 20 + row.y, 46 + row.y}));
    EXPECT_GE(b[2] - b[0], 40);
  }
  const int32_t step = rect(s().limit_choice[1])[0] - rect(s().limit_choice[0])[0];
  EXPECT_GE(step, 30);
  for (int32_t j = 0; j < 3; ++j)
    EXPECT_EQ(rect(s().limit_choice[j]), (R{350 + j * step, 140, 350 + j * step + step + 10, 166})) << j;
  // The texts: the title centred without a bar; each row's name left-aligned and its choices
  // (the two-way rows' first and second, the limits 3, 5 and 7) centred, all with the rows' bar.
  using L = std::array<int32_t, 4>;
  EXPECT_EQ(look(s().title_element), (L{0x74C, 1, 2, 18}));
  const std::pair<uint32_t, int32_t> names[] = {{s().row0_label, 0x750}, {s().row1.label, 0x751},
                                                {s().row2.label, 0x75A}, {s().row3.label, 0x74E},
                                                {s().row4.label, 0x74F}, {s().row5.label, 0x74D}};
  for (const auto& [label, text] : names) EXPECT_EQ(look(label), (L{text, 2, 1, 18})) << std::hex << text;
  for (const ChoiceRow* pair : {&s().row1, &s().row2, &s().row3, &s().row4, &s().row5}) {
    EXPECT_EQ(look(pair->first), (L{0x3AA, 2, 2, 18}));
    EXPECT_EQ(look(pair->second), (L{0x3A9, 2, 2, 18}));
  }
  for (int32_t j = 0; j < 3; ++j) EXPECT_EQ(look(s().limit_choice[j]), (L{0x32A + 2 * j, 2, 2, 18})) << j;
}

// Inside the fog entries (59-69) the entry's byte decides: the not-offered case leaves the fog
// row out, so the cursor wraps from row 5 to row 0.
TEST_F(MatchOptions, AFogEntryWhoseByteNamesTheOtherCaseHasNoFogRow) {
  open_for(59);
  EXPECT_EQ(s().row4.label, 0u);
  press({PAD_DPAD_UP});
  expect_row(5);
  press({PAD_DPAD_DOWN});
  expect_row(0);
}

// The fog entries run from 59 to 69 inclusive: with every byte naming the offered case, the
// entries at both ends have the fog row and their neighbours outside have none.
TEST_F(MatchOptions, TheFogEntriesRunFrom59To69Inclusive) {
  for (uint32_t i = 0; i < 11; ++i) guest_write<uint8_t>(MATCH_FOG_ROW_BYTES_ADDR + i, 0);
  for (const auto& [entry, fog] : {std::pair{58, false}, {59, true}, {64, true}, {69, true}, {70, false}}) {
    SCOPED_TRACE(entry);
    open_for(entry);
    EXPECT_EQ(s().row4.label != 0u, fog);
    destroy_object(page_);
  }
}

// With panel opening on, the frame panel opens over several draws and the screen counts as open
// only from the draw after it has.
TEST_F(MatchOptions, ThePanelOpensOverSeveralDrawsFirst) {
  set_panel_opening_enabled(1);
  open_for(58);
  set_panel_opening_enabled(0);
  const uint32_t panel = s().panel_element;
  ASSERT_NE(panel, 0u);
  EXPECT_EQ(handle_class(panel), 2u);
  int draws = 0;
  while (!element_word_80(panel) && draws < 50) {
    send_message(MSG_SCREEN_DRAW, 0, page_, 0, 0);
    ++draws;
    EXPECT_EQ(s().panel_open, 0u) << draws;
  }
  EXPECT_GT(draws, 1);
  send_message(MSG_SCREEN_DRAW, 0, page_, 0, 0);
  EXPECT_NE(s().panel_open, 0u);
}

// A panel told to open at once shows one beyond its height and is open from its next draw. The
// title size setter writes the panel's caption size.
TEST_F(MatchOptions, APanelToldToOpenAtOnceIsOpenFromItsNextDraw) {
  set_panel_opening_enabled(1);
  open_for(58);
  set_panel_opening_enabled(0);
  const uint32_t panel = s().panel_element;
  ASSERT_NE(resolve_handle(panel), 0u);
  const FramePanelElement& p = guest_ref<FramePanelElement>(resolve_handle(panel));
  ASSERT_EQ(p.open_state, 0u);
  guest_ref<FramePanelElement>(resolve_handle(panel)).head.rect[1] += 30;  // a panel off the top edge
  guest_ref<FramePanelElement>(resolve_handle(panel)).head.rect[3] += 30;
  panel_open_at_once(panel);
  EXPECT_EQ(p.open_height, p.head.rect[3] - p.head.rect[1] + 1);
  send_message(MSG_SCREEN_DRAW, 0, page_, 0, 0);
  EXPECT_EQ(p.open_state, 1u);
  element_set_word44_b(panel, 0x41A00000);  // 20.0
  EXPECT_FLOAT_EQ(p.caption_size, 20.0f);
}

// With the image's case tables planted as the game holds them, an entry whose byte names the
// offered case gets the fog row last: the cursor runs 5, 4, 0 and up from 0 lands on 4, then 5.
TEST_F(MatchOptions, TheFogRowStandsLastWhereTheEntryOffersIt) {
  const uint32_t label_cases[6] = {0xAD9C6, 0xAD9DD, 0xAD9F4, 0xAD998, 0xAD9AF, 0xAD981};
  const uint32_t row_cases[6] = {0xAFDAA, 0xAFDC2, 0xAFDDA, 0xAFD88, 0xAFE14, 0xAFDFC};
  for (uint32_t r = 0; r < 6; ++r) {
    guest_write<uint32_t>(MATCH_LABEL_CASES_ADDR + 4 * r, label_cases[r]);
    guest_write<uint32_t>(MATCH_ROW_CASES_ADDR + 4 * r, row_cases[r]);
  }
  open_for(60);
  ASSERT_NE(s().row4.label, 0u);
  EXPECT_EQ(shown(s().row4), 1);  // fog off
  guest_write<float>(SPLIT_FOG_END_ADDR, 7.0f);
  press({PAD_START});
  EXPECT_EQ(guest_read<float>(SPLIT_FOG_END_ADDR), -1.0f);  // an accept with the fog off writes no fog
  for (const int32_t row : {4, 5, 3, 2, 1, 0}) {  // up round every row, the fog row first
    press({PAD_DPAD_UP});
    expect_row(row);
  }
  press({PAD_DPAD_UP});
  expect_row(4);
  press({PAD_DPAD_RIGHT});
  EXPECT_EQ(shown(s().row4), 2);
  press({PAD_DPAD_DOWN});
  expect_row(0);
  press({PAD_DPAD_LEFT});
  EXPECT_EQ(s().score_limit, 3);
  press({PAD_START});
  EXPECT_EQ(guest_read<float>(SPLIT_FOG_END_ADDR), 500.0f);
  EXPECT_EQ(guest_read<int32_t>(MATCH_SCORE_LIMIT_ADDR), 3);
}

// The screen's teardown takes every element it made with it, the fog row's too.
TEST_F(MatchOptions, DestroyingTheScreenDestroysAllItsElements) {
  open_for(60);
  const MatchOptionsScreen m = s();
  ASSERT_NE(m.row4.label, 0u);
  const uint32_t elements[] = {m.panel_element,   m.title_element, m.row0_label,  m.limit_choice[0], m.limit_choice[1],
                               m.limit_choice[2], m.row1.label,    m.row1.first,  m.row1.second,     m.row2.label,
                               m.row2.first,      m.row2.second,   m.row3.label,  m.row3.first,      m.row3.second,
                               m.row4.label,      m.row4.first,    m.row4.second, m.row5.label,      m.row5.first,
                               m.row5.second};
  for (const uint32_t e : elements) ASSERT_NE(resolve_handle(e), 0u);
  destroy_object(page_);
  EXPECT_EQ(resolve_handle(page_), 0u);
  for (size_t k = 0; k < std::size(elements); ++k) EXPECT_EQ(resolve_handle(elements[k]), 0u) << k;
}

}  // namespace
