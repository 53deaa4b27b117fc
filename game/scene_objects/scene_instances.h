// Scene objects: the module state (the routine records of the 64 resource types and the two
// scene trees), the instance head's routines (init, copy, release, accessors, tree membership,
// flags and their inheritance, light lists, detaching), transforms and attachment, and the draw
// and light walks of the draw tree. Instances are named by handle (type in the high 16 bits);
// heads are guest addresses of SceneInstance records.
#pragma once
#include <cstdint>

#include "game/scene_objects/scene_records.h"
#include "runtime/log.h"

// light_filter_list and light_query_box, which light gathering calls, are the light code's.
#include "game/drawable_kinds/lights.h"

struct PlaneSet;

struct SceneState {
  uint32_t draw_tree = 0;   // SceneQuadtree of the drawable instances
  uint32_t query_tree = 0;  // SceneQuadtree of the collidable instances
  InstanceInterface table[INSTANCE_INTERFACE_TYPES] = {};
  uint32_t push_out_active = 0;  // 1 while a sweep's push-out runs
};
SceneState& scene_state();
// The log limit of handles naming a type outside the table, kept apart from the state that a reset
// replaces whole (RateLimit is not assignable); scene_state_reset starts it afresh too.
RateLimit& scene_bad_type_log();
// The log limit of inserts into a quadtree whose entries are all taken (reset with the state too).
RateLimit& scene_quadtree_full_log();
// A fresh process's state (no trees, every slot empty); the trees are not freed (the guest
// window of a test goes with them).
void scene_state_reset();

// ---------------------------------------------------------------- module
// Copies the record into the table at `type`; a type outside 0..63 is refused with a log line.
void register_instance_interface(int32_t type, const InstanceInterface& record);
// The record of the handle's type, or null for a type outside the table (with a log line).
const InstanceInterface* instance_interface(uint32_t handle);
// The head of the instance, through its type's resolver; 0 for an unregistered type or a handle
// whose type lies outside the table.
uint32_t scene_instance_resolve(uint32_t handle);
void scene_trees_rebuild(float extent, int32_t draw_depth, int32_t query_depth);

// ---------------------------------------------------------------- head
void scene_instance_init(uint32_t handle, uint32_t head, uint32_t flags);
void scene_instance_copy(uint32_t handle, uint32_t source);
void scene_instance_release(uint32_t handle, uint32_t head);
uint32_t scene_instance_get_flags(uint32_t handle);
void scene_instance_set_flags(uint32_t handle, uint32_t flags);
void instance_modify_flags(uint32_t handle, uint32_t set, uint32_t clear);
void scene_instance_set_category_mask(uint32_t handle, uint32_t mask);
void scene_instance_set_user_word(uint32_t handle, uint32_t value);
uint32_t scene_instance_get_user_word(uint32_t handle);
void scene_instance_get_draw_box(uint32_t handle, Box& out);
void scene_instance_set_query_box(uint32_t handle, const Box& box);
void scene_instance_get_query_box(uint32_t handle, Box& out);
void scene_instance_get_transform(uint32_t handle, Mat3& rotation, Vec3& position);
void scene_instance_update_trees(uint32_t head, const Mat3& rotation, const Vec3& position);
void drawtree_entry_refresh(uint32_t head, const Mat3& rotation, const Vec3& position);
void querytree_entry_refresh(uint32_t head, const Mat3& rotation, const Vec3& position);
void scene_instance_flags_changed(uint32_t head, uint32_t handle, uint32_t new_flags, uint32_t old_flags);
void scene_instance_propagate_flags(uint32_t handle, uint32_t head);
void scene_instance_inherit_flags(uint32_t child_handle, uint32_t child, uint32_t parent_flags);
void scene_instance_gather_lights(uint32_t handle);
void scene_instance_release_lights(uint32_t handle);
void scene_instance_detach(uint32_t parent, uint32_t child, uint32_t child_handle);
void scene_instance_detach_children(uint32_t head);
// The tree radius of a box: -1 when empty, else the radius factor times the diagonal.
float tree_radius(const Box& box);

// ---------------------------------------------------------------- transforms and attachment
void scene_instance_set_transform(uint32_t handle, const Mat3& rotation, const Vec3& position);
void scene_instance_apply_transform(uint32_t handle, uint32_t head, const Mat3& rotation, const Vec3& position,
                                    int32_t derive_relative);
void scene_instance_refresh(uint32_t handle, int32_t reapply, int32_t propagate);
void attach_point_transform(uint32_t handle, int32_t index, Mat3& rotation, Vec3& position);
void scene_instance_derive_relative(uint32_t child, uint32_t parent, uint32_t parent_handle);
void scene_instance_derive_world(uint32_t child, uint32_t parent, uint32_t parent_handle);
// Hangs `child` on `parent` (0 only detaches). Attaching an instance to itself or to one of its
// own descendants is refused with a log line (the hierarchy would become a cycle): returns 0
// then, else 1.
int32_t scene_instance_attach(uint32_t child, uint32_t parent, int32_t attach_point);
void scene_instance_link_child(uint32_t parent_handle, uint32_t parent, uint32_t child_handle, uint32_t child);
// A sphere in the frame (origin, rotation): radius -1 (centre untouched) below the floor.
void sphere_to_local(BoundSphere& out, const BoundSphere& sphere, const Vec3& origin, const Mat3& rotation);

// ---------------------------------------------------------------- walks of the draw tree
void scene_draw_visible(uint32_t view);
void drawtree_walk_submit(uint32_t node, uint32_t view, const PlaneSet& planes, int32_t mask);
void lightlist_collect(uint32_t light);
void drawtree_sphere_walk(uint32_t node, const BoundSphere& sphere, uint32_t light, int32_t inside);

