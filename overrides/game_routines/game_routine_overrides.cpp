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

// The overrides leave the dispatch table with the addresses they wrap: an override left
// registered after its addresses are forgotten would run the translation at guest 0.
void game_routine_overrides_reset() {
  const WrappedGameRoutines& w = g_overrides.wrapped;
  for (uint32_t guest : {w.setup_view_frustum, w.frame_service, w.game_flag_test})
    if (guest) host_override_unregister(guest);
  g_overrides = GameRoutineOverridesState{};
}
