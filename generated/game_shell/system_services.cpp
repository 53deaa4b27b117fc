// System services and the timer.
#include "generated/game_shell/system_services.h"

#include "generated/game_shell/game_shell_constants.h"
#include "generated/system_library/file_io.h"
#include "generated/system_library/system_time.h"
#include "runtime/guest_abi.h"
#include "runtime/guest_cpu.h"
#include "runtime/log.h"
#include "sdk/crt/crt_text.h"

namespace {

// Brings the timer, file cache, display, sound and pads up and down, and reads the clock, through
// a replaceable table of function pointers, g_seam. init_system_services turns the counter
// frequency into the factor kept in g_state, and read_timer multiplies raw ticks by it, so
// start-up has to come before useful timer reads. A null table entry costs only its own step; the
// steps after it still run.
SystemServicesSeam make_default_seam() {
  SystemServicesSeam s{};
  s.sysapi_query_performance_frequency = &sysapi_query_performance_frequency;
  s.sysapi_query_performance_counter = &sysapi_query_performance_counter;
  s.sysapi_set_file_cache_size = &sysapi_set_file_cache_size;
  s.crt_time = &crt_time;
  s.crt_srand = &crt_srand;
  return s;
}

SystemServicesSeam g_seam = make_default_seam();
SystemServicesState g_state;

void run_step(void (*fn)(), const char* name, const char* who) {
  if (fn) fn();
  else log_line("[SHELL] %s: %s is not available yet; step skipped", who, name);
}

}  // namespace

SystemServicesSeam& system_services_seam() { return g_seam; }
// Puts back the function table only; the timer factor in g_state stays as it was.
void system_services_seam_reset() { g_seam = make_default_seam(); }
SystemServicesState& system_services_state() { return g_state; }

void init_system_services() {
  {
    GuestStackFrame frame;
    const uint32_t freq = frame.alloc(8, 8);
    uint64_t frequency = 0;
    if (freq && g_seam.sysapi_query_performance_frequency && g_seam.sysapi_query_performance_frequency(freq))
      frequency = guest_read<uint64_t>(freq);
    // Frequency is still 0 when the guest allocation, the table entry or the query itself failed,
    // so this one test covers all three and guards the division.
    if (frequency) {
      // At a frequency of 1,000,000, a count of 500,000 ticks reads as half of TIMER_UNIT.
      g_state.timer_factor = (F87(TIMER_UNIT) / F87(static_cast<double>(frequency))).v;
    } else {
      log_line("[SHELL] init_system_services: no performance counter frequency; the timer reads 0");
      g_state.timer_factor = 0.0;
    }
  }
  if (g_seam.sysapi_set_file_cache_size) g_seam.sysapi_set_file_cache_size(FILE_CACHE_BYTES);
  else log_line("[SHELL] init_system_services: sysapi_set_file_cache_size is not available yet; step skipped");
  run_step(g_seam.display_init, "display_init", "init_system_services");
  run_step(g_seam.sound_layer_init, "sound_layer_init", "init_system_services");
  run_step(g_seam.init_pad_records, "init_pad_records", "init_system_services");
  // The seed is the current time, so both entries must be present before either is called.
  if (g_seam.crt_time && g_seam.crt_srand) g_seam.crt_srand(g_seam.crt_time(0));
  else log_line("[SHELL] init_system_services: the C runtime's time and srand are not available yet; step skipped");
}

// Takes pads, sound and display down in the reverse of their start-up order. The timer factor is
// kept, so read_timer goes on working afterwards.
void shutdown_system_services() {
  run_step(g_seam.shutdown_pad_devices, "shutdown_pad_devices", "shutdown_system_services");
  run_step(g_seam.sound_layer_shutdown, "sound_layer_shutdown", "shutdown_system_services");
  run_step(g_seam.display_shutdown, "display_shutdown", "shutdown_system_services");
}

double read_timer() {
  GuestStackFrame frame;
  const uint32_t counter = frame.alloc(8, 8);
  if (!counter || !g_seam.sysapi_query_performance_counter) return 0.0;
  g_seam.sysapi_query_performance_counter(counter);
  const int64_t ticks = guest_read<int64_t>(counter);
  return (F87(static_cast<double>(ticks)) * F87(g_state.timer_factor)).v;
}

// With the default table all three entries are empty and the call does nothing.
void service_audio_frame() {
  // Called on every pass: the sound services that do not exist yet are skipped without a line.
  if (g_seam.dsound_do_work) g_seam.dsound_do_work();
  if (g_seam.update_music_stream) g_seam.update_music_stream();
  if (g_seam.service_stream_sound) g_seam.service_stream_sound();
}

GUEST_ROUTINE(INIT_SYSTEM_SERVICES_ADDR, init_system_services, cdecl);
GUEST_ROUTINE(SHUTDOWN_SYSTEM_SERVICES_ADDR, shutdown_system_services, cdecl);
GUEST_ROUTINE(READ_TIMER_ADDR, read_timer, cdecl);
GUEST_ROUTINE(SERVICE_AUDIO_FRAME_ADDR, service_audio_frame, cdecl);
