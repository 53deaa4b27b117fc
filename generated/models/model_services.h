// Services of other subsystems that the model code calls and that are not written yet: each is
// a pending routine (pending.cpp) without a documented guest address, forwarding to a stand-in
// registered under its name, else doing nothing (result 0). Arguments are guest addresses.
#pragma once
#include <cstdint>

// ---------------------------------------------------------------- scene objects and visibility
void register_instance_interface(uint32_t type, uint32_t record);
void scene_instance_init(uint32_t handle, uint32_t head, uint32_t flags);
void scene_instance_release(uint32_t handle, uint32_t head);
void scene_instance_copy(uint32_t fresh, uint32_t source);
void scene_instance_set_transform(uint32_t handle, uint32_t rotation, uint32_t position);
void scene_instance_update_trees(uint32_t head, uint32_t rotation, uint32_t position);
void scene_instance_set_transform_children(uint32_t handle, uint32_t reapply, uint32_t propagate);
void box_transform_b(uint32_t out, uint32_t box, uint32_t rotation, uint32_t position);
// 0 outside, 2 inside all six planes, anything else crossing.
uint32_t frustum_test_aabb(uint32_t planes, uint32_t box);
void mesh_sweep_sphere(uint32_t shape, uint32_t rotation, uint32_t position, uint32_t query, uint32_t result);
void mesh_sweep_sphere_model(uint32_t sphere, uint32_t model, uint32_t query, uint32_t result);
uint32_t mesh_raycast(uint32_t shape, uint32_t rotation, uint32_t position, uint32_t instance, uint32_t query,
                      uint32_t hit);

// ---------------------------------------------------------------- lights
uint32_t light_filter_list(int32_t n, uint32_t list, uint32_t sphere);
void light_query_box(uint32_t rotation, uint32_t position, uint32_t box, uint32_t sphere, int32_t free_a,
                     uint32_t dest_a, int32_t free_b, uint32_t dest_b, int32_t held_a, uint32_t list_a, int32_t held_b,
                     uint32_t list_b, uint32_t flag, uint32_t added_a, uint32_t added_b);

// ---------------------------------------------------------------- render front end
// Draws a record whose material takes the shaded path (vertex-program constants, outline pass).
void model_draw_parts(uint32_t view, uint32_t record);
