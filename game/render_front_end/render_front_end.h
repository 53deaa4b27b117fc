// Render front end: the display, the render start-up, reset and shut-down, the render-state and
// texture-stage shadows, transforms, fog and ambient colour, the vertex streams, the light and
// vertex-shader binding caches and the inline vertex block. Routines that are not written yet
// are pending routines (pending.cpp). All are cdecl.
#pragma once
#include <cstdint>

#include "game/scene_objects/scene_objects.h"  // plane-set copies and moves between spaces
#include "runtime/routine_table.h"
#include "game/render_front_end/material_binding.h"
#include "game/render_front_end/sprites.h"
#include "game/render_front_end/sky.h"  // the sky buffers and the shared trivial routines
#include "game/render_front_end/ssh_target.h"
#include "game/render_front_end/text.h"
#include "runtime/x87.h"

#define RENDER_FRONT_END_ROUTINES(X)                   \
  X(0x00020A30, frame_2d_overlay_draw, cdecl)          \
  X(0x00020C20, view_begin_frame_2d, cdecl)            \
  X(0x0010CF30, push_begin, cdecl)                     \
  X(0x0010CF70, push_end, cdecl)                       \
  X(0x00112D70, set_level_package, cdecl)              \
  X(0x00112DB0, create_render_view, cdecl)             \
  X(0x00112E20, destroy_render_view, cdecl)            \
  X(0x00112E70, render_view_copy_camera, cdecl)        \
  X(0x00112EF0, render_view_begin, cdecl)              \
  X(0x00112F10, render_list_append, cdecl)             \
  X(0x00112FF0, render_view_set_viewport_clear, cdecl) \
  X(0x00113020, render_view_apply, cdecl)              \
  X(0x00113090, render_view_begin_draw, cdecl)         \
  X(0x001130B0, render_view_draw_lists, cdecl)         \
  X(0x00113110, render_view_noop, cdecl)               \
  X(0x00113120, render_view_end_draw, cdecl)           \
  X(0x00113140, render_view_finish, cdecl)             \
  X(0x00113150, render_view_present_viewport, cdecl)   \
  X(0x00113170, draw_line_3d, cdecl)                   \
  X(0x001131B0, draw_ray_3d, cdecl)                    \
  X(0x001131F0, draw_box_3d, cdecl)                    \
  X(0x00113240, render_list_sort_blended, cdecl)       \
  X(0x00113310, camera_setup_projection, cdecl)        \
  X(0x001134B0, camera_update, cdecl)                  \
  X(0x00113820, camera_look_from_to, cdecl)            \
  X(0x00113980, render_view_project_point, cdecl)      \
  X(0x00113B00, render_list_sort_opaque, cdecl)        \
  X(0x00113C50, render_view_set_frustum, cdecl)        \
  X(0x00113E00, render_view_set_perspective, cdecl)    \
  X(0x00113ED0, render_view_sort_lists, cdecl)         \
  X(0x0013D730, d3d_buffer_alloc, cdecl)               \
  X(0x0013D750, d3d_buffer_release, cdecl)             \
  X(0x0013D7E0, vertex_stream_alloc, cdecl)
GUEST_ROUTINE_ADDRESSES(RENDER_FRONT_END_ROUTINES)

// A runtime vertex buffer of count x size bytes (the format and flags words are not read); 0
// for a count of 0 or when it cannot be made. Released by d3d_buffer_release (0 is ignored).
uint32_t d3d_buffer_alloc(uint32_t count, uint32_t size, uint32_t format, uint32_t flags);
uint32_t d3d_buffer_release(uint32_t buffer);

// ---------------------------------------------------------------- display
// The display's start and end (640x480, 32-bit, two back buffers, depth/stencil) that the
// system services run at start-up and shut-down (no documented address).
void display_init();
void display_shutdown();
void display_safe_area_init();
void display_gamma_init();
void screen_rect_full(uint32_t rect);
void display_set_viewport(uint32_t rect);
void display_clear(uint32_t rect, uint32_t clear_colour, uint32_t colour, uint32_t clear_depth, float z);
void display_clear_rect(uint32_t rect, float z);
void display_present();
void display_set_mode_word(uint32_t value);

// ---------------------------------------------------------------- shadows
void render_state_set(uint32_t state, uint32_t value);
void texture_stage_state_set(uint32_t stage, uint32_t state, uint32_t value);
void texture_stage_state_resync(uint32_t stage, uint32_t state);
// Sends the shadowed value of a render state again by its path, without comparing; a state never
// written is not sent.
void render_state_resend(uint32_t state);
void render_state_set_texture_stage(uint32_t texture_record, uint32_t stage);
// Writes the default state list, each entry by the compare-then-write rule.
void render_state_defaults();

// ---------------------------------------------------------------- transforms, fog, ambient
void set_world_transform(uint32_t matrix);
void set_view_transform(uint32_t matrix);
void set_projection_transform(uint32_t matrix);
void set_texture_transform(uint32_t matrix, uint32_t stage);
void set_world_transform_frame(uint32_t rotation, uint32_t position);
void set_fog(float start, float end, uint32_t colour);
void shader_constant_reset();
void set_ambient_color(uint32_t rgb);

