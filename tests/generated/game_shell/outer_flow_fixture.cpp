#include "tests/generated/game_shell/outer_flow_fixture.h"

#include <cmath>
#include <cstring>

#include "generated/game_shell/frame_loop.h"
#include "generated/game_shell/game_main.h"
#include "generated/game_shell/gameplay_mode.h"
#include "generated/game_shell/pad_records.h"
#include "generated/game_shell/system_services.h"
#include "generated/game_shell/vibration.h"
#include "generated/object_framework/object_framework_constants.h"
#include "generated/object_framework/screens.h"
#include "generated/render_front_end/render_globals.h"
#include "generated/resources/resource_types.h"
#include "generated/system_library/system_library_constants.h"
#include "generated/system_library/system_time.h"
#include "runtime/exit_request.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "runtime/runtime_services.h"
#include "sdk/crt/crt_heap.h"

namespace outer_flow_test {

Script g_script;
std::vector<std::string> g_events;
std::map<int32_t, uint32_t> g_entries;
// Optional hook, called at each level end before the event is logged and the selection moves;
// empty means no call.
std::function<void()> g_at_level_end;
std::vector<RenderSeen> g_render_seen;

namespace {

// The function's address is a template argument, so fn has to name a function known at compile
// time, not a variable or a capturing lambda.
#define FLOW_STAND_IN(name, fn) pending_stand_in(name, &guest_adapter<&fn, guest_conv_cdecl>)

int32_t g_current = 0;
size_t g_front_ends = 0;
uint64_t g_ticks = 0;

// Every read moves time on by one update step, so the run's timing depends on the number of reads
// and not on the real clock.
uint64_t step_counter() { return g_ticks += static_cast<uint64_t>(std::llround(STEP_SECONDS * PERFORMANCE_COUNTER_HZ)); }
void nothing() {}

// The record is made on first request and then reused, so a flag the game clears stays cleared
// until g_entries is emptied. Changing the script's flags after that first request has no effect
// on the record.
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
// Each call allocates a new guest string with room for the terminator: index 5 gives "lev5" in 5
// bytes.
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

void fake_front_end_page(uint32_t screen, uint32_t page) {
  RenderSeen seen{render_globals().streams[1].buffers[0], render_globals().programs[0].handle, true};
  for (uint32_t port = 0; port < PAD_PORTS; ++port) seen.vibration_stopped &= vibration_port(port).countdown == -1;
  g_render_seen.push_back(seen);
  g_events.push_back("F" + std::to_string(page) + running_mark());
  screen_close(screen);  // the menu loop ends after one pass
  // The count before the increment picks the choice. With choices {5} and an exit at 2, the first
  // front end selects entry 5 and the second finds no choice, keeps the selection and asks for the
  // exit.
  const size_t n = g_front_ends++;
  if (n < g_script.front_end_choices.size()) g_current = g_script.front_end_choices[n];
  // (A flow that goes wrong also ends, after a bounded number of phases, and fails.)
  if (static_cast<int32_t>(g_front_ends) >= g_script.front_ends_before_exit || g_events.size() > 20)
    runtime_request_exit("test");
}

// The end-of-level sequence: the level's first frame ends it.
uint32_t level_ends_now() { return 1; }
std::string name_of(uint32_t handle) {
  return handle ? reinterpret_cast<const char*>(g2h(resource_name(handle))) : std::string("(none)");
}
void fake_level_end(uint32_t, int32_t) {
  if (g_at_level_end) g_at_level_end();
  // Logged before the selection moves: if entry 3 selects 4, the event still says L3.
  g_events.push_back("L" + std::to_string(g_current) + ":" + name_of(guest_read<uint32_t>(PLAYED_LEVEL_ADDR)) +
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
  // Repeated openings with the same entry and mark, with no other event between them, are logged
  // once.
  if (g_events.empty() || g_events.back() != event) g_events.push_back(event);
}

}  // namespace

void install_outer_flow() {
  pending_routines_reset();
  frame_loop_reset();
  outer_flow_reset();
  gameplay_reset();
  g_script = Script{};
  g_events.clear();
  g_entries.clear();
  g_at_level_end = nullptr;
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
}

void remove_outer_flow() {
  // Dropped so that nothing the hook captured from a test is held or called after it.
  g_at_level_end = nullptr;
  performance_counter_stand_in_for_tests(nullptr);
  system_services_state() = SystemServicesState{};
  pending_routines_reset();
}

void OuterFlowTest::SetUp() {
  ResourceTest::SetUp();
  install_outer_flow();
}

void OuterFlowTest::TearDown() {
  remove_outer_flow();
  ResourceTest::TearDown();
}

void OuterFlowTest::reset_run() {
  runtime_forget_exit_request();
  frame_loop_reset();
  outer_flow_reset();
  gameplay_reset();
  g_events.clear();
  // Forgetting the records makes the next run build them afresh from the script's flags.
  g_entries.clear();
  g_current = 0;
  g_front_ends = 0;
}

std::vector<std::string> run_outer_flow() {
  game_run();
  return g_events;
}

std::vector<std::string> OuterFlowTest::run() { return run_outer_flow(); }

std::string joined(const std::vector<std::string>& events) {
  std::string all;
  for (const std::string& e : events) all += (all.empty() ? "" : " ") + e;
  return all;
}

}  // namespace outer_flow_test
