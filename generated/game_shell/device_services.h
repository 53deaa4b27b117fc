// Game shell: the save layer's and the vibration ports' start and stop, as the engine start-up and
// shut-down lists call them. The save layer's are in save_devices.cpp; the vibration ports' are
// not written yet: each is a pending routine (pending.cpp) that forwards to a dispatch row
// registered at its guest address, else does nothing. All are cdecl.
#pragma once
#include <cstdint>

#include "generated/game_shell/game_shell_routines.h"  // the save layer's addresses
#include "runtime/routine_table.h"

// Not registered as dispatch rows: the rows at these addresses belong to whoever serves them.
#define DEVICE_SERVICES_PENDING_ROUTINES(X)   \
  X(0x0010F860, reset_vibration_ports, cdecl) \
  X(0x0010F9C0, vibration_stop_all, cdecl)
GUEST_ROUTINE_ADDRESSES(DEVICE_SERVICES_PENDING_ROUTINES)

void init_save_games();
void shutdown_save_games();
// Clears the four vibration port records and enables them.
void reset_vibration_ports();
// Stops vibration on ports 0 to 3.
void vibration_stop_all();
