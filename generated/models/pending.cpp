// The services of other subsystems that the model code calls and that are not written yet.
#include "generated/models/model_services.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(0, cdecl, void, register_instance_interface, (uint32_t type, uint32_t record), type, record)
PENDING_ROUTINE(0, cdecl, void, scene_instance_init, (uint32_t handle, uint32_t head, uint32_t flags), handle, head,
                flags)
PENDING_ROUTINE(0, cdecl, void, scene_instance_release, (uint32_t handle, uint32_t head), handle, head)
PENDING_ROUTINE(0, cdecl, void, scene_instance_copy, (uint32_t fresh, uint32_t source), fresh, source)
PENDING_ROUTINE(0, cdecl, void, scene_instance_set_transform, (uint32_t handle, uint32_t rotation, uint32_t position),
                handle, rotation, position)
PENDING_ROUTINE(0, cdecl, void, scene_instance_update_trees, (uint32_t head, uint32_t rotation, uint32_t position),
                head, rotation, position)
PENDING_ROUTINE(0, cdecl, void, scene_instance_set_transform_children,
                (uint32_t handle, uint32_t reapply, uint32_t propagate), handle, reapply, propagate)
PENDING_ROUTINE(0, cdecl, void, box_transform_b, (uint32_t out, uint32_t box, uint32_t rotation, uint32_t position),
                out, box, rotation, position)
PENDING_ROUTINE(0, cdecl, uint32_t, frustum_test_aabb, (uint32_t planes, uint32_t box), planes, box)
PENDING_ROUTINE(0, cdecl, void, mesh_sweep_sphere,
                (uint32_t shape, uint32_t rotation, uint32_t position, uint32_t query, uint32_t result), shape,
                rotation, position, query, result)
PENDING_ROUTINE(0, cdecl, void, mesh_sweep_sphere_model,
                (uint32_t sphere, uint32_t model, uint32_t query, uint32_t result), sphere, model, query, result)
PENDING_ROUTINE(0, cdecl, uint32_t, mesh_raycast,
                (uint32_t shape, uint32_t rotation, uint32_t position, uint32_t instance, uint32_t query, uint32_t hit),
                shape, rotation, position, instance, query, hit)
PENDING_ROUTINE(0, cdecl, uint32_t, light_filter_list, (int32_t n, uint32_t list, uint32_t sphere), n, list, sphere)
PENDING_ROUTINE(0, cdecl, void, light_query_box,
                (uint32_t rotation, uint32_t position, uint32_t box, uint32_t sphere, int32_t free_a, uint32_t dest_a,
                 int32_t free_b, uint32_t dest_b, int32_t held_a, uint32_t list_a, int32_t held_b, uint32_t list_b,
                 uint32_t flag, uint32_t added_a, uint32_t added_b),
                rotation, position, box, sphere, free_a, dest_a, free_b, dest_b, held_a, list_a, held_b, list_b, flag,
                added_a, added_b)
PENDING_ROUTINE(0, cdecl, void, model_draw_parts, (uint32_t view, uint32_t record), view, record)
