// The gameplay mode.
#include "game/game_shell/gameplay_mode.h"

#include <bit>

#include "game/game_shell/frame_loop.h"
#include "game/game_shell/game_main.h"
#include "game/game_shell/game_shell_state.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/replay.h"
#include "game/game_shell/shell_neighbours.h"
#include "game/game_shell/shell_upper_calls.h"
#include "game/game_shell/system_services.h"
#include "game/game_shell/vibration.h"
#include "game/math/random.h"
#include "game/object_framework/game_tables.h"
#include "game/object_framework/message_record.h"
#include "game/object_framework/neighbour_routines.h"
#include "game/object_framework/object_framework_constants.h"
#include "game/object_framework/object_store.h"
#include "game/object_framework/object_update.h"
#include "game/object_framework/players.h"
#include "game/object_framework/progress_awards.h"
#include "game/object_framework/screens.h"
#include "game/render_front_end/camera_view_record.h"
#include "game/render_front_end/render_front_end.h"
#include "game/resources/indexed_table_type.h"
#include "game/resources/package_records.h"
#include "game/resources/resource_types.h"
#include "runtime/guest_abi.h"
#include "runtime/exit_request.h"
#include "runtime/guest_cpu.h"
#include "sdk/crt/crt_format.h"
#include "sdk/crt/crt_heap.h"

// Runs one level of play from set-up to take-down and lets a scripted sequence be skipped.
// gameplay_mode_start resets the level's state, then stays inside run_frame_loop, which gets the
// three callbacks as routine words. The update steps the world and watches pads and skip requests,
// the frame callback begins level ends, and the render callback draws or, while the game is
// paused, sits in gameplay_modal_loop until the pause ends. They communicate through
// gameplay_state and screen_loop rather than through arguments, so a flag set in one steers the
// others.
GUEST_SYNTHETIC_ROUTINE_ROWS(GAMEPLAY_CALLBACKS)

namespace {

// Both buffers are one zeroed block, so with 256-byte buffers index 1 starts 256 bytes in. A
// failed allocation returns 0 and is tried again on the next call.
uint32_t text_buffer(uint32_t which) {
  if (!gameplay_state().text_buffers) gameplay_state().text_buffers = crt_calloc(2, TEXT_BUFFER_BYTES);
  return gameplay_state().text_buffers ? gameplay_state().text_buffers + which * TEXT_BUFFER_BYTES : 0;
}

uint32_t body_of(uint32_t handle) { return handle ? resolve_handle(handle) : 0; }

// The end of a skip, when the sequence has ended: sound level back, sound on, vibration restored.
void end_skip_inline() {
  gameplay_state().sequence_skip_active = 0;
  set_sound_level(gameplay_state().saved_sound_level);
  set_sound_off(0);
  set_vibration_enabled(static_cast<uint32_t>(vibration_option()));
}

// Player slots 1 and 2: a player object whose port has no pad pauses the game for that port and
// opens a message box with the formatted controller-loss text (bounded to its buffer).
void check_controller_loss(uint32_t buffer_index) {
  for (uint32_t slot = 0; slot < 2; ++slot) {
    if (!player_object_handle(slot)) continue;
    const int32_t port = player_port_word(slot);
    // A negative port counts as a lost pad. The pause is set before the text is made, so it holds
    // even when no buffer or box can be had.
    if (port >= 0 && pad_device_connected(static_cast<uint32_t>(port))) continue;
    set_game_paused(1, static_cast<uint32_t>(port), 0);
    const uint32_t text = text_buffer(buffer_index);
    if (!text) continue;
    guest_write<uint8_t>(text, 0);
    if (const uint32_t format = table_resource_entry(text_table_handle(), CONTROLLER_LOST_TEXT)) {
      GuestStackFrame frame;
      const uint32_t args = frame.alloc(8);
      if (args) {
        // Both numbers are passed counting from 1: slot 0 on port 2 gives 1 and 3.
        guest_write<uint32_t>(args, slot + 1);
        guest_write<uint32_t>(args + 4, static_cast<uint32_t>(port + 1));
        crt_format_bounded(text, TEXT_BUFFER_BYTES, format, args);
      }
    }
    const uint32_t box = show_message_box(0, text, 3, 1);
    if (box == 0xFFFFFFFFu) continue;  // no box could be made
    screen_loop().overlay = box;
    screen_set_pad(box, static_cast<uint32_t>(port));
  }
}

// A skip request: an A or START press on the first player's port, or on any port when that port is
// negative.
bool skip_requested() {
  const int32_t port = player_port_word(0);
  auto pressed = [](uint32_t p) {
    const PadRecord& r = pad_record_ref(p);
    return r.pressed[PAD_A] || r.pressed[PAD_START];
  };
  if (port >= 0) return port < static_cast<int32_t>(PAD_PORTS) && pressed(static_cast<uint32_t>(port));
  for (uint32_t p = 0; p < PAD_PORTS; ++p)
    if (pressed(p)) return true;
  return false;
}

// The slot's model list has its flag at 0 during its own draw and gets 1 back afterwards, so the
// other player's draw finds it set.
void draw_player(uint32_t slot, bool with_list) {
  const uint32_t list = player_model_list(slot);
  if (with_list) set_flags_on_list(list, 0);
  camera_draw_with_target(player_object_handle(slot));
  if (with_list) set_flags_on_list(list, 1);
}

}  // namespace

