// The routine table of the scene objects (guest addresses, names, conventions).
#pragma once
#include "runtime/routine_table.h"

// Keeps one list of guest address, function and calling convention per routine.
// GUEST_ROUTINE_ADDRESSES expands it just below and GUEST_ROUTINE_ROWS in
// scene_objects_routines.cpp, so a row added here reaches both.
#define SCENE_OBJECTS_ROUTINES(X)              \
  X(0x00118E30, init_scene_objects, cdecl)     \
  X(0x00118EA0, shutdown_scene_objects, cdecl) \
  X(0x0013CA20, quadtree_create, cdecl)        \
  X(0x0013C710, quadtree_destroy, cdecl)       \
  X(0x0013C750, quadtree_remove, cdecl)        \
  X(0x0013CBA0, quadtree_update, cdecl)        \
  X(0x0012A360, stream_read_bounds, cdecl)     \
  X(0x0012A3B0, stream_read_triangles, cdecl)  \
  X(0x0012B670, setup_view_frustum, cdecl)     \
  X(0x0011A870, instance_modify_flags, cdecl)
GUEST_ROUTINE_ADDRESSES(SCENE_OBJECTS_ROUTINES)
