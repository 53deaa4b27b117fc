// The front end's shared services over the game's own guest tables: the catalogue's availability,
// completion and next entry, the progress record's accessors, the game flag word, the pause and
// the menus' direction input.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

#include "game/entities/family_a/family_a_body.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/front_end_flow/front_end_select.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/slot_table.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/sound_records.h"
#include "game/level/level_constants.h"
#include "game/math/float_pool.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/object_group_ids.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/object_framework/world_class.h"
#include "game/object_framework/world_objects.h"
#include "game/render_front_end/camera_view_record.h"
#include "game/render_front_end/render_view.h"
#include "game/resources/group_type.h"
#include "game/resources/resource_constants.h"
#include "game/resources/resource_types.h"
#include "game/screens/chooser_menus/chooser_menus.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/weapon_classes/weapon_mount_records.h"
#include "runtime/exit_request.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "runtime/runtime_services.h"
#include "sdk/crt/crt_heap.h"
#include "tests/game/front_end_flow/catalogue_reset.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/image_bytes.h"
#include "tests/support/stack_frame_guard.h"
#include "tests/support/test_scene_heads.h"

namespace {

class FrontEndServices : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    front_end_test::reset_catalogue();
    std::memset(&progress_record(), 0, sizeof(GameProgressRecord));
  }
  static CatalogueEntry& entry(int32_t n) { return front_end_test::catalogue_entry_ref(n); }
  // The six display objects under their names, of a world class whose hiding changes its scene
  // instance: each reports a head of the test's type (by its handle's slot index) as its instance,
  // whose flag word shows the display's mark (tree bits 0x14 cleared while marked).
  struct MarkedDisplays {
    uint32_t objects[DISPLAY_OBJECTS] = {};
    uint32_t& flags(uint32_t i) const {
      return guest_ref<SceneInstance>(resolve_test_head(handle_index(objects[i]))).flags;
    }
  };
  MarkedDisplays make_marked_displays() {
    constexpr uint32_t SLOT = 2;
    constexpr int32_t HEAD_TYPE = 40;
    add_world_class(SLOT);
    install_test_heads(HEAD_TYPE);
    g_handler_behaviour = [](uint32_t record, int32_t, const MessageRecord& m, uint32_t data) -> uint32_t {
      const uint32_t h = guest_read<uint32_t>(record);
      if (m.id == MSG_INIT) group11_base_init(h, data);
      if (m.id == MSG_GET_INSTANCE) guest_write<uint32_t>(data, test_head_handle(HEAD_TYPE, handle_index(h)));
      return m.id == MSG_GET_PLACEMENT ? 0 : 1;
    };
    MarkedDisplays d;
    for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) {
      const std::string name = "display" + std::to_string(i);
      std::memset(g2h(DISPLAY_NAMES_ADDR + DISPLAY_NAME_SLOT_BYTES * i), 0, DISPLAY_NAME_SLOT_BYTES);
      std::memcpy(g2h(DISPLAY_NAMES_ADDR + DISPLAY_NAME_SLOT_BYTES * i), name.c_str(), name.size());
      d.objects[i] = make_world_object(SLOT, name.c_str());
      EXPECT_NE(resolve_handle(d.objects[i]), 0u);
    }
    return d;
  }
};

TEST_F(FrontEndServices, CatalogueAvailabilityFollowsFlagsPrerequisitesGroupsAndBonusLocks) {
  struct Case {
    const char* what;
    uint32_t flags;
    int16_t pre_a, pre_b;
    uint32_t game_flags, all_available;
    uint32_t want;
    uint32_t own;  // by the entry's own data alone: no game flag 2, no all-available word, no bonus lock
  };
  // Entry 3 is done, entry 4 not; entry 10 is tested; entries 11 and 12 share group 2 with it.
  const Case cases[] = {
      {"no prerequisites", 0, -1, -1, 0, 0, 1, 1},
      {"one prerequisite done", 0, 3, -1, 0, 0, 1, 1},
      {"the second one open", 0, 3, 4, 0, 0, 0, 0},
      {"never available, even with everything open", CATALOGUE_NEVER, -1, -1, 0x2, 1, 0, 0},
      {"game flag 2 opens every entry", 0, 4, 4, 0x2, 0, 1, 0},
      {"the all-available word too", 0, 4, 4, 0, 1, 1, 0},
      {"a locked bonus", CATALOGUE_BONUS, -1, -1, 0, 0, 0, 1},
      {"an unlocked bonus", CATALOGUE_BONUS | CATALOGUE_BONUS_UNLOCKED, -1, -1, 0, 0, 1, 1},
      {"an unlocked bonus whose prerequisite is open", CATALOGUE_BONUS | CATALOGUE_BONUS_UNLOCKED, 4, -1, 0, 0, 1, 0},
      {"game flag 0x100 opens the bonuses", CATALOGUE_BONUS, -1, -1, 0x100, 0, 1, 1},
      {"by group: entry 12 of the group is open", CATALOGUE_BY_GROUP, 3, -1, 0, 0, 0, 0},
  };
  // An entry of group 2 with these flags and prerequisites, its names and texts empty.
  const auto group_2_entry = [](uint32_t flags, int16_t pre_a, int16_t pre_b) {
    CatalogueEntry e{};
    e.flags = flags;
    e.prerequisite_a = pre_a;
    e.prerequisite_b = pre_b;
    e.group = 2;
    return e;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    entry(3).flags = CATALOGUE_DONE;
    entry(4).flags = 0;
    entry(10) = group_2_entry(c.flags, c.pre_a, c.pre_b);
    entry(11) = group_2_entry(CATALOGUE_DONE, -1, -1);
    entry(12) = group_2_entry(0, -1, -1);
    game_flags_clear();
    game_flags_set(c.game_flags);
    set_catalogue_all_available(c.all_available);
    EXPECT_EQ(catalogue_entry_available(10), c.want);
    EXPECT_EQ(catalogue_entry_prerequisites_met(10), c.own);
  }
  // The group rule counts the group's other entries that may ever be available: once entry 12 is
  // never available, the done entry 11 is the whole rest of the group.
  game_flags_clear();
  set_catalogue_all_available(0);
  entry(12).flags = CATALOGUE_NEVER;
  EXPECT_EQ(catalogue_entry_available(10), 1u);
  // The table's first entry counts as well: open in the group, it keeps entry 10 closed.
  entry(0).group = 2;
  EXPECT_EQ(catalogue_entry_available(10), 0u);
  entry(0).flags = CATALOGUE_DONE;
  EXPECT_EQ(catalogue_entry_available(10), 1u);
}

// A bonus entry is unlocked when it is a bonus and carries the unlocked bit; only the bonus range
// holds unlocked entries, and unlocking sets the bit only on a bonus entry of that range.
TEST_F(FrontEndServices, OnlyABonusEntryOfTheBonusRangeIsUnlocked) {
  struct Case {
    int32_t n;
    uint32_t flags;
    uint32_t unlocked;
  };
  constexpr uint32_t BOTH = CATALOGUE_BONUS | CATALOGUE_BONUS_UNLOCKED;
  for (const Case& c : {Case{CATALOGUE_BONUS_FIRST + 2, BOTH, 1}, {CATALOGUE_BONUS_FIRST + 2, CATALOGUE_BONUS, 0},
                        {CATALOGUE_BONUS_FIRST + 2, CATALOGUE_BONUS_UNLOCKED, 0}, {CATALOGUE_BONUS_LAST, BOTH, 1},
                        {CATALOGUE_BONUS_FIRST - 1, BOTH, 0}}) {
    SCOPED_TRACE(testing::Message() << c.n << " flags " << c.flags);
    entry(c.n).flags = c.flags;
    EXPECT_EQ(catalogue_bonus_unlocked(c.n), c.unlocked);
    entry(c.n).flags = 0;
  }
  for (const auto& [n, flags, unlocked] : {std::tuple{CATALOGUE_BONUS_FIRST + 3, CATALOGUE_BONUS, 1u},
                                           {CATALOGUE_BONUS_FIRST + 3, 0u, 0u}, {CATALOGUE_BONUS_FIRST - 1, CATALOGUE_BONUS, 0u}}) {
    SCOPED_TRACE(testing::Message() << "unlock " << n << " flags " << flags);
    entry(n).flags = flags;
    catalogue_bonus_unlock(n);
    EXPECT_EQ((entry(n).flags & CATALOGUE_BONUS_UNLOCKED) != 0, unlocked != 0);
    entry(n).flags = 0;
  }
}

TEST_F(FrontEndServices, CatalogueIndexesOutsideTheTableNameNoEntry) {
  LogCapture log;
  for (int32_t n : {-1, CATALOGUE_ENTRY_COUNT, 1000}) {
    SCOPED_TRACE(n);
    EXPECT_EQ(catalogue_entry(n), 0u);
    EXPECT_EQ(catalogue_entry_available(n), 0u);
    EXPECT_EQ(catalogue_entry_prerequisites_met(n), 0u);
    EXPECT_EQ(catalogue_entry_done(n), 0u);
    EXPECT_EQ(catalogue_entry_set_done(n, 1), 0u);
    EXPECT_EQ(guest_read<uint8_t>(catalogue_entry_name(n)), 0u);  // an empty name
  }
  EXPECT_TRUE(log.contains("is not in the table of 75 entries"));
  // The entry after the table is untouched by the refused write.
  EXPECT_EQ(guest_read<uint32_t>(catalogue_entry_addr(CATALOGUE_ENTRY_COUNT)), 0u);
  // In range, the done bit is set and cleared.
  EXPECT_EQ(catalogue_entry_set_done(7, 1), catalogue_entry_addr(7));
  EXPECT_EQ(catalogue_entry_done(7), CATALOGUE_DONE);
  catalogue_entry_set_done(7, 0);
  EXPECT_EQ(catalogue_entry_done(7), 0u);
}

// The catalogue counts the entries before the first whose first word is the end mark; a table
// without the mark in it (the record after it damaged) counts its 75 and reads no further.
TEST_F(FrontEndServices, TheCatalogueCountsTheEntriesBeforeTheEndMarkAndNoMoreThanTheTable) {
  for (const int32_t end : {0, 3, 74}) {
    SCOPED_TRACE(end);
    const uint32_t word = catalogue_entry_addr(end), kept = guest_read<uint32_t>(word);
    guest_write<uint32_t>(word, 0xFFFFFFFFu);
    EXPECT_EQ(catalogue_count(), end);
    guest_write<uint32_t>(word, kept);
  }
  guest_write<uint32_t>(catalogue_entry_addr(CATALOGUE_ENTRY_COUNT), 0x00012345u);
  EXPECT_EQ(catalogue_count(), CATALOGUE_ENTRY_COUNT);
}

TEST_F(FrontEndServices, TheNextEntryIsTheFirstOpenLevelAfterTheLastOne) {
  // Levels 0-4 done but 2; level 6 waits for level 5.
  for (int32_t i : {0, 1, 3, 4}) entry(i).flags = CATALOGUE_DONE;
  entry(6).prerequisite_a = 5;
  EXPECT_EQ(catalogue_next_entry(3), 5);  // 4 is done
  EXPECT_EQ(catalogue_next_entry(5), 7);  // 6 waits for 5
  EXPECT_EQ(catalogue_next_entry(48), 49);
  EXPECT_EQ(catalogue_next_entry(49), 2);  // the walk wraps to the first open level
  EXPECT_EQ(catalogue_next_entry(-1), 2);
  EXPECT_EQ(catalogue_next_entry(50), 52);  // the special entries chain among themselves
  EXPECT_EQ(catalogue_next_entry(52), 54);
  EXPECT_EQ(catalogue_next_entry(54), -1);
  EXPECT_EQ(catalogue_next_entry(CATALOGUE_BONUS_FIRST + 1), CATALOGUE_BONUS_FIRST + 1);  // a bonus stays
  // Every level done: none.
  for (int32_t i = 0; i < CATALOGUE_LEVELS; ++i) entry(i).flags = CATALOGUE_DONE;
  EXPECT_EQ(catalogue_next_entry(3), -1);
  // The walk never comes back to the finished entry itself, open as it may be.
  entry(3).flags = 0;
  EXPECT_EQ(catalogue_next_entry(3), -1);
  EXPECT_EQ(catalogue_next_entry(7), 3);
  // Game flag 2: simply the next level that is not never-available.
  game_flags_set(0x2);
  entry(4).flags = CATALOGUE_NEVER;
  EXPECT_EQ(catalogue_next_entry(3), 5);
  EXPECT_EQ(catalogue_next_entry(5), 6);
  EXPECT_EQ(catalogue_next_entry(CATALOGUE_LEVELS - 1), 0);
}

