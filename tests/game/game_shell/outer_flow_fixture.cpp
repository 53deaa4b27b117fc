#include "tests/game/game_shell/outer_flow_fixture.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/game_shell_routines.h"
#include "game/game_shell/save_devices.h"
#include "game/system_library/file_io.h"
#include "game/system_library/memory_units.h"
#include "game/system_library/save_games.h"
#include "game/system_library/save_signature.h"
#include "kernel/kernel_paths.h"
#include "kernel/kernel_subsystem.h"
#include "platform/platform.h"
#include "game/front_end_flow/front_end_records.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_main.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/system_services.h"
#include "game/game_shell/vibration.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/render_globals.h"
#include "game/screens/level_flow/screen_bodies.h"
#include "game/screens/level_flow/level_flow_constants.h"
#include "game/resources/resource_types.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "game/usb_stack/usb_records.h"
#include "runtime/dispatch.h"
#include "runtime/exit_request.h"
#include "runtime/guest_abi.h"
#include "runtime/routine_table.h"
#include "runtime/runtime_services.h"
#include "sdk/crt/crt_heap.h"
#include "tests/support/image_bytes.h"
#include "tests/support/level_builder.h"
#include "tests/support/scripted_pad.h"

namespace outer_flow_test {

Script g_script;
std::vector<std::string> g_events;
std::map<int32_t, uint32_t> g_entries;
std::function<void()> g_at_level_end;
std::function<bool()> g_level_frame;
std::function<void()> g_level_update;
std::function<void(uint32_t)> g_front_end_frame;
std::function<void(uint32_t)> g_results_frame;
std::vector<RenderSeen> g_render_seen;
std::vector<LoadingSeen> g_loading_seen;

namespace {


size_t g_front_ends = 0;
uint64_t g_ticks = 0;

uint64_t step_counter() { return g_ticks += static_cast<uint64_t>(std::llround(STEP_SECONDS * PERFORMANCE_COUNTER_HZ)); }

// The scripted catalogue is written into the game's own table: the synthetic title's entries
// ("lev<index>", no prerequisites), each with its flag word from the script.
void write_catalogue() {
  plant_image_bytes(catalogue_image_bytes());
  for (int32_t i = 0; i < CATALOGUE_ENTRY_COUNT; ++i) {
    auto flags = g_script.flags.find(i);
    guest_ref<CatalogueEntry>(catalogue_entry_addr(i)).flags = flags == g_script.flags.end() ? 0u : flags->second;
    g_entries[i] = catalogue_entry_addr(i);
  }
  set_current_catalogue_index(0);
  // The image's word that names the kind the chooser page opens as: the page's own number here.
  guest_write<int32_t>(CHOOSER_KIND_ADDR, 10);
}

// The scripted pads: per port, the guest handle (0: none) and the records it points at.
struct ScriptedPad {
  bool wanted = false;
  uint32_t handle = 0;
};
std::array<ScriptedPad, PAD_PORTS> g_pads;

uint32_t scripted_handle(uint32_t port) {
  ScriptedPad& pad = g_pads[port];
  if (!pad.handle) pad.handle = scripted_pad::make_handle();
  return pad.handle;
}

void place_scripted_pads() {
  for (uint32_t port = 0; port < PAD_PORTS; ++port) {
    if (!g_pads[port].wanted) continue;
    if (runtime_exit_requested()) {
      if (pad_device_table(port) == g_pads[port].handle) pad_device_table(port) = 0;
    } else if (!pad_device_table(port)) {
      pad_device_table(port) = scripted_handle(port);
    }
  }
}

// The front-end flow screen runs for real; the player picks at its first update: the next
// scripted entry is selected and the screen closed (the menu loop ends after that pass). Its page
// is the kind of child the flow screen opened.
std::string running_mark() { return results_screen_running() ? "*" : ""; }

void front_end_choice(uint32_t screen) {
  RenderSeen seen{render_globals().streams[1].buffers[0], render_globals().programs[0].handle, true};
  for (uint32_t port = 0; port < PAD_PORTS; ++port) seen.vibration_stopped &= vibration_port(port).countdown == -1;
  seen.vibration_on = vibration_enabled() != 0;
  g_render_seen.push_back(seen);
  const int32_t page = guest_ref<FrontEndScreen>(resolve_handle(screen)).kind;
  g_events.push_back("F" + std::to_string(page) + running_mark());
  screen_close(screen);
  const size_t n = g_front_ends++;
  if (n < g_script.front_end_choices.size()) set_current_catalogue_index(g_script.front_end_choices[n]);
  // (A flow that goes wrong also ends, after a bounded number of phases, and fails.)
  if (static_cast<int32_t>(g_front_ends) >= g_script.front_ends_before_exit || g_events.size() > 20)
    runtime_request_exit("test");
  place_scripted_pads();
}

bool level_running() {
  return gameplay_state().level_active_flag && guest_read<uint32_t>(PLAYED_LEVEL_ADDR) && !quit_requested();
}

std::string name_of(uint32_t handle) {
  return handle ? reinterpret_cast<const char*>(g2h(resource_name(handle))) : std::string("(none)");
}

// A level ends at its first frame, as its end-of-level sequence would end it.
void level_first_frame() {
  if (g_at_level_end) g_at_level_end();
  const int32_t current = current_catalogue_index();
  g_events.push_back("L" + std::to_string(current) + ":" + name_of(guest_read<uint32_t>(PLAYED_LEVEL_ADDR)) +
                     running_mark());
  if (g_script.level_result[current]) level_result_flag() = 1;
  auto sel = g_script.level_selects.find(current);
  if (sel != g_script.level_selects.end()) set_current_catalogue_index(sel->second);
  quit_requested() = 1;
  if (g_events.size() > 20) runtime_request_exit("test");
}

// The results screen: its event once per screen, then the test's script for it or, without one,
// a confirm on every pad at its first pass (the choice the list opened on).
uint32_t g_results_screen = 0;
void results_pass(uint32_t screen) {
  if (screen != g_results_screen) {
    g_results_screen = screen;
    g_events.push_back("A" + std::to_string(current_catalogue_index()) + running_mark());
    if (g_events.size() > 20) runtime_request_exit("test");
  }
  if (g_results_frame) {
    g_results_frame(screen);
    return;
  }
  for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port).pressed[PAD_A] = 1;
}

// Every pass of every frame loop runs the frame services (the pads' read) first: after them the
// scripted player acts.
uint32_t g_handled_screen = 0;
void frame_pass() {
  place_scripted_pads();
  frame_service();
  // The player goes on from a loading screen once it shows its prompt.
  const uint32_t loading = guest_read<uint32_t>(LOADING_SCREEN_HANDLE_ADDR);
  if (const uint32_t body = resolve_handle(loading)) {
    const LoadingScreenBody& b = guest_ref<LoadingScreenBody>(body);
    if (g_loading_seen.empty() || g_loading_seen.back().screen != loading)
      g_loading_seen.push_back({loading, b.load_entry_index, false, static_cast<int32_t>(b.head.first_pad)});
    if (vibration_enabled()) g_loading_seen.back().vibration_on = true;
    if (guest_read<uint32_t>(LOADING_DONE_ADDR)) {
      g_loading_seen.back().prompt_shown = element_is_shown(b.prompt_element) != 0;
      for (uint32_t port = 0; port < PAD_PORTS; ++port) pad_record_ref(port).pressed[PAD_A] = 1;
    }
  }
  if (const uint32_t current = screen_loop().current) {
    if (handle_class(current) == AFTER_LEVEL_SCREEN_CLASS && resolve_handle(current)) {
      results_pass(current);
      return;
    }
    // The flow screen, or the open child screen it owns.
    uint32_t screen = current;
    for (int up = 0; up < 2 && screen && handle_class(screen) != FRONT_END_SCREEN_CLASS; ++up) {
      const uint32_t body = resolve_handle(screen);
      screen = body ? guest_ref<ScreenObject>(body).owner : 0;
    }
    if (g_front_end_frame && screen && handle_class(screen) == FRONT_END_SCREEN_CLASS && resolve_handle(screen)) {
      if (screen != g_handled_screen) {
        g_handled_screen = screen;
        const int32_t page = guest_ref<FrontEndScreen>(resolve_handle(screen)).kind;
        g_events.push_back("F" + std::to_string(page) + running_mark());
        if (static_cast<int32_t>(++g_front_ends) >= g_script.front_ends_before_exit || g_events.size() > 20) {
          runtime_request_exit("test");
          place_scripted_pads();
          return;
        }
      }
      g_front_end_frame(screen);
      place_scripted_pads();  // the player may have ended the run
      return;
    }
    if (screen && screen != g_handled_screen && handle_class(screen) == FRONT_END_SCREEN_CLASS && resolve_handle(screen)) {
      g_handled_screen = screen;
      front_end_choice(screen);
    }
    return;
  }
  if (!g_level_frame && level_running()) level_first_frame();
}

// A level run frame by frame: its script runs at each gameplay frame, before the game's own frame.
void scripted_gameplay_frame() {
  if (g_level_frame && level_running() && g_level_frame()) level_first_frame();
  gameplay_frame();
}

// A level's update step with the test's moves first, as the objects that carry things move them
// before the step's timed-update list runs.
void scripted_gameplay_update() {
  if (g_level_update && level_running()) g_level_update();
  gameplay_update();
}


}  // namespace

