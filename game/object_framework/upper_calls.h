// Object framework: the routines of the folders above it that the group bases call: the screen
// loop's frame, the shell's main and frame loop, the render views, the world objects' drawing,
// the player camera, the entity families' class registration, line-of-sight and terrain queries.
// Those folders lie above the object framework; the top folder (screens/object_framework_calls.cpp)
// fills this table when the program starts, and the framework calls through it as
// upper_calls().run_frame_loop(). Each row is the routine's own name with its signature.
#pragma once
#include <cstdint>

#include "runtime/call_table.h"

// Lists the routines once, as rows X(return type, name, parameter types...), so that the table
// type and the code filling it can be generated from the same rows. A row without parameters ends
// after its name, so a macro passed as X has to accept an empty tail. Each row but the last ends
// in a backslash; a // comment inside the list would swallow the rows after it, because lines are
// joined before comments are removed. The quit_requested row returns a reference, so a caller can
// write the flag through it as well as read it.
#define OBJECT_FRAMEWORK_UPPER_CALLS(X)                                                         \
  X(void, camera_class_register, uint32_t)                                                      \
  X(void, camera_draw_view, uint32_t)                                                           \
  X(uint32_t, camera_get_port, uint32_t)                                                        \
  X(void, camera_object_create_views, uint32_t, uint32_t)                                       \
  X(uint32_t, camera_point_active)                                                              \
  X(uint32_t, camera_point_eye)                                                                 \
  X(uint32_t, camera_point_rotation)                                                            \
  X(uint32_t, camera_update, uint32_t, uint32_t, uint32_t)                                      \
  X(void, camera_view_update, uint32_t)                                                         \
  X(void, clear_game_exit)                                                                      \
  X(uint32_t, create_render_view)                                                               \
  X(void, destroy_render_view, uint32_t)                                                        \
  X(void, draw_box_3d, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)                        \
  X(void, draw_line_3d, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)             \
  X(uint32_t, find_player_start, uint32_t)                                                      \
  X(int32_t, handle_field_d0_or_minus1, uint32_t)                                               \
  X(uint32_t, handle_field_d4, uint32_t)                                                        \
  X(void, init_counter_limits)                                                                  \
  X(void, level_get_select_values, uint32_t, uint32_t, uint32_t)                                \
  X(uint32_t, level_get_world_box, uint32_t, uint32_t)                                          \
  X(uint32_t, level_has_world)                                                                  \
  X(void, level_music_select, uint32_t, int32_t)                                                \
  X(uint32_t, level_set_has_world, uint32_t)                                                    \
  X(uint32_t, line_of_sight_cache_release, uint32_t, uint32_t)                                  \
  X(uint32_t, line_of_sight_cached, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) \
  X(uint32_t, line_of_sight_cached_distance, uint32_t, uint32_t, uint32_t, uint32_t)            \
  X(void, model_get_node_world, uint32_t, int32_t, uint32_t, uint32_t)                          \
  X(void, model_set_base_loops, uint32_t, uint32_t)                                             \
  X(int32_t&, quit_requested)                                                                   \
  X(void, register_entity_classes, uint32_t)                                                    \
  X(void, render_view_apply, uint32_t)                                                          \
  X(void, render_view_begin, uint32_t)                                                          \
  X(void, render_view_begin_draw, uint32_t)                                                     \
  X(void, render_view_draw_lists, uint32_t)                                                     \
  X(void, render_view_end_draw, uint32_t)                                                       \
  X(void, render_view_finish, uint32_t)                                                         \
  X(void, render_view_noop, uint32_t)                                                           \
  X(void, render_view_present_viewport, uint32_t)                                               \
  X(void, render_view_set_perspective, uint32_t, float, float, float, uint32_t, uint32_t)       \
  X(void, render_view_set_viewport_clear, uint32_t, uint32_t, uint32_t, uint32_t, float)        \
  X(void, render_view_sort_lists, uint32_t)                                                     \
  X(void, run_frame_loop, uint32_t, uint32_t, uint32_t)                                         \
  X(void, service_audio_frame)                                                                  \
  X(void, set_level_package, uint32_t)                                                          \
  X(int32_t, slot_table_int_value, int32_t)                                                     \
  X(void, status_notice_post, int32_t, int32_t, uint32_t, uint32_t, uint32_t)                   \
  X(void, status_notices_reset)                                                                 \
  X(void, terrain_draw_passes, uint32_t, uint32_t, uint32_t)                                    \
  X(float, terrain_height_or_default, uint32_t)                                                 \
  X(void, wat_emit_a, uint32_t, uint32_t, uint32_t)                                             \
  X(void, wat_emit_b, uint32_t, uint32_t, uint32_t)                                             \
  X(void, world13_clear_text_slots, uint32_t)                                                   \
  X(void, world13_draw, uint32_t, uint32_t)                                                     \
  X(void, world16_draw, uint32_t, uint32_t)                                                     \
  X(void, world16_play_sound, uint32_t)                                                         \
  X(void, world_set_child_visibility, uint32_t, uint32_t)                                       \
  X(void, world_set_child_visibility_b, uint32_t, uint32_t)

// The list is handed over by name, without arguments, so that CALL_TABLE can apply its own X to
// the rows. A signature changed in a row changes the type its callers compile against, so the row,
// the routine and the calls such as upper_calls().draw_line_3d(...) have to change together.
// Callers get the table as a const reference and cannot replace an entry through it.
CALL_TABLE(UpperCalls, OBJECT_FRAMEWORK_UPPER_CALLS);

// The table filled at start-up.
const UpperCalls& upper_calls();
