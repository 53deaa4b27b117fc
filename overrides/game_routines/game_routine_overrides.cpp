#include "overrides/game_routines/game_routine_overrides.h"

#include "runtime/dispatch.h"
#include "runtime/runtime_services.h"

void run_game_translation(uint32_t guest) {
  if (GuestRoutine r = dispatch_lookup(guest)) r();
  else report_icall_unresolved(guest);
}

void register_game_routine_overrides() {
  host_override_register(GUEST_SETUP_VIEW_FRUSTUM, &override_wide_cull, "override_wide_cull");
  host_override_register(GUEST_FRAME_SERVICES, &override_frame_pause, "override_frame_pause");
  host_override_register(GUEST_GAME_FLAG_TEST, &override_game_flag_test, "override_game_flag_test");
}
