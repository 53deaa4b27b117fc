// Front-end flow: the routines of other subsystems that the front end calls and that are not
// written yet. Each is a pending routine (pending.cpp): it logs once, forwards to a dispatch row
// registered at its guest address (or a stand-in registered under its name), else returns 0.
#pragma once
#include <cstdint>

#include "generated/entity_family_a/entity_family_a.h"
#include "runtime/routine_table.h"

// Those with a documented guest address. Not registered as dispatch rows: the rows at these
// addresses belong to whoever serves them.
#define FRONT_END_FLOW_PENDING_ROUTINES(X)                \
  X(0x00070260, family_e_stop_motion, cdecl)
GUEST_ROUTINE_ADDRESSES(FRONT_END_FLOW_PENDING_ROUTINES)

// ---------------------------------------------------------------- the players' entity family
void family_e_stop_motion(uint32_t entity);
