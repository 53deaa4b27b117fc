// Scene objects and visibility: the entries other game code calls. None is written yet: each is a
// pending routine (pending.cpp) that forwards to a dispatch row registered at its guest address,
// else returns 0. All are cdecl.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// Not registered as dispatch rows: the rows at these addresses belong to whoever serves them.
#define SCENE_OBJECTS_PENDING_ROUTINES(X)      \
  X(0x00118E30, init_scene_objects, cdecl)     \
  X(0x00118EA0, shutdown_scene_objects, cdecl) \
  X(0x0012A360, stream_read_bounds, cdecl)     \
  X(0x0012A3B0, stream_read_triangles, cdecl)  \
  X(0x0013CA20, quadtree_create, cdecl)        \
  X(0x0013C710, quadtree_destroy, cdecl)       \
  X(0x0013C750, quadtree_remove, cdecl)        \
  X(0x0013CBA0, quadtree_update, cdecl)
GUEST_ROUTINE_ADDRESSES(SCENE_OBJECTS_PENDING_ROUTINES)

// Start-up and shut-down of the instance-interface table and the draw and query trees.
void init_scene_objects();
void shutdown_scene_objects();
// Reads a Box (minimum, then maximum Vec3) from a byte stream into `box`.
uint32_t stream_read_bounds(uint32_t stream, uint32_t box);
// Reads `count` triangle records from a byte stream into `triangles`.
uint32_t stream_read_triangles(uint32_t stream, uint32_t triangles, uint32_t count);
// The loose quadtree: made with `depth` levels over the square whose half size is the float at
// `bounds` + 12, with room for `entries`; entries move to a centre with a radius, and leave.
uint32_t quadtree_create(uint32_t depth, uint32_t bounds, uint32_t entries);
uint32_t quadtree_destroy(uint32_t tree);
uint32_t quadtree_remove(uint32_t tree, uint32_t entry);
uint32_t quadtree_update(uint32_t tree, uint32_t entry, uint32_t centre, float radius);
