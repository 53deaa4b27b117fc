// Resource system: the routines of the folders above it that the resource types and the engine
// lists call: the engine start-up and shut-down lists' steps (engine_lists.cpp: the system
// services, the scene, the save devices and the vibration ports, and the registrations of the
// resource types that the scene, the models, the terrain and the drawable and effect kinds own);
// the scene's quadtree and stream readers; the render front end's buffers; the sound layer's
// voices for the sound sets. Those folders lie above the resources; the top
// folder (screens/resources_calls.cpp) fills this table when the program starts, and the lists
// call through it (the lists in their own order). Each row is the routine's own name with its signature.
#pragma once
#include <cstdint>

#include "runtime/call_table.h"

#define RESOURCES_UPPER_CALLS(X)                                             \
  X(uint32_t, d3d_buffer_alloc, uint32_t, uint32_t, uint32_t, uint32_t)      \
  X(uint32_t, d3d_buffer_release, uint32_t)                                  \
  X(void, init_save_games)                                                   \
  X(void, init_scene_objects)                                                \
  X(void, init_system_services)                                              \
  X(void, light_tree_destroy)                                                \
  X(void, movie_setup_sound)                                                 \
  X(uint32_t, quadtree_create, uint32_t, uint32_t, uint32_t)                 \
  X(uint32_t, quadtree_destroy, uint32_t)                                    \
  X(uint32_t, quadtree_remove, uint32_t, uint32_t)                           \
  X(uint32_t, quadtree_update, uint32_t, uint32_t, uint32_t, float)          \
  X(void, register_bps_type)                                                 \
  X(void, register_effect_type)                                              \
  X(void, register_light_type)                                               \
  X(void, register_lnf_type)                                                 \
  X(void, register_model_type)                                               \
  X(void, register_sky_type)                                                 \
  X(void, register_sound_type)                                               \
  X(void, register_spc_type)                                                 \
  X(void, register_ssh_type)                                                 \
  X(void, register_terrain_type)                                             \
  X(void, register_type_13)                                                  \
  X(void, register_type_16)                                                  \
  X(void, register_type_26)                                                  \
  X(void, register_type_48)                                                  \
  X(void, register_type_5)                                                   \
  X(void, register_type_7)                                                   \
  X(void, register_water_type)                                               \
  X(void, reset_listener_views_b)                                            \
  X(void, reset_vibration_ports)                                             \
  X(void, shutdown_save_games)                                               \
  X(void, shutdown_scene_objects)                                            \
  X(void, shutdown_system_services)                                          \
  X(uint32_t, skc_buffer_create, uint32_t)                                   \
  X(uint32_t, skc_buffer_release, uint32_t)                                  \
  X(uint32_t, sound_play_resource, uint32_t, uint32_t)                       \
  X(uint32_t, sound_play_resource_b, uint32_t, uint32_t)                     \
  X(uint32_t, sound_play_resource_c, uint32_t, uint32_t)                     \
  X(void, sound_rewind_stop, uint32_t)                                       \
  X(void, sound_set_play_positional, uint32_t, uint32_t, uint32_t, uint32_t) \
  X(uint32_t, stream_read_bounds, uint32_t, uint32_t)                        \
  X(uint32_t, stream_read_triangles, uint32_t, uint32_t, uint32_t)           \
  X(uint32_t, vertex_stream_alloc, uint32_t, uint32_t, uint32_t)             \
  X(void, vibration_stop_all)

CALL_TABLE(ResourceUpperCalls, RESOURCES_UPPER_CALLS);

// The table filled at start-up.
const ResourceUpperCalls& resource_upper_calls();
