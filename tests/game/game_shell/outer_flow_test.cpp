// The outer flow run whole: game_run over a scripted catalogue, with the console libraries it
// reaches, the real front-end flow screen and a scripted player, a counter that moves one update step per
// read, and levels that the level type loads from level packages so gameplay runs and ends
// through the end-of-level sequence. Each run ends through the run's exit request.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "app/subsystems.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/front_end_flow/front_end_flow_constants.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_main.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/game_shell_state.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/replay.h"
#include "game/game_shell/slot_table.h"
#include "game/game_shell/vibration.h"
#include "game/level/level.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/render_globals.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/screen_view_records.h"
#include "game/screens/level_flow/results_screen.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "runtime/runtime_services.h"
#include "sdk/d3d/d3d.h"
#include "tests/game/game_shell/outer_flow_fixture.h"
#include "tests/sdk/d3d/d3d_fixture.h"
#include "tests/support/fake_ports.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/level_builder.h"
#include "tests/support/stack_frame_guard.h"

namespace {

using namespace outer_flow_test;

// Levels are real level packages (one per name, a player object at their root) that the level
// type loads; the type-28 package is a probe package.
class OuterFlow : public OuterFlowTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override { return adding(OuterFlowTest::subsystems(), {&title_subsystem()}); }
  void SetUp() override {
    OuterFlowTest::SetUp();
    put_player_levels({"frontend", "results", "castle", "lev3", "lev4", "lev5", "lev7", "lev49", "lev58"});
  }
};