GameplayState& gameplay_state() { return game_shell_state().gameplay; }
void gameplay_reset() { gameplay_state() = GameplayState{}; }

uint32_t& active_sequence() { return guest_ref<uint32_t>(ACTIVE_SEQUENCE_ADDR); }
int32_t& vibration_option() { return guest_ref<int32_t>(VIBRATION_OPTION_ADDR); }

void gameplay_mode_start() {
  clear_game_exit();
  set_vibration_enabled(0);
  timed_lists_init();
  rebuild_target_lists();
  if (catalogue_entry_flags(current_catalogue_index()) & CATALOGUE_FLAG_FULL_BLOCK) {
    fill_player_block();
    sound_cue_set_enabled(0);
  } else {
    clear_player_block();
    sound_cue_set_enabled(1);
  }
  set_level_package(0);
  // The follow camera watches each level's views from their first computation.
  shell_upper_calls().follow_watch_reset();
  gameplay_state().sequence_skip_active = 0;
  level_result_flag() = 0;
  gameplay_state().level_active_flag = 1;
  gameplay_state().versus_winner = -1;
  // Two views need both a player count of 2 and an object in slot 1. A slot whose object does not
  // resolve skips its camera set-up, yet the view count is still 2.
  if (player_count() == 2 && player_object_handle(1)) {
    for (uint32_t slot = 0; slot < 2; ++slot) {
      const uint32_t body = body_of(player_object_handle(slot));
      if (!body) continue;
      shell_upper_calls().camera_view_setup(body + PLAYER_VIEW_BLOCK, 0);
      element_notify_child(guest_read<uint32_t>(body + PLAYER_ELEMENT_HANDLE), 0);
    }
    set_listener_view_count(2);
  } else {
    set_listener_view_count(1);
  }
  gameplay_level_setup();
  update_all_objects();
  // The in-game displays draw from the start of gameplay (the pause screens clear and set the
  // word while they are open).
  guest_write<uint32_t>(GAMEPLAY_DISPLAY_WORD_ADDR, 1);
  shell_upper_calls().status_notices_reset();
  level_split_fog_setup();
  group3_counters_reset();
  level_music_select(guest_read<uint32_t>(PLAYED_LEVEL_ADDR), -1);
  set_vibration_enabled(static_cast<uint32_t>(vibration_option()));
  random_reset();
  replay_set_playback_active(1);
  replay_set_recording_active(1);
  // A nonzero result holds back drawing; gameplay_update ends the hold when a sequence runs,
  // gameplay_render when the clock passes RENDER_HOLD_END_MS.
  gameplay_state().render_hold = shell_upper_calls().world17_any_active();
  quit_requested() = 0;
  run_frame_loop(gameplay_update_routine_word(), gameplay_frame_routine_word(), gameplay_render_routine_word());

  view_begin_frame_2d(0);
  vibration_stop_all();
  replay_stop_playback();
  level_set_has_world(0);
  play_time_ms() = static_cast<uint32_t>(game_clock_ms());
  clear_player_block();
  stop_stream_sound();
  level_music_select(guest_read<uint32_t>(PLAYED_LEVEL_ADDR), -2);
  reset_listener_views();
  service_audio_frame();
  gameplay_services_level_end();
  apply_mode_progress();
  release_level_world();
}

void gameplay_update() {
  // A paused game is not stepped here: gameplay_render runs the modal loop instead, and the first
  // step after it removes a pause screen still recorded.
  if (is_game_paused()) return;
  ScreenLoopState& loop = screen_loop();
  if (loop.pause_screen) {
    destroy_object(loop.pause_screen);
    screen_loop().pause_screen = 0;
  }
  run_frame_service();
  watch_pad_connections();
  // A pause set here does not cut this step short; it takes effect at the next render or update.
  check_controller_loss(0);
  if (!active_sequence()) {
    if (gameplay_state().sequence_skip_active == 1) end_skip_inline();
  } else {
    gameplay_state().render_hold = 0;
    const uint32_t record = shell_upper_calls().world17_field_d0_ptr(active_sequence());
    // Offset 16 is read as the time run so far; without a record it counts as 0 ms.
    const int32_t run_ms = record ? guest_read<int32_t>(record + 16) : 0;
    // A skip must not start twice: the second start would save the already muted level 0 as the
    // level to restore, and the sound would stay silent.
    if (skip_requested() && run_ms > SEQUENCE_SKIP_MIN_MS && !gameplay_state().sequence_skip_active)
      set_sequence_skip(1);
  }
  if (!active_sequence()) {
    camera_call_hook(player_object_handle(0));
    if (player_object_handle(1)) camera_call_hook(player_object_handle(1));
  }
  gameplay_services_frame();
  tick_event_slots();
  update_all_objects();
  update_global_clock();
  shell_upper_calls().status_notice_service();
  sound_cue_update();
  update_timed_resources();
  // Views are forwarded after the objects are updated, and update_3d_sound comes last so that
  // positional sounds registered earlier in the step are handled in the same step.
  for (uint32_t slot = 0; slot < 2; ++slot)
    if (player_object_handle(slot)) camera_forward_view(player_object_handle(slot));
  update_3d_sound();
}

