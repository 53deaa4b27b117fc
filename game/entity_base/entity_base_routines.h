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

// The collision effects take the sweep's query by value (26 words on the guest stack after the
// handle), so their dispatch row is an adapter of its own (collision_effects.cpp).
#define ENTITY_BASE_BY_VALUE_ROUTINES(X) X(0x0001B820, motion_collision_effects, by_value)
GUEST_ROUTINE_ADDRESSES(ENTITY_BASE_BY_VALUE_ROUTINES)

// Documented entries of the collision effects that nothing enters (no addresses of their own):
// the second half's first step, the speed step, the class test and the end of the hostile-marker step.
#define ENTITY_BASE_UNCALLED_ENTRIES(X)          \
  X(0, motion_collision_effects_apply)           \
  X(0, motion_collision_effects_at_speed)        \
  X(0, motion_collision_effects_at_class_test)   \
  X(0, motion_collision_effects_after_marker)
GUEST_UNCALLED_ENTRY_WORDS(ENTITY_BASE_UNCALLED_ENTRIES)