// The requirement codes of the entity selection: -1 always; -2 unless the selected entry is of
// group 5; -3, -4 and -5 by ranks 5, 9 and 15; another negative code never; an entry index by that
// entry being done; game flag 4 meets every code.
TEST_F(FrontEndServices, EachRequirementCodeIsMetByItsOwnRule) {
  entry(3).flags = CATALOGUE_DONE;
  entry(20).group = 5;
  entry(21).group = 4;
  struct Case {
    int32_t code, selected;
    std::vector<int32_t> ranks;  // raised above 0
    uint32_t want;
  };
  const Case cases[] = {
      {-1, 0, {}, 1},   {-2, 20, {}, 0},  {-2, 21, {}, 1},   {-3, 0, {}, 0},     {-3, 0, {5}, 1},
      {-3, 0, {9, 15}, 0}, {-4, 0, {9}, 1}, {-4, 0, {5, 15}, 0}, {-5, 0, {15}, 1}, {-5, 0, {5, 9}, 0},
      {-6, 0, {5, 9, 15}, 0}, {3, 0, {}, 1}, {4, 0, {}, 0},   {CATALOGUE_ENTRY_COUNT, 0, {}, 0},
  };
  for (const bool every : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "code " << c.code << " on " << c.selected << (every ? " with flag 4" : ""));
      progress_reset();  // the game flags are the progress record's too
      if (every) game_flags_set(0x4);
      for (const int32_t r : c.ranks) progress_record().ranks[r] = 2;
      set_current_catalogue_index(c.selected);
      EXPECT_EQ(catalogue_requirement_met(c.code), every ? 1u : c.want);
    }
  }
}

// Resetting the progress clears every entry's done bit and every bonus unlock but the first
// bonus entry's, and selects entry 0; the other flags stay.
TEST_F(FrontEndServices, ResettingTheProgressKeepsOnlyTheFirstBonusUnlocked) {
  for (int32_t i = 0; i < CATALOGUE_ENTRY_COUNT; ++i)
    entry(i).flags = CATALOGUE_DONE | CATALOGUE_BONUS_UNLOCKED | CATALOGUE_COUNTED;
  // The word after the table, shaped as one more entry's flags, is no entry's: it stays.
  const uint32_t past = catalogue_entry_addr(CATALOGUE_ENTRY_COUNT);
  const uint32_t past_before = guest_read<uint32_t>(past);
  guest_write<uint32_t>(past, CATALOGUE_DONE | CATALOGUE_BONUS_UNLOCKED);
  set_current_catalogue_index(12);
  catalogue_reset_progress();
  EXPECT_EQ(guest_read<uint32_t>(past), CATALOGUE_DONE | CATALOGUE_BONUS_UNLOCKED);
  guest_write<uint32_t>(past, past_before);
  EXPECT_EQ(current_catalogue_index(), 0);
  for (int32_t i = 0; i < CATALOGUE_ENTRY_COUNT; ++i) {
    SCOPED_TRACE(i);
    const bool bonus = i >= CATALOGUE_BONUS_FIRST && i <= CATALOGUE_BONUS_LAST;
    const uint32_t unlocked = !bonus || i == CATALOGUE_BONUS_FIRST ? CATALOGUE_BONUS_UNLOCKED : 0;
    EXPECT_EQ(entry(i).flags, unlocked | CATALOGUE_COUNTED);
    EXPECT_EQ(catalogue_entry_flag_10(i), CATALOGUE_COUNTED);
    EXPECT_EQ(catalogue_entry_done(i), 0u);
  }
  // The flags of the selected entry for a negative index; none outside the table.
  entry(0).flags = CATALOGUE_DONE;
  EXPECT_EQ(catalogue_entry_flags(-1), CATALOGUE_DONE);
  EXPECT_EQ(catalogue_entry_flags(CATALOGUE_ENTRY_COUNT), 0u);
  EXPECT_EQ(catalogue_entry_flag_10(-1), 0u);
  entry(9).group = 6;
  EXPECT_EQ(catalogue_entry_group(9), 6);
  EXPECT_EQ(catalogue_entry_group(-1), 0);
  // Unlocked by being done, or every entry with game flag 2.
  EXPECT_EQ(catalogue_entry_unlocked_or_all(0), CATALOGUE_DONE);
  EXPECT_EQ(catalogue_entry_unlocked_or_all(1), 0u);
  game_flags_set(0x2);
  EXPECT_EQ(catalogue_entry_unlocked_or_all(1), 1u);
}

// The closing movie (7) plays for the final entry alone, and only once the selected entry is done.
TEST_F(FrontEndServices, TheClosingMoviePlaysForTheFinalEntryOnceTheSelectedOneIsDone) {
  std::memcpy(g2h(CATALOGUE_MOVIE_NAMES_ADDR + 8 * 7), "mvend", 6);
  constexpr int32_t SELECTED = 12;
  set_current_catalogue_index(SELECTED);
  const struct {
    int32_t n;
    bool done, plays;
  } cases[] = {{CATALOGUE_FINAL_ENTRY, true, true},
               {CATALOGUE_FINAL_ENTRY, false, false},
               {CATALOGUE_FINAL_ENTRY - 1, true, false},
               {CATALOGUE_FINAL_ENTRY + 1, true, false},
               {SELECTED, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "entry " << c.n << (c.done ? ", selected done" : ""));
    entry(SELECTED).flags = c.done ? CATALOGUE_DONE : 0;
    LogCapture log;
    catalogue_entry_movie(c.n);
    EXPECT_EQ(log.contains("mvend"), c.plays);
  }
  entry(SELECTED).flags = 0;
}

// A new game starts from nothing: no entry done, the first entry current and the default name.
TEST_F(FrontEndServices, ANewGameStartsAtTheFirstEntryUnderTheDefaultName) {
  for (int32_t i = 0; i < CATALOGUE_ENTRY_COUNT; ++i) entry(i).flags = CATALOGUE_DONE;
  std::memcpy(g2h(DEFAULT_PROGRESS_NAME_ADDR), "Default", 8);
  const uint32_t other = crt_calloc(1, 16);
  std::memcpy(g2h(other), "Player", 7);
  set_progress_name(other);
  set_current_catalogue_index(12);
  screen0_new_game_reset();
  EXPECT_EQ(current_catalogue_index(), 0);
  EXPECT_EQ(catalogue_entry_done(0), 0u);
  EXPECT_EQ(catalogue_entry_done(12), 0u);
  ASSERT_NE(progress_name(), 0u);
  EXPECT_STREQ(reinterpret_cast<const char*>(g2h(progress_name())), "Default");
  crt_free(other);
}

// Any negative index starts either walk at entry 0 itself.
TEST_F(FrontEndServices, ANegativeIndexStartsTheNextEntryWalkAtEntryZero) {
  for (const int32_t n : {-1, -2, -7}) {
    SCOPED_TRACE(n);
    game_flags_clear();
    EXPECT_EQ(catalogue_next_entry(n), 0);
    entry(0).flags = CATALOGUE_DONE;
    EXPECT_EQ(catalogue_next_entry(n), 1);
    entry(0).flags = 0;
    game_flags_set(0x2);
    EXPECT_EQ(catalogue_next_entry(n), 0);
  }
}

// A group's completion reads every entry of the table, the first and the last included.
TEST_F(FrontEndServices, AGroupsCompletionCountsItsFirstAndLastEntries) {
  constexpr int32_t LAST = CATALOGUE_ENTRY_COUNT - 1;
  for (int32_t i = 0; i < CATALOGUE_ENTRY_COUNT; ++i) entry(i).group = i == 0 || i == 20 || i == LAST ? 4 : 9;
  EXPECT_EQ(catalogue_group_none_done(4), 1u);
  EXPECT_EQ(catalogue_group_done_check(4), 0u);
  for (const int32_t done : {0, LAST}) {
    SCOPED_TRACE(done);
    for (int32_t i : {0, 20, LAST}) entry(i).flags = i == done ? CATALOGUE_DONE : 0;
    EXPECT_EQ(catalogue_group_none_done(4), 0u);
    EXPECT_EQ(catalogue_group_none_done(9), 1u);
    // Every entry of the group done but this one: the group is not complete.
    for (int32_t i : {0, 20, LAST}) entry(i).flags = i == done ? 0 : CATALOGUE_DONE;
    EXPECT_EQ(catalogue_group_done_check(4), 0u);
  }
  for (int32_t i : {0, 20, LAST}) entry(i).flags = CATALOGUE_DONE;
  EXPECT_EQ(catalogue_group_done_check(4), 1u);
  EXPECT_EQ(catalogue_group_done_check(9), 0u);
  // The bytes after the table, shaped as one more entry, belong to no group.
  CatalogueEntry& past = entry(CATALOGUE_ENTRY_COUNT);
  const CatalogueEntry past_before = past;
  past.group = 4;
  past.flags = 0;
  EXPECT_EQ(catalogue_group_done_check(4), 1u);
  past.group = 9;
  past.flags = CATALOGUE_DONE;
  EXPECT_EQ(catalogue_group_none_done(9), 1u);
  past = past_before;
}

// An entry's intro movie by its case: movies 6 and 3..0 while their group (0..4) has no entry done,
// whatever other group has; movies 5 and 4 always; the last case none.
TEST_F(FrontEndServices, AnEntrysIntroMovieWaitsOnItsGroupHavingNothingDone) {
  const uint32_t cases[8] = {0x253F6, 0x2541A, 0x2542C, 0x2543E, 0x2545E, 0x2547E, 0x2549E, 0x254BD};
  for (uint32_t k = 0; k < 8; ++k) {
    guest_write<uint32_t>(INTRO_CASE_ADDRESSES_ADDR + 4 * k, cases[k]);
    guest_write<uint8_t>(INTRO_CASE_BYTES_ADDR + k, static_cast<uint8_t>(k));
    const char name[8] = {'m', 'v', static_cast<char>('0' + k), 0};
    std::memcpy(g2h(CATALOGUE_MOVIE_NAMES_ADDR + 8 * k), name, sizeof name);
  }
  constexpr int32_t GROUP_ENTRY = 30;  // entries 30..34 hold groups 0..4, the others group 9
  for (int32_t i = 0; i < CATALOGUE_ENTRY_COUNT; ++i) entry(i).group = i >= 30 && i <= 34 ? i - 30 : 9;
  const struct {
    int32_t entry, group, movie;
  } rows[] = {{0, 0, 6}, {1, -1, 5}, {2, -1, 4}, {3, 1, 3}, {4, 2, 2}, {5, 3, 1}, {6, 4, 0}, {7, -1, -1}};
  const auto played = [](int32_t n) {
    LogCapture log;
    play_entry_intro_movie(n);
    int32_t movie = -1;
    for (int32_t k = 0; k < 8; ++k)
      if (log.contains(std::string("mv") + static_cast<char>('0' + k))) movie = k;
    return movie;
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.entry);
    for (int32_t i = 0; i < CATALOGUE_ENTRY_COUNT; ++i) entry(i).flags = 0;
    EXPECT_EQ(played(r.entry), r.movie) << "nothing done";
    // Every other group has an entry done: the movie still plays.
    for (int32_t g = 0; g <= 4; ++g)
      if (g != r.group) entry(GROUP_ENTRY + g).flags = CATALOGUE_DONE;
    EXPECT_EQ(played(r.entry), r.movie) << "other groups done";
    if (r.group >= 0) {
      entry(GROUP_ENTRY + r.group).flags = CATALOGUE_DONE;
      EXPECT_EQ(played(r.entry), -1) << "its group done";
    }
  }
  EXPECT_EQ(played(CATALOGUE_LAST_INTRO_ENTRY + 1), -1);
}

// The least item count is taken over the eight items whose catalogue entry counts them, whatever
// the other items hold; with none counted it is 999,999. The word after the item table (and the
// field after the counts) is no item.
TEST_F(FrontEndServices, TheLeastItemCountIsOverTheCountedItemsAlone) {
  progress_reset();
  GameProgressRecord& r = progress_record();
  const uint32_t after = guest_read<uint32_t>(ITEM_ID_TABLE_ADDR + 4 * ITEM_IDS);
  for (uint32_t k = 0; k < ITEM_IDS; ++k)
    guest_write<int32_t>(ITEM_ID_TABLE_ADDR + 4 * k, static_cast<int32_t>(20 + k));
  guest_write<int32_t>(ITEM_ID_TABLE_ADDR + 4 * ITEM_IDS, 30);
  entry(30).flags = CATALOGUE_COUNTED;
  const int16_t counts[ITEM_IDS] = {9, 3, 7, 1, 8, 6, 5, 4};
  std::copy(std::begin(counts), std::end(counts), r.item_counts);
  r.selected_item = -5;  // the field after the counts
  const struct {
    std::vector<uint32_t> counted;  // the items whose entries count them
    uint32_t least;
  } cases[] = {{{0, 2, 7}, 4}, {{1, 3}, 1}, {{0}, 9}, {{7}, 4}, {{}, 999999}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.counted.size() << " counted");
    for (uint32_t k = 0; k < ITEM_IDS; ++k) entry(static_cast<int32_t>(20 + k)).flags = 0;
    for (const uint32_t k : c.counted) entry(static_cast<int32_t>(20 + k)).flags = CATALOGUE_COUNTED;
    EXPECT_EQ(progress_item_min_count(), c.least);
  }
  for (uint32_t k = 0; k <= ITEM_IDS; ++k) entry(static_cast<int32_t>(20 + k)).flags = 0;
  guest_write<uint32_t>(ITEM_ID_TABLE_ADDR + 4 * ITEM_IDS, after);
  progress_reset();
}

