#include "overrides/game_routines/game_routine_overrides.h"

#include "runtime/runtime_services.h"

void override_game_flag_test() { run_game_translation(GUEST_GAME_FLAG_TEST); }
