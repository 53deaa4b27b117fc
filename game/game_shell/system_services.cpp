// System services and the timer.
#include "game/game_shell/system_services.h"

#include "game/game_shell/game_shell_constants.h"
#include "game/game_shell/game_shell_state.h"
#include "game/game_shell/pad_records.h"
#include "game/game_shell/sound_layer.h"
#include "game/render_front_end/render_front_end.h"
#include "game/system_library/file_io.h"
#include "game/system_library/system_time.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_text.h"
#include "sdk/dsound/dsound.h"

SystemServicesState& system_services_state() { return game_shell_state().system_services; }

void init_system_services() {
  {
    GuestStackFrame frame;
    const uint32_t freq = frame.alloc(8, 8);
    uint64_t frequency = 0;
    if (freq && sysapi_query_performance_frequency(freq))
      frequency = guest_read<uint64_t>(freq);
    if (frequency) {
      system_services_state().timer_factor = (F87(TIMER_UNIT) / F87(static_cast<double>(frequency))).v;
    } else {
      log_line("[SHELL] init_system_services: no performance counter frequency; the timer reads 0");
      system_services_state().timer_factor = 0.0;
    }
  }
  sysapi_set_file_cache_size(FILE_CACHE_BYTES);
  display_init();
  sound_layer_init();
  init_pad_records();
  crt_srand(crt_time(0));
}

void shutdown_system_services() {
  shutdown_pad_devices();
  sound_layer_shutdown();
  display_shutdown();
}

double read_timer() {
  GuestStackFrame frame;
  const uint32_t counter = frame.alloc(8, 8);
  if (!counter) return 0.0;
  sysapi_query_performance_counter(counter);
  const int64_t ticks = guest_read<int64_t>(counter);
  return (F87(static_cast<double>(ticks)) * F87(system_services_state().timer_factor)).v;
}

void service_audio_frame() {
  // Called on every pass: the sound library's work, the music, then the streamed sound.
  dsound_do_work();
  update_music_stream();
  service_stream_sound();
}
