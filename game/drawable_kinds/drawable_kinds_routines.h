// Other drawable kinds: the routines of the folder that are written, written once. Rows with a
// guest address give the `guest_addr::` constants and the dispatch rows; the routines that type
// records store without a documented address get synthetic routine words.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// Keeps two X-macro lists of the folder's entry points, so that a routine's name and calling
// convention are written once and expanded wherever they are needed. The first list pairs a name
// with its guest address, the second holds names without one. Each list is handed to a generator
// macro from the routine table header right after its definition. The type registrations then use
// the results: register_lnf_type, for example, fills its type record with
// lnf_create_routine_word() and its siblings, which come from the second list.
#define DRAWABLE_KINDS_ROUTINES(X)          \
  X(0x00129250, register_light_type, cdecl) \
  X(0x00128050, light_tree_destroy, cdecl)  \
  X(0x0012F2A0, register_type_5, cdecl)     \
  X(0x0012EBF0, path_set_definition, cdecl) \
  X(0x0012ED20, path_get_definition, cdecl) \
  X(0x0012ED80, path_point_at, cdecl)       \
  X(0x0012EFB0, path_direction_at, cdecl)   \
  X(0x0013BD80, register_type_7, cdecl)     \
  X(0x0013C620, register_type_13, cdecl)    \
  X(0x0013A060, register_type_48, cdecl)    \
  X(0x001267E0, register_lnf_type, cdecl)   \
  X(0x00135030, register_spc_type, cdecl)   \
  X(0x0012FA70, register_ssh_type, cdecl)   \
  X(0x0012F5E0, triangle_list_rebuild_bounds, cdecl)
// The two generators take rows of different shape: three arguments here (address, name,
// convention) and two in the synthetic list (name, convention). A row that moves from one list to
// the other must therefore gain or lose its address. Code that uses the routine changes with it,
// because a synthetic row is reached through its routine word and an address row through its
// guest_addr constant. A name belongs in one list at a time.
GUEST_ROUTINE_ADDRESSES(DRAWABLE_KINDS_ROUTINES)

#define DRAWABLE_KINDS_SYNTHETIC_ROUTINES(X) \
  X(light_create, cdecl)                     \
  X(light_destroy, cdecl)                    \
  X(light_load, cdecl)                       \
  X(light_instantiate, cdecl)                \
  X(light_memory_size, cdecl)                \
  X(path_create, cdecl)                      \
  X(path_destroy, cdecl)                     \
  X(path_load_record, cdecl)                 \
  X(path_reuse_record, cdecl)                \
  X(path_instantiate, cdecl)                 \
  X(path_memory_size, cdecl)                 \
  X(path_draw_submit, cdecl)                 \
  X(path_draw, cdecl)                        \
  X(trail_create, cdecl)                     \
  X(trail_destroy, cdecl)                    \
  X(trail_memory_size, cdecl)                \
  X(trail_instantiate, cdecl)                \
  X(trail_timed_update, cdecl)               \
  X(trail_draw_submit, cdecl)                \
  X(trail_draw, cdecl)                       \
  X(lnf_create, cdecl)                       \
  X(lnf_destroy, cdecl)                      \
  X(lnf_load_record, cdecl)                  \
  X(lnf_reuse_record, cdecl)                 \
  X(lnf_forward_op60, cdecl)                 \
  X(lnf_memory_size, cdecl)                  \
  X(spc_create, cdecl)                       \
  X(spc_destroy, cdecl)                      \
  X(spc_load_record, cdecl)                  \
  X(spc_reuse_record, cdecl)                 \
  X(spc_memory_size, cdecl)                  \
  X(mesh_instance_create, cdecl) \
  X(mesh_instance_destroy, cdecl) \
  X(mesh_instance_load_record, cdecl) \
  X(mesh_instance_reuse_record, cdecl) \
  X(mesh_instance_instantiate, cdecl) \
  X(mesh_instance_collect_flags, cdecl) \
  X(mesh_instance_memory_size, cdecl) \
  X(mesh_instance_submit, cdecl) \
  X(mesh_instance_draw, cdecl) \
  X(mesh_instance_sphere_test, cdecl) \
  X(mesh_instance_add_light, cdecl) \
  X(mesh_instance_first_light_list, cdecl) \
  X(mesh_instance_second_light_list, cdecl) \
  X(mesh_instance_ray_test, cdecl) \
  X(crowd_create, cdecl) \
  X(crowd_destroy, cdecl) \
  X(crowd_forward_op60, cdecl) \
  X(crowd_memory_size, cdecl) \
  X(crowd_draw_submit, cdecl) \
  X(crowd_draw, cdecl) \
  X(ssh_create, cdecl) \
  X(ssh_destroy, cdecl) \
  X(ssh_memory_size, cdecl) \
  X(ssh_transform_hook, cdecl) \
  X(ssh_draw_submit, cdecl) \
  X(ssh_draw, cdecl)
GUEST_ROUTINE_WORDS(DRAWABLE_KINDS_SYNTHETIC_ROUTINES)
