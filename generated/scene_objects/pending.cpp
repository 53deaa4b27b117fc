// The scene routines other folders call by name: each forwards to the dispatch row at its guest
// address, which scene_objects_routines.cpp fills with this folder's routine (see scene_objects.h).
#include "generated/scene_objects/scene_objects.h"

PENDING_ROUTINE(guest_addr::init_scene_objects, cdecl, void, init_scene_objects, ())
PENDING_ROUTINE(guest_addr::shutdown_scene_objects, cdecl, void, shutdown_scene_objects, ())
PENDING_ROUTINE(guest_addr::quadtree_create, cdecl, uint32_t, quadtree_create,
                (uint32_t depth, uint32_t bounds, uint32_t entries), depth, bounds, entries)
PENDING_ROUTINE(guest_addr::quadtree_destroy, cdecl, uint32_t, quadtree_destroy, (uint32_t tree), tree)
PENDING_ROUTINE(guest_addr::quadtree_remove, cdecl, uint32_t, quadtree_remove, (uint32_t tree, uint32_t entry), tree,
                entry)
PENDING_ROUTINE(guest_addr::quadtree_update, cdecl, uint32_t, quadtree_update,
                (uint32_t tree, uint32_t entry, uint32_t centre, float radius), tree, entry, centre, radius)

// The light code's list routines (the light module's own work), called by light gathering.
#include "generated/scene_objects/scene_instances.h"

PENDING_ROUTINE(0, cdecl, int32_t, light_filter_list, (int32_t capacity, uint32_t list, uint32_t entry), capacity,
                list, entry)
PENDING_ROUTINE(0, cdecl, void, light_query_box,
                (uint32_t rotation, uint32_t position, uint32_t box, uint32_t entry, int32_t free_a, uint32_t dest_a,
                 int32_t free_b, uint32_t dest_b, int32_t kept_a, uint32_t list_a, int32_t kept_b, uint32_t list_b,
                 int32_t flag, uint32_t out1, uint32_t out2),
                rotation, position, box, entry, free_a, dest_a, free_b, dest_b, kept_a, list_a, kept_b, list_b, flag,
                out1, out2)