TEST_F(FrontEndServices, ProgressRecordRanksFlagsItemsAndName) {
  progress_reset();
  GameProgressRecord& r = progress_record();
  EXPECT_EQ(r.selected_item, -1);
  for (int32_t f : {0, 1, 2}) EXPECT_EQ(progress_flag_get(f), 1u) << f;
  EXPECT_EQ(progress_flag_get(3), 0u);
  // A flag set reads 1, as the saved record stores it.
  progress_flag_set(7);
  EXPECT_EQ(progress_flag_get(7), 1u);
  EXPECT_EQ(progress_flag_get(6), 0u);
  EXPECT_EQ(catalogue_bonus_unlocked(CATALOGUE_BONUS_FIRST), 0u);  // not a lockable bonus entry here
  EXPECT_EQ(r.entry_done[CATALOGUE_BONUS_FIRST], 1u);
  EXPECT_EQ(catalogue_entry_done(CATALOGUE_BONUS_FIRST), CATALOGUE_DONE);
  // Flags and ranks outside their tables read 0 and change nothing.
  progress_flag_set(static_cast<int32_t>(PROGRESS_FLAGS));
  EXPECT_EQ(progress_flag_get(static_cast<int32_t>(PROGRESS_FLAGS)), 0u);
  EXPECT_EQ(progress_rank_raise(static_cast<int32_t>(RANK_ENTRIES)), 0u);
  EXPECT_EQ(progress_rank_get(static_cast<int32_t>(RANK_ENTRIES)), 0u);
  EXPECT_EQ(progress_rank_get(-1), 0u);
  EXPECT_EQ(progress_rank_raise(static_cast<int32_t>(RANK_ENTRIES) - 1), 1u);  // the last rank is in the table
  EXPECT_EQ(progress_rank_get(static_cast<int32_t>(RANK_ENTRIES) - 1), 1u);
  // A rank rises to 3 and no further; the all-ranks game flag reads every rank as 3.
  std::vector<uint32_t> raised;
  for (int i = 0; i < 4; ++i) raised.push_back(progress_rank_raise(5));
  EXPECT_EQ(raised, (std::vector<uint32_t>{1, 1, 1, 0}));
  EXPECT_EQ(progress_rank_get(5), 3u);
  EXPECT_EQ(progress_rank_get(6), 0u);
  game_flags_set(0x2000);
  EXPECT_EQ(progress_rank_get(6), 3u);
  game_flags_clear();
  // Item counts by catalogue index through the image's item table; an unknown index counts nothing.
  for (uint32_t k = 0; k < ITEM_IDS; ++k) guest_write<int32_t>(ITEM_ID_TABLE_ADDR + 4 * k, static_cast<int32_t>(20 + k));
  EXPECT_EQ(progress_item_increment(22), 1u);
  EXPECT_EQ(progress_item_increment(22), 2u);
  EXPECT_EQ(progress_item_count(22), 2u);
  EXPECT_EQ(progress_item_count(21), 0u);
  // An id not in the table counts nothing, even one in the word after it.
  const uint32_t after = guest_read<uint32_t>(ITEM_ID_TABLE_ADDR + 4 * ITEM_IDS);
  guest_write<int32_t>(ITEM_ID_TABLE_ADDR + 4 * ITEM_IDS, 99);
  EXPECT_EQ(progress_item_increment(99), 0u);
  EXPECT_EQ(progress_item_count(99), 0u);
  guest_write<uint32_t>(ITEM_ID_TABLE_ADDR + 4 * ITEM_IDS, after);
  // The first and the last entry of the table count too, each in its own slot.
  const int32_t last = static_cast<int32_t>(20 + ITEM_IDS - 1);
  EXPECT_EQ(progress_item_increment(20), 1u);
  EXPECT_EQ(progress_item_increment(last), 1u);
  EXPECT_EQ(progress_item_increment(last), 2u);
  EXPECT_EQ(progress_item_count(20), 1u);
  EXPECT_EQ(progress_item_count(last), 2u);
  const auto slot_count = [&r](uint32_t k) {
    return static_cast<int32_t>(r.item_counts[k]);
  };  // a packed field, read by value
  EXPECT_EQ(slot_count(0), 1);
  EXPECT_EQ(slot_count(ITEM_IDS - 1), 2);
  EXPECT_EQ(slot_count(2), 2);
  // The selected item: the first selection takes, the same item again keeps it, another one clears
  // it to 0; each answers the item selected before.
  EXPECT_EQ(progress_select_item(5), 0xFFFFu);
  EXPECT_EQ(r.selected_item, 5);
  EXPECT_EQ(progress_select_item(5), 5u);
  EXPECT_EQ(r.selected_item, 5);
  EXPECT_EQ(progress_select_item(7), 5u);
  EXPECT_EQ(r.selected_item, 0);
  // The highest level word only rises.
  EXPECT_EQ(progress_max_level_raise(4), 1u);
  EXPECT_EQ(progress_max_level_raise(3), 0u);
  EXPECT_EQ(progress_max_level_get(), 4u);
  // A name longer than the field is cut to 31 characters and its terminator.
  const std::string long_name(40, 'n');
  const uint32_t text = 0x00300000;
  std::memcpy(g2h(text), long_name.c_str(), long_name.size() + 1);
  set_progress_name(text);
  EXPECT_EQ(std::string(r.progress_name), std::string(31, 'n'));
  EXPECT_EQ(r.version, 0u);  // the word after the field is untouched
  // An entry's word by its index, which becomes the last entry; an index past either end of the
  // table records nothing (the settings word after the table stays as it was).
  r.settings[0] = 0x51;
  EXPECT_EQ(progress_entry_word_set(0, 5), 0);
  EXPECT_EQ(progress_entry_word_set(74, 7), 74);
  EXPECT_EQ(progress_entry_word_set(3, 6), 3);
  for (const int32_t bad : {CATALOGUE_ENTRY_COUNT, -1}) EXPECT_EQ(progress_entry_word_set(bad, 9), bad);
  EXPECT_EQ(uint32_t{r.entry_done[74]}, 7u);
  EXPECT_EQ(uint32_t{r.entry_done[3]}, 6u);
  EXPECT_EQ(uint32_t{r.entry_done[0]}, 5u);  // the first entry is one of the table's
  EXPECT_EQ(int32_t{r.last_entry}, 3);
  EXPECT_EQ(uint32_t{r.settings[0]}, 0x51u);
}

// Applying a progress record marks each entry done as the record says, and unlocks the bonus
// entries (59 to 73) that are done; a done entry outside that range, or a bonus entry not done,
// stays locked.
TEST_F(FrontEndServices, ApplyingAProgressRecordUnlocksTheDoneBonusEntriesOnly) {
  for (int32_t n = 57; n <= 75; ++n) entry(n).flags |= CATALOGUE_BONUS;
  GameProgressRecord& r = progress_record();
  for (const int32_t n : {0, 3, 58, 59, 64, 73, 74}) r.entry_done[n] = 1;
  progress_apply();
  EXPECT_NE(catalogue_entry_done(0), 0u) << "the table's first entry";
  for (const int32_t n : {58, 59, 60, 64, 72, 73, 74}) {
    const bool unlocked = n == 59 || n == 64 || n == 73;
    EXPECT_EQ((entry(n).flags & CATALOGUE_BONUS_UNLOCKED) != 0, unlocked) << n;
  }
  EXPECT_NE(catalogue_entry_done(3), 0u);
  EXPECT_EQ(catalogue_entry_done(4), 0u);
}

// A record of an older version brings back only what that version carries: below 4 no difficulty,
// below 5 the text box shown, below 6 no game flags (the flag word is cleared).
TEST_F(FrontEndServices, AnOlderProgressRecordLeavesOutTheWordsItDoesNotCarry) {
  plant_image_bytes(front_end_image_bytes());
  struct Case {
    uint32_t version;
    uint32_t difficulty, text_box, flags;
  };
  constexpr uint32_t KEPT = 0x77, DIFFICULTY = 2, TEXT_BOX = 0, FLAGS = 0x1234;
  for (const Case c : {Case{3, KEPT, KEPT, FLAGS},
                       {4, DIFFICULTY, 1, 0},
                       {5, DIFFICULTY, TEXT_BOX, 0},
                       {6, DIFFICULTY, TEXT_BOX, FLAGS},
                       {7, DIFFICULTY, TEXT_BOX, FLAGS}}) {
    SCOPED_TRACE(testing::Message() << "version " << c.version);
    guest_write<uint32_t>(DIFFICULTY_LEVEL_ADDR, KEPT);
    guest_write<uint32_t>(TEXT_BOX_OPTION_ADDR, KEPT);
    GameProgressRecord& r = progress_record();
    r.version = c.version;
    r.difficulty = DIFFICULTY;
    r.text_box_option = TEXT_BOX;
    r.game_flag_word = FLAGS;
    EXPECT_EQ(progress_apply(), c.version);
    EXPECT_EQ(guest_read<uint32_t>(DIFFICULTY_LEVEL_ADDR), c.difficulty);
    EXPECT_EQ(guest_read<uint32_t>(TEXT_BOX_OPTION_ADDR), c.text_box);
    EXPECT_EQ(r.game_flag_word, c.flags);
  }
  guest_write<uint32_t>(DIFFICULTY_LEVEL_ADDR, 0);
  guest_write<uint32_t>(TEXT_BOX_OPTION_ADDR, 0);
}

TEST_F(FrontEndServices, GameFlagTestNeedsEveryBitOfTheMaskAndTheBackupRestores) {
  game_flags_set(0x5);
  EXPECT_EQ(game_flag_test(0x1), 1u);
  EXPECT_EQ(game_flag_test(0x5), 1u);
  EXPECT_EQ(game_flag_test(0x3), 0u);
  EXPECT_EQ(progress_record().game_flag_word, 0x5u);  // the word travels with the progress
  game_flags_save();
  game_flags_set(0x100);
  EXPECT_EQ(game_flags_restore(), 0x5u);
  EXPECT_EQ(game_flag_test(0x100), 0u);
}

TEST_F(FrontEndServices, PauseFreezesGroupsOneToElevenAndSlowsTheUpdateSteps) {
  for (uint32_t g : {1u, 11u, 12u}) {
    add_registry(g, 4);
    add_class(g, 0, 16);
  }
  auto frozen = [](uint32_t g) {
    const uint32_t d = guest_ref<ClassRegistry>(group_table_entry(g)).classes[0];
    return (guest_ref<ClassDescriptor>(d).class_flags & CLASS_FROZEN) != 0;
  };
  const int32_t running_steps = set_frame_step_limit(0);
  LogCapture log;
  set_game_paused(1, 0, 0);  // no controller at port 0: no pause screen
  EXPECT_EQ(is_game_paused(), 1u);
  EXPECT_TRUE(frozen(1));
  EXPECT_TRUE(frozen(11));
  EXPECT_FALSE(frozen(12));  // the screens' elements keep running
  EXPECT_NE(set_frame_step_limit(1), running_steps);
  EXPECT_EQ(screen_loop().pause_screen, 0u);
  set_game_paused(1, 0, 0);  // asked again (a lost pad asks at every frame): no second line
  set_game_paused(0, 0, 0);
  EXPECT_EQ(is_game_paused(), 0u);
  EXPECT_FALSE(frozen(1));
  EXPECT_FALSE(frozen(11));
  set_game_paused(0, 0, 0);
  set_game_paused(1, 2, 1);  // the level's end pauses for the player's pad
  set_game_paused(0, 0, 0);
  std::vector<std::string> changes;
  for (const std::string& line : log.lines())
    if (line.starts_with("[SHELL] ")) changes.push_back(line);
  EXPECT_EQ(changes, (std::vector<std::string>{"[SHELL] game paused for pad 0\n", "[SHELL] game resumed\n",
                                               "[SHELL] game paused for pad 2 (the level's end)\n",
                                               "[SHELL] game resumed\n"}));

  // With a controller at the port the pause opens its screen: the pause screen of one player, the
  // level's end screen when asked for, or the two players' pause screen.
  add_registry(SCREEN_GROUP, 8);
  for (uint32_t cls : {4u, 23u, 27u}) add_class(SCREEN_GROUP, cls, 400);
  pad_device_table(2) = 0x00330002u;
  // The screen is made over the usable area for the pad, with class word 1 for two players.
  const Rect usable{24, 18, 616, 462};
  guest_write(SCREEN_SAFE_RECT_ADDR, usable);
  ScreenInitRecord made{};
  const HandlerBehaviour base = g_handler_behaviour;
  g_handler_behaviour = [&](uint32_t record, int32_t state, const MessageRecord& m, uint32_t data) -> uint32_t {
    if (m.id == MSG_INIT && data && m.length >= sizeof(ScreenInitRecord)) made = guest_read<ScreenInitRecord>(data);
    return base(record, state, m, data);
  };
  const struct {
    int32_t players;
    uint32_t alt, cls, class_word;
  } cases[] = {{1, 0, 4, 0}, {1, 1, 27, 0}, {2, 0, 23, 1}, {2, 1, 23, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.players << " players, alt " << c.alt);
    player_count() = c.players;
    screen_loop().pause_screen = 0;
    made = ScreenInitRecord{};
    made.class_word = 0xFFFFFFFFu;
    {
      StackFrameGuard guard;  // the record's words are written inside its block
      set_game_paused(1, 2, c.alt);
      EXPECT_TRUE(guard.check().empty()) << guard.describe();
    }
    ASSERT_NE(resolve_handle(screen_loop().pause_screen), 0u);
    EXPECT_EQ(handle_group(screen_loop().pause_screen), SCREEN_GROUP);
    EXPECT_EQ(handle_class(screen_loop().pause_screen), c.cls);
    EXPECT_EQ(made.class_word, c.class_word);
    EXPECT_EQ(made.pad, 2u);
    EXPECT_EQ(made.owner, 0u);
    EXPECT_EQ((std::array<int32_t, 4>{made.rect.left, made.rect.top, made.rect.right, made.rect.bottom}),
              (std::array<int32_t, 4>{24, 18, 616, 462}));
    destroy_object(screen_loop().pause_screen);
    set_game_paused(0, 2, 0);
  }
  g_handler_behaviour = base;
  pad_device_table(2) = 0;
  player_count() = 1;
  screen_loop().pause_screen = 0;
}

