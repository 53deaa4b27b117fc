// Services of other subsystems that the model code calls and that are not written yet: each is
// a pending routine (pending.cpp) without a documented guest address, forwarding to a stand-in
// registered under its name, else doing nothing (result 0). Arguments are guest addresses.
#pragma once
#include <cstdint>

// Instance set-up and release, and the light lists: the scene's own routines.
#include "generated/scene_objects/scene_instances.h"

// ---------------------------------------------------------------- scene objects and visibility
void register_instance_interface(uint32_t type, uint32_t record);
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

// ---------------------------------------------------------------- render front end
// The part buffers and the shaded-path part drawing.
#include "generated/render_front_end/model_parts.h"