// Each case: the catalogue, the start-up settings, and the phases the run went through.
TEST_F(OuterFlow, PhasesFollowTheCatalogueFlagsAndTheFixedEntries) {
  struct Case {
    const char* name;
    Script script;
    bool direct_start;
    const char* expected;
  };
  auto script = [](std::vector<int32_t> choices) {
    Script s;
    s.front_end_choices = std::move(choices);
    return s;
  };
  Script chain = script({3});
  chain.flags[3] = CATALOGUE_FLAG_CHAIN;
  chain.level_selects[3] = 4;
  Script skip = script({7});
  skip.flags[7] = CATALOGUE_FLAG_SKIP_AFTER;
  Script final_done = script({49});
  final_done.level_result[49] = true;
  Script final_lost = script({49});
  Script demo = script({58});
  Script direct = script({});
  direct.front_ends_before_exit = 1;
  const Case cases[] = {
      {"plain level", script({5}), false, "F0 L5:lev5 A5* F10"},
      // The direct start plays entry 56 under its own level name before any front end, once.
      {"direct start", direct, true, "L56:castle A56* F10"},
      // A chained entry goes straight on to the entry its level selected; that one's flags decide.
      {"chained entries", chain, false, "F0 L3:lev3 L4:lev4 A4* F10"},
      // The skip bit leaves out the after-level screen once.
      {"after-level skipped", skip, false, "F0 L7:lev7 F10"},
      // The demo entry hands the selection back to entry 0.
      {"demo entry", demo, false, "F0 L58:lev58 A0* F10"},
      // The final entry completed reopens the front end on page 13; lost, on page 10.
      {"final entry done", final_done, false, "F0 L49:lev49 A49* F13"},
      {"final entry lost", final_lost, false, "F0 L49:lev49 A49* F10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reset_run();
    g_script = c.script;
    outer_flow_state().direct_start_enabled = c.direct_start ? 1 : 0;
    std::strcpy(outer_flow_state().direct_start_level_name, "castle");
    EXPECT_EQ(joined(run()), c.expected);
    EXPECT_EQ(outer_flow_state().direct_start_enabled, 0u);
    EXPECT_EQ(outer_flow_state().global_package, 0u);  // released by the tear-down
    // A skip bit is taken out of its entry once used.
    for (const auto& [index, flags] : c.script.flags)
      if (flags & CATALOGUE_FLAG_SKIP_AFTER) {
        EXPECT_EQ(guest_read<uint32_t>(g_entries.at(index)), 0u);
      }
  }
}

// The level package is loaded as the first level of a run of levels loads and released after the
// last: once for a plain level, once for two chained ones.
TEST_F(OuterFlow, TheLevelPackageIsHeldOverEachRunOfLevels) {
  Script plain;
  plain.front_end_choices = {5};
  Script chain;
  chain.front_end_choices = {3};
  chain.flags[3] = CATALOGUE_FLAG_CHAIN;
  chain.level_selects[3] = 4;
  for (const Script* script : {&plain, &chain}) {
    SCOPED_TRACE(script == &plain ? "plain" : "chain");
    reset_run();
    res_test::probe_log() = res_test::ProbeLog{};
    g_script = *script;
    run();
    ASSERT_EQ(res_test::probe_log().created.size(), 1u);
    EXPECT_EQ(res_test::probe_log().destroyed, res_test::probe_log().created);
  }
}

// Between two chained levels the settings objects are set from the progress record's words (the
// record is not refilled from the objects): the second level sees the record's values in both.
TEST_F(OuterFlow, AChainedLevelHandsTheRecordsSettingsToTheSettingsObjects) {
  constexpr int32_t FIRST_ID = 1;  // clear of the two player slots each level load clears
  for (uint32_t k = 0; k < SETTINGS_IDS; ++k) guest_write<uint32_t>(SETTINGS_ID_TABLE_ADDR + 4 * k, FIRST_ID + k);
  Script chain;
  chain.front_end_choices = {3};
  chain.flags[3] = CATALOGUE_FLAG_CHAIN;
  chain.level_selects[3] = 4;
  g_script = chain;
  std::vector<int32_t> slots_seen;
  std::vector<uint32_t> record_seen;
  g_at_level_end = [&] {
    GameProgressRecord& r = progress_record();
    if (current_catalogue_index() == 3) {
      for (uint32_t k = 0; k < SETTINGS_IDS; ++k) {
        r.settings[k] = 100 + 3 * k;
        slot_table_set(FIRST_ID + static_cast<int32_t>(k), 0, 7 + static_cast<int32_t>(k));
      }
      return;
    }
    for (uint32_t k = 0; k < SETTINGS_IDS; ++k) {
      slots_seen.push_back(slot_table_int_value(FIRST_ID + static_cast<int32_t>(k)));
      record_seen.push_back(r.settings[k]);
    }
  };
  EXPECT_EQ(joined(run()), "F0 L3:lev3 L4:lev4 A4* F10");
  g_at_level_end = nullptr;
  ASSERT_EQ(slots_seen.size(), SETTINGS_IDS);
  for (uint32_t k = 0; k < SETTINGS_IDS; ++k) {
    EXPECT_EQ(slots_seen[k], static_cast<int32_t>(100 + 3 * k)) << k;
    EXPECT_EQ(record_seen[k], 100 + 3 * k) << k;
  }
}

// An entry whose level package is not in the game folder: the player is told on screen (the
// window's notice) and in the log, and the flow goes on to the results and the front end; a level
// that loads says nothing.
TEST_F(OuterFlow, ALevelThatCannotBeLoadedIsToldOnScreen) {
  static std::vector<std::string> notices;
  PresentationFakes presentation = quiet_presentation();
  presentation.window.show_notice = [](const char* text) { notices.emplace_back(text); };
  use_presentation(presentation);
  for (const int32_t entry : {6, 5}) {
    SCOPED_TRACE(entry);
    notices.clear();
    reset_run();
    Script s;
    s.front_end_choices = {entry};
    g_script = s;
    LogCapture log;
    const std::string events = joined(run());
    if (entry == 5) {
      EXPECT_EQ(events, "F0 L5:lev5 A5* F10");
      EXPECT_TRUE(notices.empty());
      continue;
    }
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_NE(notices[0].find("The level 'lev6' could not be loaded"), std::string::npos) << notices[0];
    EXPECT_TRUE(log.contains("[NOTICE] The level 'lev6' could not be loaded"));
    EXPECT_NE(events.find("F10"), std::string::npos) << events;  // back at the front end
  }
}

// The twelve-word control block during a level: all set (every input locked) for an entry whose
// flags hold the full block, all clear otherwise; cleared again after the level.
TEST_F(OuterFlow, AnEntryFlaggedForTheFullBlockLocksEveryInputForItsLevel) {
  for (const bool full : {true, false}) {
    SCOPED_TRACE(full);
    reset_run();
    Script s;
    s.front_end_choices = {5};
    if (full) s.flags[5] = CATALOGUE_FLAG_FULL_BLOCK;
    g_script = s;
    for (uint32_t i = 0; i < PLAYER_CONTROL_WORDS; ++i) guest_write<uint32_t>(player_control_block() + 4 * i, 7);
    std::vector<uint32_t> during;
    g_at_level_end = [&during] {
      for (uint32_t i = 0; i < PLAYER_CONTROL_WORDS; ++i) during.push_back(guest_read<uint32_t>(player_control_block() + 4 * i));
    };
    EXPECT_EQ(joined(run()), "F0 L5:lev5 A5* F10");
    EXPECT_EQ(during, std::vector<uint32_t>(PLAYER_CONTROL_WORDS, full ? 1u : 0u));
    EXPECT_EQ(guest_read<uint32_t>(player_control_block() + 4 * (PLAYER_CONTROL_WORDS - 1)), 0u);
    g_at_level_end = nullptr;
  }
}

// Each level's load shows the loading screen for the entry being loaded; once loading has finished
// it shows its prompt and the flow waits for the player's confirm before the level runs (a chained
// level gets a loading screen of its own).
TEST_F(OuterFlow, ALevelLoadShowsTheLoadingScreenAndWaitsForTheConfirm) {
  Script chain;
  chain.front_end_choices = {3};
  chain.flags[3] = CATALOGUE_FLAG_CHAIN;
  chain.level_selects[3] = 4;
  g_script = chain;
  EXPECT_EQ(joined(run()), "F0 L3:lev3 L4:lev4 A4* F10");
  ASSERT_EQ(g_loading_seen.size(), 2u);
  EXPECT_EQ(g_loading_seen[0].entry, 3);
  EXPECT_EQ(g_loading_seen[1].entry, 4);
  for (const LoadingSeen& l : g_loading_seen) {
    EXPECT_TRUE(l.prompt_shown);
    EXPECT_EQ(resolve_handle(l.screen), 0u);  // destroyed once confirmed
  }
}

// The loading screens' pads, noted as the shell draws their view.
std::vector<int32_t> g_loading_pads;
uint32_t (*g_level_view_render)(uint32_t) = nullptr;
uint32_t note_loading_pad(uint32_t loading) {
  if (const uint32_t body = resolve_handle(loading))
    g_loading_pads.push_back(static_cast<int32_t>(guest_ref<LoadingScreenBody>(body).head.first_pad));
  return g_level_view_render(loading);
}

// The loading screen is made for the pad that chose the level in the front end, or for any pad
// when the start-up's loading choice setting is over 1.
TEST_F(OuterFlow, TheLoadingScreenIsForTheChoosingPadUnlessTheSettingLetsAnyPadGoOn) {
  struct Case {
    int32_t setting, pad;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, -1}}) {
    SCOPED_TRACE(c.setting);
    reset_run();
    g_loading_seen.clear();
    g_script = Script{};
    g_script.front_end_choices = {3};
    outer_flow_state().loading_choice_setting = c.setting;
    EXPECT_EQ(joined(run()), "F0 L3:lev3 A3* F10");
    ASSERT_EQ(g_loading_seen.size(), 1u);
    EXPECT_EQ(g_loading_seen[0].pad, c.pad);
  }
  // A direct start has no front end to choose a pad: its loading screen (seen as its view is
  // drawn; it does not wait for a confirm) is the first pad's.
  reset_run();
  g_script = Script{};
  g_script.front_ends_before_exit = 1;
  outer_flow_state().loading_choice_setting = 0;
  outer_flow_state().direct_start_enabled = 1;
  std::strcpy(outer_flow_state().direct_start_level_name, "castle");
  auto& calls = game_shell_state().shell_upper_calls;
  g_level_view_render = calls.level_view_render;
  calls.level_view_render = &note_loading_pad;
  g_loading_pads.clear();
  EXPECT_EQ(joined(run()), "L56:castle A56* F10");
  calls.level_view_render = g_level_view_render;
  EXPECT_EQ(g_loading_pads, (std::vector<int32_t>{0, 0}));
}