// The entity selection's per-player choice: an index other than player 1's answers player 0's
// entry (not 0), whatever its value.
TEST_F(FrontEndServices, TheSelectedEntityOfAnUnknownPlayerIsPlayerZeros) {
  roster_choice(0) = 7;
  roster_choice(1) = 12;
  appearance_choice(0) = 3;
  appearance_choice(1) = 5;
  const struct {
    uint32_t player, roster, appearance;
  } cases[] = {{0, 7, 3}, {1, 12, 5}, {2, 7, 3}, {0xFFFFFFFFu, 7, 3}, {0x80000001u, 7, 3}};
  for (const auto& c : cases) {
    EXPECT_EQ(manager13k_table_value(c.player), c.roster) << c.player;
    EXPECT_EQ(manager13k_table_value_b(c.player), c.appearance) << c.player;
  }
}

// The menus' one direction reader: the press edge at once, the held state again after the
// repeat time, nothing while the 24 ms input gate is closed; the list box reads only up and down.
// The connected-pad queries over the pad layer's device table: the count, the port of the n-th
// connected pad (n from 1; -1 when fewer are connected or n is 4 or more), and the kept connection
// of each port, which the per-frame watch brings up to date on every change.
TEST_F(FrontEndServices, ConnectedPadQueriesAndTheWatchFollowTheDeviceTable) {
  const auto connect = [](std::vector<uint32_t> on) {
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_device_table(port) = on[port] ? 0x00330000u + port : 0;
  };
  const auto kept = [](uint32_t port) { return guest_read<uint32_t>(PAD_CONNECTION_STATE_ADDR + 4 * port); };
  struct Case {
    std::vector<uint32_t> on;
    uint32_t count;
    int32_t nth[5];  // n = 1..5
  };
  const Case cases[] = {
      {{1, 0, 1, 1}, 3, {0, 2, 3, -1, -1}},
      {{0, 1, 0, 0}, 1, {1, -1, -1, -1, -1}},
      {{1, 1, 1, 1}, 4, {0, 1, 2, -1, -1}},
      {{0, 0, 0, 0}, 0, {-1, -1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.on[0] << c.on[1] << c.on[2] << c.on[3]);
    connect(c.on);
    EXPECT_EQ(count_connected_pads(), c.count);
    for (int32_t n = 1; n <= 5; ++n) EXPECT_EQ(nth_connected_pad(n), c.nth[n - 1]) << "n " << n;
  }
  // The kept connections are four words: the word after them is not theirs.
  constexpr uint32_t AFTER = PAD_CONNECTION_STATE_ADDR + 4 * 4;
  guest_write<uint32_t>(AFTER, 0xA5A5A5A5u);
  connect({0, 1, 0, 0});
  init_pad_connections();
  for (uint32_t port = 0; port < PAD_PORTS; ++port) EXPECT_EQ(kept(port), port == 1 ? 1u : 0u) << port;
  connect({1, 0, 0, 1});
  watch_pad_connections();
  for (uint32_t port = 0; port < PAD_PORTS; ++port) EXPECT_EQ(kept(port), port == 0 || port == 3 ? 1u : 0u) << port;
  connect({0, 0, 0, 1});
  watch_pad_connections();
  EXPECT_EQ(kept(0), 0u);
  EXPECT_EQ(kept(3), 1u);
  EXPECT_EQ(guest_read<uint32_t>(AFTER), 0xA5A5A5A5u);
  for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_device_table(port) = 0;
}

// A confirm press (A or START) names the first of the four ports that has one; with none, or one
// only in the record after theirs (no pad), the answer is 0 and the port word keeps its value.
TEST_F(FrontEndServices, AnyPadButtonEventNamesTheFirstPortOfTheFourWithAConfirmPress) {
  const struct {
    uint32_t a_on, start_on;  // the records pressed (PAD_PORTS + 1: none)
    uint32_t result;
    uint32_t port;
  } cases[] = {{2, PAD_PORTS + 1, 1, 2},
               {PAD_PORTS + 1, 3, 1, 3},
               {3, 1, 1, 1},
               {PAD_PORTS, PAD_PORTS + 1, 0, 0x77},
               {PAD_PORTS + 1, PAD_PORTS, 0, 0x77},
               {PAD_PORTS + 1, PAD_PORTS + 1, 0, 0x77}};
  const uint32_t out = crt_calloc(1, 4);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "A on " << c.a_on << ", START on " << c.start_on);
    for (uint32_t k = 0; k <= PAD_PORTS; ++k) pad_record_ref(k) = PadRecord{};
    if (c.a_on <= PAD_PORTS) pad_record_ref(c.a_on).pressed[PAD_A] = 1;
    if (c.start_on <= PAD_PORTS) pad_record_ref(c.start_on).pressed[PAD_START] = 1;
    pad_record_ref(0).pressed[PAD_B] = 1;  // no confirm button
    guest_write<uint32_t>(out, 0x77);
    EXPECT_EQ(any_pad_button_event(out), c.result);
    EXPECT_EQ(guest_read<uint32_t>(out), c.port);
  }
  for (uint32_t k = 0; k <= PAD_PORTS; ++k) pad_record_ref(k) = PadRecord{};
  crt_free(out);
}

// Two players have ports: a third is none and setting its port leaves the first player's alone.
// The player block is twelve words, cleared to 0 or filled with 1 together, the words around it
// not touched.
TEST_F(FrontEndServices, TwoPlayersHavePortsAndThePlayerBlockIsTwelveWords) {
  set_player_port(0, 3);
  set_player_port(1, 2);
  set_player_port(2, 1);
  set_player_port(5, 0);
  EXPECT_EQ(player_port(0), 3);
  EXPECT_EQ(player_port(1), 2);
  EXPECT_EQ(player_port(2), -1);
  EXPECT_EQ(player_port(3), -1);
  const uint32_t block = player_control_block();
  EXPECT_EQ(block, PLAYER_CONTROL_BLOCK_ADDR);
  guest_write<uint32_t>(block - 4, 0xA5A5A5A5u);
  guest_write<uint32_t>(block + 4 * PLAYER_CONTROL_WORDS, 0x5A5A5A5Au);
  for (const uint32_t value : {1u, 0u, 1u}) {
    SCOPED_TRACE(value);
    if (value) fill_player_block();
    else clear_player_block();
    for (uint32_t i = 0; i < PLAYER_CONTROL_WORDS; ++i) EXPECT_EQ(guest_read<uint32_t>(block + 4 * i), value) << i;
    EXPECT_EQ(guest_read<uint32_t>(block - 4), 0xA5A5A5A5u);
    EXPECT_EQ(guest_read<uint32_t>(block + 4 * PLAYER_CONTROL_WORDS), 0x5A5A5A5Au);
  }
}

// A menu press is the pressed word of that channel on the given pad, or on any of the four for
// port -1; a port past the four, or a channel past the last (whose word would be the next array's
// first), reads as not pressed.
TEST_F(FrontEndServices, AMenuPressIsThePadsPressedWordOfTheChannel) {
  for (uint32_t k = 0; k < PAD_PORTS; ++k) pad_record_ref(k) = PadRecord{};
  pad_record_ref(2).pressed[PAD_A] = 1;
  pad_record_ref(2).released[0] = 1;
  EXPECT_TRUE(menu_pad_pressed(2, PAD_A));
  EXPECT_TRUE(menu_pad_pressed(-1, PAD_A));
  EXPECT_FALSE(menu_pad_pressed(1, PAD_A));
  EXPECT_FALSE(menu_pad_pressed(2, PAD_START));
  EXPECT_FALSE(menu_pad_pressed(4, PAD_A));
  EXPECT_FALSE(menu_pad_pressed(2, PAD_CHANNELS));
  pad_record_ref(2) = PadRecord{};
}

// Each direction from the D-pad or the stick, as a press edge and as held once the repeat time
// has passed: the edge is the D-pad's press or the stick's with its sign; held is the previous
// poll's D-pad byte or the stick's value alone. Only that direction shows.
TEST_F(FrontEndServices, EachDirectionReadsFromTheDPadOrTheStickAsAnEdgeAndAsHeld) {
  const uint32_t gate = 0x00310000, repeat = 0x00310004;
  const MenuDirectionWords words{gate, repeat};
  struct Case {
    uint32_t dpad, stick;
    float value;
    const char* want;  // up, down, left, right
  };
  const Case cases[] = {{PAD_DPAD_UP, PAD_LEFT_Y, 0.5f, "U..."},
                        {PAD_DPAD_DOWN, PAD_LEFT_Y, -0.5f, ".D.."},
                        {PAD_DPAD_LEFT, PAD_LEFT_X, -0.5f, "..L."},
                        {PAD_DPAD_RIGHT, PAD_LEFT_X, 0.5f, "...R"}};
  auto shown = [](const MenuDirections& d) {
    return std::string{d.up ? 'U' : '.', d.down ? 'D' : '.', d.left ? 'L' : '.', d.right ? 'R' : '.'};
  };
  for (const Case& c : cases) {
    for (int how = 0; how < 4; ++how) {  // D-pad edge, stick edge, D-pad held, stick held
      SCOPED_TRACE(testing::Message() << c.want << " " << how);
      PadRecord& pad = pad_record_ref(2);
      pad = PadRecord{};
      if (how == 0) pad.pressed[c.dpad] = 1;
      if (how == 1) pad.pressed[c.stick] = 1;
      if (how == 2) pad.prev_raw.b[c.dpad] = 0xFF;
      if (how == 1 || how == 3) pad.value[c.stick] = c.value;
      guest_write<uint32_t>(gate, 0);
      guest_write<uint32_t>(repeat, 500);  // passed: a reading without an edge is a repeat
      const MenuDirections d = read_menu_directions(2, 1000, words);
      EXPECT_EQ(shown(d), c.want);
      EXPECT_EQ(d.repeated, how >= 2);
      EXPECT_EQ(guest_read<uint32_t>(repeat), 1495u);
    }
  }
  pad_record_ref(2) = PadRecord{};
}

