// Behaviours: the routine table. The handlers, tick callbacks and steering-term routines are
// stored as routine words in class descriptors, instance headers and steering terms; the game's
// entry addresses of these routines are not known, so they have synthetic words.
//
// The numbered prefixes name these classes: behaviour0_ driving to a point, behaviour1_ seeking a
// point in three dimensions, behaviour2_ turning once to face a direction, behaviour3_ facing a
// target, behaviour4_ following a target through a driver, behaviour5_ side steps facing a target,
// behaviour6_ random turning with side probes, behaviour7_ the timed control pulse, behaviour8_
// following a target through a driver, behaviour9_ stepping aside from a close unit, behaviour10_
// the steering engine, behaviour11_ turning to face a direction from slot 1, behaviour13_ following
// a moving target, behaviour14_ path following, behaviour15_ holding on an anchor, behaviour16_
// arriving at a point.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

#define BEHAVIOURS_STORED_ROUTINES(X)   \
  X(behaviour0_handle_message, cdecl)  \
  X(behaviour0_tick_turn, cdecl)       \
  X(behaviour0_tick_pivot, cdecl)      \
  X(behaviour0_tick_drive, cdecl)      \
  X(behaviour1_handle_message, cdecl)  \
  X(behaviour1_tick_turn_in, cdecl)    \
  X(behaviour1_tick_run_out, cdecl)    \
  X(behaviour1_tick_approach, cdecl)   \
  X(behaviour2_handle_message, cdecl)  \
  X(behaviour2_tick, cdecl)            \
  X(behaviour3_handle_message, cdecl)  \
  X(behaviour3_tick, cdecl)            \
  X(behaviour4_handle_message, cdecl)  \
  X(behaviour5_handle_message, cdecl)  \
  X(behaviour5_tick_side_low, cdecl)   \
  X(behaviour5_tick_side, cdecl)       \
  X(behaviour5_tick_still, cdecl)      \
  X(behaviour6_handle_message, cdecl)  \
  X(behaviour6_tick_state0, cdecl)     \
  X(behaviour6_tick_state1, cdecl)     \
  X(behaviour6_tick_state2, cdecl)     \
  X(behaviour7_handle_message, cdecl)  \
  X(behaviour7_tick, cdecl)            \
  X(behaviour8_handle_message, cdecl)  \
  X(behaviour9_handle_message, cdecl)  \
  X(behaviour9_tick, cdecl)            \
  X(behaviour10_handle_message, cdecl) \
  X(behaviour10_motion_a, cdecl)       \
  X(behaviour10_motion_b, cdecl)       \
  X(behaviour10_motion_c, cdecl)       \
  X(behaviour11_handle_message, cdecl) \
  X(behaviour11_tick, cdecl)           \
  X(behaviour13_handle_message, cdecl) \
  X(behaviour13_tick, cdecl)           \
  X(behaviour14_handle_message, cdecl) \
  X(behaviour15_handle_message, cdecl) \
  X(behaviour15_tick, cdecl)           \
  X(behaviour16_handle_message, cdecl) \
  X(behaviour16_update, cdecl)         \
  X(condition_handle_message, cdecl)   \
  X(condition_stream_load, cdecl)
GUEST_ROUTINE_WORDS(BEHAVIOURS_STORED_ROUTINES)
