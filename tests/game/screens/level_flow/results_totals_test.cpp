// Results screen totals: the players' pairs and shares, the two-player outcome and subtitle, and
// the pulse and fade its lines are drawn with.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "app/subsystems.h"
#include "game/entity_base/entity_base_constants.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/slot_table.h"
#include "game/math/screen_safe_rect.h"
#include "game/object_framework/game_tables.h"
#include "game/render_front_end/text.h"
#include "game/render_front_end/ui_text_table.h"
#include "game/render_front_end/view_constants.h"
#include "game/resources/indexed_table_type.h"
#include "game/screens/level_flow/level_flow.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/screens/level_flow/results_screen.h"
#include "game/screens/lists_and_pause/lists_and_pause_routines.h"
#include "runtime/guest_cpu.h"
#include "tests/game/object_framework/group_base_fixture.h"
#include "tests/game/render_front_end/push_quads.h"
#include "tests/game/render_front_end/view_fixture.h"

namespace {

struct Stats {
  int32_t total_a[2], count_a[2], total_b[2], count_b[2];
};

class ResultsTotals : public GroupBaseTest {
 protected:
  void SetUp() override {
    GroupBaseTest::SetUp();
    slot_table_init(128, 0);
    guest_write<float>(RESULTS_SHARE_SCALE_ADDR, 100.0f);
    guest_write<float>(RESULTS_EVEN_SHARE_ADDR, 30.0f);
    guest_write<double>(RESULTS_EVEN_GAP_ADDR, 5.0);
    guest_write<float>(RESULTS_LOW_SHARE_ADDR, 25.0f);
    player_stats().selected = -1;
  }
  void TearDown() override {
    slot_table_free();
    GroupBaseTest::TearDown();
  }
  static void set_stats(const Stats& s) {
    for (int p = 0; p < 2; ++p) {
      player_stats().pair[3][p] = s.total_a[p];
      player_stats().pair[2][p] = s.count_a[p];
      player_stats().pair[1][p] = s.total_b[p];
      player_stats().pair[0][p] = s.count_b[p];
    }
  }
  static void set_match(int32_t a, int32_t b, int32_t limit) {
    slot_table_set(RESULTS_MATCH_SLOT_A, 0, a);
    slot_table_set(RESULTS_MATCH_SLOT_B, 0, b);
    guest_write<int32_t>(MATCH_SCORE_LIMIT_ADDR, limit);
  }
};

// Each column's pairs land in their own words; a share is count / total × the scale, 100.0 when it
// comes out above the scale (not the scale itself), and 0.0 without a count or a total.
TEST_F(ResultsTotals, SharesAreTheCountOverTheTotalScaledAndCappedAtOneHundred) {
  guest_write<float>(RESULTS_SHARE_SCALE_ADDR, 90.0f);
  results_percent_b(1) = 55.0f;  // stale from an earlier screen
  set_stats({{3, 8}, {1, 2}, {5, 0}, {4, 7}});
  screen22_compute_totals(0);
  EXPECT_EQ(results_total_a(0), 3);
  EXPECT_EQ(results_total_a(1), 8);
  EXPECT_EQ(results_count_a(1), 2);
  EXPECT_EQ(results_total_b(0), 5);
  EXPECT_EQ(results_count_b(1), 7);
  EXPECT_FLOAT_EQ(results_percent_a(0), 30.0f);
  EXPECT_FLOAT_EQ(results_percent_a(1), 22.5f);
  EXPECT_FLOAT_EQ(results_percent_b(0), 72.0f);
  EXPECT_EQ(results_percent_b(1), 0.0f);
  set_stats({{3, 0}, {4, 9}, {2, 6}, {0, 6}});
  screen22_compute_totals(0);
  EXPECT_EQ(results_percent_a(0), 100.0f);
  EXPECT_EQ(results_percent_a(1), 0.0f);
  EXPECT_EQ(results_percent_b(0), 0.0f);
  EXPECT_FLOAT_EQ(results_percent_b(1), 90.0f);  // equal to the scale: kept
}

// The match counters decide the outcome only for the two-player variant; otherwise the outcome
// and the subtitle keep their values.
TEST_F(ResultsTotals, TheOutcomeComesFromTheMatchCountersAgainstTheLimit) {
  struct Case {
    int32_t a, b, limit, mode;
  } const cases[] = {{10, 0, 10, 0}, {3, 4, 10, -1}, {4, 12, 10, 1}, {12, 12, 10, 0}, {9, 9, 10, -1}};
  static constexpr const char* OUTCOMES[3] = {"no winner", "player 1 wins", "player 2 wins"};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " to " << c.b);
    set_match(c.a, c.b, c.limit);
    LogCapture log;
    screen22_compute_totals(1);
    EXPECT_EQ(results_panel_mode(), c.mode);
    // The run's log says what the match ended at, once.
    EXPECT_EQ(log.count("the match ends " + std::to_string(c.a) + " to " + std::to_string(c.b) + " (score limit " +
                        std::to_string(c.limit) + "): " + OUTCOMES[c.mode + 1]),
              1u);
  }
  results_panel_mode() = 7;
  results_subtitle_text() = 0x123;
  set_match(10, 0, 10);
  LogCapture log;
  screen22_compute_totals(0);
  EXPECT_FALSE(log.contains("the match ends"));
  EXPECT_EQ(results_panel_mode(), 7);
  EXPECT_EQ(results_subtitle_text(), 0x123);
}

