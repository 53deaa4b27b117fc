// Other drawable kinds: the entries the engine's start-up and shut-down lists call. The lights'
// registration and the light tree's destruction are written (lights.h); the other types are not
// yet: each is a pending routine (pending.cpp) that forwards to a dispatch row registered at its
// guest address, else does nothing. All are cdecl and take no arguments.
#pragma once
#include <cstdint>

#include "generated/drawable_kinds/drawable_kinds_routines.h"
#include "generated/drawable_kinds/lights.h"
#include "runtime/routine_table.h"

// Not registered as dispatch rows: the rows at these addresses belong to whoever serves them.
#define DRAWABLE_KINDS_PENDING_ROUTINES(X) \
  X(0x0012F2A0, register_type_5, cdecl)    \
  X(0x0013BD80, register_type_7, cdecl)    \
  X(0x0013C620, register_type_13, cdecl)   \
  X(0x0012FA70, register_ssh_type, cdecl)  \
  X(0x00135030, register_spc_type, cdecl)  \
  X(0x001267E0, register_lnf_type, cdecl)  \
  X(0x0013A060, register_type_48, cdecl)
GUEST_ROUTINE_ADDRESSES(DRAWABLE_KINDS_PENDING_ROUTINES)

void register_type_5();    // resource type 5, 32 slots
void register_type_7();    // resource type 7, 1024 slots
void register_type_13();   // resource type 13, 256 slots
void register_ssh_type();  // resource type 20, 128 slots
void register_spc_type();  // resource type 21, 2 slots
void register_lnf_type();  // resource type 24, 8 slots
void register_type_48();   // resource type 48, 8 slots