// Gameplay starts with both players' model lists empty, whatever an earlier level left in them.
TEST_F(OuterFlow, GameplayStartsWithBothPlayersModelListsEmpty) {
  g_script.front_end_choices = {3};
  for (uint32_t player = 0; player < 2; ++player) {
    guest_write<uint32_t>(player_model_list(player), 0x00A10000u + player);
    guest_write<uint32_t>(player_model_list(player) + 4, 0x00B10000u + player);
  }
  std::vector<uint32_t> words;
  g_at_level_end = [&] {
    for (uint32_t player = 0; player < 2; ++player)
      for (uint32_t at : {0u, 4u}) words.push_back(guest_read<uint32_t>(player_model_list(player) + at));
  };
  EXPECT_EQ(joined(run()), "F0 L3:lev3 A3* F10");
  g_at_level_end = nullptr;
  EXPECT_EQ(words, (std::vector<uint32_t>{0, 0, 0, 0}));
}

// Vibration is off while a level loads, whatever the player's option, and the option is what
// the level then plays with; after a level that could not be loaded (no gameplay ran) the next
// front end has the option back too.
TEST_F(OuterFlow, VibrationIsOffWhileALevelLoadsAndFollowsTheOptionAfterIt) {
  use_presentation(quiet_presentation());
  for (const int32_t entry : {3, 6})
    for (const int32_t option : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "entry " << entry << ", option " << option);
      reset_run();
      g_loading_seen.clear();
      g_script = Script{};
      g_script.front_end_choices = {entry};
      vibration_option() = option;
      uint32_t in_level = 7;
      g_at_level_end = [&] { in_level = vibration_enabled(); };
      const std::string events = joined(run());
      ASSERT_EQ(g_loading_seen.size(), 1u);
      EXPECT_FALSE(g_loading_seen[0].vibration_on);
      if (entry == 3) {
        EXPECT_EQ(events, "F0 L3:lev3 A3* F10");
        EXPECT_EQ(in_level, static_cast<uint32_t>(option));
      } else {
        EXPECT_EQ(in_level, 7u) << "no gameplay ran";
        EXPECT_NE(events.find("F10"), std::string::npos) << events;
        ASSERT_FALSE(g_render_seen.empty());
        EXPECT_EQ(g_render_seen.back().vibration_on, option != 0) << "the front end after it";
      }
      g_at_level_end = nullptr;
    }
}

