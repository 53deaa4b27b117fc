// Render front end: the routines of the folders above it that the camera modes, the camera view's
// drawing, the model parts, the screen views, the vertex streams and the render shut-down call.
// Those folders lie above the render front end; the top folder (screens/render_front_end_calls.cpp)
// fills this table when the program starts, and the front end calls through it as
// render_upper_calls().terrain_draw_passes(...). The terrain's lit meshes, above the front end
// and below the drawable kinds, save and restore their states through its render-state stack
// rows too. Each row is the routine's own name with its signature.
#pragma once
#include <cstdint>

#include "runtime/call_table.h"

#define RENDER_FRONT_END_UPPER_CALLS(X)                                \
  X(void, element22_set_picture, uint32_t, uint32_t)                   \
  X(void, element_set_word52_56, uint32_t, uint32_t, uint32_t)         \
  X(void, element_word_84_set, uint32_t, uint32_t)                     \
  X(int32_t, handle_field_d0_or_minus1, uint32_t)                      \
  X(uint32_t, handle_field_d4, uint32_t)                               \
  X(uint32_t, is_game_paused)                                          \
  X(uint32_t, level_end_active)                                        \
  X(void, level_end_update, uint32_t)                                  \
  X(uint32_t, linked_object_lookup, uint32_t, uint32_t)                \
  X(void, model_get_node_world, uint32_t, int32_t, uint32_t, uint32_t) \
  X(uint32_t, model_instance_create, uint32_t)                         \
  X(uint32_t, object_get_position, uint32_t, uint32_t)                 \
  X(void, render_state_push, uint32_t)                                 \
  X(void, render_state_restore_stack)                                  \
  X(void, terrain_draw_passes, uint32_t, uint32_t, uint32_t)           \
  X(void, terrain_vertex_buffer_create)                                \
  X(void, terrain_vertex_buffer_release)                               \
  X(void, texture_stage_state_push, uint32_t, uint32_t)                \
  X(void, vibration_stop_all)                                          \
  X(void, world13_clear_text_slots, uint32_t)                          \
  X(void, world13_draw, uint32_t, uint32_t)                            \
  X(void, world16_draw, uint32_t, uint32_t)                            \
  X(void, world17_draw_text)

CALL_TABLE(RenderUpperCalls, RENDER_FRONT_END_UPPER_CALLS);

// The table filled at start-up.
const RenderUpperCalls& render_upper_calls();
