// The entity selection screen's pad handling, one update at a time on a screen whose elements are
// not made: the focus moves between the accept, roster and appearance rows, the roster entry and
// the appearance step (wrapping, passing over what cannot be chosen), the X button jumps a row of
// the roster, A records the choice and B cancels, keeping the choices unless the level allows only
// the first roster entry.
#include <gtest/gtest.h>

#include <vector>

#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/front_end_flow/front_end_select.h"
#include "game/game_shell/pad_records.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/screens.h"
#include "runtime/guest_abi.h"
#include "tests/game/front_end_flow/catalogue_reset.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/support/image_bytes.h"

namespace {

constexpr uint32_t SELECT_CLASS = 8, PORT = 1;
constexpr int32_t ACCEPT_ROW = 0, ROSTER_ROW = 1, APPEARANCE_ROW = 2;
constexpr int32_t ENTRY = 4;             // the current catalogue entry
constexpr int32_t FIRST_ROSTER_ONLY = 5;  // the catalogue group whose levels take only the first entry

class EntitySelectPads : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    plant_image_bytes(front_end_image_bytes());
    front_end_test::reset_catalogue();
    front_end_test::catalogue_entry_ref(ENTRY).group = 3;
    set_current_catalogue_index(ENTRY);
    progress_reset();
    game_flags_set(0x4);  // every roster requirement met
    for (uint32_t n = 0; n < ROSTER_ENTRIES; ++n)
      roster_entry(n) = RosterEntry{.name = 0, .requirement_a = -1, .requirement_b = -1, .showcase = 0};
    for (uint32_t k = 0; k <= PAD_PORTS; ++k) pad_record_ref(k) = PadRecord{};
    set_player_port(0, static_cast<int32_t>(PORT));
    sound_requests() = SoundRequests{};
    add_registry(SCREEN_GROUP, 16);
    add_class(SCREEN_GROUP, SELECT_CLASS, sizeof(EntitySelectScreen));
    screen_ = create(SCREEN_GROUP, SELECT_CLASS);
    s().head.pad = PORT;
  }
  void TearDown() override {
    for (uint32_t k = 0; k <= PAD_PORTS; ++k) pad_record_ref(k) = PadRecord{};
    game_flags_clear();
    GroupBaseTest::TearDown();
  }
  EntitySelectScreen& s() { return guest_ref<EntitySelectScreen>(resolve_handle(screen_)); }
  // One update with `channel` pressed on the screen's pad (none: PAD_CHANNELS).
  void press(uint32_t channel) {
    if (channel < PAD_CHANNELS) pad_record_ref(PORT).pressed[channel] = 1;
    manager13k_process_pads(resolve_handle(screen_), screen_);
    pad_record_ref(PORT) = PadRecord{};
  }
  void place(int32_t row, int32_t roster, int32_t appearance) {
    s().row = row;
    s().roster_index = roster;
    s().appearance_index = appearance;
    s().accepted = s().cancelled = 0;
    sound_requests() = SoundRequests{};
  }
  uint32_t screen_ = 0;
};

// Up and down move the focus around the three rows in both directions, each with the move sound;
// no press leaves the row.
TEST_F(EntitySelectPads, UpAndDownMoveTheFocusRoundTheThreeRows) {
  struct Case {
    int32_t row;
    uint32_t channel;
    int32_t row_after;
  };
  const Case cases[] = {
      {ACCEPT_ROW, PAD_DPAD_UP, APPEARANCE_ROW},   {ACCEPT_ROW, PAD_DPAD_DOWN, ROSTER_ROW},
      {ROSTER_ROW, PAD_DPAD_UP, ACCEPT_ROW},       {ROSTER_ROW, PAD_DPAD_DOWN, APPEARANCE_ROW},
      {APPEARANCE_ROW, PAD_DPAD_UP, ROSTER_ROW},   {APPEARANCE_ROW, PAD_DPAD_DOWN, ACCEPT_ROW},
      {ROSTER_ROW, PAD_CHANNELS, ROSTER_ROW},      {APPEARANCE_ROW, PAD_CHANNELS, APPEARANCE_ROW},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " channel " << c.channel);
    place(c.row, 7, 3);
    press(c.channel);
    EXPECT_EQ(s().row, c.row_after);
    EXPECT_EQ(sound_requests().move, c.row_after != c.row ? 1u : 0u);
    EXPECT_EQ(s().roster_index, 7);
    EXPECT_EQ(s().appearance_index, 3);
  }
}