// With input recording on, each level's play is recorded to a file named after its level: open and
// active for one port while the level runs (the level's mode word set), stopped once it ends. Off,
// nothing is opened.
TEST_F(OuterFlow, RecordingInputOpensAFileNamedAfterTheLevelForItsPlay) {
  auto record_files = [] {
    std::vector<std::filesystem::path> files;
    for (const auto& f : std::filesystem::recursive_directory_iterator(res_test::game_files().root))
      if (f.path().extension() == ".rec") files.push_back(f.path());
    return files;
  };
  for (const bool recording : {true, false}) {
    SCOPED_TRACE(recording);
    reset_run();
    g_script = Script{};
    g_script.front_end_choices = {5};
    outer_flow_state().record_input_enabled = recording ? 1 : 0;
    std::vector<uint32_t> during;
    g_at_level_end = [&during] {
      during = {replay_state().recording_open, replay_state().replay_port_count, level_mode_word()};
      if (replay_state().recording_open) during.push_back(replay_state().recording_active);
    };
    EXPECT_EQ(joined(run()), "F0 L5:lev5 A5* F10");
    EXPECT_EQ(during, recording ? std::vector<uint32_t>(4, 1u) : std::vector<uint32_t>(3, 0u));
    EXPECT_EQ(replay_state().recording_open, 0u);
    EXPECT_EQ(replay_state().replay_port_count, 0u);
    const std::vector<std::filesystem::path> files = record_files();
    ASSERT_EQ(files.size(), recording ? 1u : 0u);
    for (const auto& f : files) {
      EXPECT_EQ(f.filename(), "lev5.rec");
      std::filesystem::remove(f);
    }
    g_at_level_end = nullptr;
  }
  outer_flow_state().record_input_enabled = 0;
}