// The subtitle by its rules in their order: a sweep by the play time, an even match by the play
// time, the selected player leading, and a one-sided win in the winner's column after a long match.
TEST_F(ResultsTotals, TheSubtitleFollowsItsRulesInOrder) {
  const Stats even{{5, 50}, {2, 21}, {2, 100}, {1, 47}};       // shares 40, 42 and 50, 47
  const Stats uneven{{5, 50}, {4, 5}, {10, 10}, {9, 1}};        // 80, 10 and 90, 10
  const Stats winner_even{{5, 10}, {4, 3}, {10, 10}, {9, 2}};   // 80, 30 and 90, 20
  const Stats mirrored{{50, 5}, {5, 4}, {10, 10}, {1, 9}};      // 10, 80 and 10, 90
  const Stats first_apart{{5, 50}, {2, 5}, {2, 100}, {1, 47}};  // 40, 10 and 50, 47
  const Stats second_apart{{5, 50}, {2, 21}, {2, 100}, {1, 10}};  // 40, 42 and 50, 10
  const Stats low_a{{5, 4}, {4, 1}, {10, 10}, {9, 1}};            // 80, 25 and 90, 10
  const Stats low_b{{5, 10}, {4, 1}, {10, 4}, {9, 1}};            // 80, 10 and 90, 25
  struct Case {
    const char* name;
    int32_t a, b;
    uint32_t play_time;
    Stats stats;
    int32_t selected;
    int32_t text;
  } const cases[] = {
      {"sweep within the time", 10, 0, 299999, even, -1, RESULTS_TEXT_SWEEP_FAST},
      {"sweep after it", 0, 10, 300000, even, -1, RESULTS_TEXT_SWEEP},
      {"even and long", 3, 4, 600001, even, 0, RESULTS_TEXT_EVEN_LONG},
      {"even and short", 3, 4, 600000, even, 0, RESULTS_TEXT_EVEN},
      {"scores adding up to the limit are no sweep", 6, 4, 600000, even, 0, RESULTS_TEXT_EVEN},
      {"first player's shares apart", 3, 4, 600000, first_apart, -1, RESULTS_TEXT_PLAIN},
      {"second player's shares apart", 3, 4, 600000, second_apart, -1, RESULTS_TEXT_PLAIN},
      {"first player leads", 5, 3, 900000, uneven, 0, RESULTS_TEXT_LEADING},
      {"second player leads", 3, 5, 900000, uneven, 1, RESULTS_TEXT_LEADING},
      {"selected player behind", 3, 5, 900000, uneven, 0, RESULTS_TEXT_PLAIN},
      {"one-sided win, long", 4, 12, 600001, uneven, -1, RESULTS_TEXT_ONE_SIDED},
      {"one-sided win, short", 4, 12, 600000, uneven, -1, RESULTS_TEXT_PLAIN},
      {"winner's column not low", 4, 12, 600001, winner_even, -1, RESULTS_TEXT_PLAIN},
      {"first player wins", 12, 4, 600001, uneven, -1, RESULTS_TEXT_PLAIN},
      {"first player's one-sided win", 12, 4, 600001, mirrored, -1, RESULTS_TEXT_ONE_SIDED},
      {"winner's first share at the low share", 4, 12, 600001, low_a, -1, RESULTS_TEXT_PLAIN},
      {"winner's second share at the low share", 4, 12, 600001, low_b, -1, RESULTS_TEXT_PLAIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_match(c.a, c.b, 10);
    set_stats(c.stats);
    player_stats().selected = c.selected;
    play_time_ms() = c.play_time;
    screen22_compute_totals(1);
    EXPECT_EQ(results_subtitle_text(), c.text);
  }
}

// The fade climbs by 5 to 255, holds there 31 frames, falls to 0 and holds there 6 frames; its
// cycle ends in one frame of each (fade and hold both 0). The pulse turns at 255 and at 55.
TEST_F(ResultsTotals, ThePulseAndTheFadeSwingBetweenTheirBounds) {
  ResultsPulseFade& s = results_pulse_fade();
  s = {253, 0, 1, 0, 0};
  screen22_step_pulse_fade();  // the hold at the bottom runs out: the climb starts
  EXPECT_EQ(s.fade_step, 5);
  EXPECT_EQ(s.fade_hold, 30);
  int frames = 0, at_top = 0, at_bottom = 0, cycle_ends = 0, last_end = 0;
  int pulse_min = 255, pulse_max = 0, pulse_still = 0;
  std::vector<int32_t> pulse;
  while (cycle_ends < 2) {
    const int32_t pulse_before = s.pulse_alpha;
    screen22_step_pulse_fade();
    ++frames;
    pulse_still += s.pulse_alpha == pulse_before;
    if (pulse.size() < 4) pulse.push_back(s.pulse_alpha);
    pulse_min = std::min(pulse_min, s.pulse_alpha);
    pulse_max = std::max(pulse_max, s.pulse_alpha);
    ASSERT_GE(s.fade_alpha, 0);
    ASSERT_LE(s.fade_alpha, 255);
    if (cycle_ends == 0) {
      at_top += s.fade_alpha == 255;
      at_bottom += s.fade_alpha == 0;
    }
    if (s.fade_alpha == 0 && s.fade_hold == 0) {
      if (cycle_ends == 0) last_end = frames;
      ++cycle_ends;
      // Between the two ends: the rise's 50 frames below 255, 31 at it, the fall's 50 above 0, 6 at it.
      if (cycle_ends == 2) { EXPECT_EQ(frames - last_end, 50 + 31 + 50 + 6); }
    }
    ASSERT_LT(frames, 1000);
  }
  EXPECT_EQ(at_top, 31);
  EXPECT_EQ(at_bottom, 5);  // the first cycle's last frame at 0 is where it ends
  EXPECT_EQ(pulse, (std::vector<int32_t>{255, 254, 253, 252}));
  EXPECT_EQ(pulse_min, 55);
  EXPECT_EQ(pulse_max, 255);
  EXPECT_EQ(pulse_still, 0);  // it turns at each bound in the frame it reaches it, never resting there
}

// The time text: no hours part below an hour, each part through the format for its size (the
// formats here mark which one was used), unsigned division for the largest count.
TEST_F(ResultsTotals, ThePlayTimeTextHasAPartPerUnitThroughTheFormatForItsSize) {
  auto put = [](uint32_t address, const char* text) { std::memcpy(g2h(address), text, std::strlen(text) + 1); };
  put(RESULTS_TIME_HOURS_FORMAT_ADDR, "%dh");
  put(RESULTS_TIME_MINUTES_LOW_FORMAT_ADDR, "m%d");
  put(RESULTS_TIME_SECONDS_FORMAT_ADDR, "%ds");
  put(RESULTS_TIME_SECONDS_LOW_FORMAT_ADDR, "t%d");
  struct Case {
    uint32_t ms;
    const char* text;
  } const cases[] = {
      {59999, "m0" "59s"},
      {3600000, "1h" "m0" "t0"},
      {0xFFFFFFFFu, "1193h" "m2" "47s"},
      {5 * 3600000u + 14 * 60000u + 7000u, "5h" "14h" "t7"},
      {125 * 3600000u + 30 * 60000u + 45999u, "125h" "30h" "45s"},
  };
  GuestStackFrame frame;
  const uint32_t buffer = frame.alloc(256);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    std::memcpy(g2h(buffer), "stale", 6);
    screen22_format_time(buffer, c.ms);
    EXPECT_STREQ(reinterpret_cast<const char*>(g2h(buffer)), c.text);
  }
}