void plug_scripted_pad(uint32_t port) { g_pads.at(port).wanted = true; }
void unplug_scripted_pad(uint32_t port) {
  g_pads.at(port).wanted = false;
  if (g_pads[port].handle && pad_device_table(port) == g_pads[port].handle) pad_device_table(port) = 0;
}
void set_scripted_pad(uint32_t port, const PadReport& report) {
  scripted_pad::write_report(scripted_handle(port), report);
}

void install_outer_flow() {
  pending_routines_reset();
  frame_loop_reset();
  outer_flow_reset();
  gameplay_reset();
  g_script = Script{};
  g_events.clear();
  g_loading_seen.clear();
  g_entries.clear();
  g_at_level_end = nullptr;
  g_level_frame = nullptr;
  g_level_update = nullptr;
  g_front_end_frame = nullptr;
  g_results_frame = nullptr;
  g_results_screen = 0;
  g_front_ends = 0;
  g_ticks = 0;
  g_render_seen.clear();
  performance_counter_stand_in_for_tests(&step_counter);
  // Only the timer of the system services: the run plays no sound here.
  system_services_state().timer_factor = TIMER_UNIT / static_cast<double>(PERFORMANCE_COUNTER_HZ);
  g_handled_screen = 0;
  g_pads = {};
  register_scripted_routines();
}

