// Front-end flow: the routines of other subsystems that the front end calls and that are not
// written yet. Each is a pending routine (pending.cpp): it logs once, forwards to a dispatch row
// registered at its guest address (or a stand-in registered under its name), else returns 0.
#pragma once
#include <cstdint>

#include "generated/entity_families/family_e.h"
#include "generated/entity_family_a/entity_family_a.h"
#include "runtime/routine_table.h"

// Those with a documented guest address. Not registered as dispatch rows: the rows at these
// addresses belong to whoever serves them.
#define FRONT_END_FLOW_PENDING_ROUTINES(X)                \
  X(0x000D70D0, register_cmp_type, cdecl)
GUEST_ROUTINE_ADDRESSES(FRONT_END_FLOW_PENDING_ROUTINES)

// ---------------------------------------------------------------- the level script's resource types
void register_cmp_type();
