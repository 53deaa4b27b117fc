// The light code's list routines (the light module's own work), called by light gathering.
#include "generated/scene_objects/scene_instances.h"
#include "runtime/routine_table.h"

// Defines the two list routines that light gathering calls, both with 0 in place of a guest
// address. The trailing arguments repeat the parameters in order, so a change to a signature has
// to be made in both lists.
PENDING_ROUTINE(0, cdecl, int32_t, light_filter_list, (int32_t capacity, uint32_t list, uint32_t entry), capacity,
                list, entry)
PENDING_ROUTINE(0, cdecl, void, light_query_box,
                (uint32_t rotation, uint32_t position, uint32_t box, uint32_t entry, int32_t free_a, uint32_t dest_a,
                 int32_t free_b, uint32_t dest_b, int32_t kept_a, uint32_t list_a, int32_t kept_b, uint32_t list_b,
                 int32_t flag, uint32_t out1, uint32_t out2),
                rotation, position, box, entry, free_a, dest_a, free_b, dest_b, kept_a, list_a, kept_b, list_b, flag,
                out1, out2)
