// libFuzzer target: arbitrary bytes as a whole level played through the game. The game is set up
// once as its outer flow sets itself up (render start-up, text table, late resource types with the
// real level type, actor definitions, every object class registered, gameplay services, slot
// table, pad connections). Each input is then played as the outer flow plays a level: its bytes
// after the first four are the level's package file, loaded through the real level type and the
// real class readers; the players' starts spawn the players' entities, gameplay's start runs the
// real frame loop for STEPS update steps (each drawn), and the level is torn down as the flow tears
// it down after the results. A level that pauses the game (its end screen waits for the player's
// press) is ended by the run's exit request once the pause has lasted STEPS passes, as a closed
// window ends it, so that every input ends. The first four bytes script player 0's pad, one byte
// for each quarter of the run (stick direction and buttons), so that the player's entity drives,
// turns and fires.
// Every input must play or fail without a crash, a sanitizer report, a free of a guest block that
// is not live, an object left alive once the world is emptied, a file left open or a guest stack
// left moved.
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>

#include "app/subsystem_set.h"
#include "fuzz/fuzz_support.h"
#include "game/front_end_flow/front_end_flow.h"
#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_main.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/game_shell_routines.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/sound_layer.h"
#include "game/game_shell/system_services.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/engine_lists.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/resources/texture_type.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "runtime/dispatch.h"
#include "runtime/exit_request.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/routine_table.h"
#include "runtime/runtime_services.h"
#include "sdk/crt/crt_heap.h"
#include "tests/support/image_bytes.h"
#include "tests/support/level_builder.h"
#include "tests/support/resource_stand_ins.h"
#include "tests/support/scripted_pad.h"

