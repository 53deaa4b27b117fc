/*
 * Wires the window, movie, settings and overlay functions into tables of function pointers that
 * callers reach through Ports. Small adapters change a signature or a result where a port's form
 * differs, and the other entries point straight at the function that does the work. provide only
 * fills in pointers; start loads the settings and hooks the pad code to the bindings, the button
 * swaps and the input hold. stop ends the window, and reset unhooks the pads before it clears the
 * state behind them.
 */
#include "present/presentation_subsystem.h"

#include <cstdio>
#include <cstring>

#include "present/window/flip_pacing.h"
#include "present/window/frame_window.h"
#include "present/window/screenshot.h"
#include "present/input/host_pad.h"
#include "present/input/keyboard.h"
#include "present/settings/overlay.h"
#include "present/settings/settings.h"
#include "present/sdl_library.h"
#include "present/window/shared_frame.h"
#include "present/video/video_queue.h"
#include "present/window/win32/win32_window.h"
#include "runtime/env_switches.h"
#include "runtime/ports.h"
#include "runtime/runtime_services.h"

namespace {

void set_scanout(uint32_t framebuffer, uint32_t pitch, uint32_t, uint32_t) { fb_set_scanout(framebuffer, pitch); }
void copy_guest_frame() { fb_copy_guest_frame(); }
bool queue_movie(const char* path) { return video_queue_file(path) == 0; }
// The window size is asked for at each call, so the factor follows a resize or a changed setting.
float widescreen_factor() {
  int32_t w = 0, h = 0;
  window_client_size(w, h);
  return widescreen_factor_for(video_settings().value[kRowWidescreen], w, h);
}
bool menu_pace_enabled() { return false; }
void nothing() {}

// A null text becomes an empty one, because a std::string must not be built from null.
void show_notice(const char* text) { overlay_post_notice(text ? text : ""); }
bool results_screen_active() { return results_screen_running(); }
// Both outputs are written even when the answer is false, so callers must pass valid pointers and
// test the result before dividing by a size.
bool client_size(int32_t* width, int32_t* height) {
  int32_t w = 0, h = 0;
  window_client_size(w, h);
  *width = w;
  *height = h;
  return w > 0 && h > 0;
}
void perf_summary(char* out, size_t size) {
  if (!out || size == 0) return;
  const FbScanout s = fb_scanout();
  std::snprintf(out, size, "flips=%u draws=%d", s.flip_count, s.draws);
}

// These tables are filled by position: an entry must stand where its port declares the matching
// member.
const ScanoutPort kScanout{&start_fb_window, &set_scanout,  &fb_set_aa_rows,
                          &copy_guest_frame, &fb_note_flip, &overlay_hold_at_flip, &fb_pace_flip};
const MoviePort kMovies{&queue_movie, &video_playing, &video_forget_handle};
const WindowServicesPort kWindowServices{&fb_set_title,      &raise_fb_window,   &overlay_is_open,
                                         &log_video_settings, &widescreen_factor, &menu_pace_enabled,
                                         &nothing,            &results_screen_active, &nothing,
                                         &perf_summary,       &show_notice};
const PresentPort kPresent{&video_settings_word,    &client_size,         &win32_window_handle,
                           &present_publish_handle, &present_bump_serial, &present_set_source,
                           &present_shows_shared_frame, &present_take_keyed_mutex_abandoned};

// Ports keeps the addresses, which stay valid because the tables live as long as the program.
void provide(Ports& ports) {
  ports.scanout = &kScanout;
  ports.movies = &kMovies;
  ports.window = &kWindowServices;
  ports.present = &kPresent;
}

// Port 0 reads the user's bindings (unless VEXLIN_QVX_TOOLKIT_KEYS starts with '1': then the fixed
// layout), every pad takes the button swaps, and the overlay holds the game's input while open.
void install_input_hooks() {
  const auto toolkit = env_value("VEXLIN_QVX_TOOLKIT_KEYS");
  // An unset or empty variable, or "0", picks the user's bindings; "1" or "10" passes a null hook.
  host_pad_set_keyboard_hook(toolkit && !toolkit->empty() && (*toolkit)[0] == '1' ? nullptr : &keyboard_bindings_pad);
  host_pad_set_button_swap_hook(&button_swap_flags);
  host_pad_set_input_hold_hook(&overlay_input_held);
}

void remove_input_hooks() {
  host_pad_set_keyboard_hook(nullptr);
  host_pad_set_button_swap_hook(nullptr);
  host_pad_set_input_hold_hook(nullptr);
}

bool start(const BootInfo&, const Ports&) {
  sdl_library_prepare();  // before the window's thread, where the input subsystem has not run
  fb_remove_unfinished_screenshots();
  // Settings come before the hooks, so a pad read through them finds the loaded bindings and
  // swaps.
  load_settings();
  install_input_hooks();
  return true;
}

void stop() {
  stop_fb_window();
}

void reset() {
  // Hooks go first, so later pad reads no longer call into the overlay and settings being cleared.
  remove_input_hooks();
  frame_window_reset();
  flip_pacing_reset();
  video_reset();
  overlay_reset();
  settings_reset();
  shared_frame_reset();
}

}  // namespace

const Subsystem& presentation_subsystem() {
  static const Subsystem s{"presentation", &provide, &start, &stop, &reset};
  return s;
}
