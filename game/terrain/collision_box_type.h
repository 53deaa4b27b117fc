// Terrain and environment: invisible collision boxes (resource type 26): a bare scene head whose
// placement and collision box come from the package record; it answers the scene's sphere sweeps
// and ray casts with the oriented box tests that water surfaces use, and draws nothing. Also the
// shared instance-interface routines of the folder: the handle resolver and the box tests.
#pragma once
#include <cstdint>
#include <initializer_list>

#include "game/terrain/terrain_seams.h"

inline constexpr uint32_t COLLISION_BOX_TYPE = 26;
// No lights, out of the draw and collision trees, keeps its own 0x4 under a parent.
inline constexpr uint32_t COLLISION_BOX_SCENE_FLAGS = 0x2016;

void register_type_26();
uint32_t collision_box_create(uint32_t handle);
void collision_box_destroy(uint32_t handle, uint32_t payload);
uint32_t collision_box_load(uint32_t handle, uint32_t stream, uint32_t version, uint32_t payload);
uint32_t collision_box_instantiate(uint32_t handle, uint32_t source);
uint32_t collision_box_footprint(uint32_t handle, uint32_t payload, uint32_t argument);
uint32_t collision_box_visit(uint32_t handle, uint32_t payload, uint32_t slot_flags, uint32_t argument);
void collision_box_draw_submit(uint32_t handle, uint32_t view, uint32_t fully_inside, uint32_t entry);

// Registers the instance interface of `type`: ten slot words, the listed ones set, the others 0.
struct InterfaceSlot {
  uint32_t index, routine;
};
inline constexpr uint32_t SLOT_TRANSFORM_HOOK = 1, SLOT_DRAW_SUBMIT = 2, SLOT_SPHERE_TEST = 3, SLOT_RAY_TEST = 7,
                          SLOT_RESOLVER = 8;
void register_interface(uint32_t type, std::initializer_list<InterfaceSlot> slots);

// The instance head of a handle: its payload, or 0 for handle 0 and handles with a top byte set.
uint32_t default_instance_resolver(uint32_t handle);
// The visit of a type whose payload keeps a definition's handle right after its scene head: the
// definition's visit with the argument, ORed with the slot flags.
uint32_t definition_op60_forward(uint32_t handle, uint32_t payload, uint32_t slot_flags, uint32_t argument);
// The box tests of water surfaces and collision boxes: the head's query box, placed by its
// rotation and position, against the sweep or the segment.
void water_sphere_test(uint32_t handle, uint32_t query, uint32_t sphere);
uint32_t water_ray_test(uint32_t handle, uint32_t ray, uint32_t flags, uint32_t hit);
