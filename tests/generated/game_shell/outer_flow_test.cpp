// The outer flow run whole: game_run over a scripted catalogue, with the console libraries it
// reaches and the menus' screens played by stand-ins, a counter that moves one update step per
// read, and levels that load from probe packages so gameplay runs and ends through the
// end-of-level sequence. Each run ends through the run's exit request.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "generated/game_shell/frame_loop.h"
#include "generated/game_shell/game_main.h"
#include "generated/game_shell/gameplay_mode.h"
#include "generated/game_shell/pad_records.h"
#include "generated/game_shell/system_services.h"
#include "generated/game_shell/vibration.h"
#include "generated/object_framework/object_framework_constants.h"
#include "generated/object_framework/screens.h"
#include "generated/render_front_end/render_globals.h"
#include "generated/system_library/system_library_constants.h"
#include "generated/system_library/system_time.h"
#include "runtime/exit_request.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "runtime/runtime_services.h"
#include "sdk/crt/crt_heap.h"
#include "sdk/d3d/d3d.h"
#include "tests/generated/resources/resource_fixture.h"
#include "tests/sdk/d3d/d3d_fixture.h"

namespace {

#define FLOW_STAND_IN(name, fn) pending_stand_in(name, &guest_adapter<&fn, guest_conv_cdecl>)

// The scripted catalogue and what the run did, as a list of events:
//   "F<page>"          a front end opened on that page,
//   "L<index>:<name>"  gameplay ran for that entry and level name,
//   "A<index>"         the after-level screen opened with that entry selected;
// each followed by "*" when the results screen was reported running at that moment (its frames
// are paced by the results cap; the front end's and the level's are not).
struct Script {
  std::map<int32_t, uint32_t> flags;              // entry flag words (the rest 0)
  std::vector<int32_t> front_end_choices;          // the front ends' choices, in order
  std::map<int32_t, int32_t> level_selects;        // a level of this entry selects that one
  std::map<int32_t, bool> level_result;            // the level ends with its result flag set
  int32_t front_ends_before_exit = 2;               // the exit is asked for in this front end
};
Script g_script;
std::vector<std::string> g_events;
std::map<int32_t, uint32_t> g_entries;  // index -> guest CatalogueEntry (flag word first)
int32_t g_current = 0;
size_t g_front_ends = 0;
uint64_t g_ticks = 0;

uint64_t step_counter() { return g_ticks += static_cast<uint64_t>(std::llround(STEP_SECONDS * PERFORMANCE_COUNTER_HZ)); }
void nothing() {}

uint32_t entry_record(int32_t index) {
  auto it = g_entries.find(index);
  if (it != g_entries.end()) return it->second;
  const uint32_t record = crt_calloc(1, 16);
  auto flags = g_script.flags.find(index);
  guest_write<uint32_t>(record, flags == g_script.flags.end() ? 0u : flags->second);
  return g_entries[index] = record;
}
uint32_t fake_catalogue_entry(int32_t index) { return entry_record(index); }
int32_t fake_current_index() { return g_current; }
int32_t fake_set_current_index(int32_t index) { return g_current = index; }
uint32_t fake_entry_name(int32_t index) {
  const std::string name = "lev" + std::to_string(index);
  const uint32_t text = crt_malloc(static_cast<uint32_t>(name.size()) + 1);
  std::memcpy(g2h(text), name.c_str(), name.size() + 1);
  return text;
}
uint32_t always_ready(uint32_t) { return 1; }
int32_t no_next_entry(int32_t) { return -1; }

// The front-end flow screen is moved to its start page, then "chooses" the next scripted entry.
std::string running_mark() { return results_screen_running() ? "*" : ""; }

// What the render front end held when a front end opened: the second vertex stream's first buffer
// and the first game vertex program (render start-up makes both), and whether all four pads'
// vibration had been stopped (render reset at the mode's start stops it).
struct RenderSeen {
  uint32_t stream_buffer = 0, program = 0;
  bool vibration_stopped = false;
};
std::vector<RenderSeen> g_render_seen;

void fake_front_end_page(uint32_t screen, uint32_t page) {
  RenderSeen seen{render_globals().streams[1].buffers[0], render_globals().programs[0].handle, true};
  for (uint32_t port = 0; port < PAD_PORTS; ++port) seen.vibration_stopped &= vibration_port(port).countdown == -1;
  g_render_seen.push_back(seen);
  g_events.push_back("F" + std::to_string(page) + running_mark());
  screen_close(screen);  // the menu loop ends after one pass
  const size_t n = g_front_ends++;
  if (n < g_script.front_end_choices.size()) g_current = g_script.front_end_choices[n];
  // (A flow that goes wrong also ends, after a bounded number of phases, and fails.)
  if (static_cast<int32_t>(g_front_ends) >= g_script.front_ends_before_exit || g_events.size() > 20)
    runtime_request_exit("test");
}

// The end-of-level sequence: the level's first frame ends it.
uint32_t level_ends_now() { return 1; }
std::function<std::string(uint32_t)> g_name_of;
void fake_level_end(uint32_t, int32_t) {
  g_events.push_back("L" + std::to_string(g_current) + ":" + g_name_of(guest_read<uint32_t>(CURRENT_LEVEL_ADDR)) +
                     running_mark());
  if (g_script.level_result[g_current]) outer_flow_state().level_result_flag = 1;
  auto sel = g_script.level_selects.find(g_current);
  if (sel != g_script.level_selects.end()) g_current = sel->second;
  quit_requested() = 1;
  if (g_events.size() > 20) runtime_request_exit("test");
}
void fake_after_level_intro(uint32_t screen) {
  screen_close(screen);  // closed without a choice: the screen's result is -1
  const std::string event = "A" + std::to_string(g_current) + running_mark();
  if (g_events.empty() || g_events.back() != event) g_events.push_back(event);
}

class OuterFlow : public res_test::ResourceTest {
 protected:
  void SetUp() override {
    ResourceTest::SetUp();
    pending_routines_reset();
    frame_loop_reset();
    outer_flow_reset();
    gameplay_reset();
    g_script = Script{};
    g_events.clear();
    g_entries.clear();
    g_current = 0;
    g_front_ends = 0;
    g_ticks = 0;
    g_render_seen.clear();
    performance_counter_stand_in_for_tests(&step_counter);
    // Only the timer of the system services: the run plays no sound here.
    system_services_state().timer_factor = TIMER_UNIT / static_cast<double>(PERFORMANCE_COUNTER_HZ);
    FLOW_STAND_IN("dsound_do_work", nothing);
    FLOW_STAND_IN("catalogue_entry", fake_catalogue_entry);
    FLOW_STAND_IN("current_catalogue_index", fake_current_index);
    FLOW_STAND_IN("set_current_catalogue_index", fake_set_current_index);
    FLOW_STAND_IN("catalogue_entry_name", fake_entry_name);
    FLOW_STAND_IN("catalogue_reset_table", no_next_entry);
    FLOW_STAND_IN("game_run_screen0_step", fake_front_end_page);
    FLOW_STAND_IN("screen13_word_404", always_ready);
    FLOW_STAND_IN("level_end_condition", level_ends_now);
    FLOW_STAND_IN("level_end_begin", fake_level_end);
    FLOW_STAND_IN("screen_render_intro", fake_after_level_intro);
    g_name_of = [this](uint32_t handle) { return name_of(handle); };
    register_probe(TYPE_UNIQUE_NAMES, 8, false, 28);
    register_probe(TYPE_UNIQUE_NAMES, 8, false, 32);
    // One package per name whose root record is of the probe type that loads it (28 or 32).
    auto put = [&](uint32_t type, const char* name) {
      PackageWriter w;
      w.header(res_test::P_SIGNATURE);
      const size_t r = w.begin_record(type, name, 1);
      w.u32(1);
      w.end_record(r);
      w.trailer();
      put_probe_package(name, w);
    };
    put(28, "levelpack");
    for (const char* name : {"frontend", "results", "castle", "lev3", "lev4", "lev5", "lev7", "lev49", "lev58"}) put(32, name);
  }
  void TearDown() override {
    performance_counter_stand_in_for_tests(nullptr);
    system_services_state() = SystemServicesState{};
    pending_routines_reset();
    ResourceTest::TearDown();
  }
  void reset_run() {
    runtime_forget_exit_request();
    frame_loop_reset();
    outer_flow_reset();
    gameplay_reset();
    g_events.clear();
    g_entries.clear();
    g_current = 0;
    g_front_ends = 0;
  }
  std::vector<std::string> run() {
    game_run();
    return g_events;
  }
};

std::string joined(const std::vector<std::string>& events) {
  std::string all;
  for (const std::string& e : events) all += (all.empty() ? "" : " ") + e;
  return all;
}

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

// With a graphics device the run starts the render front end once (streams, game shaders, a
// cleared frame), resets it at the start of each game mode and shuts it down at its end.
TEST_F(OuterFlow, RenderStartsWithTheRunIsResetForEachModeAndShutsDownAtItsEnd) {
  d3d_runtime_reset();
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
  d3d_runtime_reset();
  render_globals_reset();
}

}  // namespace
