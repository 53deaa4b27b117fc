// The routines of this folder that are not written yet (see terrain.h), and the routines of other
// subsystems that the terrain calls before they are written (see scene_seams.h).
#include "generated/terrain/collision_box_type.h"
#include "generated/terrain/scene_seams.h"
#include "generated/terrain/terrain.h"
#include "generated/terrain/terrain_selection.h"

PENDING_ROUTINE(guest_addr::register_type_16, cdecl, void, register_type_16, ())
PENDING_ROUTINE(guest_addr::register_sky_type, cdecl, void, register_sky_type, ())

PENDING_ROUTINE(0, cdecl, uint32_t, scene_instance_init, (uint32_t handle, uint32_t head, uint32_t flags), handle,
                head, flags)
PENDING_ROUTINE(0, cdecl, uint32_t, scene_instance_release, (uint32_t handle, uint32_t head), handle, head)
PENDING_ROUTINE(0, cdecl, uint32_t, scene_instance_copy, (uint32_t handle, uint32_t source_head), handle, source_head)
PENDING_ROUTINE(0, cdecl, uint32_t, scene_instance_set_transform, (uint32_t handle, uint32_t rotation, uint32_t position),
                handle, rotation, position)
PENDING_ROUTINE(0, cdecl, uint32_t, scene_instance_update_trees, (uint32_t handle), handle)
PENDING_ROUTINE(0, cdecl, uint32_t, register_instance_interface, (uint32_t type, uint32_t interface_record), type,
                interface_record)
PENDING_ROUTINE(0, cdecl, uint32_t, mesh_sweep_sphere_terrain,
                (uint32_t count, uint32_t triangles, uint32_t rotation, uint32_t position, uint32_t instance,
                 uint32_t in, uint32_t out),
                count, triangles, rotation, position, instance, in, out)
PENDING_ROUTINE(0, cdecl, uint32_t, ray_box_test, (uint32_t ray, uint32_t box), ray, box)
PENDING_ROUTINE(0, cdecl, uint32_t, ray_clip_to_box, (uint32_t ray, uint32_t box), ray, box)
PENDING_ROUTINE(0, cdecl, uint32_t, raycast_triangle_list,
                (uint32_t ray, uint32_t count, uint32_t points, uint32_t indices, uint32_t flags, uint32_t hit), ray,
                count, points, indices, flags, hit)

PENDING_ROUTINE(0, cdecl, uint32_t, get_ambient_color, (uint32_t out), out)
PENDING_ROUTINE(0, cdecl, uint32_t, light_query_box,
                (uint32_t rotation, uint32_t position, uint32_t box, uint32_t sphere, uint32_t free_a, uint32_t dest_a,
                 uint32_t free_b, uint32_t dest_b, uint32_t held_a, uint32_t list_a, uint32_t held_b, uint32_t list_b,
                 uint32_t flag, uint32_t added_a, uint32_t added_b),
                rotation, position, box, sphere, free_a, dest_a, free_b, dest_b, held_a, list_a, held_b, list_b, flag,
                added_a, added_b)
PENDING_ROUTINE(0, cdecl, uint32_t, effect_set_param_a, (uint32_t dcm, uint32_t owner), dcm, owner)
PENDING_ROUTINE(0, cdecl, uint32_t, effect_param_ptr,
                (uint32_t dcm, uint32_t record, uint32_t colour, uint32_t fade_out_ms, uint32_t fade_in_ms,
                 uint32_t lifetime_ms, float f),
                dcm, record, colour, fade_out_ms, fade_in_ms, lifetime_ms, f)
PENDING_ROUTINE(0, cdecl, uint32_t, effect_param_set_handle, (uint32_t dcm, uint32_t record, uint32_t texture), dcm,
                record, texture)
PENDING_ROUTINE(0, cdecl, uint32_t, effect_param_op, (uint32_t dcm, uint32_t owner), dcm, owner)
PENDING_ROUTINE(0, cdecl, uint32_t, effect_terrain_emit, (uint32_t dcm), dcm)
PENDING_ROUTINE(0, cdecl, uint32_t, frustum_test_aabb_masked, (uint32_t planes, uint32_t box, uint32_t mask), planes,
                box, mask)
PENDING_ROUTINE(0, cdecl, uint32_t, oriented_box_raycast,
                (uint32_t box, uint32_t rotation, uint32_t position, uint32_t handle, uint32_t ray, uint32_t hit), box,
                rotation, position, handle, ray, hit)
PENDING_ROUTINE(0, cdecl, uint32_t, oriented_box_sweep_sphere,
                (uint32_t box, uint32_t rotation, uint32_t position, uint32_t handle, uint32_t start, uint32_t query),
                box, rotation, position, handle, start, query)
