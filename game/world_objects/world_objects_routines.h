// World objects: the routine table of the group-11 classes of this folder. The routines other
// code reaches at documented guest addresses have address rows; the handlers, stream loads,
// link hooks, class loads and ticks that class descriptors and instances store have synthetic
// routine words.
//
// The numbered prefixes name these classes: action7_ the objective result action, world0_ the
// projected label object, world1_ the entity owner object, world2_ the light object, world3_ the
// articulated model object, world4_ the model node anchor, world5_ the animation selector, world6_
// the compound object, world7_ the placed instance object, world8_ the camera point object,
// world10_ the proxy object, world12_ the effect object, world13_ the sky layer object, world15_
// the unit spawner object, world16_ the scene effect object, world19_ the sound emitter object,
// world20_ the edit box object, world21_ the collision box object, world22_ the frame object,
// world23_ the data block object, world24_ the wander-volume object, world25_ the counter watch
// object.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

#define WORLD_OBJECTS_ROUTINES(X)               \
  X(0x000A38D0, world16_draw, cdecl)            \
  X(0x000ACEF0, world13_draw, cdecl)            \
  X(0x000DC100, world10_set_mode0, cdecl)       \
  X(0x000DC140, world10_set_mode1, cdecl)       \
  X(0x000DC190, world10_set_mode2, cdecl)       \
  X(0x000DCC60, world10_notify_parent, cdecl)   \
  X(0x0004CC10, handle_field_d0, cdecl)         \
  X(0x0002D750, request_nearest_spawner, cdecl) \
  X(0x0002D870, target_in_front, cdecl)         \
  X(0x0002DAC0, unit_order_engage, cdecl)
GUEST_ROUTINE_ADDRESSES(WORLD_OBJECTS_ROUTINES)

#define WORLD_OBJECTS_STORED_ROUTINES(X) \
  X(action_class_handle_message, cdecl)  \
  X(action_class_stream_load, cdecl)     \
  X(action7_load, cdecl)                 \
  X(action7_unload, cdecl)               \
  X(world0_load, cdecl)                  \
  X(world0_handle_message, cdecl)        \
  X(world0_stream_load, cdecl)           \
  X(world1_handle_message, cdecl)        \
  X(world1_stream_load, cdecl)           \
  X(world1_link, cdecl)                  \
  X(world1_tick, cdecl)                  \
  X(world2_handle_message, cdecl)        \
  X(world2_stream_load, cdecl)           \
  X(world3_handle_message, cdecl)        \
  X(world3_stream_load, cdecl)           \
  X(world3_tick, cdecl)                  \
  X(world4_handle_message, cdecl)        \
  X(world4_stream_load, cdecl)           \
  X(world5_handle_message, cdecl)        \
  X(world6_handle_message, cdecl)        \
  X(world6_stream_load, cdecl)           \
  X(world7_handle_message, cdecl)        \
  X(world7_stream_load, cdecl)           \
  X(world8_handle_message, cdecl)        \
  X(world8_stream_load, cdecl)           \
  X(world10_handle_message, cdecl)       \
  X(world10_stream_load, cdecl)          \
  X(world12_handle_message, cdecl)       \
  X(world12_stream_load, cdecl)          \
  X(world13_handle_message, cdecl)       \
  X(world13_stream_load, cdecl)          \
  X(world15_handle_message, cdecl)       \
  X(world15_stream_load, cdecl)          \
  X(world15_tick, cdecl)                 \
  X(world_link_resource_b, cdecl)        \
  X(world16_unload, cdecl)               \
  X(world16_handle_message, cdecl)       \
  X(world16_stream_load, cdecl)          \
  X(world19_handle_message, cdecl)       \
  X(world19_stream_load, cdecl)          \
  X(world20_handle_message, cdecl)       \
  X(world21_handle_message, cdecl)       \
  X(world21_stream_load, cdecl)          \
  X(world22_handle_message, cdecl)       \
  X(world22_stream_load, cdecl)          \
  X(world23_handle_message, cdecl)       \
  X(world23_stream_load, cdecl)          \
  X(world23_link, cdecl)                 \
  X(world24_load, cdecl)                 \
  X(world24_unload, cdecl)               \
  X(world24_handle_message, cdecl)       \
  X(world24_stream_load, cdecl)          \
  X(world24_update_volume, cdecl)        \
  X(world25_handle_message, cdecl)       \
  X(world25_stream_load, cdecl)          \
  X(world25_tick, cdecl)
GUEST_ROUTINE_WORDS(WORLD_OBJECTS_STORED_ROUTINES)