void register_scripted_routines() {
  host_override_register(guest_addr::frame_service, &guest_adapter<&frame_pass, guest_conv_cdecl>, "scripted_player");
  host_override_register(gameplay_frame_routine_word(), &guest_adapter<&scripted_gameplay_frame, guest_conv_cdecl>,
                         "scripted_level");
  host_override_register(gameplay_update_routine_word(), &guest_adapter<&scripted_gameplay_update, guest_conv_cdecl>,
                         "scripted_level_update");
}

void remove_outer_flow() {
  g_results_frame = nullptr;
  g_at_level_end = nullptr;
  g_level_frame = nullptr;
  g_level_update = nullptr;
  g_front_end_frame = nullptr;
  performance_counter_stand_in_for_tests(nullptr);
  system_services_state() = SystemServicesState{};
  pending_routines_reset();
  dispatch_reset();
}

void OuterFlowTest::SetUp() {
  ResourceTest::SetUp();
  install_outer_flow();
}

void OuterFlowTest::TearDown() {
  remove_outer_flow();
  ResourceTest::TearDown();
}

std::vector<const Subsystem*> OuterFlowSaveTest::subsystems() const { return {&kernel_subsystem()}; }

void OuterFlowSaveTest::SetUp() {
  OuterFlowTest::SetUp();
  static std::atomic<int> serial{0};
  root_ = std::filesystem::temp_directory_path() /
          ("vexlin_flowsave_" + std::to_string(plat::current_thread_id()) + "_" + std::to_string(serial++));
  std::filesystem::remove_all(root_);
  save_root_ = root_ / "SaveData";
  std::filesystem::create_directories(root_ / "game_files");
  sysapi_file_io_reset();
  save_games_reset();
  save_signature_reset();
  sysapi_memory_units_reset();
  ASSERT_TRUE(kernel_paths_init(path_text(root_ / "game_files"), path_text(save_root_)));
  save_layer_reset();
  init_save_games();
}

void OuterFlowSaveTest::TearDown() {
  savegame_free_devices();
  save_layer_reset();
  sysapi_file_io_reset();
  kernel_paths_reset();
  OuterFlowTest::TearDown();
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

void OuterFlowTest::reset_run() {
  runtime_forget_exit_request();
  frame_loop_reset();
  outer_flow_reset();
  gameplay_reset();
  g_events.clear();
  g_entries.clear();
  g_front_ends = 0;
  g_handled_screen = 0;
  g_results_screen = 0;
}

void OuterFlowTest::put_player_levels(std::initializer_list<const char*> names) {
  level::prepare_level_type_start_up();  // the real level type registers at the start-up
  register_probe(TYPE_UNIQUE_NAMES, 8, false, 28);
  PackageWriter w;
  w.header(res_test::P_SIGNATURE);
  const size_t r = w.begin_record(28, "levelpack", 1);
  w.u32(1);
  w.end_record(r);
  w.trailer();
  put_probe_package("levelpack", w);
  for (const char* name : names) {
    level::Level l;
    l.name = name;
    l.class_rows = {{PLAYER_GROUP, 0}};
    l.root = level::player_object({.port = 0});
    res_test::put_file(level::package_path(l.name), level::package(l));
  }
}

std::vector<std::string> run_outer_flow() {
  write_catalogue();  // the script as it stands now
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
