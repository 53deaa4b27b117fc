// The game's main routine and the outer flow.
#include <cmath>
#include <cstring>

#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_main.h"
#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/game_shell_state.h"
#include "game/game_shell/gameplay_mode.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/replay.h"
#include "game/game_shell/shell_neighbours.h"
#include "game/game_shell/shell_upper_calls.h"
#include "game/game_shell/slot_table.h"
#include "game/game_shell/system_services.h"
#include "game/game_shell/vibration.h"
#include "game/object_framework/class_registration.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/players.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/render_front_end.h"
#include "game/render_front_end/render_view.h"
#include "game/render_front_end/text.h"
#include "game/resources/engine_lists.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "game/resources/texture_type.h"
#include "runtime/exit_request.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "runtime/runtime_services.h"
#include "sdk/crt/crt_format.h"

namespace {

// A text of the game's data, copied into the caller's guest stack frame.
uint32_t text(GuestStackFrame& frame, const char* s) {
  // The length includes the terminator. The copy lasts as long as the caller's frame, and 0 is
  // returned when the stack has no room.
  const uint32_t n = static_cast<uint32_t>(std::strlen(s)) + 1;
  const uint32_t g = frame.alloc(n);
  if (g) std::memcpy(g2h(g), s, n);
  return g;
}

}  // namespace

// Writes all `capacity` bytes: the text, cut to leave at least one zero, then zeros to the end.
// With a capacity of 8, "ABCDEFGHIJ" becomes "ABCDEFG". A null `src` just clears the buffer.
void copy_name(uint32_t dest, uint32_t capacity, uint32_t src) {
  uint32_t i = 0;
  if (src)
    for (; i + 1 < capacity; ++i) {
      const uint8_t c = guest_read<uint8_t>(src + i);
      if (!c) break;
      guest_write<uint8_t>(dest + i, c);
    }
  std::memset(g2h(dest + i), 0, capacity - i);
}

// The pattern's argument is the guest address of the level name, not a copy of it. `dest` must
// have LEVEL_NAME_BYTES bytes; it is left untouched and 0 returned when the stack has no room.
uint32_t format_replay_name(uint32_t dest, uint32_t level_name) {
  GuestStackFrame f;
  const uint32_t pattern = text(f, REPLAY_NAME_PATTERN);
  const uint32_t args = f.alloc(4);
  if (!pattern || !args) return 0;
  guest_write<uint32_t>(args, level_name);
  return crt_format_bounded(dest, LEVEL_NAME_BYTES, pattern, args);
}

namespace {

// The name's guest copy lives only for the duration of this call.
uint32_t load(uint32_t type, const char* name) {
  GuestStackFrame frame;
  return find_or_load_resource(type, text(frame, name));
}

// `group1` also releases the group 1 resources, before the objects go. It is false after the front
// end and between chained levels, which keeps those resources loaded.
void clear_world(bool group1) {
  if (group1) release_group1_resources();
  destroy_all_objects();
  reset_world_objects();
}

// Screens take their parameters in one shared record, addressed by byte offset. What the word at
// an offset means depends on the screen being created.
void set_word(uint32_t record, uint32_t offset, int32_t value) { guest_write<int32_t>(record + offset, value); }

// The state machine's states.
enum class Phase { FrontEnd, Level, AfterLevel, Next, Check, TearDown };

}  // namespace

OuterFlowState& outer_flow_state() { return game_shell_state().flow; }
void outer_flow_reset() { outer_flow_state() = OuterFlowState{}; }
void clear_game_exit() { outer_flow_state().game_exit_requested = 0; }

// Copies the runtime's exit request into the game's own flag, which then stays set until
// clear_game_exit. Calling this therefore changes state as well as reporting it.
uint32_t game_exit_pending() {
  if (runtime_exit_requested()) outer_flow_state().game_exit_requested = 1;
  return outer_flow_state().game_exit_requested;
}

