// The services of other subsystems that the model code calls and that are not written yet.
#include "generated/models/model_services.h"
#include "runtime/routine_table.h"

PENDING_ROUTINE(0, cdecl, void, register_instance_interface, (uint32_t type, uint32_t record), type, record)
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
