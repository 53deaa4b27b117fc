#include "overrides/game_routines/game_routine_overrides.h"

#include "runtime/dispatch.h"
#include "runtime/runtime_services.h"  // report_icall_unresolved

void run_game_translation(uint32_t guest) {
  if (GuestRoutine r = dispatch_lookup(guest)) r();
  else report_icall_unresolved(guest);
}

namespace {

struct GameRoutineOverridesState {
  WrappedGameRoutines wrapped;
};
GameRoutineOverridesState g_overrides;

}  // namespace

void register_game_routine_overrides(const WrappedGameRoutines& wrapped) {
  g_overrides.wrapped = wrapped;
  host_override_register(wrapped.setup_view_frustum, &override_wide_cull, "override_wide_cull");
  host_override_register(wrapped.frame_service, &override_frame_pause, "override_frame_pause");
  host_override_register(wrapped.game_flag_test, &override_game_flag_test, "override_game_flag_test");
}

const WrappedGameRoutines& wrapped_game_routines() { return g_overrides.wrapped; }

void game_routine_overrides_reset() { g_overrides = GameRoutineOverridesState{}; }