// Left and right on the appearance row step the appearance, wrapping at both ends and passing over
// the appearances not yet earned; the special roster entry keeps its appearance.
TEST_F(EntitySelectPads, TheAppearanceStepsWrapsAndPassesOverTheUnearned) {
  enum Earned { ALL, SOME, START };  // every appearance, those of the start (0-2) with 5 and 9, the start's
  struct Case {
    const char* what;
    Earned earned;
    int32_t roster, appearance;
    uint32_t channel;
    int32_t after;
  };
  constexpr int32_t LAST = static_cast<int32_t>(APPEARANCES) - 1;
  const Case cases[] = {
      {"right", ALL, 7, 4, PAD_DPAD_RIGHT, 5},
      {"left", ALL, 7, 4, PAD_DPAD_LEFT, 3},
      {"right from the last wraps to the first", ALL, 7, LAST, PAD_DPAD_RIGHT, 0},
      {"left from the first wraps to the last", ALL, 7, 0, PAD_DPAD_LEFT, LAST},
      {"right passes over the unearned", SOME, 7, 2, PAD_DPAD_RIGHT, 5},
      {"right again", SOME, 7, 5, PAD_DPAD_RIGHT, 9},
      {"right from the last earned wraps to the first", SOME, 7, 9, PAD_DPAD_RIGHT, 0},
      {"left passes over the unearned", SOME, 7, 9, PAD_DPAD_LEFT, 5},
      {"left from the first wraps to the last earned", SOME, 7, 0, PAD_DPAD_LEFT, 9},
      {"the start's appearances alone: right from the third wraps", START, 7, 2, PAD_DPAD_RIGHT, 0},
      {"the special entry keeps its appearance", ALL, ROSTER_SPECIAL, 4, PAD_DPAD_RIGHT, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    progress_reset();
    game_flags_clear();
    game_flags_set(c.earned == ALL ? 0x4u | 0x80u : 0x4u);
    if (c.earned == SOME) {
      progress_flag_set(5);
      progress_flag_set(9);
    }
    place(APPEARANCE_ROW, c.roster, c.appearance);
    press(c.channel);
    EXPECT_EQ(s().appearance_index, c.after);
    EXPECT_EQ(s().row, APPEARANCE_ROW);
    EXPECT_EQ(sound_requests().move, c.after != c.appearance ? 1u : 0u);
  }
}

// Left and right on the roster row step through the roster within the row of five shown: past the
// row's end to the special entry when it can be chosen (a bonus level with rank 16 earned), else
// round to the row's other end; from the special entry back into the row last shown (none when
// that row is not one of the three).
TEST_F(EntitySelectPads, TheRosterStepsWithinItsRowAndThroughTheSpecialEntry) {
  struct Case {
    int32_t roster;
    uint32_t channel;
    int32_t after;
    bool special = false;  // the special entry can be chosen
    int32_t row = -1;      // the row last shown, for the special entry
  };
  const Case cases[] = {
      {2, PAD_DPAD_RIGHT, 3},
      {3, PAD_DPAD_RIGHT, 4},
      {4, PAD_DPAD_RIGHT, 0},
      {7, PAD_DPAD_RIGHT, 8},
      {9, PAD_DPAD_RIGHT, 5},
      {14, PAD_DPAD_RIGHT, 10},
      {3, PAD_DPAD_LEFT, 2},
      {1, PAD_DPAD_LEFT, 0},
      {0, PAD_DPAD_LEFT, 4},
      {5, PAD_DPAD_LEFT, 9},
      {10, PAD_DPAD_LEFT, 14},
      {4, PAD_DPAD_RIGHT, ROSTER_SPECIAL, true},
      {10, PAD_DPAD_LEFT, ROSTER_SPECIAL, true},
      {ROSTER_SPECIAL, PAD_DPAD_RIGHT, 5, true, 1},
      {ROSTER_SPECIAL, PAD_DPAD_LEFT, 14, true, 2},
      {ROSTER_SPECIAL, PAD_DPAD_RIGHT, 0, true, 0},
      {ROSTER_SPECIAL, PAD_DPAD_LEFT, ROSTER_SPECIAL, true, 3},
      {ROSTER_SPECIAL, PAD_DPAD_RIGHT, ROSTER_SPECIAL, true, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.roster << (c.channel == PAD_DPAD_LEFT ? " left" : " right")
                                    << (c.special ? ", special open" : ""));
    const int32_t entry = c.special ? CATALOGUE_BONUS_FIRST : ENTRY;
    front_end_test::catalogue_entry_ref(entry).flags = CATALOGUE_WIDE_ROSTER;
    set_current_catalogue_index(entry);
    progress_record().ranks[16] = c.special ? 1 : 0;
    place(ROSTER_ROW, c.roster, 3);
    if (c.row >= 0) s().roster_row = c.row;
    press(c.channel);
    EXPECT_EQ(s().roster_index, c.after);
    EXPECT_EQ(sound_requests().move, 1u);
  }
  // With no entry that can be chosen a step goes round once and leaves the entry as it was.
  game_flags_clear();
  progress_record().ranks[16] = 0;
  for (uint32_t n = 0; n < ROSTER_ENTRIES; ++n) roster_entry(n).requirement_a = 7;
  for (const uint32_t channel : {PAD_DPAD_RIGHT, PAD_DPAD_LEFT}) {
    place(ROSTER_ROW, 2, 3);
    press(channel);
    EXPECT_EQ(s().roster_index, 2) << (channel == PAD_DPAD_LEFT ? "left" : "right");
  }
}

// X on the roster row jumps to the same place of the next row of five (from the last row to the
// first), onto the next entry that can be chosen; no press, or the special entry, stays.
TEST_F(EntitySelectPads, XJumpsTheRosterByARow) {
  struct Case {
    int32_t roster;
    uint32_t channel;
    int32_t after;
    uint32_t locked = 0;  // a roster entry made unchoosable
  };
  const Case cases[] = {
      {2, PAD_X, 7},  {8, PAD_X, 13},         {13, PAD_X, 3}, {2, PAD_X, 12, 7}, {2, PAD_CHANNELS, 2},
      {0, PAD_X, 5},  {5, PAD_X, 10},         {11, PAD_X, 1}, {ROSTER_SPECIAL, PAD_X, ROSTER_SPECIAL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.roster << " locked " << c.locked);
    if (c.locked) roster_entry(c.locked).requirement_b = -4;  // a bonus entry: not in this level
    place(ROSTER_ROW, c.roster, 3);
    press(c.channel);
    EXPECT_EQ(s().roster_index, c.after);
    if (c.after != ROSTER_SPECIAL) {
      EXPECT_EQ(s().roster_row, c.after / 5);
    }
    EXPECT_EQ(s().row, ROSTER_ROW);
    if (c.locked) roster_entry(c.locked).requirement_b = -1;
  }
  // The jump is there only while entry 10 or entry 5 can be chosen.
  const struct {
    std::vector<uint32_t> locked;
    int32_t after;
  } gates[] = {{{10, 5}, 2}, {{10, 6}, 7}, {{5}, 7}, {{10}, 7}};
  for (const auto& g : gates) {
    SCOPED_TRACE(testing::Message() << "locked " << g.locked.size() << " from " << g.locked[0]);
    for (const uint32_t n : g.locked) roster_entry(n).requirement_b = -4;
    place(ROSTER_ROW, 2, 3);
    press(PAD_X);
    EXPECT_EQ(s().roster_index, g.after);
    for (const uint32_t n : g.locked) roster_entry(n).requirement_b = -1;
  }
}

// The left stick steers as the d-pad does, by its press edge on the side it is pushed to: a push
// moves as the d-pad's direction would; held without a new edge it does nothing.
TEST_F(EntitySelectPads, TheLeftSticksPushMovesAsTheDPadDoes) {
  const struct {
    uint32_t stick;
    float value;
    bool edge;
    uint32_t dpad;  // the d-pad direction it stands for (PAD_CHANNELS: none)
  } cases[] = {{PAD_LEFT_Y, 0.8f, true, PAD_DPAD_UP},    {PAD_LEFT_Y, -0.8f, true, PAD_DPAD_DOWN},
               {PAD_LEFT_X, -0.8f, true, PAD_DPAD_LEFT}, {PAD_LEFT_X, 0.8f, true, PAD_DPAD_RIGHT},
               {PAD_LEFT_Y, -0.8f, false, PAD_CHANNELS}, {PAD_LEFT_X, 0.8f, false, PAD_CHANNELS}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stick " << c.stick << " at " << c.value << (c.edge ? " pushed" : " held"));
    place(ROSTER_ROW, 7, 3);
    press(c.dpad);
    const int32_t row = s().row, roster = s().roster_index;
    place(ROSTER_ROW, 7, 3);
    pad_record_ref(PORT).value[c.stick] = c.value;
    pad_record_ref(PORT).pressed[c.stick] = c.edge ? 1 : 0;
    manager13k_process_pads(resolve_handle(screen_), screen_);
    pad_record_ref(PORT) = PadRecord{};
    EXPECT_EQ(s().row, row);
    EXPECT_EQ(s().roster_index, roster);
  }
}

// The row-jump hint: every update hides it first, and the roster row shows it again while a jump
// to entry 10 is possible (entry 10 can be chosen and the entry is not the special one); the
// other rows leave it hidden.
TEST_F(EntitySelectPads, TheRowJumpHintShowsOnTheRosterRowOnlyWhileEntryTenCanBeChosen) {
  add_registry(ELEMENT_GROUP, 4);
  add_class(ELEMENT_GROUP, 0, 64);
  const uint32_t hint = create(ELEMENT_GROUP, 0);
  ASSERT_NE(resolve_handle(hint), 0u);
  s().hint_element = hint;
  const struct {
    int32_t row, roster;
    uint32_t locked;  // a roster entry made unchoosable (0: none)
    bool shown;
  } cases[] = {
      {ROSTER_ROW, 2, 0, true},   {ROSTER_ROW, 12, 5, true},
      {ROSTER_ROW, 2, 10, false}, {ROSTER_ROW, ROSTER_SPECIAL, 0, false},
      {ACCEPT_ROW, 2, 0, false},  {APPEARANCE_ROW, 7, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "row " << c.row << " roster " << c.roster << " locked " << c.locked);
    if (c.locked) roster_entry(c.locked).requirement_b = -4;
    set_instance_flag2(hint, c.shown ? 0 : 1);  // the other way round before the update
    place(c.row, c.roster, 3);
    press(PAD_CHANNELS);
    EXPECT_EQ(element_is_shown(hint) != 0, c.shown);
    EXPECT_EQ(s().row, c.row);
    if (c.locked) roster_entry(c.locked).requirement_b = -1;
  }
}

// B cancels with the back sound; the choices shown are kept for the player and the second player
// leaves, but not on a level that takes only the first roster entry.
TEST_F(EntitySelectPads, BackCancelsAndKeepsTheChoicesWhereTheLevelAllowsThem) {
  for (const bool first_only : {false, true}) {
    SCOPED_TRACE(first_only ? "first roster entry only" : "any roster entry");
    front_end_test::catalogue_entry_ref(ENTRY).group = first_only ? FIRST_ROSTER_ONLY : 3;
    roster_choice(0) = 1;
    appearance_choice(0) = 2;
    player_joined(1) = 1;
    place(ROSTER_ROW, 7, 3);
    press(PAD_B);
    EXPECT_EQ(s().cancelled, 1);
    EXPECT_EQ(s().accepted, 0);
    EXPECT_EQ(sound_requests().back, 1u);
    EXPECT_EQ(roster_choice(0), first_only ? 1 : 7);
    EXPECT_EQ(appearance_choice(0), first_only ? 2 : 3);
    EXPECT_EQ(player_joined(1), first_only ? 1u : 0u);
  }
}

// A on the roster or appearance row takes that choice and brings the focus to the accept row; A
// there accepts the screen with the choices.
TEST_F(EntitySelectPads, AOnARowTakesItsChoiceAndOnTheAcceptRowAccepts) {
  roster_choice(0) = 1;
  appearance_choice(0) = 2;
  place(ROSTER_ROW, 7, 3);
  press(PAD_A);
  EXPECT_EQ(s().row, ACCEPT_ROW);
  EXPECT_EQ(roster_choice(0), 7);
  EXPECT_EQ(appearance_choice(0), 2);
  EXPECT_EQ(sound_requests().confirm, 1u);
  EXPECT_EQ(s().accepted, 0);

  place(APPEARANCE_ROW, 8, 5);
  press(PAD_A);
  EXPECT_EQ(s().row, ACCEPT_ROW);
  EXPECT_EQ(roster_choice(0), 7);
  EXPECT_EQ(appearance_choice(0), 5);

  place(ACCEPT_ROW, 3, 6);
  press(PAD_A);
  EXPECT_EQ(s().accepted, 1);
  EXPECT_EQ(s().cancelled, 0);
  EXPECT_EQ(roster_choice(0), 3);
  EXPECT_EQ(appearance_choice(0), 6);
}

// The second player's screen listens to every pad but player one's: A on another port accepts and
// makes that port player two's, joined; player one's own press is dropped, and so is one in the
// record after the four ports' (no pad). A screen held by one pad (port 0 too) hears that pad
// alone. On player one's screen an accepting press leaves player two's port and joining alone.
TEST_F(EntitySelectPads, TheSecondPlayersAcceptTakesThePortThatPressedIt) {
  constexpr int32_t UNSET_PORT = 0;
  const struct {
    uint32_t player;
    int32_t pad;  // the screen's pad (-1: any)
    uint32_t press_port;
    bool accepted;
    int32_t second_port;
    uint32_t joined;
  } cases[] = {{1, -1, 3, true, 3, 1},
               {1, -1, 2, true, 2, 1},
               {1, -1, PORT, false, UNSET_PORT, 0},
               {1, -1, PAD_PORTS, false, UNSET_PORT, 0},
               {1, 0, 3, false, UNSET_PORT, 0},
               {1, 0, 0, true, 0, 1},
               {0, static_cast<int32_t>(PORT), PORT, true, UNSET_PORT, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "player " << c.player << ", press on " << c.press_port);
    set_player_port(1, UNSET_PORT);
    player_joined(1) = 0;
    s().player = c.player;
    s().head.pad = static_cast<uint32_t>(c.pad);
    place(ACCEPT_ROW, 3, 6);
    pad_record_ref(c.press_port).pressed[PAD_A] = 1;
    manager13k_process_pads(resolve_handle(screen_), screen_);
    for (uint32_t k = 0; k <= PAD_PORTS; ++k) pad_record_ref(k) = PadRecord{};
    EXPECT_EQ(s().accepted, c.accepted ? 1 : 0);
    EXPECT_EQ(player_port(1), c.second_port);
    EXPECT_EQ(player_joined(1), c.joined);
    if (c.accepted) {
      EXPECT_EQ(roster_choice(c.player), 3);
    }
  }
  set_player_port(1, UNSET_PORT);
}

// Before it reads the pads, the first player's screen clears the records of the other three ports,
// the second player's screen clears player one's record alone; the record after the four ports'
// is no pad's and stays either way.
TEST_F(EntitySelectPads, TheUpdateClearsTheRecordsOfThePadsTheScreenDoesNotListenTo) {
  for (const uint32_t player : {0u, 1u}) {
    SCOPED_TRACE(testing::Message() << "player " << player);
    s().player = player;
    for (uint32_t k = 0; k <= PAD_PORTS; ++k) pad_record_ref(k).value[PAD_LEFT_TRIGGER] = 0.25f + k;
    manager13k_process_pads(resolve_handle(screen_), screen_);
    for (uint32_t k = 0; k <= PAD_PORTS; ++k) {
      const bool cleared = k < PAD_PORTS && (player == 0 ? k != PORT : k == PORT);
      EXPECT_EQ(pad_record_ref(k).value[PAD_LEFT_TRIGGER], cleared ? 0.0f : 0.25f + k) << "record " << k;
    }
  }
}

// Which roster entries a level lets the player take: the first five and the special entry always
// (their requirements met), entries 5-14 only on a level with the wide roster or on a bonus
// entry; an entry whose requirement is not met, or an index past the roster, never.
TEST_F(EntitySelectPads, TheLevelDecidesWhichRosterEntriesCanBeTaken) {
  struct Case {
    int32_t entry;  // the current catalogue entry
    bool wide;      // its wide-roster flag
    int32_t roster;
    bool usable;
  };
  const Case cases[] = {
      {ENTRY, false, 0, true},   {ENTRY, false, 4, true},   {ENTRY, false, 5, false},
      {ENTRY, false, 14, false}, {ENTRY, false, ROSTER_SPECIAL, true},
      {ENTRY, true, 5, true},    {ENTRY, true, 14, true},
      {CATALOGUE_BONUS_FIRST - 1, false, 9, false}, {CATALOGUE_BONUS_FIRST, false, 9, true},
      {ENTRY, true, static_cast<int32_t>(ROSTER_ENTRIES), false}, {ENTRY, true, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "entry " << c.entry << (c.wide ? " wide" : "") << ", roster " << c.roster);
    front_end_test::catalogue_entry_ref(c.entry).flags = c.wide ? CATALOGUE_WIDE_ROSTER : 0;
    set_current_catalogue_index(c.entry);
    EXPECT_EQ(manager13k_roster_usable(c.roster), c.usable ? 1u : 0u);
    front_end_test::catalogue_entry_ref(c.entry).flags = 0;
  }
  // An unmet requirement: a level of the catalogue not done, with no flag meeting every one.
  game_flags_clear();
  roster_entry(2).requirement_a = 7;
  set_current_catalogue_index(ENTRY);
  EXPECT_EQ(manager13k_roster_usable(2), 0u);
  EXPECT_EQ(manager13k_roster_usable(3), 1u);
}

}  // namespace

