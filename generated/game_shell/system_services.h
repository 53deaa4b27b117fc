// Game shell: system services and the timer. init_system_services and
// shutdown_system_services bring the timer, file cache, display, sound layer and pads up and
// down in a fixed order; read_timer is the game's real-time clock; service_audio_frame is the
// once-per-pass audio work of every frame loop.
#pragma once
#include <cstdint>

#include "runtime/x87.h"

// The services of other subsystems these routines call, each filled by its subsystem. Routines
// of the console system library take the guest address of a u64 out-value, as the library's own
// routines do. An empty entry's step is skipped (start-up and shut-down say so in one line).
struct SystemServicesSeam {
  // Console system library (its routines are the defaults).
  uint32_t (*sysapi_query_performance_frequency)(uint32_t out_u64);
  uint32_t (*sysapi_query_performance_counter)(uint32_t out_u64);
  uint32_t (*sysapi_set_file_cache_size)(uint32_t bytes);
  // Render front end, sound layer and pad records.
  void (*display_init)();
  void (*display_shutdown)();
  void (*sound_layer_init)();
  void (*sound_layer_shutdown)();
  void (*init_pad_records)();
  void (*shutdown_pad_devices)();
  // The game's C runtime: calendar time in seconds and the seed of its random generator.
  uint32_t (*crt_time)(uint32_t out_or_zero);
  void (*crt_srand)(uint32_t seed);
  // The per-pass audio work: the sound library's work routine, music, streamed sound.
  void (*dsound_do_work)();
  void (*update_music_stream)();
  void (*service_stream_sound)();
};
SystemServicesSeam& system_services_seam();
// Restores the defaults (the system library's counter, frequency and file cache, the C
// runtime's time and srand, every other entry empty).
void system_services_seam_reset();

struct SystemServicesState {
  double timer_factor = 0.0;  // TIMER_UNIT / counter frequency; 0 until init_system_services
};
SystemServicesState& system_services_state();

void init_system_services();      // 0x112A80
void shutdown_system_services();  // 0x112AF0
double read_timer();              // 0x112B00: seconds, on the x87 result path
void service_audio_frame();       // 0x112B20