namespace {

constexpr const char* LEVEL_NAME = "world";
// Update steps of one input: about seven seconds of game time, long enough for a spawned entity
// to fall onto the terrain, drive and fire, and for timed spawners and script events to run.
constexpr int STEPS = 200;
constexpr size_t PAD_BYTES = 4;

uint8_t g_pad_script[PAD_BYTES] = {};
int g_steps = 0;
int g_paused_passes = 0;  // frame-service passes of this input with the game paused
uint64_t g_ticks = 0;
uint32_t g_pad = 0;  // the scripted pad's guest handle
uint32_t g_open_at_start = 0;  // the file handles the game's set-up keeps open for its whole run

// Every read of the performance counter is one update step later: the frame loop runs one step a
// pass whatever the machine's speed.
uint64_t step_counter() {
  return g_ticks += static_cast<uint64_t>(std::llround(STEP_SECONDS * PERFORMANCE_COUNTER_HZ));
}

// The pad report of the current quarter of the run: bits 0-1 the left stick (none, up, left,
// right), bit 2 the stick pulled back instead, bits 3-7 A, B, X, Y and the right trigger.
scripted_pad::PadReport pad_report() {
  const uint8_t b = g_pad_script[std::min<size_t>(PAD_BYTES - 1, static_cast<size_t>(g_steps) * PAD_BYTES / STEPS)];
  scripted_pad::PadReport r;
  constexpr int16_t FULL = 32767;
  switch (b & 3) {
    case 1: r.left_y = (b & 4) ? -FULL : FULL; break;
    case 2: r.left_x = -FULL; break;
    case 3: r.left_x = FULL; break;
    default: break;
  }
  for (uint32_t i = 0; i < 4; ++i)
    if (b & (8u << i)) r.analog[i] = 255;
  if (b & 0x80) r.analog[7] = 255;
  return r;
}

// The frame services as every pass runs them, with player 0's pad in its port.
void world_frame_services() {
  // The scripted pad holds its report, so it never makes the new press a waiting screen takes.
  if (is_game_paused() && ++g_paused_passes > STEPS && !runtime_exit_requested())
    runtime_request_exit("the fuzz input's pause outlasted its steps");
  if (!pad_device_table(0)) pad_device_table(0) = g_pad;
  scripted_pad::write_report(g_pad, pad_report());
  frame_service();
}

// Each update step as the game runs it; the level ends after STEPS of them.
void world_update() {
  gameplay_update();
  if (++g_steps >= STEPS) quit_requested() = 1;
}

uint32_t guest_text(GuestStackFrame& frame, const char* s) {
  const uint32_t n = static_cast<uint32_t>(std::strlen(s)) + 1;
  const uint32_t g = frame.alloc(n);
  if (g) std::memcpy(g2h(g), s, n);
  return g;
}

// The outer flow's own set-up before its first front end, without the intro and logo movies.
void set_up_game() {
  GuestStackFrame frame;
  const uint32_t full_rect = frame.alloc(16, 4);
  const uint32_t vectors = frame.alloc(48, 4);
  if (!full_rect || !vectors) fuzz_fail("no guest stack for the game's set-up");
  render_startup();
  screen_rect_full(full_rect);
  set_base_path(guest_text(frame, MEDIA_BASE_PATH));
  set_sound_path(guest_text(frame, SOUND_PATH));
  game_run_late_set_up(full_rect, vectors);
}

int32_t live_objects(uint32_t& group, uint32_t& cls) {
  for (group = 1; group < OBJECT_GROUP_COUNT; ++group)
    for (cls = 0; group_table_entry(group) && cls < 127; ++cls)
      if (const uint32_t d = class_descriptor_of(group, cls))
        if (const int32_t live = guest_ref<ClassDescriptor>(d).live_count) return live;
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  runtime_set_exit_ends_process(false);  // the exit request ends a paused level, not the process
  SubsystemSetOptions options;
  options.layout.ram_size = 64u << 20;  // the console's 64 MB: the render start-up's streams
  static SubsystemSet* window = new SubsystemSet({}, options);
  if (!window->ok()) fuzz_fail("no guest window");
  res_test::install_resource_stand_ins(false);  // a temporary game folder, deleted at exit
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(res_test::game_files().root, ec);
  });
  pending_routines_reset();
  frame_loop_reset();
  outer_flow_reset();
  gameplay_reset();
  host_override_register(guest_addr::frame_service, &guest_adapter<&world_frame_services, guest_conv_cdecl>,
                         "fuzz_frame_services");
  host_override_register(gameplay_update_routine_word(), &guest_adapter<&world_update, guest_conv_cdecl>,
                         "fuzz_world_update");
  // The title's constants the game reads: math, the players' class data and the gameplay words,
  // the screens' words, the players' initial ports.
  plant_image_bytes(math_image_bytes());
  plant_image_bytes(player_class_image_bytes());
  plant_image_bytes(gameplay_image_bytes());
  plant_image_bytes(screens_image_bytes());
  plant_image_bytes(catalogue_image_bytes());
  guest_write(PLAYER_PORTS_ADDR, title_front_end::PLAYER_PORTS);
  // The engine's start-up list as the game's main routine runs it (every resource type, the
  // scene, the system services), over the stand-ins' game folder.
  {
    GuestStackFrame frame;
    register_all_resource_types(guest_text(frame, res_test::P_BASE));
  }
  performance_counter_stand_in_for_tests(&step_counter);
  system_services_state().timer_factor = TIMER_UNIT / static_cast<double>(PERFORMANCE_COUNTER_HZ);
  level::prepare_level_type_start_up();
  set_up_game();
  g_pad = scripted_pad::make_handle();
  if (!g_pad) fuzz_fail("no scripted pad");
  set_current_catalogue_index(0);
  g_open_at_start = res_test::open_files();
  fuzz_quiet_log();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < PAD_BYTES) return 0;
  fuzz_remember(data, size);
  const uint32_t esp = guest_regs().esp;
  std::memcpy(g_pad_script, data, PAD_BYTES);
  res_test::put_file(level::package_path(LEVEL_NAME), std::vector<uint8_t>(data + PAD_BYTES, data + size));
  g_steps = 0;
  g_paused_passes = 0;
  // The level phase of the outer flow: load, spawn the players' entities, play, tear down.
  {
    GuestStackFrame frame;
    guest_write<uint32_t>(PLAYED_LEVEL_ADDR, find_or_load_resource(RESOURCE_TYPE_LEVEL, guest_text(frame, LEVEL_NAME)));
  }
  update_timed_resources();
  if (guest_read<uint32_t>(PLAYED_LEVEL_ADDR)) {
    const uint32_t modes = camera_init_modes();
    spawn_player_entity(0, modes);
    spawn_player_entity(1, modes);
    play_time_ms() = 0;
    clear_two_words(player_model_list(0));
    clear_two_words(player_model_list(1));
    gameplay_mode_start();
    // A level the pass budget ended is left paused: thawed as the pause screen's quit leaves it
    // (no sound resumed), its pause screen gone.
    if (is_game_paused()) {
      quit_requested() = 1;
      set_game_paused(0, 0, 0);
      if (const uint32_t pause = screen_loop().pause_screen) destroy_object(pause);
      screen_loop().pause_screen = 0;
    }
  }
  if (const uint32_t played = guest_read<uint32_t>(PLAYED_LEVEL_ADDR)) release_resource(played);
  guest_write<uint32_t>(PLAYED_LEVEL_ADDR, 0);
  release_group1_resources();
  destroy_all_objects();
  reset_world_objects();
  render_reset();
  update_timed_resources();
  clear_pad_edges(-1);
  runtime_forget_exit_request();

  if (guest_regs().esp != esp) fuzz_fail("the guest stack moved from 0x%08X to 0x%08X", esp, guest_regs().esp);
  uint32_t group = 0, cls = 0;
  if (const int32_t live = live_objects(group, cls)) fuzz_fail("%d objects of group %u class %u left alive", live, group, cls);
  if (const uint32_t open = res_test::open_files(); open != g_open_at_start)
    fuzz_fail("%u files open after the level, %u before", open, g_open_at_start);
  fuzz_check_guest_frees();
  return 0;
}
