/*
 * Runs the frame loop through three argument-less guest routines, so the script, frame number and
 * clock read count sit in file-level variables shared by start, run and the callbacks.
 */
#include "tests/game/level_script/scripted_frames.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "game/game_shell/frame_loop.h"
#include "game/game_shell/system_services.h"
#include "game/object_framework/object_update.h"
#include "game/system_library/system_library_constants.h"
#include "game/system_library/system_time.h"
#include "runtime/routine_table.h"

namespace {
uint64_t g_reads = 0;
// The step is rounded to whole ticks before multiplying, so successive reads give exactly 0, 1, 2
// steps with no drift.
uint64_t stepping_counter() { return g_reads++ * static_cast<uint64_t>(std::llround(0.033 * PERFORMANCE_COUNTER_HZ)); }
std::function<bool(int)> g_script;
int g_frame = 0;
void scripted_update() { update_all_objects(); }
void scripted_frame() {
  // Incremented before the call, so the first frame after a start is 1; another run without a new
  // start continues the numbering.
  if (g_script(++g_frame)) quit_requested() = 1;
}
void scripted_render() {}
}  // namespace
GUEST_ROUTINE_SYNTHETIC(scripted_update, cdecl);
GUEST_ROUTINE_SYNTHETIC(scripted_frame, cdecl);
GUEST_ROUTINE_SYNTHETIC(scripted_render, cdecl);

void scripted_frames_start() {
  frame_loop_reset();
  performance_counter_stand_in_for_tests(&stepping_counter);
  init_system_services();
  // Zeroed after the set-up, so the next read returns 0 however many reads that took.
  g_reads = 0;
  g_frame = 0;
}

void scripted_frames_stop() {
  performance_counter_stand_in_for_tests(nullptr);
  system_services_state() = SystemServicesState{};
}

void run_scripted_frames(std::function<bool(int)> script) {
  g_script = std::move(script);
  run_frame_loop(scripted_update_routine_word(), scripted_frame_routine_word(), scripted_render_routine_word());
}