// ---------------------------------------------------------------- start-up, reset, shut-down
void render_startup();
void render_state_init();
void render_reset();
void render_shutdown();
void render_device_release();

// ---------------------------------------------------------------- vertex streams
void vertex_streams_init();
void vertex_streams_release();
void vertex_streams_reset();
// Room for `count` vertices in vertex stream `stream`: the address to fill (0 when a
// single-buffer stream is full or the stream has no buffers); the index of the first reserved
// vertex within the stream's current buffer goes to the word at `first_out` (when not 0).
uint32_t vertex_stream_alloc(uint32_t stream, uint32_t count, uint32_t first_out);
uint32_t vertex_stream_lock_range(uint32_t stream, uint32_t count, uint32_t first);
void select_vertex_format(uint32_t stream);
void set_stream_source_cached(uint32_t buffer, uint32_t stride);
// The vertex-program streams of animated meshes (3 unlit, 4 lit): binding one selects its vertex
// program (the program of the same number) and sets the stream's buffer as the source when the
// cached one differs; the second argument is not read. vertex_stream_buffer: the stream's buffer
// (0 for a stream without buffers).
void vertex_stream_bind(uint32_t stream, uint32_t unused);
uint32_t vertex_stream_buffer(uint32_t stream);
// Writes `count` vertices of the 24-byte layout into stream 2 (positions; texture coordinates
// and colours may be 0) or of the 32-byte layout into stream 1 (positions, normals; texture
// coordinates may be 0), binds the stream and returns the first index (0 when the stream
// refused the run).
uint32_t vertex_stream_fill_a(uint32_t count, uint32_t positions, uint32_t texcoords, uint32_t colours);
uint32_t vertex_stream_fill_b(uint32_t count, uint32_t positions, uint32_t normals, uint32_t texcoords);
// Converts `count` 32-byte vertices at `source` to 24-byte ones (colour white) at
// `destination`; the two may be the same address.
void vertex_fill_big(uint32_t source, uint32_t destination, uint32_t count);

// ---------------------------------------------------------------- lights and vertex shaders
uint32_t bind_lights(uint32_t lights_a, uint32_t lights_b, uint32_t count);
void set_light_from_record(uint32_t index, uint32_t payload);
void lights_disable_all();
void lights_forget_cache();
void set_vertex_shader_cached(uint32_t value);
void vertex_program_select(uint32_t index);
uint32_t vertex_program_handle(uint32_t index);
void game_shaders_create();
void vertex_programs_delete();
void vertex_programs_forget();
// Writes one vertex-program constant register from four floats (through a guest-stack copy).
void vertex_constant4(uint32_t reg, float x, float y, float z, float w);
// The texture matrix of a layer whose coordinates are generated from a rotation (the view's
// orientation, a Mat3): u = 0.5 (d . r0) + 0.5, v = -0.5 (d . r1) + 0.5 for a direction d, with r0
// and r1 the rotation's first two rows.
void texture_projection_matrix(uint32_t out, uint32_t rotation);

// ---------------------------------------------------------------- inline vertex block
// Reserves (count x stride / 4) + 5 words, writes the begin and inline-array headers and
// returns where the caller writes the vertex words; push_end closes the block.
uint32_t push_begin(uint32_t count, uint32_t stride, uint32_t primitive);
void push_end(uint32_t end);
// Writes one pre-transformed vertex (x, y, z 0, 1 / w 1, colour, u, v: format 0x144) at `at`;
// the address after it.
uint32_t put_screen_vertex(uint32_t at, float x, float y, uint32_t colour, float u, float v);

// ---------------------------------------------------------------- marker shapes, plain frames
// A line, a ray {origin, direction, length} and a box {minimum, maximum} in world coordinates, or
// in the frame of rotation and position when both are given; the view is not read.
void draw_line_3d(uint32_t view, uint32_t start, uint32_t end, uint32_t colour, uint32_t rotation, uint32_t position);
void draw_ray_3d(uint32_t view, uint32_t ray, uint32_t start_colour, uint32_t end_colour, uint32_t rotation,
                 uint32_t position);
void draw_box_3d(uint32_t view, uint32_t box, uint32_t colour, uint32_t rotation, uint32_t position);
// Two black full-screen frames, presented, with the overlay (two sprites and a caption) on request.
void view_begin_frame_2d(uint32_t show_overlay);
void frame_2d_overlay_draw();
// Pins (non-zero) or unpins (0) the loaded packages by one reference each.
void set_level_package(uint32_t pin);

// ---------------------------------------------------------------- texture stages
// Binds the texture records of the first `count` words at `textures` (at most eight) to stages
// 0.., and no texture to the other stages; the second argument is not read.
void bind_texture_stages(uint32_t textures, uint32_t unused, uint32_t count);

// ---------------------------------------------------------------- other subsystems' services
