// Terrain and environment: its routines, written once. Rows with a guest address give the
// `guest_addr::` constants and the dispatch rows; the routines that guest data stores without a
// documented address (type and instance-interface routines) get synthetic routine words.
#pragma once
#include <cstdint>

#include "runtime/routine_table.h"

// Keeps two X-macro tables of the terrain, water, collision box, lit mesh and sky routines, which
// the macros of routine_table.h expand. A row of the first table has an address, a name and a
// calling convention; a row of the second has no address. The water code picks up its entries
// through calls such as water_load_routine_word() when it registers its type and
// water_draw_routine_word() when it queues a draw. A routine therefore needs its row here before
// its word can be stored in a type, an interface slot or a render record.
#define TERRAIN_ROUTINES(X)                   \
  X(0x00125C20, register_terrain_type, cdecl) \
  X(0x00122B90, register_water_type, cdecl)   \
  X(0x00127DD0, register_type_26, cdecl)   \
  X(0x00136520, register_type_16, cdecl)   \
  X(0x00136AE0, register_sky_type, cdecl)
// The table is passed by name, so a new row takes effect without an edit here. A row added at the
// end needs a backslash on the row before it, or the macro stops short.
GUEST_ROUTINE_ADDRESSES(TERRAIN_ROUTINES)

#define TERRAIN_SYNTHETIC_ROUTINES(X) \
  X(terrain_create, cdecl)            \
  X(terrain_destroy, cdecl)           \
  X(terrain_visit, cdecl)             \
  X(terrain_load, cdecl)              \
  X(terrain_reuse, cdecl)             \
  X(terrain_instantiate, cdecl)       \
  X(terrain_timed_update, cdecl)      \
  X(terrain_footprint, cdecl)         \
  X(terrain_transform_hook, cdecl)    \
  X(terrain_draw_submit, cdecl)       \
  X(terrain_sphere_test, cdecl)       \
  X(terrain_ray_test, cdecl)          \
  X(water_create, cdecl)              \
  X(water_destroy, cdecl)             \
  X(water_visit, cdecl)               \
  X(water_load, cdecl)                \
  X(water_reuse, cdecl)               \
  X(water_instantiate, cdecl)         \
  X(water_footprint, cdecl)           \
  X(water_sphere_test, cdecl)         \
  X(water_ray_test, cdecl)            \
  X(collision_box_create, cdecl)      \
  X(collision_box_destroy, cdecl)     \
  X(collision_box_visit, cdecl)       \
  X(collision_box_load, cdecl)        \
  X(collision_box_instantiate, cdecl) \
  X(collision_box_footprint, cdecl)   \
  X(collision_box_draw_submit, cdecl) \
  X(default_instance_resolver, cdecl)  \
  X(definition_op60_forward, cdecl)    \
  X(lit_mesh_create, cdecl)            \
  X(lit_mesh_destroy, cdecl)           \
  X(lit_mesh_visit, cdecl)             \
  X(lit_mesh_load, cdecl)              \
  X(lit_mesh_reuse, cdecl)             \
  X(lit_mesh_instantiate, cdecl)       \
  X(lit_mesh_timed_update, cdecl)      \
  X(lit_mesh_footprint, cdecl)         \
  X(lit_mesh_draw_terrain_features, cdecl) \
  X(sky_create, cdecl)                 \
  X(sky_destroy, cdecl)                \
  X(sky_visit, cdecl)                  \
  X(sky_load, cdecl)                   \
  X(sky_reuse, cdecl)                  \
  X(sky_instantiate, cdecl)            \
  X(sky_footprint, cdecl)              \
  X(water_draw_submit, cdecl)          \
  X(water_draw, cdecl)
GUEST_ROUTINE_WORDS(TERRAIN_SYNTHETIC_ROUTINES)