// The two-player panel draws each of its four rows' two values, the first column at the cursor
// moved by the column offset and the second at 420: the two totals rows plain, and in the two
// share rows (shares A, then shares B) the outcome's column pulses (the pulse + 128, at most 255)
// while its share is above the threshold and the larger; the other column, and a share at or
// below the threshold, stays plain.
TEST_F(ResultsTotals, ThePanelsShareRowsPulseTheOutcomesLargerShareAboveTheThreshold) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  auto put = [](uint32_t address, const char* text) { std::memcpy(g2h(address), text, std::strlen(text) + 1); };
  put(RESULTS_ROW_INT_FORMAT_ADDR, "%s%d");
  put(RESULTS_ROW_SHARE_FORMAT_ADDR, "%s%.1f");
  guest_write<float>(FOLLOW_B_FAR_STEP_ADDR, 50.0f);  // the threshold
  guest_write<float>(HEADING_TEXT_Y_ADDR, 30.0f);     // the first column's offset
  constexpr uint32_t PLAIN = 0xFF000000u | RESULTS_VALUE_RGB;
  const struct {
    const char* what;
    int32_t mode, pulse;
    float a[2], b[2];
    uint32_t alpha[2][2];  // the share rows' columns (0: plain)
  } cases[] = {
      {"the second column leads", 0, 100, {25, 75}, {20, 90}, {{0, 228}, {0, 228}}},
      {"the first column leads", 1, 60, {75, 25}, {90, 20}, {{188, 0}, {188, 0}}},
      {"the pulse caps at 255", 1, 200, {75, 25}, {51, 50.5f}, {{255, 0}, {255, 0}}},
      {"the outcome's column is not the larger", 0, 100, {75, 25}, {90, 20}, {{0, 0}, {0, 0}}},
      {"at the threshold, not above", 0, 100, {10, 50}, {10, 50}, {{0, 0}, {0, 0}}},
      {"the first column at the threshold", 1, 100, {50, 10}, {50, 10}, {{0, 0}, {0, 0}}},
      {"equal shares, first column's outcome", 1, 100, {70, 70}, {80, 80}, {{0, 0}, {0, 0}}},
      {"equal shares, second column's outcome", 0, 100, {70, 70}, {80, 80}, {{0, 0}, {0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    results_panel_mode() = c.mode;
    results_pulse_fade().pulse_alpha = c.pulse;
    for (int k = 0; k < 2; ++k) {
      results_total_a(k) = 10 + k;
      results_total_b(k) = 20 + k;
      results_percent_a(k) = c.a[k];
      results_percent_b(k) = c.b[k];
    }
    results_cursor_x() = 100.0f;
    results_cursor_y() = 50.0f;
    const uint32_t from = d3d_device_record()->put;
    screen22_draw_stats_panel();
    std::vector<Quad> values;
    for (const Quad& q : quads_between(from, d3d_device_record()->put))
      if ((q.colour & 0xFFFFFFu) == RESULTS_VALUE_RGB) values.push_back(q);
    ASSERT_EQ(values.size(), 8u);
    std::vector<uint32_t> colours, want;
    for (const Quad& q : values) colours.push_back(q.colour);
    for (int row = 0; row < 4; ++row)
      for (int k = 0; k < 2; ++k) {
        const uint32_t alpha = row < 2 ? 0 : c.alpha[row - 2][k];
        want.push_back(alpha ? alpha << 24 | RESULTS_VALUE_RGB : PLAIN);
      }
    EXPECT_EQ(colours, want);
    for (int row = 0; row < 4; ++row)
      EXPECT_FLOAT_EQ(values[2 * row + 1].x - values[2 * row].x, 420.0f - 130.0f) << row;
  }
  // Either outcome (0 or 1) puts the title and the subtitle over the rows; no outcome (-1) neither,
  // so its rows start two heading advances higher.
  guest_write<float>(RESULTS_HEADING_ADVANCE_ADDR, 20.0f);
  std::vector<float> first_row_y;
  for (const int32_t mode : {1, 0, -1}) {
    results_panel_mode() = mode;
    results_cursor_y() = 50.0f;
    const uint32_t from = d3d_device_record()->put;
    screen22_draw_stats_panel();
    for (const Quad& q : quads_between(from, d3d_device_record()->put))
      if ((q.colour & 0xFFFFFFu) == RESULTS_VALUE_RGB) {
        first_row_y.push_back(q.y);
        break;
      }
  }
  ASSERT_EQ(first_row_y.size(), 3u);
  EXPECT_EQ(first_row_y[1], first_row_y[0]);
  EXPECT_EQ(first_row_y[2], first_row_y[0] - 40.0f);
  // The title is the outcome's own text in the pulse's alpha (outcome 0 the first text, 1 the
  // second).
  view_test::serve_ui_texts({{0x736, "Won"}, {0x737, "Second"}});
  set_current_table(text_table_handle());
  for (const auto& [mode, glyphs] : {std::pair{0, 3u}, std::pair{1, 6u}}) {
    SCOPED_TRACE(mode);
    results_panel_mode() = mode;
    results_pulse_fade().pulse_alpha = 0x64;
    const uint32_t from = d3d_device_record()->put;
    screen22_draw_stats_panel();
    uint32_t title_glyphs = 0;
    for (const auto& [x, y, colour, n] : glyph_blocks(from, d3d_device_record()->put))
      if ((colour & 0xFFFFFFu) == 0xFFE600u) {
        EXPECT_EQ(colour, 0x64FFE600u);
        title_glyphs += n;
      }
    EXPECT_EQ(title_glyphs, glyphs);
  }
  // Each row's two values are its own: the totals A, the totals B, the shares A, the shares B, the
  // first column's then the second's (told apart by their lengths); the subtitle and the play-time
  // line below it are centred as the title is, neither over a shadow.
  view_test::serve_ui_texts({{0x736, "Won"}, {0x740, "Won"}, {0x79C, "Won"}});
  results_subtitle_text() = 0x740;
  results_panel_mode() = 0;
  results_total_a(0) = 7;
  results_total_a(1) = 1234;
  results_total_b(0) = 56;
  results_total_b(1) = 890;
  results_percent_a(0) = 5.0f;
  results_percent_a(1) = 75.0f;
  results_percent_b(0) = 100.0f;
  results_percent_b(1) = 2000.0f;
  const uint32_t from = d3d_device_record()->put;
  screen22_draw_stats_panel();
  std::vector<uint32_t> lengths;
  // Each line here wraps a glyph a row in the panel's narrow rectangle: the subtitle's three
  // glyphs, then the play-time line's three.
  std::vector<float> title_x, title_y;
  std::vector<std::pair<float, float>> line;  // each glyph of the line colour
  uint32_t shadows = 0;
  for (const auto& [x, y, colour, n] : glyph_blocks(from, d3d_device_record()->put)) {
    if ((colour & 0xFFFFFFu) == RESULTS_VALUE_RGB) lengths.push_back(n);
    if ((colour & 0xFFFFFFu) == 0xFFE600u && title_x.empty()) {
      title_x.push_back(x);
      title_y.push_back(y);
    }
    if (colour == RESULTS_LINE_COLOUR) line.emplace_back(x, y);
    if ((colour & 0xFFFFFFu) == 0) ++shadows;
  }
  EXPECT_EQ(lengths, (std::vector<uint32_t>{1, 4, 2, 3, 3, 4, 5, 6}));
  ASSERT_EQ(title_x.size(), 1u);
  ASSERT_EQ(line.size(), 6u);
  EXPECT_EQ(line[0].first, title_x[0]);
  EXPECT_EQ(line[0].second, title_y[0] + 18.0f);  // the subtitle's row is the title's moved down 18
  EXPECT_EQ(line[3].first, title_x[0]);
  EXPECT_EQ(line[3].second, line[0].second + 18.0f);
  EXPECT_EQ(shadows, 0u);
  // A share reaches the format as the whole double of its float: the float just above 9.95 prints
  // as "10.0", four glyphs, where a double whose low word were wrong would print "9.9".
  results_percent_a(0) = std::nextafter(9.95f, 10.0f);
  const uint32_t again = d3d_device_record()->put;
  screen22_draw_stats_panel();
  lengths.clear();
  for (const auto& [x, y, colour, n] : glyph_blocks(again, d3d_device_record()->put))
    if ((colour & 0xFFFFFFu) == RESULTS_VALUE_RGB) lengths.push_back(n);
  EXPECT_EQ(lengths, (std::vector<uint32_t>{1, 4, 2, 3, 4, 4, 5, 6}));
}

// The status line switches between its two values in the frame where a fade cycle ends (fade and
// hold both 0), and only then; the lines move the cursor by their advances, the status lines
// restore the text size they found and the play-time line leaves it at 16.
TEST_F(ResultsTotals, TheStatusLineSwitchesItsValueAtTheEndOfEachFadeCycle) {
  guest_write<float>(STATUS_TITLE_ADVANCE_ADDR, 20.0f);
  guest_write<float>(LIST_MENU_STRIP_INSET_ADDR, 18.5f);
  guest_write<float>(RESULTS_STATUS_ADVANCE_ADDR, 22.25f);
  results_cursor_x() = 246.0f;
  results_cursor_y() = 112.5f;
  text_set_param(12.0f);
  screen22_draw_time_line();
  EXPECT_EQ(results_cursor_y(), 132.5f);
  EXPECT_EQ(text_get_size().to_float(), 16.0f);
  text_set_param(11.0f);
  ResultsPulseFade& fade = results_pulse_fade();
  int32_t& state = results_section_state(RESULTS_STATUS_SECTION);
  state = -1;
  struct Frame {
    int32_t alpha, hold, state_after;
  } const frames[] = {{0, 0, 1}, {0, 3, 1}, {120, 0, 1}, {0, 0, 0}, {255, 0, 0}, {0, 0, 1}};
  float y = 132.5f;
  for (const Frame& f : frames) {
    fade.fade_alpha = f.alpha;
    fade.fade_hold = f.hold;
    screen22_draw_status_lines();
    EXPECT_EQ(state, f.state_after);
    y += 18.5f + 22.25f;
    EXPECT_EQ(results_cursor_y(), y);
    EXPECT_EQ(text_get_size().to_float(), 11.0f);
  }
}

// The play-time line is centred across and down its own 18-high row, from the cursor to 5 inside
// the usable screen's right edge, over the text's shadow.
TEST_F(ResultsTotals, ThePlayTimeLineIsCentredInItsRowOverItsShadow) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  const int32_t safe[4] = {32, 24, 608, 456};
  std::memcpy(g2h(SCREEN_SAFE_RECT_ADDR), safe, sizeof safe);
  view_test::serve_ui_texts({{RESULTS_TEXT_PLAY_TIME, "Time"}});
  set_current_table(text_table_handle());
  text_set_shadow(0xFF010203u);
  text_set_shadow_offset(3.0f, 2.0f);
  results_cursor_x() = 103.0f;
  results_cursor_y() = 70.0f;
  GuestStackFrame frame;
  const uint32_t buffer = frame.alloc(16);
  std::memcpy(g2h(buffer), "Time", 5);
  text_set_param(16.0f);
  const float x = 353.0f - 0.5f * text_width(buffer).to_float();
  const uint32_t from = d3d_device_record()->put;
  screen22_draw_time_line();
  using Block = std::tuple<float, float, uint32_t, uint32_t>;
  EXPECT_EQ(glyph_blocks(from, d3d_device_record()->put),
            (std::vector<Block>{{x + 3.0f, 71.0f + 2.0f, 0xFF010203u, 4}, {x, 71.0f, RESULTS_LINE_COLOUR, 4}}));
}

// The status title is centred across and down its 18-high row from the cursor to 5 inside the
// usable screen's right edge, over the text's shadow; the value below it (moved down by its
// advance) is centred in its 16-high row at size 14 in the fade's alpha, without a shadow.
TEST_F(ResultsTotals, TheStatusLinesAreCentredInTheirRowsTheTitleOverItsShadow) {
  reset_subsystem_set({&title_subsystem()});
  plant_quad_device_and_font();
  const int32_t safe[4] = {32, 24, 608, 456};
  std::memcpy(g2h(SCREEN_SAFE_RECT_ADDR), safe, sizeof safe);
  view_test::serve_ui_texts({{RESULTS_TEXT_STATUS, "Status"}, {RESULTS_TEXT_STATUS_A, "n%d"}});
  set_current_table(text_table_handle());
  guest_write<float>(LIST_MENU_STRIP_INSET_ADDR, 18.5f);
  text_set_shadow(0xFF010203u);
  text_set_shadow_offset(3.0f, 2.0f);
  results_total_a(0) = 7;
  results_section_state(RESULTS_STATUS_SECTION) = -1;
  results_pulse_fade().fade_alpha = 0x60;
  results_pulse_fade().fade_hold = 2;
  results_cursor_x() = 103.0f;
  results_cursor_y() = 40.0f;
  GuestStackFrame frame;
  const uint32_t buffer = frame.alloc(16);
  const auto half_width = [&](const char* text, float size) {
    std::memcpy(g2h(buffer), text, std::strlen(text) + 1);
    text_set_param(size);
    return 0.5f * text_width(buffer).to_float();
  };
  const float title = 353.0f - half_width("Status", 16.0f), value = 353.0f - half_width("n7", 14.0f);
  const uint32_t from = d3d_device_record()->put;
  screen22_draw_status_lines();
  using Block = std::tuple<float, float, uint32_t, uint32_t>;
  EXPECT_EQ(glyph_blocks(from, d3d_device_record()->put),
            (std::vector<Block>{{title + 3.0f, 41.0f + 2.0f, 0xFF010203u, 6},
                                {title, 41.0f, RESULTS_LINE_COLOUR, 6},
                                {value, 59.0f, 0x60000000u | RESULTS_VALUE_RGB, 2}}));
  // Each value is the first column's count and share of its own pair: B in the second turn, A in
  // the first (the second column's, of other lengths, would show as other glyph counts).
  results_total_b(0) = 3;
  results_total_b(1) = 12345;
  results_percent_b(0) = 40.0f;
  results_percent_b(1) = 7.0f;
  results_total_a(0) = 21;
  results_total_a(1) = 4;
  results_percent_a(0) = 55.0f;
  results_percent_a(1) = 100.0f;
  const struct {
    uint32_t text;
    int32_t state;
    uint32_t glyphs;
  } values[] = {{RESULTS_TEXT_STATUS_B, 1, 5},   // "m3|40"
                {RESULTS_TEXT_STATUS_A, 0, 6}};  // "m21|55"
  for (const auto& v : values) {
    SCOPED_TRACE(v.state);
    view_test::serve_ui_texts({{RESULTS_TEXT_STATUS, "Status"}, {v.text, "m%d|%.0f"}});
    results_section_state(RESULTS_STATUS_SECTION) = v.state;
    results_cursor_y() = 40.0f;
    const uint32_t second = d3d_device_record()->put;
    screen22_draw_status_lines();
    const auto blocks = glyph_blocks(second, d3d_device_record()->put);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(std::get<3>(blocks[2]), v.glyphs);
  }
}

}  // namespace