TEST_F(FrontEndServices, MenuDirectionsTakeTheEdgeAtOnceAndRepeatWhileHeld) {
  const uint32_t gate = 0x00310000, repeat = 0x00310004, paused = 0x00310008;
  const MenuDirectionWords words{gate, repeat};
  PadRecord& pad = pad_record_ref(1);
  pad = PadRecord{};
  pad.pressed[PAD_DPAD_RIGHT] = 1;
  MenuDirections d = read_menu_directions(1, 1000, words);
  EXPECT_TRUE(d.gate_open);
  EXPECT_TRUE(d.right && !d.left && !d.up && !d.down && !d.repeated);
  EXPECT_EQ(guest_read<uint32_t>(repeat), 1495u);
  // The gate is closed until 1024: nothing is read.
  EXPECT_FALSE(read_menu_directions(1, 1024, words).gate_open);
  // Held (the previous poll's byte), no new edge: nothing until the repeat time has passed.
  pad.pressed[PAD_DPAD_RIGHT] = 0;
  pad.prev_raw.b[PAD_DPAD_RIGHT] = 0xFF;
  EXPECT_FALSE(read_menu_directions(1, 1400, words).any());
  d = read_menu_directions(1, 1496, words);
  EXPECT_TRUE(d.right && d.repeated);
  // Another port's pad is not read for port 1, but is for every port (-1).
  pad.prev_raw.b[PAD_DPAD_RIGHT] = 0;
  pad_record_ref(2) = PadRecord{};
  pad_record_ref(2).pressed[PAD_DPAD_UP] = 1;
  EXPECT_FALSE(read_menu_directions(1, 3000, words).any());
  EXPECT_TRUE(read_menu_directions(-1, 4000, words).up);
  // The list box's vertical reading ignores left and right.
  pad_record_ref(2) = PadRecord{};
  pad.pressed[PAD_DPAD_LEFT] = 1;
  EXPECT_TRUE(read_menu_directions(1, 5000, words).left);
  EXPECT_FALSE(read_menu_directions(1, 6000, words, true).any());
  // While paused the menus' time runs on by 33 ms per paused update; running it stands as given
  // (and, for the menus that ask so, the paused count starts again).
  guest_write<uint32_t>(paused, 0);
  set_game_paused(1, 0, 0);
  EXPECT_EQ(menu_time(100, paused, true), 133u);
  EXPECT_EQ(menu_time(100, paused, true), 166u);
  set_game_paused(0, 0, 0);
  EXPECT_EQ(menu_time(100, paused, false), 100u);
  EXPECT_EQ(guest_read<uint32_t>(paused), 2u);
  EXPECT_EQ(menu_time(100, paused, true), 100u);
  EXPECT_EQ(guest_read<uint32_t>(paused), 0u);
}


// Each code name sets its flags (or clears them all) and names its message, matched without regard
// to case; a text that is no code name changes no flag and leaves no message.
TEST_F(FrontEndServices, EachCodeNameSetsItsFlagsAndItsMessage) {
  guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 1);  // the name's sound stream is not waited for
  const struct {
    uint32_t name, flags, message;
    bool clears;
  } names[] = {
      {0x0018FDF0, 0x2, 0x796, false},   {0x0018FDE4, 0x2004, 0x78E, false}, {0x0018FDD8, 0x1, 0x78F, false},
      {0x0018FDCC, 0x8, 0x790, false},   {0x0018FDC0, 0x10, 0x791, false},   {0x0018FDB8, 0x18, 0x792, false},
      {0x0018FDAC, 0x80, 0x793, false},  {0x0018FDA0, 0x400, 0x794, false},  {0x0018FD98, 0x800, 0x795, false},
      {0x0018FD8C, 0x100, 0x797, false}, {0x0018FD80, 0x4000, 0x7B6, false}, {0x0018FD78, 0, 0x798, true},
  };
  const uint32_t typed = crt_calloc(1, 16);
  const auto text = [&](const std::string& t) {
    std::memcpy(g2h(typed), t.c_str(), t.size() + 1);
    return typed;
  };
  for (uint32_t i = 0; i < 12; ++i) {
    const std::string name = "CN" + std::to_string(i);
    std::memcpy(g2h(names[i].name), name.c_str(), name.size() + 1);
  }
  for (uint32_t i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    game_flags_clear();
    game_flags_set(0x40000);  // a flag of no name: kept unless the name clears all
    guest_write<uint32_t>(CODE_NAME_MESSAGE_ADDR, 5);
    screen0_check_code_name(0, 0, text("cn" + std::to_string(i)));
    EXPECT_EQ(game_flag_word(), names[i].clears ? 0u : 0x40000u | names[i].flags);
    EXPECT_EQ(guest_read<uint32_t>(CODE_NAME_MESSAGE_ADDR), names[i].message);
  }
  game_flags_clear();
  guest_write<uint32_t>(CODE_NAME_MESSAGE_ADDR, 5);
  screen0_check_code_name(0, 0, text("CN"));
  EXPECT_EQ(game_flag_word(), 0u);
  EXPECT_EQ(guest_read<uint32_t>(CODE_NAME_MESSAGE_ADDR), 0u);
  guest_write<uint32_t>(SOUND_OFF_FLAG_ADDR, 0);
  crt_free(typed);
}

// The pad sequence, while both triggers are held: start, right, A, left, B, down, up, each from
// the D-pad or the stick, one at a time; the last completes it. A wrong input, two at once or a
// trigger let go start it over.
TEST_F(FrontEndServices, ThePadSequenceCompletesOnlyInItsOrder) {
  for (uint32_t k = 0; k < PAD_PORTS; ++k) pad_record_ref(k) = PadRecord{};
  guest_write<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR, 0);
  PadRecord& held = pad_record_ref(2);
  held.value[PAD_LEFT_TRIGGER] = 0.5f;
  held.value[PAD_RIGHT_TRIGGER] = 0.75f;
  PadRecord& pad = pad_record_ref(1);
  const auto step = [&](auto&& set) {
    set(pad);
    const uint32_t done = screen0_pad_sequence_step();
    pad = PadRecord{};
    return done;
  };
  using Set = void (*)(PadRecord&);
  const Set order[] = {
      [](PadRecord& r) { r.pressed[PAD_START] = 1; },
      [](PadRecord& r) { r.pressed[PAD_LEFT_X] = 1, r.value[PAD_LEFT_X] = 0.8f; },
      [](PadRecord& r) { r.pressed[PAD_A] = 1; },
      [](PadRecord& r) { r.pressed[PAD_DPAD_LEFT] = 1; },
      [](PadRecord& r) { r.pressed[PAD_B] = 1; },
      [](PadRecord& r) { r.pressed[PAD_LEFT_Y] = 1, r.value[PAD_LEFT_Y] = -0.6f; },
      [](PadRecord& r) { r.pressed[PAD_DPAD_UP] = 1; },
  };
  for (uint32_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(step(order[i]), i == 6 ? 1u : 0u);
    EXPECT_EQ(guest_read<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR), i == 6 ? 0u : i + 1);
  }
  // The record after the four ports' (the replay's) is no pad: the right next input there counts
  // for nothing, and the sequence waits where it is.
  step(order[0]);
  PadRecord& replay = pad_record_ref(PAD_PORTS);
  replay.pressed[PAD_LEFT_X] = 1, replay.value[PAD_LEFT_X] = 0.8f;
  EXPECT_EQ(screen0_pad_sequence_step(), 0u);
  EXPECT_EQ(guest_read<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR), 1u);
  replay = PadRecord{};
  guest_write<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR, 0);
  // A wrong input (left where right belongs) and two inputs at once start it over.
  step(order[0]);
  EXPECT_EQ(step(order[3]), 0u);
  EXPECT_EQ(guest_read<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR), 0u);
  step(order[0]);
  step([](PadRecord& r) { r.pressed[PAD_DPAD_RIGHT] = 1, r.pressed[PAD_A] = 1; });
  EXPECT_EQ(guest_read<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR), 0u);
  // Two at once start it over even when one of them is the right next input (right, with left).
  step(order[0]);
  step([](PadRecord& r) { r.pressed[PAD_DPAD_LEFT] = 1, r.pressed[PAD_DPAD_RIGHT] = 1; });
  EXPECT_EQ(guest_read<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR), 0u);
  // The stick the wrong way is the other direction: left on the stick passes the fourth step.
  for (uint32_t i = 0; i < 3; ++i) step(order[i]);
  step([](PadRecord& r) { r.pressed[PAD_LEFT_X] = 1, r.value[PAD_LEFT_X] = -0.8f; });
  EXPECT_EQ(guest_read<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR), 4u);
  // Either trigger let go starts it over, even on the right next input.
  for (const PadChannel trigger : {PAD_LEFT_TRIGGER, PAD_RIGHT_TRIGGER}) {
    SCOPED_TRACE(trigger);
    guest_write<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR, 0);
    for (uint32_t i = 0; i < 3; ++i) step(order[i]);
    ASSERT_EQ(guest_read<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR), 3u);
    const float value = held.value[trigger];
    held.value[trigger] = 0.0f;
    EXPECT_EQ(step(order[3]), 0u);
    EXPECT_EQ(guest_read<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR), 0u);
    held.value[trigger] = value;
  }
  for (uint32_t k = 0; k < PAD_PORTS; ++k) pad_record_ref(k) = PadRecord{};
  guest_write<uint32_t>(PAD_SEQUENCE_PROGRESS_ADDR, 0);
}

// Selecting a display marks its object as the shown one and unmarks the one selected before: the
// tree bits (0x14) of each object's scene instance, cleared for the marked object and set again
// when it is unmarked; a bit of the instance's own stays.
TEST_F(FrontEndServices, SelectingADisplayMarksItAndUnmarksTheOneBefore) {
  const MarkedDisplays d = make_marked_displays();
  ASSERT_FALSE(HasFatalFailure());
  const auto flags = [&](uint32_t i) -> uint32_t& { return d.flags(i); };
  for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) flags(i) = 0x100 | 0x14;
  guest_write<uint32_t>(ACTIVE_DISPLAY_ADDR, DISPLAY_OBJECTS);
  screen0_select_display(2, 0);
  EXPECT_EQ(flags(2), 0x100u);
  screen0_select_display(4, 0);
  EXPECT_EQ(flags(4), 0x100u);
  EXPECT_EQ(flags(2), 0x114u) << "the display selected before is unmarked";
  for (const uint32_t i : {0u, 1u, 3u, 5u}) EXPECT_EQ(flags(i), 0x114u) << i;
  g_handler_behaviour = nullptr;
}

