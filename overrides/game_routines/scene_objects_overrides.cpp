#include "overrides/game_routines/game_routine_overrides.h"

#include "runtime/env_switches.h"
#include "runtime/guest_cpu.h"
#include "runtime/guest_memory.h"
#include "runtime/ports.h"
#include "runtime/runtime_services.h"

void override_wide_cull() {
  const uint32_t frustum = wrapped_game_routines().setup_view_frustum;
  const bool enabled = env_default_on("VEXLIN_QVX_WIDE_CULL");  // cached by the switch module
  const WindowServicesPort* video = ports().window;
  const float factor = video ? video->widescreen_factor() : 1.0f;
  if (!enabled || !(factor > 1.001f)) {
    run_game_translation(frustum);
    return;
  }
  // cdecl (out, near, far, left, right, top, bottom): left and right are the 4th and 5th words
  // above the return address.
  const uint32_t esp = guest_regs().esp;
  const uint32_t left_at = esp + 16, right_at = esp + 20;
  const uint32_t saved_left = guest_read<uint32_t>(left_at);
  const uint32_t saved_right = guest_read<uint32_t>(right_at);
  const float scale = factor * 1.02f;
  guest_write<float>(left_at, guest_read<float>(left_at) * scale);
  guest_write<float>(right_at, guest_read<float>(right_at) * scale);
  run_game_translation(frustum);
  // The caller's argument area is its own again.
  guest_write<uint32_t>(left_at, saved_left);
  guest_write<uint32_t>(right_at, saved_right);
}
