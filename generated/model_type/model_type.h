// Model resource type: the entries other game code calls. None is written yet: each is a pending
// routine (pending.cpp) that forwards to a dispatch row registered at its guest address, else
// does nothing. All are cdecl and take no arguments: the engine start-up and shut-down lists call them.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// Not registered as dispatch rows: the rows at these addresses belong to whoever serves them.
#define MODEL_TYPE_PENDING_ROUTINES(X) \
  X(0x00121CD0, register_model_type, cdecl)
GUEST_ROUTINE_ADDRESSES(MODEL_TYPE_PENDING_ROUTINES)

void register_model_type();  // resource type 12 (model instances), 256 slots
