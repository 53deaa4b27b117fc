// Entity base behaviour: the routine table. The routines with a documented guest address, and
// the routine words that guest data stores for routines without one (the tick callback that the
// entity classes install in their instances).
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

#define ENTITY_BASE_ROUTINES(X)                 \
  X(0x0009B6E0, actor_info_record, cdecl)       \
  X(0x0009C6E0, is_object_alive, cdecl)         \
  X(0x0009C7A0, object_get_position, cdecl)
GUEST_ROUTINE_ADDRESSES(ENTITY_BASE_ROUTINES)

#define ENTITY_BASE_ROUTINE_WORDS(X) \
  X(entity_tick_callback, cdecl)     \
  X(object_query_empty, cdecl)
GUEST_ROUTINE_WORDS(ENTITY_BASE_ROUTINE_WORDS)
