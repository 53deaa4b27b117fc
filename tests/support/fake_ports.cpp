#include "tests/support/fake_ports.h"

VideoOutPort quiet_video_out() {
  VideoOutPort v;
  v.start_window = [] {};
  v.set_title = [](const std::u16string&) {};
  v.set_scanout = [](uint32_t, uint32_t, uint32_t, uint32_t) {};
  v.set_aa_rows = [](uint32_t) {};
  v.copy_guest_frame = [] {};
  v.note_flip = [](uint32_t) {};
  v.hold_at_flip = [] {};
  v.raise_window = [] {};
  v.queue_movie = [](const char*) { return false; };
  v.movie_playing = [] { return false; };
  v.forget_handle = [](uint32_t) {};
  v.overlay_is_open = [] { return false; };
  v.log_video_settings = [](const char*) {};
  v.widescreen_factor = [] { return 1.0f; };
  v.menu_pace_enabled = [] { return false; };
  v.menu_pace = [] {};
  v.results_screen_active = [] { return false; };
  v.present_hook = [] {};
  v.perf_summary = [](char* out, size_t size) {
    if (size) out[0] = 0;
  };
  v.video_settings_word = [] { return 0u; };
  v.client_size = [](int32_t*, int32_t*) { return false; };
  v.window_handle = []() -> void* { return nullptr; };
  v.present_publish_handle = [](void*, uint32_t, uint32_t) {};
  v.present_bump_serial = [] {};
  v.present_set_source = [](uint32_t, uint32_t) {};
  v.present_shows_shared_frame = [] { return false; };
  v.take_keyed_mutex_abandoned = [] { return false; };
  return v;
}

AudioPort quiet_audio() {
  AudioPort a;
  a.arm_bus_master_trap = [] {};
  a.apu_init = [](uint8_t*) -> void* { return nullptr; };
  a.apu_mmio_access = [](plat::TrapRegisters&, uintptr_t, uint32_t, int) { return false; };
  a.post_interrupt = [] {};
  a.set_muted = [](bool) {};
  return a;
}
