// Game shell: system services and the timer. init_system_services and
// shutdown_system_services bring the timer, file cache, display, sound layer and pads up and
// down in a fixed order; read_timer is the game's real-time clock; service_audio_frame is the
// once-per-pass audio work of every frame loop.
#pragma once
#include <cstdint>

#include "runtime/x87.h"

struct SystemServicesState {
  double timer_factor = 0.0;  // TIMER_UNIT / counter frequency; 0 until init_system_services
};
SystemServicesState& system_services_state();

void init_system_services();
void shutdown_system_services();
double read_timer();  // seconds, on the x87 result path
void service_audio_frame();