uint32_t game_main() {
  {
    // The block gives the guest stack used by these texts back before game_run, which does not
    // return until the whole session ends.
    GuestStackFrame texts;
    set_base_path(text(texts, MEDIA_BASE_PATH));
    register_all_resource_types(text(texts, PACKAGE_FOLDER));
  }
  game_run();
  shutdown_engine_services();
  return 0;
}

void play_logo_movies() {
  for (const char* name : LOGO_MOVIES) {
    // A new frame for each movie, so the name copies do not pile up on the guest stack.
    GuestStackFrame frame;
    play_movie_loop(text(frame, name), 1, 1);
    display_clear(0, 1, 0, 1, 1.0f);
    display_present();
  }
  service_audio_frame();
}

void play_intro_sequence() {
  display_clear(0, 1, 0, 1, 1.0f);
  display_present();
  {
    GuestStackFrame frame;
    play_movie_loop(text(frame, INTRO_MOVIE), 0, 0);
  }
  // Timing starts before the package load, so loading counts towards the minimum black time. A
  // load that takes longer than INTRO_MIN_BLACK_SECONDS adds no wait at all.
  const double ended = read_timer();
  outer_flow_state().global_package = load(RESOURCE_TYPE_PACKAGE, GLOBAL_PACKAGE_NAME);
  // An exit asked for meanwhile cuts the black screen short.
  while (read_timer() - ended < INTRO_MIN_BLACK_SECONDS && !runtime_exit_requested()) {
  }
  service_audio_frame();
  for (int i = 0; i < 2; ++i) {
    display_clear(0, 1, 0, 1, 1.0f);
    display_present();
  }
}

// The fraction keeps the sign of the input: 2.75 gives 0.75 and -1.25 gives -0.25.
float float_fraction(float x) {
  float whole = 0.0f;
  return std::modf(x, &whole);
}

void write_frame_capture() {
  GuestStackFrame frame;
  const uint32_t name = frame.alloc(CAPTURE_NAME_BYTES);
  const uint32_t pattern = text(frame, CAPTURE_NAME_PATTERN);
  const uint32_t args = frame.alloc(4);
  if (!name || !pattern || !args) return;
  // Each call overwrites the same argument slot and name buffer, so `name` holds the text for the
  // latest number.
  auto format = [&](int32_t n) {
    guest_write<int32_t>(args, n);
    crt_format_bounded(name, CAPTURE_NAME_BYTES, pattern, args);
  };
  // A negative counter means that no number has been chosen yet. The first call looks for the
  // lowest number without a file; later calls just count up without looking. With files 0 to 2
  // present, the first call settles on 3 and the next takes 4.
  if (outer_flow_state().capture_counter < 0) {
    int32_t n = 0;
    for (;; ++n) {
      format(n);
      if (!font_file_exists(name)) break;
    }
    outer_flow_state().capture_counter = n;
  } else {
    format(++outer_flow_state().capture_counter);
  }
  // The capture writer of this program does nothing with the name.
}

// Works in buffers lent by game_run: `full_rect` already holds the screen rectangle and `vectors`
// is 48 bytes of scratch. It has to finish before the first screen object is created, since the
// classes are registered here.
void game_run_late_set_up(uint32_t full_rect, uint32_t vectors) {
  text_init();
  load_text_table();
  register_late_types_a();
  load_actor_definitions();
  actor_info_table_reset();
  outer_flow_state().default_render_view = create_render_view();
  // Without a view the camera set-up is skipped and the rest of the set-up still runs.
  if (const uint32_t view = outer_flow_state().default_render_view) {
    render_view_set_perspective(view, DEFAULT_VIEW_NEAR, DEFAULT_VIEW_FAR, DEFAULT_VIEW_FOV, 0, full_rect);
    // An identity orientation and the eye at (0, 10000, 0).
    std::memset(g2h(vectors), 0, 48);
    // The first 36 bytes are a 3 by 3 matrix of floats. A step of 16 bytes is four floats, so the
    // writes land at offsets 0, 16 and 32, its diagonal. The eye vector follows at offset 36.
    for (uint32_t i = 0; i < 3; ++i) guest_write<float>(vectors + 16 * i, 1.0f);
    guest_write<float>(vectors + 36 + 4, DEFAULT_VIEW_EYE_Y);
    camera_update(view, vectors, vectors + 36);
  }
  register_all_classes();
  group3_table_clear();
  gameplay_services_init();
  slot_table_init(SLOT_TABLE_DEFAULT_COUNT, 0);
  init_pad_connections();
  // Drops an exit flag raised during set-up. A request made to the runtime is not lost, because
  // game_exit_pending asks the runtime again right after this.
  clear_game_exit();
}

