// End to end: after a level the outer flow runs the results screen (its two locked frames, then
// the screen loop) over what the level's gameplay left: the players' counters and the match
// counters, the play time and the level's awards. The screen shows the totals and shares worked
// out from them, one player's as lines and sections, two players' as the panel, and the player's
// choice on its list decides where the flow goes on.
#include <gtest/gtest.h>

#include "game/entity_base/entity_base_constants.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/slot_table.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/progress_awards.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/lists_and_pause/lists_and_pause.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/object_framework/message_ids.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/script_actions.h"
#include "game/level_script/actions/script_action_records.h"
#include "tests/game/game_shell/outer_flow_fixture.h"

namespace {

using namespace outer_flow_test;

constexpr int32_t ENTRY = 5;

// What the screen showed at a pass of its loop.
struct Shown {
  int32_t total_a[2], total_b[2];
  float percent_a[2], percent_b[2];
  int32_t panel_mode, subtitle;
  int32_t items, selected;
  uint32_t locked;
  int32_t pulse;
  int32_t flag_state, flag_count, rank_state, rank_count;
};

Shown take(uint32_t screen) {
  Shown s{};
  for (int c = 0; c < 2; ++c) {
    s.total_a[c] = results_total_a(c);
    s.total_b[c] = results_total_b(c);
    s.percent_a[c] = results_percent_a(c);
    s.percent_b[c] = results_percent_b(c);
  }
  s.panel_mode = results_panel_mode();
  s.subtitle = results_subtitle_text();
  const ResultsScreenBody& b = guest_ref<ResultsScreenBody>(resolve_handle(screen));
  const ListBoxScreen& list = guest_ref<ListBoxScreen>(resolve_handle(b.menu_list));
  s.items = list.count;
  s.selected = list.selected;
  s.locked = static_cast<uint32_t>(b.input_locked);
  s.pulse = results_pulse_fade().pulse_alpha;
  s.flag_state = results_section_state(2);
  s.flag_count = results_section_count(2);
  s.rank_state = results_section_state(4);
  s.rank_count = results_section_count(4);
  return s;
}

class ResultsFlow : public OuterFlowTest {
 protected:
  void SetUp() override {
    OuterFlowTest::SetUp();
    put_player_levels({"frontend", "results", "lev5"});
    guest_write<float>(RESULTS_SHARE_SCALE_ADDR, 100.0f);
    guest_write<float>(RESULTS_EVEN_SHARE_ADDR, 30.0f);
    guest_write<double>(RESULTS_EVEN_GAP_ADDR, 5.0);
    guest_write<float>(RESULTS_LOW_SHARE_ADDR, 30.0f);
    g_script.front_end_choices = {ENTRY};
  }
  // The level's gameplay leaves the counters (total A, count A, total B, count B per player) and
  // a play time of 1 h 2 min 3 s; the pulse starts at 100 and climbs.
  static void end_level_with(const int32_t (&pairs)[4][2]) {
    PlayerStats& stats = player_stats();
    stats.selected = -1;
    for (int p = 0; p < 2; ++p) {
      stats.pair[3][p] = pairs[0][p];
      stats.pair[2][p] = pairs[1][p];
      stats.pair[1][p] = pairs[2][p];
      stats.pair[0][p] = pairs[3][p];
    }
    game_clock_ms() = 3723000;
    results_pulse_fade() = {100, 0, 1, 0, 0};
  }
};

// One player lost the level: the screen shows the first column's totals and shares, no sections
// (a lost level gains no awards), and opens on leaving, which the confirm takes: back to
// the front end. Its two frames before the loop moved nothing; the loop's first draw moved the
// pulse.
TEST_F(ResultsFlow, OnePlayersLostLevelShowsItsTotalsAndLeavesToTheFrontEnd) {
  g_at_level_end = [] {
    end_level_with({{10, 0}, {4, 0}, {8, 0}, {6, 0}});
    record_progress_award(2, 5, -1);  // gameplay's end empties the list: a lost level gains nothing
    // Match counters that would end a two-player match (10 to 0 at limit 10): one player's screen
    // leaves the outcome and the panel's second heading as they were.
    slot_table_set(RESULTS_MATCH_SLOT_A, 0, 10);
    slot_table_set(RESULTS_MATCH_SLOT_B, 0, 0);
    guest_write<int32_t>(MATCH_SCORE_LIMIT_ADDR, 10);
    results_panel_mode() = 7;
    results_subtitle_text() = 0x123;
  };
  std::vector<Shown> shown;
  g_results_frame = [&](uint32_t screen) {
    shown.push_back(take(screen));
    if (shown.size() == 2)
      for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port).pressed[PAD_A] = 1;
  };
  EXPECT_EQ(joined(run()), "F0 L5:lev5 A5* F10");
  ASSERT_GE(shown.size(), 2u);  // the loop may take one more pass before it sees the close
  const Shown& s = shown[1];
  EXPECT_EQ(s.total_a[0], 10);
  EXPECT_EQ(s.total_b[0], 8);
  EXPECT_FLOAT_EQ(s.percent_a[0], 40.0f);
  EXPECT_FLOAT_EQ(s.percent_b[0], 75.0f);
  EXPECT_EQ(s.percent_a[1], 0.0f);
  EXPECT_EQ(s.panel_mode, 7);
  EXPECT_EQ(s.subtitle, 0x123);
  EXPECT_EQ(s.items, 3);
  EXPECT_EQ(s.selected, 2);
  EXPECT_EQ(s.flag_count, 0);
  EXPECT_EQ(s.flag_state, SECTION_EMPTY);
  EXPECT_EQ(s.rank_state, SECTION_EMPTY);
  EXPECT_EQ(shown[0].locked, 0u);
  EXPECT_EQ(shown[0].pulse, 100);
  EXPECT_EQ(s.pulse, 101);
  EXPECT_GE(play_time_ms(), 3723000u);
  EXPECT_EQ(results_screen_handle(), 0u);  // torn down
}

