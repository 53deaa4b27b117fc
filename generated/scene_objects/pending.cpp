// The scene objects' routines that are not written yet (see scene_objects.h).
#include "generated/scene_objects/scene_objects.h"

PENDING_ROUTINE(guest_addr::init_scene_objects, cdecl, void, init_scene_objects, ())
PENDING_ROUTINE(guest_addr::shutdown_scene_objects, cdecl, void, shutdown_scene_objects, ())
PENDING_ROUTINE(guest_addr::stream_read_bounds, cdecl, uint32_t, stream_read_bounds, (uint32_t stream, uint32_t box),
                stream, box)
PENDING_ROUTINE(guest_addr::stream_read_triangles, cdecl, uint32_t, stream_read_triangles,
                (uint32_t stream, uint32_t triangles, uint32_t count), stream, triangles, count)
PENDING_ROUTINE(guest_addr::quadtree_create, cdecl, uint32_t, quadtree_create,
                (uint32_t depth, uint32_t bounds, uint32_t entries), depth, bounds, entries)
PENDING_ROUTINE(guest_addr::quadtree_destroy, cdecl, uint32_t, quadtree_destroy, (uint32_t tree), tree)
PENDING_ROUTINE(guest_addr::quadtree_remove, cdecl, uint32_t, quadtree_remove, (uint32_t tree, uint32_t entry), tree,
                entry)
PENDING_ROUTINE(guest_addr::quadtree_update, cdecl, uint32_t, quadtree_update,
                (uint32_t tree, uint32_t entry, uint32_t centre, float radius), tree, entry, centre, radius)
