/*
 * Forwards one guest routine to its translation, adding nothing around it.
 */
#include "overrides/game_routines/game_routine_overrides.h"

void override_game_flag_test() { run_game_translation(wrapped_game_routines().game_flag_test); }