// Runs set-up, then a state machine over Phase, then tear-down. A normal round goes from FrontEnd
// to Level to AfterLevel, and from there through Check back to the front end or through Next to
// another level. Exit requests are tested when leaving FrontEnd, Next and Check, so a level that
// has ended still passes through AfterLevel first.
void game_run() {
  GuestStackFrame frame;
  // One record serves all the screens in turn. What a screen's branch does not set keeps its value
  // from the previous use, unless zero_record runs first.
  const uint32_t record = frame.alloc(SCREEN_RECORD_BYTES, 4);
  const uint32_t full_rect = frame.alloc(16, 4);
  const uint32_t level_name = frame.alloc(LEVEL_NAME_BYTES);
  const uint32_t replay_name = frame.alloc(LEVEL_NAME_BYTES);
  const uint32_t vectors = frame.alloc(48, 4);
  // This return comes before any set-up, so there is nothing to tear down.
  if (!record || !full_rect || !level_name || !replay_name || !vectors) {
    log_line("[SHELL] game_run: no guest stack for the outer flow");
    return;
  }
  auto zero_record = [&] { std::memset(g2h(record), 0, SCREEN_RECORD_BYTES); };
  // The rectangle takes up the first 16 bytes of the record; the words from offset 16 on are left
  // as they are.
  auto full_screen = [&] { std::memcpy(g2h(record), g2h(full_rect), 16); };

  // Set-up.
  uint32_t level_pack = 0, after_level_resources = 0;
  zero_record();
  set_word(record, 16, 1);
  savegame_module_init();
  render_startup();  // defaults, shaders, off-screen target, streams and one cleared frame
  screen_rect_full(full_rect);
  service_audio_frame();
  {
    GuestStackFrame texts;
    set_base_path(text(texts, MEDIA_BASE_PATH));
    set_sound_path(text(texts, SOUND_PATH));
  }
  play_intro_sequence();
  play_logo_movies();
  game_run_late_set_up(full_rect, vectors);

  // Used for the first front end only; from then on the page is set to FRONT_END_PAGE_AGAIN or,
  // after the last level is won, to FRONT_END_PAGE_FINAL.
  int32_t front_end_start_page = FRONT_END_PAGE_FIRST;
  int32_t front_end_result = 0;
  uint32_t entry = 0;  // the selected CatalogueEntry
  // The flags are the first word of the entry and are read afresh on each use, so changes made
  // during play are seen. No entry counts as no flags.
  auto entry_flags = [&] { return entry ? guest_read<uint32_t>(entry) : 0u; };
  // An exit asked for during set-up goes straight to tear-down without opening the front end.
  Phase phase = game_exit_pending() ? Phase::TearDown : Phase::FrontEnd;

  while (phase != Phase::TearDown) {
    switch (phase) {
      case Phase::FrontEnd: {
        front_end_result = 0;
        // A direct start skips the front end and selects its own catalogue entry, which the Level
        // phase recognises by its index.
        if (outer_flow_state().direct_start_enabled) {
          set_current_catalogue_index(DIRECT_START_CATALOGUE_ENTRY);
        } else {
          render_reset();
          view_begin_frame_2d(1);
          zero_record();
          // Word 32 holds the loaded level's handle here, and the music selection below reads it
          // back. In the Level phase the same word holds a catalogue index.
          set_word(record, 32, static_cast<int32_t>(load(RESOURCE_TYPE_LEVEL, FRONT_END_LEVEL_NAME)));
          update_timed_resources();
          level_music_select(guest_read<uint32_t>(record + 32), -1);
          full_screen();
          set_word(record, 16, 1);
          set_word(record, 20, 0);
          set_word(record, 24, -1);
          const uint32_t screen = create_object(SCREEN_GROUP, FRONT_END_SCREEN_CLASS, record, SCREEN_RECORD_BYTES);
          // One line per front end: where a run stands (and what the whole-program test waits for).
          log_line("[SHELL] front end open (page %d)%s", front_end_start_page,
                   resolve_handle(screen) ? "" : "; its screen could not be made");
          savegame_module_start();
          // Repeats until no save operation remains, so pending ones are finished before the front
          // end starts to run.
          while (savegame_run_operation()) {
          }
          game_run_screen0_step(screen, static_cast<uint32_t>(front_end_start_page));
          second_mode_start(screen);
          view_begin_frame_2d(0);
          // Has to be fetched before destroy_object; the loading screen's record uses it later.
          front_end_result = static_cast<int32_t>(screen_get_28(screen));
          savegame_unmount_device();
          level_set_has_world(0);
          destroy_object(screen);
          clear_world(false);
          update_timed_resources();
          render_reset();
        }
        // Drops button presses left over from the front end, so the next phase does not react to
        // them.
        clear_pad_edges(-1);
        front_end_start_page = FRONT_END_PAGE_AGAIN;
        entry = catalogue_entry(current_catalogue_index());
        play_entry_intro_movie(current_catalogue_index());
        phase = game_exit_pending() ? Phase::TearDown : Phase::Level;
        break;
      }
      case Phase::Level: {
        // Vibration stays off while loading and is set from the player's option again once the
        // loading screen is gone.
        set_vibration_enabled(0);
        const int32_t index = current_catalogue_index();
        // The entry of the level played now: after a chained level this is the entry that level
        // selected, so its own flags decide what follows it.
        entry = catalogue_entry(index);
        set_word(record, 32, index);
        // The loading screen gets the front end's result only while the setting is 0 or 1, or
        // negative; above 1 it gets -1.
        set_word(record, 24, outer_flow_state().loading_choice_setting > 1 ? -1 : front_end_result);
        const uint32_t loading = create_object(SCREEN_GROUP, LOADING_SCREEN_CLASS, record, SCREEN_RECORD_BYTES);
        shell_upper_calls().level_view_render(loading);
        shell_upper_calls().level_view_render(loading);
        // Loaded once and kept across a chain of levels. AfterLevel releases it when the chain
        // ends, which makes the next level load it again.
        if (!level_pack) level_pack = load(RESOURCE_TYPE_PACKAGE, LEVEL_PACK_NAME);
        if (index == DIRECT_START_CATALOGUE_ENTRY) {
          // The zeroed buffer takes the name cut one byte short, so it stays terminated.
          copy_name(level_name, LEVEL_NAME_BYTES, 0);
          const char* direct = outer_flow_state().direct_start_level_name;
          std::memcpy(g2h(level_name), direct, strnlen(direct, LEVEL_NAME_BYTES - 1));
        } else {
          copy_name(level_name, LEVEL_NAME_BYTES, catalogue_entry_name(index));
        }
        if (outer_flow_state().record_input_enabled) {
          format_replay_name(replay_name, level_name);
          replay_start_recording(replay_name, level_name, LEVEL_NAME_BYTES, 1);
        }
        // The previous level is released, and the resource update run, before the new one loads,
        // so the two are not held together by this address.
        if (const uint32_t held = guest_read<uint32_t>(PLAYED_LEVEL_ADDR)) {
          release_resource(held);
          guest_write<uint32_t>(PLAYED_LEVEL_ADDR, 0);
          update_timed_resources();
        }
        guest_write<uint32_t>(PLAYED_LEVEL_ADDR, find_or_load_resource(RESOURCE_TYPE_LEVEL, level_name));
        update_timed_resources();
        // One line per level played: where a run stands (and what the whole-program test waits for).
        log_line("[SHELL] level '%s' (entry %d) %s", reinterpret_cast<const char*>(g2h(level_name)), index,
                 guest_read<uint32_t>(PLAYED_LEVEL_ADDR) ? "loaded" : "could not be loaded");
        // A level that cannot be loaded is told on screen too: the player would otherwise look at
        // the loading screen's last picture with no word of why nothing comes.
        if (!guest_read<uint32_t>(PLAYED_LEVEL_ADDR))
          runtime_notice(std::string("The level '") + reinterpret_cast<const char*>(g2h(level_name)) +
                         "' could not be loaded: its file in the game folder is missing or damaged (the log names "
                         "the file).\nThe game goes on without it.");
        if (outer_flow_state().record_input_enabled) level_set_mode_word(1);
        const uint32_t modes = camera_init_modes();
        // Noted before play begins, because winning the level may change the entry's done state.
        played_entry_was_done() = catalogue_entry_done(index);
        spawn_player_entity(0, modes);
        spawn_player_entity(1, modes);
        shell_upper_calls().screen13_sync(1);
        // Keeps drawing the loading screen until it reports ready. A screen that is ready at once
        // skips the loop, and so do levels with a world and direct starts on its first pass.
        if (!shell_upper_calls().screen13_word_404(loading)) {
          do {
            // A loading screen that never reports ready must not hold off the run's exit.
            if (level_has_world() || outer_flow_state().direct_start_enabled || game_exit_pending()) break;
            run_frame_service();
            shell_upper_calls().level_view_render(loading);
          } while (!shell_upper_calls().screen13_word_404(loading));
        }
        destroy_object(loading);
        clear_pad_edges(-1);
        set_vibration_enabled(static_cast<uint32_t>(vibration_option()));
        // A level that failed to load skips play altogether and carries on to AfterLevel.
        if (guest_read<uint32_t>(PLAYED_LEVEL_ADDR)) {
          play_time_ms() = 0;
          clear_two_words(player_model_list(0));
          clear_two_words(player_model_list(1));
          log_line("[SHELL] gameplay starts");
          gameplay_mode_start();
          // One line per level played, as it ends: how it went (the results screen follows).
          log_line("[SHELL] level '%s' ends %s", reinterpret_cast<const char*>(g2h(level_name)),
                   level_result_flag() ? "won" : "lost");
          // After the demo the selection goes back to entry 0, while `entry` still points at the
          // demo's own entry. AfterLevel therefore works with index 0 and the demo's flags.
          if (current_catalogue_index() == DEMO_CATALOGUE_ENTRY) {
            set_current_catalogue_index(0);
            replay_stop_playback();
            replay_start_playback(0, 0, 0, 0, 0, 0);
            set_vibration_enabled(static_cast<uint32_t>(vibration_option()));
          }
        }
        // A direct start counts once; the next FrontEnd phase opens the real front end. It is
        // cleared this late because the loading loop above still tests it.
        outer_flow_state().direct_start_enabled = 0;
        replay_stop_recording();
        replay_start_playback(0, 0, 0, 0, 0, 0);
        run_frame_service();
        phase = Phase::AfterLevel;
        break;
      }
      case Phase::AfterLevel: {
        const int32_t index = current_catalogue_index();
        // A chained level goes on without a results screen. The level pack and the group 1
        // resources stay loaded, and the Level phase plays whatever entry is current by then.
        if (entry_flags() & CATALOGUE_FLAG_CHAIN) {
          sync_settings_objects(0);
          clear_world(false);
          phase = Phase::Next;
          break;
        }
        release_resource(level_pack);
        level_pack = 0;
        clear_world(true);
        render_reset();
        update_timed_resources();
        clear_pad_edges(-1);
        const bool skip_after = (entry_flags() & CATALOGUE_FLAG_SKIP_AFTER) != 0;
        // Passes 1 only for a level that was won and is to have a results screen; a loss or a
        // skipped screen passes 0.
        sync_settings_objects(level_result_flag() && !skip_after ? 1 : 0);
        if (skip_after) {
          // Clears the flag in the catalogue entry itself, so the skip applies once and the
          // entry's next play ends with the results screen.
          guest_write<uint32_t>(entry, entry_flags() & ~CATALOGUE_FLAG_SKIP_AFTER);
          view_begin_frame_2d(1);
          phase = Phase::Check;
          break;
        }
        if (level_result_flag()) catalogue_entry_movie(index);
        {
          // The after-level package loads as a level, and a level's load starts a new match by
          // clearing the two match counters; the results screen shows the match just played, so
          // its counters are kept across that load.
          const int32_t match_a = slot_table_int_value(PLAYER_MATCH_SLOT_A);
          const int32_t match_b = slot_table_int_value(PLAYER_MATCH_SLOT_B);
          after_level_resources = load(RESOURCE_TYPE_LEVEL, AFTER_LEVEL_NAME);
          slot_table_set(PLAYER_MATCH_SLOT_A, 0, match_a);
          slot_table_set(PLAYER_MATCH_SLOT_B, 0, match_b);
        }
        savegame_module_start();
        zero_record();
        set_word(record, 16, 1);
        set_word(record, 24, -1);
        const uint32_t screen = create_object(SCREEN_GROUP, AFTER_LEVEL_SCREEN_CLASS, record, SCREEN_RECORD_BYTES);
        log_line("[SHELL] results screen open%s", resolve_handle(screen) ? "" : "; it could not be made");
        set_results_screen_running(true);  // its frames are paced by the results cap
        shell_upper_calls().screen22_render_frame(screen);
        shell_upper_calls().screen22_render_frame(screen);
        shell_upper_calls().screen22_set_input_lock(screen, 0);
        second_mode_start(screen);
        set_results_screen_running(false);
        savegame_unmount_device();
        // Read while the screen still exists. It decides below between the front end, for -1, and
        // the following level.
        const int32_t result = shell_upper_calls().screen22_result(screen);
        destroy_object(screen);
        release_resource(after_level_resources);
        after_level_resources = 0;
        clear_world(true);
        update_timed_resources();
        render_reset();
        clear_pad_edges(-1);
        if (result == -1) {
          // The final page needs both a win and the last entry; losing that level leads to the
          // ordinary page.
          front_end_start_page = level_result_flag() && index == FINAL_CATALOGUE_ENTRY
                                     ? FRONT_END_PAGE_FINAL
                                     : FRONT_END_PAGE_AGAIN;
          phase = Phase::Check;
          break;
        }
        const int32_t next = catalogue_next_entry(index);
        // No entry follows this one, so the flow returns to the front end. Its start page stays
        // the one chosen when the front end last closed.
        if (next == -1) {
          phase = Phase::Check;
          break;
        }
        // The Level phase takes its level from the current index, so the choice has to be stored
        // before going on to Next.
        set_current_catalogue_index(next);
        entry = catalogue_entry(next);
        play_entry_intro_movie(next);
        phase = Phase::Next;
        break;
      }
      case Phase::Next:
        phase = game_exit_pending() ? Phase::TearDown : Phase::Level;
        break;
      case Phase::Check:
        phase = game_exit_pending() ? Phase::TearDown : Phase::FrontEnd;
        break;
      case Phase::TearDown:
        break;
    }
  }

  // Still held when an exit comes between chained levels, as that way skips the release in
  // AfterLevel. After an ordinary level it is already 0.
  release_resource(level_pack);
  slot_table_free();
  release_group1_resources();
  unregister_all_classes();
  reset_group_table();
  load_unit_tables();
  release_level_objects_at_exit();
  // The view is destroyed while the renderer is still running, and its address is cleared so that
  // nothing reuses it.
  destroy_render_view(outer_flow_state().default_render_view);
  outer_flow_state().default_render_view = 0;
  update_timed_resources();
  unregister_late_types_a();
  release_text_table();
  text_shutdown();
  // Loaded in play_intro_sequence and held for the whole run. It is released after the text system
  // has shut down and before the renderer does.
  release_resource(outer_flow_state().global_package);
  outer_flow_state().global_package = 0;
  render_shutdown();
  savegame_free_devices();
}