// The focused row's arrows light while the pad is held towards them, by the d-pad (its state of
// the last poll) or by the left stick's position, with no press edge needed: the arrow held
// towards is selected and the other deselected; the other row's arrows get nothing.
TEST_F(EntitySelectPads, TheFocusedRowsArrowsLightWhileThePadIsHeldTowardsThem) {
  add_registry(ELEMENT_GROUP, 8);
  add_class(ELEMENT_GROUP, 0, 16);
  s().roster_arrow_left = create(ELEMENT_GROUP, 0);
  s().roster_arrow_right = create(ELEMENT_GROUP, 0);
  s().appearance_arrow_left = create(ELEMENT_GROUP, 0);
  s().appearance_arrow_right = create(ELEMENT_GROUP, 0);
  const struct {
    const char* name;
    int32_t row;
    uint32_t dpad;  // held on the d-pad (PAD_CHANNELS: none)
    float stick_x;
    bool left_lit, right_lit;
  } cases[] = {
      {"roster row, d-pad left", ROSTER_ROW, PAD_DPAD_LEFT, 0.0f, true, false},
      {"roster row, stick right", ROSTER_ROW, PAD_CHANNELS, 0.7f, false, true},
      {"appearance row, stick left", APPEARANCE_ROW, PAD_CHANNELS, -0.6f, true, false},
      {"appearance row, d-pad right", APPEARANCE_ROW, PAD_DPAD_RIGHT, 0.0f, false, true},
      {"roster row, nothing held", ROSTER_ROW, PAD_CHANNELS, 0.0f, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    place(c.row, 7, 3);
    if (c.dpad < PAD_CHANNELS) pad_record_ref(PORT).prev_raw.b[c.dpad] = 1;
    pad_record_ref(PORT).value[PAD_LEFT_X] = c.stick_x;
    const EntitySelectScreen before = s();
    g_deliveries.clear();
    manager13k_process_pads(resolve_handle(screen_), screen_);
    pad_record_ref(PORT) = PadRecord{};
    const bool roster = c.row == ROSTER_ROW;
    const uint32_t left = roster ? before.roster_arrow_left : before.appearance_arrow_left;
    const uint32_t right = roster ? before.roster_arrow_right : before.appearance_arrow_right;
    const auto lit = [](bool on) { return std::vector<uint32_t>{on ? MSG_ELEMENT_SELECT : MSG_ELEMENT_DESELECT}; };
    EXPECT_EQ(ids_for(left), lit(c.left_lit));
    EXPECT_EQ(ids_for(right), lit(c.right_lit));
    EXPECT_TRUE(ids_for(roster ? before.appearance_arrow_left : before.roster_arrow_left).empty());
    EXPECT_TRUE(ids_for(roster ? before.appearance_arrow_right : before.roster_arrow_right).empty());
    // Held, not pushed: nothing steps.
    EXPECT_EQ(s().roster_index, 7);
    EXPECT_EQ(s().appearance_index, 3);
  }
}
