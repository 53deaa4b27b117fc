// Object framework: its routines by guest address.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// X(guest address, routine, convention), by address.
#define OBJECT_FRAMEWORK_ROUTINES(X)       \
  X(0x0001D580, resolve_handle, cdecl)     \
  X(0x0001D800, send_message, cdecl)       \
  X(0x0001DB60, acquire_class, cdecl)      \
  X(0x0001DBB0, release_class, cdecl)      \
  X(0x0001DC90, set_group_frozen, cdecl)   \
  X(0x0001DCD0, load_object_record, cdecl) \
  X(0x0001DDD0, visit_object, cdecl)       \
  X(0x0001DF10, create_object, cdecl)      \
  X(0x0001E180, destroy_object, cdecl)     \
  X(0x00059010, empty_routine, cdecl)

GUEST_ROUTINE_ADDRESSES(OBJECT_FRAMEWORK_ROUTINES)