// With a graphics device the run starts the render front end once (streams, game shaders, a
// cleared frame), resets it at the start of each game mode and shuts it down at its end.
TEST_F(OuterFlow, RenderStartsWithTheRunIsResetForEachModeAndShutsDownAtItsEnd) {
  reset_subsystem_set({&title_subsystem()});
  register_scripted_routines();
  render_globals_reset();
  render_globals().d3d_device = make_test_device();
  ASSERT_NE(render_globals().d3d_device, 0u);
  for (uint32_t port = 0; port < PAD_PORTS; ++port) vibration_port(port).countdown = 5;
  g_script.front_end_choices = {5};
  EXPECT_EQ(joined(run()), "F0 L5:lev5 A5* F10");
  ASSERT_EQ(g_render_seen.size(), 2u);
  for (const RenderSeen& seen : g_render_seen) {
    EXPECT_NE(seen.stream_buffer, 0u);
    EXPECT_NE(seen.program, 0u);
    EXPECT_TRUE(seen.vibration_stopped);
  }
  EXPECT_EQ(g_render_seen[0].stream_buffer, g_render_seen[1].stream_buffer);  // started once
  // The shut-down released the streams and deleted the game's first vertex programs.
  EXPECT_EQ(render_globals().streams[1].buffers[0], 0u);
  EXPECT_EQ(render_globals().programs[0].handle, 0u);
  reset_subsystem_set({&title_subsystem()});
  render_globals_reset();
}

// The late set-up's default render view looks from (0, 10000, 0) with an identity orientation:
// so it stands while a level runs.
TEST_F(OuterFlow, TheDefaultRenderViewLooksFromHighAboveTheOrigin) {
  g_script.front_end_choices = {5};
  std::vector<float> placement;  // the eye, then the orientation's rows
  g_at_level_end = [&placement] {
    const uint32_t view = outer_flow_state().default_render_view;
    if (!view) return;
    const Vec3 eye = render_view_at(view).eye;
    const Mat3 orientation = render_view_at(view).orientation;
    placement = {eye.x, eye.y, eye.z};
    for (const auto& row : orientation.m) placement.insert(placement.end(), row, row + 3);
  };
  StackFrameGuard guard;  // the placement is built in the run's own frame, and only there
  run();
  g_at_level_end = nullptr;
  EXPECT_EQ(placement, std::vector<float>({0, DEFAULT_VIEW_EYE_Y, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_TRUE(guard.check().empty()) << guard.describe();
  // The tear-down destroyed the view: its word names none, so nothing reaches a freed record.
  EXPECT_EQ(outer_flow_state().default_render_view, 0u);
}

// The results screen is made for the whole display (its record's rectangle is left empty), so its
// rectangle is the display's from its first pass.
TEST_F(OuterFlow, TheResultsScreenCoversTheWholeDisplay) {
  g_script.front_end_choices = {5};
  // Without a graphics device the display has no size: the level gives it one of 640 x 448.
  g_at_level_end = [] {
    render_globals().screen_width = 640;
    render_globals().screen_height = 448;
  };
  std::vector<Rect> seen;
  g_results_frame = [&](uint32_t screen) {
    if (const uint32_t body = resolve_handle(screen)) seen.push_back(guest_ref<ScreenObject>(body).rect);
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port).pressed[PAD_A] = 1;
  };
  EXPECT_EQ(joined(run()), "F0 L5:lev5 A5* F10");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].left, 0);
  EXPECT_EQ(seen[0].top, 0);
  EXPECT_EQ(seen[0].right, 640);
  EXPECT_EQ(seen[0].bottom, 448);
  render_globals_reset();
}