// Selecting a display draws the weapon mount of the entity standing on it and hides the mount of
// the display selected before; the last display (which holds no entity of its own) and an entity
// of a class the showcase does not treat leave their mounts as they are.
TEST_F(FrontEndServices, SelectingADisplayDrawsItsEntitysMountAndHidesThePreviousOne) {
  constexpr uint32_t TREATED = 26, UNTREATED = 31, MOUNT_CLASS = 40, MOUNT_HEADS = 50;
  add_registry(ENTITY_GROUP, 48);
  add_class(ENTITY_GROUP, TREATED, sizeof(FamilyABody));
  add_class(ENTITY_GROUP, UNTREATED, sizeof(FamilyABody));
  add_class(ENTITY_GROUP, MOUNT_CLASS, sizeof(WeaponMountBody));
  // Each display's entity carries a mount of one piece, a scene head of the test's type.
  const uint32_t mount_data = crt_calloc(1, sizeof(WeaponMountClassData));
  guest_ref<WeaponMountClassData>(mount_data).piece_count = 1;
  uint32_t entities[DISPLAY_OBJECTS] = {}, mounts[DISPLAY_OBJECTS] = {};
  for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) {
    entities[i] = create(ENTITY_GROUP, i == 3 ? UNTREATED : TREATED);
    mounts[i] = create(ENTITY_GROUP, MOUNT_CLASS);
    ASSERT_NE(resolve_handle(entities[i]), 0u);
    ASSERT_NE(resolve_handle(mounts[i]), 0u);
    guest_ref<FamilyABody>(resolve_handle(entities[i])).weapon_mount = mounts[i];
    WeaponMountBody& m = guest_ref<WeaponMountBody>(resolve_handle(mounts[i]));
    m.class_data = mount_data;
    m.pieces[0] = test_head_handle(40, MOUNT_HEADS + i);
  }
  const MarkedDisplays d = make_marked_displays();
  ASSERT_FALSE(HasFatalFailure());
  const auto piece = [](uint32_t i) -> uint32_t& {
    return guest_ref<SceneInstance>(resolve_test_head(MOUNT_HEADS + i)).flags;
  };
  for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) {
    guest_write<uint32_t>(resolve_handle(d.objects[i]) + WORLD_OBJECT_LINK_OFFSET, entities[i]);
    piece(i) = 0x100 | 0x14;  // hidden and out of the query tree
  }
  guest_write<uint32_t>(ACTIVE_DISPLAY_ADDR, DISPLAY_OBJECTS);
  const struct {
    uint32_t select;
    uint32_t pieces[DISPLAY_OBJECTS];
  } steps[] = {
      {4, {0x114, 0x114, 0x114, 0x114, 0x110, 0x114}},  // drawn, still out of the query tree
      {1, {0x114, 0x110, 0x114, 0x114, 0x114, 0x114}},
      {3, {0x114, 0x114, 0x114, 0x114, 0x114, 0x114}},  // an untreated class: nothing drawn
      {5, {0x114, 0x114, 0x114, 0x114, 0x114, 0x100}},  // set to 0x100 before: left so
      {0, {0x110, 0x114, 0x114, 0x114, 0x114, 0x100}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(testing::Message() << "display " << step.select);
    if (step.select == 5) piece(5) = 0x100;  // its mount is left alone either way
    screen0_select_display(step.select, 0);
    for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) EXPECT_EQ(piece(i), step.pieces[i]) << "mount " << i;
  }
  // A mode change on the way (code -1 with a display active) hides the mount of every entity the
  // displays hold before the new display's is drawn; the untreated entity's and the last
  // display's stay as they were.
  for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) piece(i) = 0x110;
  screen0_select_display(2, -1);
  const uint32_t after_mode[DISPLAY_OBJECTS] = {0x114, 0x114, 0x110, 0x110, 0x114, 0x110};
  for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) EXPECT_EQ(piece(i), after_mode[i]) << "mount " << i;
  // The mode codes: -1 puts the treated entities in mode 0, 35 in mode 1, -4 in mode 2; any other
  // code changes no mode. Each entity starts in mode 5 with a mount, which a change of mode takes
  // away; the last display, which marks no entity, is the one selected.
  const struct {
    int32_t code;
    uint32_t mode;
  } codes[] = {{-1, 0}, {35, 1}, {-4, 2}, {36, 5}, {-2, 5}, {0, 5}};
  for (const auto& c : codes) {
    SCOPED_TRACE(c.code);
    for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) {
      const uint32_t mount = create(ENTITY_GROUP, MOUNT_CLASS);
      guest_ref<WeaponMountBody>(resolve_handle(mount)).class_data = mount_data;
      FamilyABody& e = guest_ref<FamilyABody>(resolve_handle(entities[i]));
      e.weapon_mount = mount;
      e.base.mode = 5;
    }
    guest_write<uint32_t>(ACTIVE_DISPLAY_ADDR, DISPLAY_OBJECTS - 1);
    screen0_select_display(DISPLAY_OBJECTS - 1, c.code);
    for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i)
      EXPECT_EQ(guest_ref<FamilyABody>(resolve_handle(entities[i])).base.mode, i == 3 || i == 5 ? 5u : c.mode)
          << "entity " << i;
  }
  // With no display active (any index past the six) a selection changes no mode, whatever its code.
  for (const uint32_t none : {DISPLAY_OBJECTS, DISPLAY_OBJECTS + 3}) {
    SCOPED_TRACE(testing::Message() << "none active: " << none);
    for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) guest_ref<FamilyABody>(resolve_handle(entities[i])).base.mode = 5;
    guest_write<uint32_t>(ACTIVE_DISPLAY_ADDR, none);
    screen0_select_display(3, 35);
    EXPECT_EQ(guest_read<uint32_t>(ACTIVE_DISPLAY_ADDR), 3u);
    for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i)
      EXPECT_EQ(guest_ref<FamilyABody>(resolve_handle(entities[i])).base.mode, 5u) << "entity " << i;
  }
  // A new display variant resets the attachments of the treated entities on the first five
  // displays (each loses its effect objects); the untreated one's and the last display's stay.
  for (const int32_t v : {1, 2}) {
    SCOPED_TRACE(testing::Message() << "variant " << v);
    uint32_t effects[DISPLAY_OBJECTS] = {};
    for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) {
      effects[i] = create(ENTITY_GROUP, MOUNT_CLASS);
      guest_ref<FamilyABody>(resolve_handle(entities[i])).effects[0] = effects[i];
    }
    screen0_set_display_variant(v);
    for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) {
      const bool reset = i != 3 && i != 5;
      EXPECT_EQ(guest_ref<FamilyABody>(resolve_handle(entities[i])).effects[0], reset ? 0u : effects[i])
          << "entity " << i;
      EXPECT_EQ(resolve_handle(effects[i]) == 0, reset) << "entity " << i;
      destroy_object(effects[i]);
    }
  }
  // A request forwarded to the display entities reaches the treated entities of the first five
  // displays, each with the argument (seen by its model word, which names no model instance).
  for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i)
    guest_ref<FamilyABody>(resolve_handle(entities[i])).base.model = 0xD00 + i;
  {
    LogCapture log;
    class0_entity_dispatch(2);
    for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) {
      char seen[64];
      std::snprintf(seen, sizeof seen, "variant 2: %08X is no model instance", 0xD00 + i);
      EXPECT_EQ(log.count(seen), i != 3 && i != 5 ? 1u : 0u) << "entity " << i;
    }
  }
  for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) guest_ref<FamilyABody>(resolve_handle(entities[i])).base.model = 0;
  g_handler_behaviour = nullptr;
  for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) {
    destroy_object(mounts[i]);
    destroy_object(entities[i]);
  }
  crt_free(mount_data);
}

// The front end's six display objects are found by their names: selecting one makes it the active
// display (an index past them changes nothing) and the showcase's entity is the one the active
// object holds; the display variant steps 0, 1, 2 and round again, or takes the value given.
TEST_F(FrontEndServices, TheDisplayObjectsAreFoundByNameAndTheVariantCycles) {
  constexpr uint32_t SLOT = 25;  // a world class with no hide action of its own
  add_world_class(SLOT, false);
  uint32_t objects[DISPLAY_OBJECTS] = {};
  for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) {
    const std::string name = "display" + std::to_string(i);
    std::memset(g2h(DISPLAY_NAMES_ADDR + DISPLAY_NAME_SLOT_BYTES * i), 0, DISPLAY_NAME_SLOT_BYTES);
    std::memcpy(g2h(DISPLAY_NAMES_ADDR + DISPLAY_NAME_SLOT_BYTES * i), name.c_str(), name.size());
  }
  // Made in another order than the names', each holding a handle of no entity class.
  for (uint32_t i : {3u, 0u, 5u, 1u, 4u, 2u}) {
    objects[i] = make_world_object(SLOT, ("display" + std::to_string(i)).c_str());
    ASSERT_NE(resolve_handle(objects[i]), 0u);
    guest_write<uint32_t>(resolve_handle(objects[i]) + WORLD_OBJECT_LINK_OFFSET, 0x00440000u + i);
  }
  guest_write<uint32_t>(ACTIVE_DISPLAY_ADDR, DISPLAY_OBJECTS);
  EXPECT_EQ(screen0_display_entity(), 0u) << "no display active";
  for (uint32_t i : {2u, 5u, 0u}) {
    screen0_select_display(i, 0);
    EXPECT_EQ(guest_read<uint32_t>(ACTIVE_DISPLAY_ADDR), i);
    EXPECT_EQ(screen0_display_entity(), 0x00440000u + i);
  }
  screen0_select_display(DISPLAY_OBJECTS, 0);
  EXPECT_EQ(guest_read<uint32_t>(ACTIVE_DISPLAY_ADDR), 0u);

  guest_write<uint32_t>(DISPLAY_VARIANT_ADDR, 0);
  std::vector<uint32_t> variants;
  for (int32_t v : {-1, -1, -1, 2, -1, 1, -1}) {
    screen0_set_display_variant(v);
    variants.push_back(guest_read<uint32_t>(DISPLAY_VARIANT_ADDR));
  }
  EXPECT_EQ(variants, (std::vector<uint32_t>{1, 2, 0, 2, 0, 1, 2}));
  for (uint32_t h : objects) destroy_object(h);
}

// The showcase treats the players' family's classes 0 and 26-29: a handle of one of them has its
// request forwarded to its entity (the forward answers 0), one of any other class answers with its
// class, the classes at both edges of the range included.
TEST_F(FrontEndServices, OnlyThePlayersFamilysClassesHaveTheirRequestsForwarded) {
  const struct {
    uint32_t cls, answer;
  } cases[] = {{0, 0}, {1, 1}, {25, 25}, {26, 0}, {27, 0}, {29, 0}, {30, 30}, {60, 60}};
  for (const auto& c : cases)
    EXPECT_EQ(entity_class_of_handle(make_handle(3, 4, c.cls, 17), 2), c.answer) << "class " << c.cls;
}

// A two-player match is over once either player's count reaches the match's limit; the player
// who reached it is the one the end is counted for, player one when both have.
TEST_F(FrontEndServices, ATwoPlayerMatchEndsWithThePlayerWhoReachedTheLimit) {
  constexpr int32_t NOT_SET = -7;
  const struct {
    int32_t one, two;
    uint32_t over;
    int32_t counted;
  } cases[] = {{2, 4, 0, NOT_SET}, {5, 3, 1, 0}, {4, 5, 1, 1}, {2, 6, 1, 1}, {6, 7, 1, 0}, {5, 5, 1, 0}};
  ASSERT_EQ(slot_table_init(128, 0), 1u);
  player_count() = 2;
  player_object_handle(0) = player_object_handle(1) = 0;
  guest_write<int32_t>(MATCH_SCORE_LIMIT_ADDR, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.one << " to " << c.two);
    slot_table_set(PLAYER_ONE_COUNT_SLOT, 0, c.one);
    slot_table_set(PLAYER_TWO_COUNT_SLOT, 0, c.two);
    guest_write<int32_t>(END_COUNT_PLAYER_ADDR, NOT_SET);
    guest_write<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR, 3);
    EXPECT_EQ(game_over_test(), c.over);
    EXPECT_EQ(guest_read<int32_t>(END_COUNT_PLAYER_ADDR), c.counted);
    EXPECT_EQ(guest_read<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR), c.over ? 0u : 3u);
  }
  player_count() = 1;
}

// An image without the flow screen's open and update tables (a run on made-up data): every kind
// opens no child and calls nothing, and the complaint is bounded however many frames ask.
TEST_F(FrontEndServices, KindsWithoutACaseInTheImageOpenNothingAndAreLoggedBounded) {
  std::memset(g2h(KIND_TABLE_ADDR), 0, 4 * FRONT_END_KINDS);
  const uint32_t body = crt_calloc(1, sizeof(FrontEndScreen));
  LogCapture log;
  for (int i = 0; i < 40; ++i) screen0_open_child(0, body, i % 16, 0);
  EXPECT_EQ(guest_ref<FrontEndScreen>(body).child, 0u);
  EXPECT_EQ(log.count("[ICALL]"), 0u);  // no indirect transfer to address 0
  EXPECT_EQ(log.count("the flow screen's open table holds no case for"), 6u);  // events 1, 2, 4, ..., 32
  EXPECT_EQ(log.count("(32 times)"), 1u);
  // The table's own no-case entry: nothing opens, nothing is called and nothing is said.
  constexpr uint32_t KIND_CASE_NONE = 0x353A0;
  for (uint32_t k = 0; k < FRONT_END_KINDS; ++k) guest_write<uint32_t>(KIND_TABLE_ADDR + 4 * k, KIND_CASE_NONE);
  LogCapture quiet;
  for (int i = 0; i < 16; ++i) screen0_open_child(0, body, i, 0);
  EXPECT_EQ(guest_ref<FrontEndScreen>(body).child, 0u);
  EXPECT_EQ(quiet.count("[ICALL]"), 0u);
  EXPECT_EQ(quiet.count("holds no case"), 0u);
}

// The open table holds 16 kinds: a kind past it (a chooser kind word from damaged data) opens
// nothing and calls nothing, even where the word after the table names a real case; the kind is
// still recorded.
TEST_F(FrontEndServices, AKindPastTheOpenTableOpensNothingWhateverTheNextWordNames) {
  add_registry(SCREEN_GROUP, 4);
  add_class(SCREEN_GROUP, 1, sizeof(FrontEndScreen));
  add_class(SCREEN_GROUP, 11, 64);  // the class the main list's case makes
  const uint32_t flow = create(SCREEN_GROUP, 1);
  const auto screen = [&]() -> FrontEndScreen& { return guest_ref<FrontEndScreen>(resolve_handle(flow)); };
  const uint32_t after = KIND_TABLE_ADDR + 4 * FRONT_END_KINDS;
  const uint32_t kept = guest_read<uint32_t>(after);
  std::memset(g2h(KIND_TABLE_ADDR), 0, 4 * FRONT_END_KINDS);
  guest_write<uint32_t>(KIND_TABLE_ADDR, 0x35107);
  guest_write<uint32_t>(after, 0x35107);
  screen0_open_child(flow, resolve_handle(flow), 0, 0);
  ASSERT_NE(screen().child, 0u);  // the case makes its child from inside the table
  LogCapture log;
  screen0_open_child(flow, resolve_handle(flow), 16, 0);
  EXPECT_EQ(screen().child, 0u);
  EXPECT_EQ(screen().kind, 16);
  EXPECT_EQ(log.count("[ICALL]"), 0u);
  guest_write<uint32_t>(after, kept);
}