void gameplay_frame() {
  if (game_over_test()) level_end_begin(1, -1);
  service_sound_voices();
  // The update tests for an ended sequence near its top, so one that ends later in the step is
  // caught here without waiting for the next update.
  if (gameplay_state().sequence_skip_active && !active_sequence()) end_skip_inline();
  if (replay_last_live_input()) level_end_begin(0, 0);
}

void gameplay_render() {
  // The hold comes before the pause test, so a pause waits until the hold is over. The pass that
  // clears the hold still draws nothing.
  if (gameplay_state().render_hold) {
    if (static_cast<uint32_t>(game_clock_ms()) > RENDER_HOLD_END_MS) gameplay_state().render_hold = 0;
  } else if (is_game_paused()) {
    gameplay_modal_loop();
    return;
  } else if (player_object_handle(0)) {
    if (gameplay_state().sequence_skip_active) {
      camera_draw_with_target(player_object_handle(0));
    } else {
      draw_player(0, true);
      if (player_object_handle(1)) draw_player(1, true);
    }
  }
  if (gameplay_state().capture_frames_enabled) write_frame_capture();
}

void gameplay_modal_loop() {
  // The run's exit request ends the pause's loop too (a window closed under the pause screen).
  while (is_game_paused() && !runtime_exit_requested()) {
    if (level_mode_word()) {
      replay_set_recording_active(0);
      level_set_mode_word(0);
    }
    run_frame_service();
    watch_pad_connections();
    ScreenLoopState& loop = screen_loop();
    if (!loop.overlay) {
      const uint32_t pause = loop.pause_screen;
      if (pause && handle_class(pause) == PAUSE_SCREEN_CLASS) level_stream_step(pause);
      send_message(MSG_SCREEN_UPDATE, 0, pause, 0, 0);
      // The screen is read again because the update message may have closed it. A missing screen
      // ends the pause, which also ends this loop unless the controller check below pauses the
      // game again.
      if (!body_of(screen_loop().pause_screen)) {
        set_game_paused(0, 0, 0);
        screen_loop().pause_screen = 0;
      }
      // Buffer 1 keeps this message apart from the one gameplay_update may have written to buffer
      // 0.
      check_controller_loss(1);
    } else if (!body_of(loop.overlay)) {
      screen_loop().overlay = 0;
    } else if (message_box_answer(loop.overlay)) {
      screen_close(loop.overlay);
      // With no pause screen underneath, the box was what held the game, so answering it resumes
      // play.
      if (!screen_loop().pause_screen) set_game_paused(0, 0, 0);
      screen_loop().overlay = 0;
    }
    // Objects, audio and 3-D sound are serviced here because gameplay_update does not run while
    // this loop holds the render callback.
    update_all_objects();
    if (player_object_handle(0) && current_catalogue_index() != DEMO_CATALOGUE_ENTRY && !quit_requested()) {
      camera_draw_with_target(player_object_handle(0));
      if (player_object_handle(1)) camera_draw_with_target(player_object_handle(1));
    }
    service_audio_frame();
    update_3d_sound();
  }
  if (gameplay_state().capture_frames_enabled) write_frame_capture();
}

void set_sequence_skip(uint32_t on) {
  if (on) {
    gameplay_state().sequence_skip_active = 1;
    const uint32_t sequence = active_sequence();
    shell_upper_calls().world17_set_flag2(sequence, 1);
    const uint32_t record = shell_upper_calls().world17_field_d0_ptr(sequence);
    // The fast-forward covers what is left: offset 24 minus offset 16, so 20000 and 5000 give
    // 15000 ms.
    if (record) set_fast_forward(guest_read<int32_t>(record + 24) - guest_read<int32_t>(record + 16));
    gameplay_state().saved_sound_level = set_sound_level(0.0f);
    set_vibration_enabled(0);
    set_sound_off(1);
    stop_stream_sound();
  } else {
    // The same steps as end_skip_inline; a change to one belongs in the other too.
    gameplay_state().sequence_skip_active = 0;
    set_sound_level(gameplay_state().saved_sound_level);
    set_sound_off(0);
    set_vibration_enabled(static_cast<uint32_t>(vibration_option()));
  }
}
