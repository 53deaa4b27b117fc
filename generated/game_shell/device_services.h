// Game shell: the save layer's start and stop, as the engine start-up and shut-down lists call
// them (the vibration ports' are in vibration.h). None is written yet: each is a pending routine (pending.cpp) that
// forwards to a dispatch row registered at its guest address, else does nothing. All are cdecl.
#pragma once
#include <cstdint>

#include "generated/game_shell/vibration.h"
#include "runtime/routine_table.h"

// Not registered as dispatch rows: the rows at these addresses belong to whoever serves them.
#define DEVICE_SERVICES_PENDING_ROUTINES(X) \
  X(0x0012DC90, init_save_games, cdecl)     \
  X(0x0012DCE0, shutdown_save_games, cdecl)
GUEST_ROUTINE_ADDRESSES(DEVICE_SERVICES_PENDING_ROUTINES)

void init_save_games();
void shutdown_save_games();