// The pause's sound side: the sound layer's voices and the level's music stop with the pause and
// come back with its end, unless the level is being quit (the music then stays stopped). The
// gameplay's pause loop ends on the run's exit request.
TEST_F(FrontEndServices, PauseStopsTheSoundAndTheMusicAndOnlyAGoingLevelResumesThem) {
  // The level's music stream: a music resource that is playing.
  register_mus_type();
  const uint32_t music = alloc_resource_slot(MUS_TYPE);
  ASSERT_NE(music, 0u);
  MusicPayload& m = guest_ref<MusicPayload>(resource_record(music));
  m.started = 1;
  level_music() = music;
  quit_requested() = 0;
  // A one-shot sound the pause held (a voice neither free nor held): the resume plays it on rather
  // than dropping it.
  SoundVoice& voice = sound_layer_state().voices[5];
  const SoundVoice voice_before = voice;
  set_game_paused(1, 0, 0);
  EXPECT_EQ(sound_layer_state().pause_flag, 1u);
  EXPECT_EQ(m.suspended, 1u);  // the music stopped
  voice = SoundVoice{};
  voice.serial = 3;
  voice.paused = 1;
  set_game_paused(0, 0, 0);
  EXPECT_EQ(sound_layer_state().pause_flag, 0u);
  EXPECT_EQ(m.suspended, 0u);  // and came back
  EXPECT_EQ(voice.free, 0u) << "the paused sound plays on";
  EXPECT_EQ(voice.paused, 0u);
  set_game_paused(1, 0, 0);
  voice.paused = 1;
  quit_requested() = 1;  // the level is being left
  set_game_paused(0, 0, 0);
  EXPECT_EQ(sound_layer_state().pause_flag, 1u);
  EXPECT_EQ(m.suspended, 1u);  // the music stays stopped
  EXPECT_EQ(voice.paused, 1u);  // and so does the sound
  quit_requested() = 0;
  voice = voice_before;

  set_game_paused(1, 0, 0);
  runtime_request_exit("test");
  gameplay_modal_loop();  // returns at once: the run is ending
  runtime_forget_exit_request();
  EXPECT_EQ(is_game_paused(), 1u);
  set_game_paused(0, 0, 0);
}

// The level's end. Its begin tells each player's object (player two's only when there is one) with
// message 1000 from the player's entity, arms the deadline (3000 ms ahead with one player, 4750 with
// two, or the delay given) and freezes group 7; a second begin while armed changes nothing. The
// update acts only once the clock has passed the deadline: it leaves the level (the quit flag set,
// group 7 thawed and the end idle again; with two players only player two's view leaves), but for
// a single player whose entity is not alive and a non-zero code it first pauses the game with the
// level screen, once, and leaves at the first update after the game runs again.
TEST_F(FrontEndServices, TheLevelEndTellsThePlayersAndLeavesPastItsDeadline) {
  constexpr uint32_t PLAYER_GROUP = 1, PLAYER_CLASS = 3, FROZEN_CLASS = 2;
  add_registry(PLAYER_GROUP);
  add_class(PLAYER_GROUP, PLAYER_CLASS, 0x400);
  add_registry(LEVELSCRIPT_GROUP);
  add_class(LEVELSCRIPT_GROUP, FROZEN_CLASS, 16);
  const uint32_t players[2] = {create(PLAYER_GROUP, PLAYER_CLASS), create(PLAYER_GROUP, PLAYER_CLASS)};
  const uint32_t entities[2] = {0x00410011u, 0x00420022u};
  for (uint32_t i = 0; i < 2; ++i) {
    const uint32_t body = resolve_handle(players[i]);
    guest_write<uint32_t>(body + 0x44, entities[i]);     // the controlled entity
    guest_write<uint32_t>(body + 0x48, 7);               // a camera mode the view refresh leaves alone
    guest_write<uint32_t>(body + 0x50 + 8, players[i]);  // the view record serves its player
  }
  const auto frozen = [&] { return (desc(LEVELSCRIPT_GROUP, FROZEN_CLASS).class_flags & CLASS_FROZEN) != 0; };
  const auto view = [&](uint32_t i) { return resolve_handle(players[i]) + 0x50; };
  struct Case {
    int32_t count;
    bool second;  // player two's handle is set
    uint32_t code;
    int32_t delay;
    uint32_t ahead;     // the deadline's distance from the clock
    bool level_screen;  // the single player's entity is no live entity and the code asks
  } const cases[] = {
      {1, false, 1, -1, 3000, true}, {2, true, 0, -1, 4750, false}, {2, true, 1, 250, 250, false},
      {1, true, 0, 0, 0, false},     {2, false, 0, 40, 40, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " players, code " << c.code << ", delay " << c.delay);
    level_end_state() = LevelEndState{};
    quit_requested() = 0;
    player_count() = c.count;
    player_object_handle(0) = players[0];
    player_object_handle(1) = c.second ? players[1] : 0;
    player_object_handle(2) = players[1];  // the word after the two handles is no player's
    game_clock_ms() = 20000;
    g_deliveries.clear();
    level_end_begin(c.code, c.delay);
    std::vector<std::pair<uint32_t, uint32_t>> told;  // (player, sender)
    for (const Delivery& d : g_deliveries)
      if (d.id == MSG_LINK) {
        told.emplace_back(d.handle, d.sender);
        EXPECT_EQ(d.length, 4u);
      }
    std::vector<std::pair<uint32_t, uint32_t>> expected = {{players[0], entities[0]}};
    if (c.second) expected.emplace_back(players[1], entities[1]);
    EXPECT_EQ(told, expected);
    const LevelEndState armed = level_end_state();
    EXPECT_EQ(armed.active, 1u);
    EXPECT_EQ(armed.started, 1u);
    EXPECT_EQ(armed.code, c.code);
    EXPECT_EQ(armed.deadline, 20000u + c.ahead);
    EXPECT_TRUE(frozen());
    g_deliveries.clear();
    level_end_begin(c.code ^ 1, 9000);
    EXPECT_EQ(level_end_state().deadline, armed.deadline);
    EXPECT_EQ(level_end_state().code, c.code);
    EXPECT_TRUE(g_deliveries.empty());

    // Up to the deadline's own millisecond nothing leaves.
    game_clock_ms() = 20000 + static_cast<int32_t>(c.ahead);
    for (uint32_t i = 0; i < 2; ++i) level_end_update(view(i));
    EXPECT_EQ(quit_requested(), 0);
    EXPECT_TRUE(frozen());
    game_clock_ms() += 1;
    const bool both = c.count >= 2 && c.second;
    if (both) {
      level_end_update(view(0));
      EXPECT_EQ(quit_requested(), 0) << "player one's view never leaves";
      EXPECT_EQ(level_end_state().active, 1u);
    }
    if (c.level_screen) {
      level_end_update(view(0));
      EXPECT_EQ(level_end_state().screen_shown, 1u);
      EXPECT_EQ(is_game_paused(), 1u);
      EXPECT_EQ(quit_requested(), 0);
      level_end_update(view(0));  // paused: it waits, and shows no second screen
      EXPECT_EQ(quit_requested(), 0);
      set_game_paused(0, 0, 0);
    }
    level_end_update(view(both ? 1 : 0));
    EXPECT_EQ(quit_requested(), 1);
    EXPECT_FALSE(frozen());
    EXPECT_EQ(level_end_state().active, 0u);
    EXPECT_EQ(level_end_state().started, 0u);
    // Idle, an update only clears a stale started and shown word: nothing leaves or shows.
    quit_requested() = 0;
    level_end_state().started = level_end_state().screen_shown = 1;
    level_end_update(view(both ? 1 : 0));
    EXPECT_EQ(level_end_state().started, 0u);
    EXPECT_EQ(level_end_state().screen_shown, 0u);
    EXPECT_EQ(quit_requested(), 0);
    EXPECT_EQ(is_game_paused(), 0u);
  }
  player_count() = 1;
  player_object_handle(0) = player_object_handle(1) = player_object_handle(2) = 0;
  level_end_state() = LevelEndState{};
  quit_requested() = 0;
}

// The level end's start resets the view of a player whose camera mode is 5, 9 or 10: the view's
// linked object goes and its link is cleared, its own mode goes back to 0 and its follow bases and
// pitch to zero, and its lens is set up again with the level's two projection values and a 65-degree
// field. A player of any other camera mode keeps its view as it was.
TEST_F(FrontEndServices, TheLevelEndsStartResetsTheViewOfTheCameraModesThatNeedIt) {
  constexpr uint32_t PLAYER_GROUP = 1, PLAYER_CLASS = 3, LINKED_CLASS = 4;
  add_registry(PLAYER_GROUP);
  add_class(PLAYER_GROUP, PLAYER_CLASS, 0x400);
  add_class(PLAYER_GROUP, LINKED_CLASS, 16);
  add_registry(LEVELSCRIPT_GROUP);
  guest_write<float>(CAMERA_PROJECTION_A_ADDR, 2.0f);
  guest_write<float>(CAMERA_PROJECTION_B_ADDR, 900.0f);
  const uint32_t view = crt_calloc(1, sizeof(RenderView)), lens = crt_calloc(1, sizeof(RenderView));
  for (const uint32_t v : {view, lens}) {
    render_view_at(v).viewport[2] = 640;
    render_view_at(v).viewport[3] = 480;
  }
  camera_setup_projection(lens, 2.0f, 900.0f, 65.0f);
  // Two listener views (a split screen): the reset view is heard from the first one only.
  ASSERT_NE(listener_state(), 0u);
  ListenerState& listener = guest_ref<ListenerState>(listener_state());
  set_listener_view_count(2);
  const Vec3 unheard{-1.0f, -2.0f, -3.0f};
  const std::array<float, 3> unheard_at{unheard.x, unheard.y, unheard.z};
  auto heard_at = [&](uint32_t v) {
    const Vec3& at = listener.view_position[v];
    return std::array<float, 3>{at.x, at.y, at.z};
  };
  for (const uint32_t mode : {5u, 9u, 10u, 4u, 6u, 7u, 8u, 11u}) {
    SCOPED_TRACE(mode);
    listener.view_position[0] = listener.view_position[1] = unheard;
    const bool reset = mode == 5 || mode == 9 || mode == 10;
    level_end_state() = LevelEndState{};
    player_count() = 1;
    const uint32_t player = create(PLAYER_GROUP, PLAYER_CLASS), linked = create(PLAYER_GROUP, LINKED_CLASS);
    player_object_handle(0) = player;
    player_object_handle(1) = 0;
    const uint32_t body = resolve_handle(player);
    guest_write<uint32_t>(body + 0x48, mode);
    CameraViewRecord& r = camera_record_at(body + 0x50);
    r.view = view;
    r.mode = 3;
    r.base[0] = 1.5f, r.base[1] = -2.0f, r.base[2] = 4.0f;
    r.pitch = 12.0f;
    r.linked_view_object = linked;
    render_view_at(view).field_angle = 0.0f;
    level_end_begin(0, 0);
    update_all_objects();
    const CameraViewRecord& after = camera_record_at(resolve_handle(player) + 0x50);
    EXPECT_EQ(after.mode, reset ? 0u : 3u);
    EXPECT_EQ(after.linked_view_object, reset ? 0u : linked);
    EXPECT_EQ(resolve_handle(linked) != 0, !reset);
    EXPECT_EQ((std::array<float, 4>{after.base[0], after.base[1], after.base[2], after.pitch}),
              reset ? (std::array<float, 4>{0, 0, 0, 0}) : (std::array<float, 4>{1.5f, -2.0f, 4.0f, 12.0f}));
    EXPECT_EQ(render_view_at(view).field_angle, reset ? render_view_at(lens).field_angle : 0.0f);
    EXPECT_EQ(heard_at(0) != unheard_at, reset) << "listener view 0";
    EXPECT_EQ(heard_at(1), unheard_at) << "listener view 1";
    // While the end waits, each update resets player one's view again.
    camera_record_at(resolve_handle(player) + 0x50).mode = 3;
    camera_record_at(resolve_handle(player) + 0x50).pitch = 7.0f;
    level_end_update(resolve_handle(player) + 0x50);
    EXPECT_EQ(camera_record_at(resolve_handle(player) + 0x50).mode, reset ? 0u : 3u);
    EXPECT_EQ(camera_record_at(resolve_handle(player) + 0x50).pitch, reset ? 0.0f : 7.0f);
    EXPECT_EQ(level_end_state().active, 1u) << "the deadline is still ahead";
    destroy_object(player);
    if (resolve_handle(linked)) destroy_object(linked);
    update_all_objects();
  }
  set_listener_view_count(1);
  player_object_handle(0) = 0;
  level_end_state() = LevelEndState{};
}

