// The outer flow run whole, for the game shell's tests: game_run over a scripted catalogue written
// into the game's own table, with the console libraries it reaches, the front-end flow screen run
// for real and a scripted player that chooses at its first update, a counter that
// moves one update step per read, and levels whose gameplay ends through the end-of-level sequence
// at its first frame. Each run ends through the run's exit request. The test registers the types
// its levels load from (probe packages, or the level builder's level type).
#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "tests/game/resources/resource_fixture.h"
#include "tests/support/scripted_pad.h"

namespace outer_flow_test {

// The scripted catalogue and what the run did, as a list of events:
//   "F<page>"          a front end opened on that page,
//   "L<index>:<name>"  gameplay ran for that entry and level name,
//   "A<index>"         the results screen ran with that entry selected;
// each followed by "*" when the results screen was reported running at that moment (its frames
// are paced by the results cap; the front end's and the level's are not).
struct Script {
  std::map<int32_t, uint32_t> flags;              // entry flag words (the rest 0)
  std::vector<int32_t> front_end_choices;          // the front ends' choices, in order
  std::map<int32_t, int32_t> level_selects;        // a level of this entry selects that one
  std::map<int32_t, bool> level_result;            // the level ends with its result flag set
  int32_t front_ends_before_exit = 2;               // the exit is asked for in this front end
};
extern Script g_script;
extern std::vector<std::string> g_events;
extern std::map<int32_t, uint32_t> g_entries;  // index -> guest CatalogueEntry (flag word first)
// Runs at the level's first frame, while the level is loaded and gameplay runs (before the
// end-of-level sequence's event is recorded).
extern std::function<void()> g_at_level_end;
// When set, a level runs frame by frame: each gameplay frame calls it (before the game's own frame),
// and the level ends as above at the first frame where it returns true.
extern std::function<bool()> g_level_frame;
// When set, each gameplay update step of a running level calls it first.
extern std::function<void()> g_level_update;
// When set, the front end is played rather than closed: each frame pass while a front-end flow
// screen runs calls it with the flow screen's handle (after the pads' read), and the flow ends
// only as the game ends it. The run's exit is still asked for at the given front end.
extern std::function<void(uint32_t flow_screen)> g_front_end_frame;
// When set, each frame pass while the results screen runs calls it with the screen's handle
// (after the pads' read); without it the scripted player confirms at once.
extern std::function<void(uint32_t results_screen)> g_results_frame;
// What the render front end held when a front end opened: the second vertex stream's first buffer
// and the first game vertex program (render start-up makes both), whether all four pads'
// vibration had been stopped (render reset at the mode's start stops it), and whether vibration
// was switched on.
struct RenderSeen {
  uint32_t stream_buffer = 0, program = 0;
  bool vibration_stopped = false;
  bool vibration_on = false;
};
extern std::vector<RenderSeen> g_render_seen;
// The loading screens the run's frame passes saw, in order: the screen, the entry it showed, and
// whether its prompt was shown once loading had finished (the scripted player then confirms), the
// pad it was made for (-1 any), and whether vibration was on at any pass while it was shown.
struct LoadingSeen {
  uint32_t screen;
  int32_t entry;
  bool prompt_shown;
  int32_t pad;
  bool vibration_on = false;
};
extern std::vector<LoadingSeen> g_loading_seen;

// A scripted pad: an open input handle in a port's slot of the pads' table, without the USB stack,
// which the pads' read takes as any other; its report (buttons, the eight analogue buttons, the
// sticks) is what the test writes. Plugged at each frame pass once the start-up's scan has run,
// and taken out of the table as the run's exit is asked for (the shut-down closes no such handle).
using PadReport = scripted_pad::PadReport;
void plug_scripted_pad(uint32_t port);
void unplug_scripted_pad(uint32_t port);
void set_scripted_pad(uint32_t port, const PadReport& report);
// The flow's stand-ins and a fresh run's state, over a fixture whose guest window already holds a
// started resource manager (OuterFlowTest's, or a drawing fixture's); and their removal.
void install_outer_flow();
void remove_outer_flow();
// Registers the scripted player and level as the host overrides of the frame service and the
// gameplay routines; install_outer_flow does it, and a test does it again after restarting the
// title's subsystem, whose start puts the title's own overrides in their place.
void register_scripted_routines();
// One run of the outer flow: game_run until the run's exit request; the events it recorded.
std::vector<std::string> run_outer_flow();

class OuterFlowTest : public res_test::ResourceTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A fresh run's state (between runs of one test).
  void reset_run();
  std::vector<std::string> run();
  // Level packages under these names, each a player object at its root that the level type
  // loads, with the level type registered for the start-up and the type-28 probe package.
  void put_player_levels(std::initializer_list<const char*> names);
};

// The outer flow with the console's own storage: the kernel in its initial state (not started)
// serving its save partition folders, made under a fresh temporary folder by the kernel's own
// path set-up, and the save layer and the system library's file and save state fresh, as the
// program's start-up leaves them. The folder goes with the test.
class OuterFlowSaveTest : public OuterFlowTest {
 protected:
  std::vector<const Subsystem*> subsystems() const override;
  bool start_subsystems() const override { return false; }
  void SetUp() override;
  void TearDown() override;
  std::filesystem::path root_, save_root_;
};

std::string joined(const std::vector<std::string>& events);

}  // namespace outer_flow_test
