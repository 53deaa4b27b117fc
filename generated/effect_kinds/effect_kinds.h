// Effect kinds: the entries other game code calls. None is written yet: each is a pending
// routine (pending.cpp) that forwards to a dispatch row registered at its guest address, else
// does nothing. All are cdecl and take no arguments: the engine start-up and shut-down lists call them.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// Not registered as dispatch rows: the rows at these addresses belong to whoever serves them.
#define EFFECT_KINDS_PENDING_ROUTINES(X)     \
  X(0x001339E0, register_effect_type, cdecl) \
  X(0x00139D60, register_bps_type, cdecl)
GUEST_ROUTINE_ADDRESSES(EFFECT_KINDS_PENDING_ROUTINES)

void register_effect_type();  // resource type 11, 512 slots
void register_bps_type();     // resource type 30, 128 slots

// Emits one point into an effect instance at a world position, with a velocity and a size, and
// puts the instance on the timed-update list (the second word is not read).
void effect_emit(uint32_t effect, uint32_t unused, uint32_t position, uint32_t velocity, float size);
