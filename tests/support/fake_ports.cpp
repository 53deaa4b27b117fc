/*
 * Fills port tables with lambdas that capture nothing and keep no state, so calls through them
 * leave nothing behind for the next test. Each function builds its table in a local and returns it
 * by value; a test overwrites entries in its own copy.
 */
#include "tests/support/fake_ports.h"

PresentationFakes quiet_presentation() {
  PresentationFakes v;
  v.scanout.start_window = [] {};
  v.window.set_title = [](const std::u16string&) {};
  v.scanout.set_scanout = [](uint32_t, uint32_t, uint32_t, uint32_t) {};
  v.scanout.set_aa_rows = [](uint32_t) {};
  v.scanout.copy_guest_frame = [] {};
  v.scanout.note_flip = [](uint32_t) {};
  v.scanout.hold_at_flip = [] {};
  v.scanout.pace_flip = [] {};
  v.window.raise_window = [] {};
  v.movies.queue_movie = [](const char*) { return false; };
  v.movies.movie_playing = [] { return false; };
  v.movies.forget_handle = [](uint32_t) {};
  v.window.overlay_is_open = [] { return false; };
  v.window.log_video_settings = [](const char*) {};
  v.window.widescreen_factor = [] { return 1.0f; };
  v.window.menu_pace_enabled = [] { return false; };
  v.window.menu_pace = [] {};
  v.window.results_screen_active = [] { return false; };
  v.window.present_hook = [] {};
  // With a zero size there is no room even for the terminator, so nothing is written; otherwise
  // the caller reads back an empty string.
  v.window.perf_summary = [](char* out, size_t size) {
    if (size) out[0] = 0;
  };
  v.window.show_notice = [](const char*) {};
  v.present.video_settings_word = [] { return 0u; };
  // False comes back with neither pointer written, so a caller has to test the result before it
  // reads a width or height.
  v.present.client_size = [](int32_t*, int32_t*) { return false; };
  v.present.window_handle = []() -> void* { return nullptr; };
  v.present.present_publish_handle = [](void*, uint32_t, uint32_t) {};
  v.present.present_bump_serial = [] {};
  v.present.present_set_source = [](uint32_t, uint32_t) {};
  v.present.present_shows_shared_frame = [] { return false; };
  v.present.take_keyed_mutex_abandoned = [] { return false; };
  return v;
}

AudioPort quiet_audio() {
  AudioPort a;
  a.arm_bus_master_trap = [] {};
  a.apu_init = [](uint8_t*) -> void* { return nullptr; };
  a.apu_mmio_access = [](plat::TrapRegisters&, uintptr_t, uint32_t, int) { return false; };
  a.apu_register_load = [](uint32_t) -> uint32_t { return 0; };
  a.apu_register_store = [](uint32_t, uint32_t) {};
  a.post_interrupt = [] {};
  a.set_muted = [](bool) {};
  return a;
}