// The front-end flow screen is made for any pad and with no owner (its record's pad word -1, the
// word after it 0), so it is the active screen from its first pass.
TEST_F(OuterFlow, TheFrontEndScreenListensToAnyPadAndHasNoOwner) {
  struct Seen {
    uint32_t pad, first_pad, owner, flags;
  };
  std::vector<Seen> seen;
  g_front_end_frame = [&seen](uint32_t screen) {
    if (const uint32_t body = resolve_handle(screen)) {
      const ScreenObject& s = guest_ref<ScreenObject>(body);
      seen.push_back({s.pad, s.first_pad, s.owner, s.flags});
    }
    runtime_request_exit("test");
  };
  EXPECT_EQ(joined(run()), "F0");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].pad, 0xFFFFFFFFu);
  EXPECT_EQ(seen[0].first_pad, 0xFFFFFFFFu);
  EXPECT_EQ(seen[0].owner, 0u);
  EXPECT_NE(seen[0].flags & SCREEN_ACTIVE, 0u);
}

// An after-level screen that goes on (its result 0) leads to the catalogue's next open entry, played
// at once; one that leaves (-1) leads back to the front end.
TEST_F(OuterFlow, GoingOnFromTheAfterLevelScreenPlaysTheNextOpenEntry) {
  g_script.front_end_choices = {3};
  int results = 0;
  uint32_t last = 0;
  g_results_frame = [&](uint32_t screen) {
    if (screen != last) ++results;
    last = screen;
    if (results == 1) {
      // The player's "go on": the screen closes with result 0.
      if (const uint32_t body = resolve_handle(screen)) {
        guest_ref<ResultsScreenBody>(body).head.flags |= SCREEN_CLOSING;
        guest_ref<ResultsScreenBody>(body).result = 0;
      }
      return;
    }
    for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port).pressed[PAD_A] = 1;
  };
  EXPECT_EQ(joined(run()), "F0 L3:lev3 A3* L4:lev4 A4* F10");
}

// A level's play time is the game clock at the end of its gameplay, kept in the guest word the
// results screen reads: cleared as the level starts, and still there when the after-level screen
// and the next front end run.
TEST_F(OuterFlow, ALevelsPlayTimeIsStoredInItsGuestWordWhenItsGameplayEnds) {
  g_script.front_end_choices = {5};
  play_time_ms() = 0xDEADBEEF;
  uint32_t seen_in_level = 1;
  g_at_level_end = [&] {
    seen_in_level = play_time_ms();
    game_clock_ms() = 3723000;  // 1 h 2 min 3 s
  };
  EXPECT_EQ(joined(run()), "F0 L5:lev5 A5* F10");
  EXPECT_EQ(seen_in_level, 0u);
  // The loop may still take the step it was in before it sees the quit.
  EXPECT_GE(play_time_ms(), 3723000u);
  EXPECT_LT(play_time_ms(), 3723000u + 100u);
}

}  // namespace
