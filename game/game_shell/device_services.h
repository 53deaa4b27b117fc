// Game shell: the save layer's and the vibration ports' start and stop, as the engine start-up and
// shut-down lists call them (save_devices.cpp and vibration.cpp). All are cdecl.
#pragma once
#include <cstdint>

#include "game/game_shell/game_shell_routines.h"
#include "game/game_shell/vibration.h"

void init_save_games();
void shutdown_save_games();