// The level's script records an achieved objective that ends and wins the level: the results
// screen sees the won level, so its list opens on going on to the following entry (a lost
// level's opens on leaving).
TEST_F(ResultsFlow, AnObjectiveThatWinsTheLevelOpensTheResultsOnGoingOn) {
  uint32_t result_seen = 0;
  g_at_level_end = [&] {
    end_level_with({{10, 0}, {4, 0}, {8, 0}, {6, 0}});
    const uint32_t action = create_object(ACTION_GROUP, 7, 0, 0);
    ASSERT_NE(action, 0u);
    ObjectiveResultActionBody& a = guest_ref<ObjectiveResultActionBody>(resolve_handle(action));
    a.objective_index = 1;
    a.result = 1;
    a.end_level = 1;
    a.level_success = 1;
    a.text_id = -1;
    send_message(MSG_ACTION_EXECUTE, 0, action, 0, 0);
    result_seen = level_result_flag();
  };
  std::vector<Shown> shown;
  g_results_frame = [&](uint32_t screen) {
    shown.push_back(take(screen));
    if (shown.size() == 2 || shown.size() == 3) pad_record_ref(0).pressed[PAD_DPAD_DOWN] = 1;  // down to leaving
    if (shown.size() == 5)
      for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port).pressed[PAD_A] = 1;
  };
  const std::vector<std::string> events = run();
  EXPECT_EQ(result_seen, 1u);
  ASSERT_GE(shown.size(), 2u);
  EXPECT_EQ(shown[1].selected, 0);  // going on
  EXPECT_EQ(shown[1].items, 3);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[1], "L5:lev5");
  EXPECT_EQ(events[2], "A5*");
}

// Two players of the two-player group: the panel's two columns of totals and shares, the outcome
// from the match counters against the limit (kept across the after-level package's load, which
// starts a new match) and the subtitle that comments on it; the list has
// two choices, opens on going on, and the player moves to the second (leave) and confirms.
TEST_F(ResultsFlow, TwoPlayersMatchShowsBothColumnsAndTheOutcome) {
  g_at_level_end = [] {
    guest_ref<CatalogueEntry>(g_entries.at(ENTRY)).group = RESULTS_TWO_PLAYER_GROUP;
    end_level_with({{20, 20}, {15, 5}, {10, 10}, {9, 2}});
    slot_table_set(RESULTS_MATCH_SLOT_A, 0, 4);
    slot_table_set(RESULTS_MATCH_SLOT_B, 0, 10);
    guest_write<int32_t>(MATCH_SCORE_LIMIT_ADDR, 10);
  };
  std::vector<Shown> shown;
  g_results_frame = [&](uint32_t screen) {
    shown.push_back(take(screen));
    if (shown.size() == 1) pad_record_ref(0).pressed[PAD_DPAD_DOWN] = 1;
    if (shown.size() == 3) pad_record_ref(0).pressed[PAD_A] = 1;
  };
  EXPECT_EQ(joined(run()), "F0 L5:lev5 A5* F10");
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[0].selected, 0);
  const Shown& s = shown[2];
  EXPECT_EQ(s.items, 2);
  EXPECT_EQ(s.selected, 1);
  EXPECT_EQ(s.total_a[0], 20);
  EXPECT_EQ(s.total_a[1], 20);
  EXPECT_EQ(s.total_b[1], 10);
  EXPECT_FLOAT_EQ(s.percent_a[0], 75.0f);
  EXPECT_FLOAT_EQ(s.percent_a[1], 25.0f);
  EXPECT_FLOAT_EQ(s.percent_b[0], 90.0f);
  EXPECT_FLOAT_EQ(s.percent_b[1], 20.0f);
  EXPECT_EQ(s.panel_mode, 1);  // the second counter reached the limit and is the higher
  // A long match whose winner's column shares are both low.
  EXPECT_EQ(s.subtitle, RESULTS_TEXT_ONE_SIDED);
  EXPECT_EQ(s.flag_state, SECTION_FIRST);  // the sections are not counted for the panel
}

}  // namespace