// The level end judges the players and the goals when it begins: a player counts as alive through
// its controlled entity, a goal counts only when listed and open, and a failed judgement clears
// the outcome word. A single player with an open goal or a dead entity meets the level screen at
// the deadline; one who won leaves the level.
TEST_F(FrontEndServices, TheLevelEndJudgesThePlayersAndTheListedGoalsWhenItBegins) {
  constexpr uint32_t PLAYER_GROUP = 1, PLAYER_CLASS = 3, ENTITY_CLASS = 5, FROZEN_CLASS = 2;
  add_registry(PLAYER_GROUP);
  add_class(PLAYER_GROUP, PLAYER_CLASS, 0x400);
  add_registry(ENTITY_GROUP);
  add_class(ENTITY_GROUP, ENTITY_CLASS, sizeof(FamilyABody));
  add_registry(LEVELSCRIPT_GROUP);
  add_class(LEVELSCRIPT_GROUP, FROZEN_CLASS, 16);
  guest_write<float>(FLOAT_ZERO_ADDR, 0.0f);
  // A third player, always alive, stands in the word after the two handles: it is no player's.
  uint32_t players[3], entities[3];
  for (uint32_t i = 0; i < 3; ++i) {
    players[i] = create(PLAYER_GROUP, PLAYER_CLASS);
    entities[i] = create(ENTITY_GROUP, ENTITY_CLASS);
    const uint32_t body = resolve_handle(players[i]);
    guest_write<uint32_t>(body + 0x44, entities[i]);
    guest_write<uint32_t>(body + 0x48, 7);  // a camera mode the view refresh leaves alone
  }
  group3_table_clear();
  ASSERT_NE(group3_table_entry(0), 0u);
  auto goal = [](int32_t i) -> ObjectiveEntry& { return guest_ref<ObjectiveEntry>(group3_table_entry(i)); };
  struct Goal {
    int32_t index;
    uint32_t listed, result;
  };
  struct Case {
    int32_t count;
    float hit_points[2];
    std::vector<Goal> goals;
    uint32_t any_alive, goals_met;
  } const cases[] = {
      {1, {50.0f, 0.0f}, {}, 1, 1},
      {1, {50.0f, 0.0f}, {{3, 1, 2}, {31, 1, 1}, {7, 0, 0}}, 1, 1},  // an unlisted open goal is no goal
      {1, {50.0f, 0.0f}, {{0, 1, 1}, {31, 1, 0}}, 1, 0},             // the last entry is read too
      {1, {0.0f, 0.0f}, {{5, 1, 4}}, 0, 1},                          // no hit points: dead
      {2, {0.0f, 30.0f}, {{0, 1, 0}}, 1, 0},                         // player two alone keeps the level alive
      {2, {0.0f, 0.0f}, {}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.count << " players, " << c.goals.size() << " goals, alive " << c.hit_points[0]
                                    << "/" << c.hit_points[1]);
    group3_table_clear();
    for (const Goal& g : c.goals) {
      goal(g.index).listed = g.listed;
      goal(g.index).result = g.result;
    }
    for (uint32_t i = 0; i < 3; ++i)
      guest_ref<FamilyABody>(resolve_handle(entities[i])).base.hit_points = i < 2 ? c.hit_points[i] : 80.0f;
    level_end_state() = LevelEndState{};
    level_result_flag() = 6;
    quit_requested() = 0;
    player_count() = c.count;
    player_object_handle(0) = players[0];
    player_object_handle(1) = players[1];
    player_object_handle(2) = players[2];
    game_clock_ms() = 1000;
    level_end_begin(1, 10);
    EXPECT_EQ(level_end_state().any_alive, c.any_alive);
    EXPECT_EQ(level_end_state().goals_met, c.goals_met);
    EXPECT_EQ(level_result_flag(), c.any_alive && c.goals_met ? 6u : 0u);
    if (c.count > 1) continue;
    game_clock_ms() = 1011;
    level_end_update(resolve_handle(players[0]) + 0x50);
    const bool failed = !c.any_alive || !c.goals_met;
    EXPECT_EQ(level_end_state().screen_shown, failed ? 1u : 0u);
    EXPECT_EQ(is_game_paused(), failed ? 1u : 0u);
    EXPECT_EQ(quit_requested(), failed ? 0 : 1);
    set_game_paused(0, 0, 0);
  }
  group3_table_clear();
  player_count() = 1;
  player_object_handle(0) = player_object_handle(1) = player_object_handle(2) = 0;
  level_end_state() = LevelEndState{};
  quit_requested() = 0;
}

// The progress record's settings words and the slot table's objects follow each other: applying
// the record sets each setting's slot count from its word, capturing reads each count back.
TEST_F(FrontEndServices, TheSettingsWordsGoToTheirSlotsAndComeBack) {
  ASSERT_EQ(slot_table_init(128, 0), 1u);
  constexpr int32_t FIRST_ID = 40;
  for (uint32_t k = 0; k < SETTINGS_IDS; ++k) guest_write<uint32_t>(SETTINGS_ID_TABLE_ADDR + 4 * k, FIRST_ID + k);
  GameProgressRecord& r = progress_record();
  for (uint32_t k = 0; k < SETTINGS_IDS; ++k) r.settings[k] = 100 + 3 * k;
  progress_apply();
  for (uint32_t k = 0; k < SETTINGS_IDS; ++k)
    EXPECT_EQ(slot_table_int_value(FIRST_ID + static_cast<int32_t>(k)), static_cast<int32_t>(100 + 3 * k)) << k;
  for (uint32_t k = 0; k < SETTINGS_IDS; ++k)
    slot_table_set(FIRST_ID + static_cast<int32_t>(k), 0, 7 + static_cast<int32_t>(k));
  progress_capture();
  for (uint32_t k = 0; k < SETTINGS_IDS; ++k) EXPECT_EQ(r.settings[k], 7 + k) << k;
}

// The backdrop (the switchable children of the two backdrop objects): opening a child first closes
// the one before, which shows the backdrop; the cases that set it then hide it before the child is
// made (the menu screen's case shows it), the cases that mark the display after the child is made
// hide it then, and the main list's case and the intro's leave it shown.
TEST_F(FrontEndServices, EachOpenCaseSetsTheBackdropItsOwnWay) {
  const MarkedDisplays d = make_marked_displays();  // world objects answering with their scene heads
  ASSERT_FALSE(HasFatalFailure());
  constexpr uint32_t DISPLAY_SLOT = 2, SWITCHED = 7;  // the backdrop children's class
  add_world_class(SWITCHED);
  uint32_t children[2] = {};
  const uint32_t names[2] = {BACKDROP_NAME_A_ADDR, BACKDROP_NAME_B_ADDR};
  for (uint32_t b = 0; b < 2; ++b) {
    const std::string name = "backdrop" + std::to_string(b);
    std::memcpy(g2h(names[b]), name.c_str(), name.size() + 1);
    const uint32_t object = make_world_object(DISPLAY_SLOT, name.c_str());
    children[b] = make_world_object(SWITCHED, ("part" + std::to_string(b)).c_str());
    ASSERT_NE(resolve_handle(object), 0u);
    ASSERT_NE(resolve_handle(children[b]), 0u);
    guest_ref<WorldObjectHead>(resolve_handle(object)).first_child = children[b];
  }
  const auto hidden = [&](uint32_t b) -> uint32_t& {
    return guest_ref<SceneInstance>(resolve_test_head(handle_index(children[b]))).flags;
  };
  add_registry(SCREEN_GROUP, 4);
  add_class(SCREEN_GROUP, 1, sizeof(FrontEndScreen));
  const uint32_t flow = create(SCREEN_GROUP, 1);
  const struct {
    uint32_t address;
    bool hidden;
  } cases[] = {{0x35107, false}, {0x35165, false}, {0x351CD, true}, {0x351DB, true},
               {0x3528F, false}, {0x352D9, true},  {0x35307, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.address);
    std::memset(g2h(KIND_TABLE_ADDR), 0, 4 * FRONT_END_KINDS);
    guest_write<uint32_t>(KIND_TABLE_ADDR + 4 * 5, c.address);
    for (uint32_t b = 0; b < 2; ++b) hidden(b) = SCENE_NOT_DRAWN;
    screen0_open_child(flow, resolve_handle(flow), 5, 0);
    for (uint32_t b = 0; b < 2; ++b)
      EXPECT_EQ(hidden(b) & SCENE_NOT_DRAWN, c.hidden ? SCENE_NOT_DRAWN : 0u) << "backdrop " << b;
  }
  for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) destroy_object(d.objects[i]);
  g_handler_behaviour = nullptr;
}

// The flow screen's start shows the display of player one's remembered roster entry and no other:
// every display unmarked, the one shown before included, then the entry's display marked and made
// the active one; an entry past the displays keeps the display shown before. The displays start at
// their first variant and neither player has joined.
TEST_F(FrontEndServices, TheFlowScreensStartShowsTheRememberedEntrysDisplayAlone) {
  const MarkedDisplays d = make_marked_displays();
  constexpr uint32_t FLOW_CLASS = 1;
  add_registry(SCREEN_GROUP, 4);
  add_class(SCREEN_GROUP, FLOW_CLASS, sizeof(FrontEndScreen));
  std::memset(g2h(KIND_TABLE_ADDR), 0, 4 * FRONT_END_KINDS);  // the start opens no child
  guest_write<int32_t>(FIRST_CHILD_KIND_ADDR, -1);
  const struct {
    int32_t roster;
    uint32_t shown;
  } cases[] = {{4, 4}, {1, 1}, {2, 2}, {9, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "roster entry " << c.roster);
    for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) d.flags(i) = 0x100;  // every display marked
    guest_write<uint32_t>(ACTIVE_DISPLAY_ADDR, 2);
    roster_choice(0) = c.roster;
    guest_write<uint32_t>(DISPLAY_VARIANT_ADDR, 2);
    player_joined(0) = player_joined(1) = 1;
    const uint32_t flow = create(SCREEN_GROUP, FLOW_CLASS);
    std::memset(g2h(scratch_), 0, SCREEN_RECORD_BYTES);
    screen0_init(scratch_, resolve_handle(flow), flow, 0, 0, 0);
    EXPECT_EQ(guest_read<uint32_t>(ACTIVE_DISPLAY_ADDR), c.shown);
    EXPECT_EQ(guest_read<uint32_t>(DISPLAY_VARIANT_ADDR), 0u);
    EXPECT_EQ(player_joined(0), 0u);
    EXPECT_EQ(player_joined(1), 0u);
    for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) EXPECT_EQ(d.flags(i), i == c.shown ? 0x100u : 0x114u) << i;
    destroy_object(flow);
  }
  g_handler_behaviour = nullptr;
}

// Opening the main list shows the active display only in a level without a world (the front end's
// own scene); in a level with one the display stays unmarked, as closing the child left it.
TEST_F(FrontEndServices, TheMainListShowsTheActiveDisplayOnlyWithoutAWorld) {
  const MarkedDisplays d = make_marked_displays();
  ASSERT_FALSE(HasFatalFailure());
  constexpr uint32_t FLOW_CLASS = 1;
  add_registry(SCREEN_GROUP, 12);
  add_class(SCREEN_GROUP, FLOW_CLASS, sizeof(FrontEndScreen));
  std::memset(g2h(KIND_TABLE_ADDR), 0, 4 * FRONT_END_KINDS);
  guest_write<uint32_t>(KIND_TABLE_ADDR, 0x35107);  // kind 0: the main list
  const uint32_t flow = create(SCREEN_GROUP, FLOW_CLASS);
  for (const uint32_t world : {0u, 1u}) {
    SCOPED_TRACE(testing::Message() << "world " << world);
    for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) d.flags(i) = 0x100 | 0x14;
    guest_write<uint32_t>(ACTIVE_DISPLAY_ADDR, 3);
    guest_write<uint32_t>(LEVEL_WORLD_FLAG_ADDR, world);
    screen0_open_child(flow, resolve_handle(flow), 0, 0);
    for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) EXPECT_EQ(d.flags(i), i == 3 && world == 0 ? 0x100u : 0x114u) << i;
  }
  guest_write<uint32_t>(LEVEL_WORLD_FLAG_ADDR, 0);
  destroy_object(flow);
  g_handler_behaviour = nullptr;
}

// Opening any child first closes the one before, which unmarks the active display; a case that
// marks nothing itself (the option page here) leaves it unmarked, and the other displays as they were.
TEST_F(FrontEndServices, OpeningAChildUnmarksTheActiveDisplayWhenItsCaseMarksNothing) {
  const MarkedDisplays d = make_marked_displays();
  ASSERT_FALSE(HasFatalFailure());
  add_registry(SCREEN_GROUP, 16);
  add_class(SCREEN_GROUP, 1, sizeof(FrontEndScreen));
  std::memset(g2h(KIND_TABLE_ADDR), 0, 4 * FRONT_END_KINDS);
  guest_write<uint32_t>(KIND_TABLE_ADDR + 4 * 6, 0x3528F);  // kind 6: a case with no mark
  const uint32_t flow = create(SCREEN_GROUP, 1);
  for (const uint32_t active : {1u, 4u}) {
    SCOPED_TRACE(testing::Message() << "active display " << active);
    for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) d.flags(i) = 0x100;  // every display marked
    guest_write<uint32_t>(ACTIVE_DISPLAY_ADDR, active);
    screen0_open_child(flow, resolve_handle(flow), 6, 0);
    for (uint32_t i = 0; i < DISPLAY_OBJECTS; ++i) EXPECT_EQ(d.flags(i), i == active ? 0x114u : 0x100u) << i;
  }
  destroy_object(flow);
  g_handler_behaviour = nullptr;
}

}  // namespace
